/*
 * Turns error records and functions into JSON and back, carrying texts that are not UTF-8 as hex.
 * On the way in, ParseJson makes the tree and refuses repeated names; DecodeKnowledgeBase then
 * walks the document and hands each array element to a record decoder. The decoders note faults in
 * a RecordFaults, which sorts them by place and passes them on to an InputProblems, so one run can
 * report many faults before it throws. Its faults reach the InputProblems at Flush or destruction,
 * which has to come before ThrowIfAny. On the way out, the Encode functions build ordered_json,
 * which keeps fields in the order they are set.
 */
#include "formats/KnowledgeBaseJson.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "TEVORepository.h"
#include "formats/JsonPositions.h"
#include "text/KindNames.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Indexed by a half byte, 0 to 15. Writing uses lower case, while HexValue reads both cases, so
// "FF" read and written again becomes "ff" if it stays hex.
constexpr char kHexDigits[] = "0123456789abcdef";

// Gives -1 for a character that is no hex digit; the caller has to test for it before combining
// two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A short, safe rendering of a code or name for messages: its JSON form.
std::string Quoted(const std::string& text) { return EncodeText(text).dump(); }

// `place` may already carry the record's key, which gives for example: errors[2] ("E07"), field
// "title".
std::string FieldPlace(const std::string& place, const std::string& field) {
    return place + ", field \"" + field + "\"";
}

// The reverse of EncodeText: a string is taken as it is, and {"hex": "ff41"} gives the two bytes
// FF 41. Hex of valid UTF-8 is taken too, but EncodeText would write that text back as a plain
// string.
std::string DecodeText(const json& value, const std::string& where) {
    if (value.is_string()) return value.get<std::string>();
    // The size test refuses an object with members beside "hex", whose content would otherwise be
    // dropped silently.
    if (value.is_object() && value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
        const std::string& hex = value["hex"].get_ref<const std::string&>();
        // An even length also keeps hex[i + 1] inside the text in the loop below. An empty hex
        // text passes and gives an empty text.
        if (hex.size() % 2 != 0) throw InputError(where + ": a hex text needs an even number of digits");
        std::string bytes;
        bytes.reserve(hex.size() / 2);
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int high = HexValue(hex[i]);
            const int low = HexValue(hex[i + 1]);
            if (high < 0 || low < 0) throw InputError(where + ": a hex text may hold only the digits 0-9 and a-f");
            // For "4a" this is 4 * 16 + 10 = 74, the byte 4A.
            bytes.push_back(static_cast<char>(high * 16 + low));
        }
        return bytes;
    }
    // type_name() of an object is just "object", which would not tell the reader that an object of
    // another shape was expected, hence the special wording.
    throw InputError(where + ": expected a string or {\"hex\": \"...\"}, found " +
                     (value.is_object() ? std::string("another object") : value.type_name()));
}

// Both bounds are inclusive. `minimum` must not be above 0, because the unsigned branch compares
// with the upper bound only.
std::int32_t DecodeInteger(const json& value, const std::string& where, std::int64_t minimum) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // The parser stores non-negative integers as unsigned, and is_number_integer() is true for
    // those as well, so this test has to come first. Read as signed, 18446744073709551615 would
    // turn into -1 and could pass the range check.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(kMax))
            throw InputError(where + ": " + value.dump() + " is out of range (" + std::to_string(minimum) + " to " +
                             std::to_string(kMax) + ")");
        return static_cast<std::int32_t>(number);
    }
    // Numbers from the parser that get here are negative; a tree built in code may also hold
    // non-negative signed ones, so both bounds are checked.
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < minimum || number > kMax)
            throw InputError(where + ": " + value.dump() + " is out of range (" + std::to_string(minimum) + " to " +
                             std::to_string(kMax) + ")");
        return static_cast<std::int32_t>(number);
    }
    // A number written with a fraction or an exponent is a float to the parser, so 1.0 is refused
    // although its value is whole.
    if (value.is_number_float()) throw InputError(where + ": expected an integer, found the number " + value.dump());
    throw InputError(where + ": expected an integer, found " + std::string(value.type_name()));
}

// A value that is not a string goes through the integer check over the full 32-bit range, so kinds
// without a name, which EncodeError writes as numbers, can be read back.
std::int32_t DecodeKind(const json& value, const std::string& where) {
    if (!value.is_string()) return DecodeInteger(value, where, std::numeric_limits<std::int32_t>::min());
    const std::optional<std::int32_t> kind = ParseKind(value.get_ref<const std::string&>());
    if (!kind)
        throw InputError(where +
                         ": expected a kind name (unspecified, hardware, software, "
                         "communication, operation, maintenance) or an integer, found " +
                         value.dump());
    return *kind;
}

// The members of the document in the order of their places in the text (by
// name where the places are not known: the parser keeps them sorted), so
// that faults are told from the top of the file down.
template <typename Locate>
std::vector<std::pair<std::string, const json*>> InTextOrder(const json& object, Locate locate) {
    // The result points into `object` and copies no values, so `object` must outlive it and stay
    // unchanged meanwhile.
    std::vector<std::pair<TextPosition, std::pair<std::string, const json*>>> members;
    for (const auto& [field, member] : object.items()) members.push_back({locate(field), {field, &member}});
    // Compares line first, then column: (2, 9) comes before (3, 1). Stability matters when places
    // are unknown: all compare equal then, and the parser's order by name remains.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return std::make_pair(a.first.line, a.first.column) < std::make_pair(b.first.line, b.first.column);
    });
    std::vector<std::pair<std::string, const json*>> ordered;
    for (auto& entry : members) ordered.push_back(std::move(entry.second));
    return ordered;
}

// Where the faults of one record go, and where its fields are in the text.
// The faults wait until the record is done and are then told in the order
// of their places in the text (the parser keeps the fields sorted by name),
// so that the places are looked up only for a record that has faults.
class RecordFaults {
public:
    // Keeps a reference and a pointer, so both the problems and the locator must outlive this
    // object.
    RecordFaults(InputProblems& problems, const FieldLocator* locate) : m_problems(problems), m_locate(locate) {}
    // Thanks to this, a decoder can return early and its faults are still told.
    ~RecordFaults() { Flush(); }
    // A copy would tell the same pending faults a second time when it is destroyed.
    RecordFaults(const RecordFaults&) = delete;
    RecordFaults& operator=(const RecordFaults&) = delete;

    // The place of `field` of the record, or of the record for "".
    TextPosition Of(const std::string& field) const {
        // Both a null pointer and a locator holding no function give the default position; calling
        // an empty one would throw.
        return m_locate != nullptr && *m_locate ? (*m_locate)(field) : TextPosition{};
    }
    // A fault of `field` ("" for the record as a whole).
    void Add(const std::string& field, const std::string& text) { m_pending.emplace_back(field, text); }
    // Runs `decode`, which throws InputError for a bad value of `field`, and
    // notes the fault instead.
    template <typename Decode>
    void Field(const std::string& field, Decode decode) {
        // Catches InputError alone, so a failure such as running out of memory still passes
        // through. Calls may be nested, as for the steps: the inner call takes the fault and the
        // outer one carries on.
        try {
            decode();
        } catch (const InputError& e) {
            Add(field, e.what());
        }
    }
    // Looks at the pending faults only. After Flush it is true again, so a decoder's verdict has
    // to be taken before flushing.
    bool Empty() const { return m_pending.empty(); }
    // Tells the faults noted so far.
    void Flush() {
        // Places are looked up here, one call of the locator per fault, and not when the fault is
        // noted.
        std::vector<std::pair<TextPosition, std::string>> located;
        for (const auto& [field, text] : m_pending) located.emplace_back(Of(field), text);
        // Faults of one field share that field's place, so stability keeps them in the order
        // noted: a bad steps[0] is told before a bad steps[2].
        std::stable_sort(located.begin(), located.end(), [](const auto& a, const auto& b) {
            return std::make_pair(a.first.line, a.first.column) < std::make_pair(b.first.line, b.first.column);
        });
        for (const auto& [position, text] : located) m_problems.Add(text, position);
        // Makes a second call harmless: the destructor after an explicit Flush finds nothing left
        // to tell.
        m_pending.clear();
    }

private:
    InputProblems& m_problems;
    const FieldLocator* m_locate;                                // null for a lone record
    std::vector<std::pair<std::string, std::string>> m_pending;  // field, fault
};

// Reads the code or name first, so that messages about the other fields can
// name the record by it. False when `value` is no object (nothing else of it
// can be read); a missing or bad key is noted and leaves `key` empty.
bool DecodeKey(const json& value, const char* field, std::string& place, std::string& key, RecordFaults& faults,
               bool& haveKey) {
    // Stays false unless the key is decoded in full, so the caller never claims a name that could
    // not be read.
    haveKey = false;
    if (!value.is_object()) {
        faults.Add("", place + ": expected an object, found " + std::string(value.type_name()));
        return false;
    }
    const auto it = value.find(field);
    if (it == value.end()) {
        // Returns true although the key is missing, so that the record's other fields are still
        // checked in the same run.
        faults.Add("", place + ": the field \"" + field + "\" is missing");
        return true;
    }
    // The flag is set after DecodeText, so a throw there skips it and leaves `key` as it was.
    faults.Field(field, [&] {
        key = DecodeText(*it, FieldPlace(place, field));
        haveKey = true;
    });
    // From here on messages read, for example, errors[2] ("E07"). Quoted gives the hex form for a
    // key that is not UTF-8.
    if (haveKey) place += " (" + Quoted(key) + ")";
    return true;
}

// Decodes an error record, noting every fault in `faults`. False when any
// was found; `haveKey` tells whether the code could be read all the same.
bool DecodeErrorInto(const json& value, std::string place, RecordFaults& faults, _TEVOREPOSITORY_INFO& record,
                     bool& haveKey) {
    // `place` is this function's own copy; the key that DecodeKey appends does not reach the
    // caller's place.
    if (!DecodeKey(value, "code", place, record.strErrorCode, faults, haveKey)) return false;
    for (const auto& [field, member] : value.items()) {
        const std::string where = FieldPlace(place, field);
        // The init captures are needed because C++17 does not let a lambda capture structured
        // bindings directly. Each field runs in its own Field call, so one bad value does not hide
        // the faults of the next.
        faults.Field(field, [&, &field = field, &member = member] {
            if (field == "code") {
                // Already read by DecodeKey; the branch keeps "code" from being told as an unknown
                // field.
                return;
            } else if (field == "title") {
                record.strTitle = DecodeText(member, where);
            } else if (field == "model") {
                record.strModelName = DecodeText(member, where);
            } else if (field == "description") {
                record.strDescription = DecodeText(member, where);
            } else if (field == "kind") {
                // The number is cast without a check against the named kinds.
                record.eErrorKind = static_cast<tagErrorType>(DecodeKind(member, where));
            } else if (field == "model_type") {
                record.nModelType = DecodeInteger(member, where, std::numeric_limits<std::int32_t>::min());
            } else if (field == "steps") {
                if (!member.is_array())
                    throw InputError(where + ": expected an array of texts, found " + std::string(member.type_name()));
                // Each step has its own Field call, so the steps after a bad one are still
                // checked. The list then lacks the bad step, but the fault makes the whole record
                // count as failed.
                for (std::size_t i = 0; i < member.size(); ++i)
                    faults.Field(field, [&] {
                        record.vecResolve.push_back(
                            DecodeText(member[i], place + ", field \"steps\"[" + std::to_string(i) + "]"));
                    });
            } else {
                // Refusing unknown names shows up a misspelt field, whose value would otherwise be
                // lost without a word.
                throw InputError(where +
                                 ": unknown field (expected code, title, model, "
                                 "description, kind, model_type, steps)");
            }
        });
    }
    // Fields other than the code may be missing without a fault; the record then keeps the values
    // it came with.
    return faults.Empty();
}

// Works as DecodeErrorInto does, with "name" as the key: false means a fault was noted, while
// `haveKey` may still be true.
bool DecodeFunctionInto(const json& value, std::string place, RecordFaults& faults, _TEVOFUNCTION_INFO& function,
                        bool& haveKey) {
    if (!DecodeKey(value, "name", place, function.strFunctionName, faults, haveKey)) return false;
    for (const auto& [field, member] : value.items()) {
        const std::string where = FieldPlace(place, field);
        faults.Field(field, [&, &field = field, &member = member] {
            if (field == "name") {
                return;
            } else if (field == "title") {
                function.strTitle = DecodeText(member, where);
            } else if (field == "description") {
                function.strDescription = DecodeText(member, where);
            } else if (field == "type") {
                function.nFunctionType = DecodeInteger(member, where, std::numeric_limits<std::int32_t>::min());
            } else if (field == "use_count") {
                // Unlike "type", a count may not be negative: -1 is told as out of range (0 to
                // 2147483647).
                function.nUseCount = DecodeInteger(member, where, 0);
            } else {
                throw InputError(where +
                                 ": unknown field (expected name, title, description, "
                                 "type, use_count)");
            }
        });
    }
    return faults.Empty();
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, most of any text, eight bytes at a time: no byte of them
        // has its high bit set.
        std::uint64_t word = 0;
        // The loop condition keeps i below the size, so this subtraction cannot wrap. Fewer than
        // eight bytes at the end go through the single-sequence path.
        if (text.size() - i >= sizeof word) {
            // Copying avoids an unaligned read through a cast pointer. The mask is the same in
            // each byte, so the machine's byte order does not matter.
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        // Reached when one of the next eight bytes is not ASCII or the end is near. It moves on by
        // one sequence, then the loop tries eight bytes again from there.
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// dump() throws on a string that is not valid UTF-8, so such a text has to be turned into hex
// before it enters the tree. Quoted relies on this for its messages.
ordered_json EncodeText(const std::string& text) {
    if (IsValidUtf8(text)) return text;
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char ch : text) {
        // A plain char may be signed; without the cast a byte such as E9 would be negative and
        // index outside the digits. With it, E9 gives 'e' and then '9'.
        const auto byte = static_cast<unsigned char>(ch);
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    ordered_json object = ordered_json::object();
    object["hex"] = hex;
    return object;
}

ordered_json EncodeError(const _TEVOREPOSITORY_INFO& record) {
    // Starting from array() makes a record without steps write [] and not null, which
    // DecodeErrorInto would refuse.
    ordered_json steps = ordered_json::array();
    for (const std::string& step : record.vecResolve) steps.push_back(EncodeText(step));
    ordered_json object = ordered_json::object();
    object["code"] = EncodeText(record.strErrorCode);
    object["title"] = EncodeText(record.strTitle);
    object["model"] = EncodeText(record.strModelName);
    object["description"] = EncodeText(record.strDescription);
    // Written as a number, so a kind that has no name survives the round trip.
    object["kind"] = static_cast<std::int32_t>(record.eErrorKind);
    object["model_type"] = record.nModelType;
    object["steps"] = std::move(steps);
    return object;
}

ordered_json EncodeFunction(const _TEVOFUNCTION_INFO& function) {
    ordered_json object = ordered_json::object();
    object["name"] = EncodeText(function.strFunctionName);
    object["title"] = EncodeText(function.strTitle);
    object["description"] = EncodeText(function.strDescription);
    object["type"] = function.nFunctionType;
    object["use_count"] = function.nUseCount;
    return object;
}

ordered_json EncodeKnowledgeBase(const KnowledgeBase& base) {
    // As with the steps, an empty list is written as [], the form DecodeKnowledgeBase accepts.
    ordered_json errors = ordered_json::array();
    for (const auto& record : base.errors) errors.push_back(EncodeError(record));
    ordered_json functions = ordered_json::array();
    for (const auto& function : base.functions) functions.push_back(EncodeFunction(function));
    ordered_json document = ordered_json::object();
    // Decoding insists on this field and the version, and compares both with the same constants.
    document["format"] = kKnowledgeBaseFormat;
    document["version"] = kKnowledgeBaseVersion;
    document["errors"] = std::move(errors);
    document["functions"] = std::move(functions);
    return document;
}

// Indents by two spaces and ends the text with a line break, which dump() does not add.
std::string ToText(const ordered_json& value) { return value.dump(2) + "\n"; }

json ParseJson(const std::string& text) {
    try {
        json document = json::parse(text);
        // The parser keeps the last of a name given twice in one object;
        // what the others said would be lost while the input is taken.
        InputProblems repeated;
        // Runs after the parse has succeeded, so it works on text known to be well-formed JSON.
        JsonPositions(text).AddRepeatedNames(repeated);
        repeated.ThrowIfAny();
        return document;
    } catch (const json::exception& e) {
        // A syntax error (what() reads "[json.exception.parse_error.101] parse
        // error at line L, column C: ...") or a number too large for any type
        // ("[json.exception.out_of_range.406] number overflow ..."); keep the
        // part a reader needs.
        std::string message = e.what();
        const auto end = message.find("] ");
        // rfind with position 0 tests for a prefix. A message without the bracketed part is passed
        // on unchanged.
        if (message.rfind("[json.exception.", 0) == 0 && end != std::string::npos) message.erase(0, end + 2);
        throw InputError(message);
    }
}

// For a record on its own: there is no locator, so faults carry `place` but no position in a text.
_TEVOREPOSITORY_INFO DecodeError(const json& value, const std::string& place) {
    InputProblems problems;
    _TEVOREPOSITORY_INFO record;
    bool haveKey = false;
    {
        // The inner block ends before ThrowIfAny because the destructor hands over the faults.
        // Without it, the check would see none and a half-read record would be returned.
        RecordFaults faults(problems, nullptr);
        DecodeErrorInto(value, place, faults, record, haveKey);
    }
    problems.ThrowIfAny();
    return record;
}

_TEVOFUNCTION_INFO DecodeFunction(const json& value, const std::string& place) {
    InputProblems problems;
    _TEVOFUNCTION_INFO function;
    bool haveKey = false;
    {
        RecordFaults faults(problems, nullptr);
        DecodeFunctionInto(value, place, faults, function, haveKey);
    }
    problems.ThrowIfAny();
    return function;
}

bool DecodeErrorAt(const json& value, const std::string& place, const FieldLocator& locate, InputProblems& problems,
                   _TEVOREPOSITORY_INFO& record, bool& haveKey) {
    // Does not throw for bad fields: the faults are in `problems` on return, and the caller
    // decides when to throw. The result may be false with `haveKey` true, so the code can still be
    // checked for duplicates.
    RecordFaults faults(problems, &locate);
    return DecodeErrorInto(value, place, faults, record, haveKey);
}

bool DecodeFunctionAt(const json& value, const std::string& place, const FieldLocator& locate, InputProblems& problems,
                      _TEVOFUNCTION_INFO& function, bool& haveKey) {
    RecordFaults faults(problems, &locate);
    return DecodeFunctionInto(value, place, faults, function, haveKey);
}

std::string ClaimFault(const std::string& name, const std::string& place, const std::optional<std::string>& earlier) {
    // Tested first, so a reserved name is told as such even when `earlier` is given. An empty
    // result means no fault. Remembering which names are taken is left to the caller.
    if (TEVOIsReservedName(name)) return place + ": " + Quoted(name) + " is the name of an index section";
    if (earlier) return place + ": " + Quoted(name) + " is used already by " + *earlier;
    return "";
}

KnowledgeBase DecodeKnowledgeBase(const json& document, const JsonPositions* positions) {
    InputProblems problems;
    if (!document.is_object()) {
        problems.Add("the document: expected an object, found " + std::string(document.type_name()));
        // Throws at once, since nothing below can work on a value that is no object.
        problems.ThrowIfAny();
    }
    const auto memberAt = [positions](const std::string& field) {
        return positions != nullptr ? positions->Member(field) : TextPosition{};
    };
    bool sawFormat = false;
    bool sawVersion = false;
    // Stay null when the member is missing or is no array, and its loop below is then skipped. A
    // missing list is no fault and gives an empty one.
    const json* errors = nullptr;
    const json* functions = nullptr;
    for (const auto& [field, pointer] : InTextOrder(document, memberAt)) {
        const json& member = *pointer;
        const std::string where = "the document, field \"" + field + "\"";
        if (field == "format") {
            // The type is tested first because get<std::string>() throws on a value that is not a
            // string.
            if (!member.is_string() || member.get<std::string>() != kKnowledgeBaseFormat)
                problems.Add(where + ": expected \"" + std::string(kKnowledgeBaseFormat) + "\", found " + member.dump(),
                             memberAt(field));
            // Set even for a wrong value, so the field is not also told as missing.
            sawFormat = true;
        } else if (field == "version") {
            if (!member.is_number_integer() || member.get<std::int64_t>() != kKnowledgeBaseVersion)
                problems.Add(where + ": expected " + std::to_string(kKnowledgeBaseVersion) + ", found " + member.dump(),
                             memberAt(field));
            sawVersion = true;
        } else if (field == "errors" || field == "functions") {
            if (!member.is_array())
                problems.Add(where + ": expected an array, found " + std::string(member.type_name()), memberAt(field));
            else
                (field == "errors" ? errors : functions) = &member;
        } else {
            problems.Add(where + ": unknown field (expected format, version, errors, functions)", memberAt(field));
        }
    }
    if (!sawFormat) problems.Add("the document: the field \"format\" is missing");
    if (!sawVersion) problems.Add("the document: the field \"version\" is missing");

    KnowledgeBase base;
    // Codes and names share one set of section names in the repository file.
    std::map<std::string, std::string> taken;
    // `at` gives the name's place, looked up only for a fault.
    const auto claim = [&](const std::string& name, const std::string& place, auto at) {
        std::optional<std::string> earlier;
        // Reserved names are not entered, as ClaimFault refuses them at each use anyway.
        if (!TEVOIsReservedName(name)) {
            // emplace leaves an existing entry alone, so a third use is told against the first
            // place, not the second.
            const auto [it, fresh] = taken.emplace(name, place);
            if (!fresh) earlier = it->second;
        }
        const std::string fault = ClaimFault(name, place, earlier);
        if (!fault.empty()) problems.Add(fault, at());
    };
    if (errors != nullptr) {
        base.errors.reserve(errors->size());
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const std::string place = "errors[" + std::to_string(i) + "]";
            // Must be declared before `faults`, which keeps a pointer to it and may use it up to
            // its destruction. An empty field asks for the place of the whole record.
            const FieldLocator locate = [positions, i](const std::string& field) {
                if (positions == nullptr) return TextPosition{};
                return field.empty() ? positions->Record("errors", i) : positions->Field("errors", i, field);
            };
            RecordFaults faults(problems, &locate);
            _TEVOREPOSITORY_INFO record;
            bool haveKey = false;
            const bool decoded = DecodeErrorInto((*errors)[i], place, faults, record, haveKey);
            // Tells the record's own faults before a clash of its code. It comes after the decoder
            // has returned its verdict, since flushing empties the list that the verdict rests on.
            faults.Flush();
            // A record with faults still claims its code, so a later duplicate is found in the
            // same run.
            if (haveKey) claim(record.strErrorCode, place, [&] { return faults.Of("code"); });
            if (!decoded) continue;
            base.errors.push_back(std::move(record));
            // Kept in step with `errors`: the same index in both lists means the same record.
            base.errorPlaces.push_back(PositionPrefix(faults.Of("")) + place);
        }
    }
    // Runs after the error records even where "functions" stands first in the text, so a name used
    // by both is told at the function.
    if (functions != nullptr) {
        base.functions.reserve(functions->size());
        for (std::size_t i = 0; i < functions->size(); ++i) {
            const std::string place = "functions[" + std::to_string(i) + "]";
            const FieldLocator locate = [positions, i](const std::string& field) {
                if (positions == nullptr) return TextPosition{};
                return field.empty() ? positions->Record("functions", i) : positions->Field("functions", i, field);
            };
            RecordFaults faults(problems, &locate);
            _TEVOFUNCTION_INFO function;
            bool haveKey = false;
            const bool decoded = DecodeFunctionInto((*functions)[i], place, faults, function, haveKey);
            faults.Flush();
            if (haveKey) claim(function.strFunctionName, place, [&] { return faults.Of("name"); });
            if (!decoded) continue;
            base.functions.push_back(std::move(function));
            base.functionPlaces.push_back(PositionPrefix(faults.Of("")) + place);
        }
    }
    // Faults from the document's fields, the records and the name clashes are thrown together
    // here; a base with faults is not returned.
    problems.ThrowIfAny();
    return base;
}

}  // namespace tevo::tool
