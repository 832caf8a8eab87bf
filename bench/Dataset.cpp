/*
 * Generates error records and functions from an index and a fixed seed, without storing them. Each
 * item gets its own random stream from Mix, so any record can be made alone, in any order, and
 * compared later with what a store returns. Code and Kind depend on the index only, while Variant
 * also mixes a version into the stream for the texts. FillRepository and KnowledgeBaseJson walk
 * the whole dataset, one into a repository and the other into JSON text.
 */
#include "Dataset.h"

#include <cstdio>
#include <iterator>

#include "Random.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::bench {

namespace {

// Every stream starts from this value plus an offset for its purpose. Changing it changes all
// generated data, so kDataVersion in Fixtures.cpp must then be raised.
constexpr std::uint64_t kSeed = 0x7E40'2024'0001ULL;

// Turns a stream number and an index into one value, the same for the same pair. It serves as a
// seed for Random, and in Pick as the draw itself.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    Random random(a * 0x100000001B3ULL ^ (b + 0x632BE59BD9B4E019ULL));
    return random.Next();
}

// Each word must start with a lowercase letter, because Text capitalizes by arithmetic. Adding,
// removing or moving a word changes the generated texts.
constexpr const char* kWords[] = {
    "check",     "the",      "cable",     "between",   "controller", "and",      "drive",     "unit",      "replace",
    "fuse",      "reset",    "power",     "supply",    "sensor",     "signal",   "timeout",   "on",        "bus",
    "module",    "firmware", "update",    "required",  "after",      "restart",  "verify",    "connector", "is",
    "seated",    "firmly",   "measure",   "voltage",   "at",         "terminal", "if",        "below",     "limit",
    "clean",     "filter",   "inspect",   "belt",      "tension",    "motor",    "overheat",  "fan",       "speed",
    "low",       "pressure", "valve",     "stuck",     "open",       "closed",   "position",  "encoder",   "mismatch",
    "axis",      "limit",    "switch",    "triggered", "emergency",  "stop",     "active",    "release",   "door",
    "interlock", "network",  "link",      "lost",      "address",    "conflict", "parity",    "error",     "memory",
    "checksum",  "invalid",  "parameter", "out",       "of",         "range",    "calibrate", "again",     "operator",
    "panel",     "service",  "mode",      "lubricate", "bearing",    "coolant",  "level",     "battery",   "backup",
    "weak",      "display",  "contrast",  "log",       "record",     "contact",  "support",
};

// Indexed by the numeric value of tagErrorType. The length also sets the range Kind draws from:
// six entries give the values 0 to 5.
constexpr const char* kKindPrefix[] = {"GEN", "HW", "SW", "COM", "OPR", "MNT"};
constexpr const char* kModelFamily[] = {"AX", "BR", "CV", "DM", "EK", "FQ"};

// Words until the text is `length` bytes long, cut to that length; never
// ends in a blank.
std::string Text(Random& random, std::size_t low, std::size_t high) {
    const std::size_t length = random.Between(low, high);
    std::string text;
    // The loop overshoots by at most a blank and a ten-letter word, less one, so 16 spare bytes
    // avoid a reallocation.
    text.reserve(length + 16);
    while (text.size() < length) {
        if (!text.empty()) text += ' ';
        text += kWords[random.Next() % std::size(kWords)];
    }
    // The cut may fall inside a word or just after a blank: "check the" cut to 6 bytes is "check
    // ", which becomes "check." and then "Check.".
    text.resize(length);
    while (!text.empty() && text.back() == ' ') text.back() = '.';
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Pads with zeros to at least `width` digits, so 17 at width 7 gives "0000017"; a longer number is
// not cut.
std::string Number(std::uint64_t value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

Dataset::Dataset(std::size_t errors, std::size_t functions) : m_errors(errors), m_functions(functions) {}

tagErrorType Dataset::Kind(std::size_t i) const {
    Random random(Mix(kSeed, i));
    return static_cast<tagErrorType>(random.Next() % std::size(kKindPrefix));
}

std::string Dataset::Code(std::size_t i) const {
    // A permutation of the numbers below a prime, so that codes are unique and
    // not in sorted order (for up to a million records and a few); the prefix
    // names the record's kind.
    constexpr std::uint64_t kPrime = 1000003;
    // Index 0 gives 17, index 1 gives 48288, and index 21 gives 1013708, which wraps to 13705.
    // Indexes from 1000003 on would repeat earlier numbers.
    const std::uint64_t number = (static_cast<std::uint64_t>(i) * 48271ULL + 17) % kPrime;
    return std::string(kKindPrefix[Kind(i)]) + "-" + Number(number, 7);
}

// Leaves eErrorKind for the caller to set. All fields draw from one stream, so an added or removed
// draw changes the fields after it.
_TEVOREPOSITORY_INFO Dataset::Record(std::string code, std::uint64_t stream) const {
    Random random(stream);
    _TEVOREPOSITORY_INFO info;
    info.strErrorCode = std::move(code);
    info.strTitle = Text(random, 20, 60);
    info.strModelName = std::string(kModelFamily[random.Next() % std::size(kModelFamily)]) + "-" +
                        Number(random.Between(10, 99) * 10, 3);
    info.strDescription = Text(random, 80, 400);
    info.nModelType = static_cast<std::int32_t>(random.Between(0, 9));
    const std::size_t steps = random.Between(1, 8);
    for (std::size_t s = 0; s < steps; ++s) info.vecResolve.push_back(Text(random, 30, 150));
    return info;
}

// Version 0 is the stored record, so a modification meant to change the texts needs a version of 1
// or more.
_TEVOREPOSITORY_INFO Dataset::Error(std::size_t i) const { return Variant(i, 0); }

_TEVOREPOSITORY_INFO Dataset::Variant(std::size_t i, std::uint64_t version) const {
    // The kind follows from the code (its prefix), so a variant keeps it.
    _TEVOREPOSITORY_INFO info = Record(Code(i), Mix(kSeed + 1 + version, i));
    info.eErrorKind = Kind(i);
    return info;
}

// "NEW" is none of the kind prefixes, so the code cannot meet one from Code; "NONE" in MissingCode
// differs from both, so those codes stay absent even after extras are added.
_TEVOREPOSITORY_INFO Dataset::Extra(std::size_t j) const {
    _TEVOREPOSITORY_INFO info = Record("NEW-" + Number(j, 6), Mix(kSeed + 0x1000, j));
    info.eErrorKind = TEVO_ERROR_SOFTWARE;
    return info;
}

std::string Dataset::MissingCode(std::size_t j) const { return "NONE-" + Number(j, 6); }

// The index at the end keeps names unique whichever word is drawn. The name has its own stream, so
// it can be had without generating the function's texts.
std::string Dataset::FunctionName(std::size_t i) const {
    Random random(Mix(kSeed + 7, i));
    return std::string("fn.") + kWords[random.Next() % std::size(kWords)] + "." + Number(i, 4);
}

_TEVOFUNCTION_INFO Dataset::Function(std::size_t i) const {
    Random random(Mix(kSeed + 9, i));
    _TEVOFUNCTION_INFO info;
    info.strFunctionName = FunctionName(i);
    info.strTitle = Text(random, 20, 60);
    info.strDescription = Text(random, 80, 400);
    info.nFunctionType = static_cast<std::int32_t>(random.Between(0, 3));
    info.nUseCount = static_cast<std::int32_t>(random.Between(0, 500));
    return info;
}

// Needs at least one record, since it divides by m_errors. An index can come up more than once.
std::size_t Dataset::Pick(std::size_t n) const { return static_cast<std::size_t>(Mix(kSeed + 3, n) % m_errors); }

long FillRepository(const Dataset& data, CTEVORepository& repository, CCryptConfigFile& store) {
    long first = store.BeginTransaction(true);
    // Keeps the first failure: a later result, even from the second write of the same function,
    // does not replace it.
    auto note = [&first](long rc) {
        if (rc != 0 && first == 0) first = rc;
    };
    for (std::size_t i = 0; i < data.Errors() && first == 0; ++i) note(repository.AddRepository(data.Error(i)));
    for (std::size_t i = 0; i < data.Functions() && first == 0; ++i) {
        const _TEVOFUNCTION_INFO function = data.Function(i);
        note(repository.AddFunction(function));
        // The count lives in the function's index key; the writers never
        // store it, the tool's import does it this way.
        note(store.WriteInteger(TEVOKEY_FUNCTION, function.strFunctionName, function.nUseCount));
    }
    // Tells the store whether everything succeeded. An error from ending the transaction is
    // returned only when nothing failed before it.
    const long end = store.EndTransaction(first == 0);
    return first != 0 ? first : end;
}

// Builds the complete knowledge base and its text in memory, so the cost grows with the dataset.
std::string KnowledgeBaseJson(const Dataset& data) {
    // The tool's own writer, so that the import reads exactly what export writes.
    tool::KnowledgeBase base;
    base.errors.reserve(data.Errors());
    for (std::size_t i = 0; i < data.Errors(); ++i) base.errors.push_back(data.Error(i));
    for (std::size_t i = 0; i < data.Functions(); ++i) base.functions.push_back(data.Function(i));
    return tool::ToText(tool::EncodeKnowledgeBase(base));
}

}  // namespace tevo::bench
