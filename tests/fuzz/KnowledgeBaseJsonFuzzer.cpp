// Arbitrary bytes as a knowledge base to import. A document that the decoder
// rejects makes the import fail with the usage exit code and leaves no
// repository file behind; a document it accepts imports into a fresh
// repository, which then lists exactly the decoded records and functions.
// Any exception other than the tool's own input error is a crash. The same
// bytes are read as CSV too: error records that the CSV reader accepts must
// come back the same through the CSV writer, which writes them the same way
// the second time.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TEVORepository.h"
#include "cli/Failure.h"
#include "commands/ImportCommand.h"
#include "formats/KnowledgeBaseCsv.h"
#include "formats/KnowledgeBaseJson.h"
#include "support/TempDir.h"

namespace {

// Takes the import's report on standard output and drops it.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? traits_type::not_eof(c) : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

TempDir* g_dir = nullptr;

bool Same(const _TEVOREPOSITORY_INFO& a, const _TEVOREPOSITORY_INFO& b) {
    return a.strErrorCode == b.strErrorCode && a.strTitle == b.strTitle && a.strModelName == b.strModelName &&
           a.strDescription == b.strDescription && a.eErrorKind == b.eErrorKind && a.nModelType == b.nModelType &&
           a.vecResolve == b.vecResolve;
}

bool Same(const _TEVOFUNCTION_INFO& a, const _TEVOFUNCTION_INFO& b) {
    return a.strFunctionName == b.strFunctionName && a.strTitle == b.strTitle && a.strDescription == b.strDescription &&
           a.nFunctionType == b.nFunctionType && a.nUseCount == b.nUseCount;
}

template <typename T>
bool SameList(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Same(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static TempDir dir(TempDir::Medium::kInMemory);
    static Discard discard;
    g_dir = &dir;
    std::cout.rdbuf(&discard);
    return 0;
}

namespace {

// The CSV reader and writer on `text`.
void CheckCsv(const std::string& text) {
    using namespace tevo::tool;
    KnowledgeBase base;
    try {
        base = DecodeKnowledgeBaseCsv(text);
    } catch (const InputError&) {
        return;
    }
    std::string written;
    try {
        written = EncodeKnowledgeBaseCsv(base);
    } catch (const InputError& e) {
        fuzz::Broken(std::string("records read from CSV cannot be written as CSV: ") + e.what());
    }
    KnowledgeBase again;
    try {
        again = DecodeKnowledgeBaseCsv(written);
    } catch (const InputError& e) {
        fuzz::Broken(std::string("written CSV cannot be read: ") + e.what());
    }
    if (!SameList(again.errors, base.errors)) fuzz::Broken("CSV records changed on the way through");
    if (EncodeKnowledgeBaseCsv(again) != written) fuzz::Broken("CSV written twice differs");
    // With the formula cells escaped, the records come back as they were.
    try {
        const std::string escaped = EncodeKnowledgeBaseCsv(base, CsvFormulas::kEscaped);
        if (!SameList(DecodeKnowledgeBaseCsv(escaped, CsvFormulas::kEscaped).errors, base.errors))
            fuzz::Broken("CSV records with escaped formulas changed on the way through");
    } catch (const InputError& e) {
        fuzz::Broken(std::string("CSV with escaped formulas cannot be written or read: ") + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tevo::tool;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckCsv(text);
    const std::string input = g_dir->file("input.json");
    const std::string repository = g_dir->file("imported.tevo");
    fuzz::RemoveDatabase(repository);
    fuzz::WriteWhole(input, text);

    bool accepted = true;
    KnowledgeBase base;
    try {
        base = DecodeKnowledgeBase(ParseJson(text));
    } catch (const InputError&) {
        accepted = false;
    }

    int exitCode = kExitOk;
    std::string message;
    try {
        ImportOptions options;
        options.file = input;
        exitCode = RunImport(repository, options);
    } catch (const Failure& failure) {
        exitCode = failure.ExitCodeValue();
        message = failure.what();
    }

    std::error_code ec;
    if (!accepted) {
        if (exitCode != kExitUsage) fuzz::Broken("a rejected document gave exit code " + std::to_string(exitCode));
        // Import writes as it reads and rolls back at a fault: a file it
        // made for good records before the fault may stay, holding nothing.
        if (std::filesystem::exists(repository, ec)) {
            CConfigFile left;
            left.Initialize(repository);
            std::vector<std::string> sections;
            if (left.ReadSections(sections) != CONFIG_OK || !sections.empty())
                fuzz::Broken("a rejected document left something in the repository file");
        }
        return 0;
    }
    if (exitCode != kExitOk) {
        fuzz::Broken("a decoded document failed to import (" + std::to_string(exitCode) + "): " + message);
    }
    if (base.errors.empty() && base.functions.empty()) return 0;
    CTEVORepository repo;
    repo.Initialize(repository);
    std::vector<_TEVOREPOSITORY_INFO> errors;
    std::vector<_TEVOFUNCTION_INFO> functions;
    if (repo.GetRepositoryInfo(errors) != 0 || repo.GetFunctionInfo(functions) != 0) {
        fuzz::Broken("the imported repository cannot be listed");
    }
    if (!SameList(errors, base.errors)) fuzz::Broken("the imported error records differ from the document");
    if (!SameList(functions, base.functions)) fuzz::Broken("the imported functions differ from the document");
    return 0;
}
