#include "cli/InputOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>

#include "cli/Failure.h"
#include "cli/StreamedOutput.h"
#include "formats/KnowledgeBaseCsv.h"
#include "formats/KnowledgeBaseJson.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"
#include "text/Escaping.h"

namespace tevo::tool {

std::string Quoted(const std::string& text) { return "'" + Printable(text) + "'"; }

std::string InputName(const std::string& file) { return file == "-" ? std::string("standard input") : Quoted(file); }

void Emit(const std::string& text) {
    StreamedOutput output;
    output.Write(text);
    output.Finish();
}

std::string ReadInput(const std::string& file) {
    File opened;
    if (file != "-") {
        opened = OpenFile(file, "rb");
        if (!opened) throw Failure(kExitStoreFailure, "cannot read " + InputName(file) + ": " + std::strerror(errno));
    }
    std::FILE* stream = opened ? opened.get() : stdin;
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
    if (std::ferror(stream) != 0)
        throw Failure(kExitStoreFailure, "cannot read " + InputName(file) + ": " + std::strerror(errno));
    return text;
}

void WriteOutput(const std::string& file, const std::string& text) {
    File stream = OpenFile(file, "wb");
    if (!stream) throw Failure(kExitStoreFailure, "cannot write " + Quoted(file) + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size();
    const int error = errno;
    const bool closed = std::fclose(stream.release()) == 0;
    if (!written || !closed)
        throw Failure(kExitStoreFailure,
                      "cannot write " + Quoted(file) + ": " + std::strerror(written ? errno : error));
}

void WriteFileReplacing(const std::string& file, const std::string& text, bool force) {
    const auto exists = [&file] {
        return Failure(kExitExists, Quoted(file) + " exists already; give --force to replace it");
    };
    const auto cannot = [&file](const std::string& why) {
        return Failure(kExitStoreFailure, "cannot write " + Quoted(file) + ": " + why);
    };
    if (!force && PathExists(file)) throw exists();

    // A name of its own beside the file, so that the move stays within one
    // file system; made only when nothing has it.
    std::random_device random;
    std::string name;
    File stream;
    for (int attempt = 0; !stream && attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        name = file + ".tmp-" + std::to_string(ProcessId()) + "-" + suffix;
        stream = CreateNewFile(name);
        if (!stream && errno != EEXIST) throw cannot(std::strerror(errno));
    }
    if (!stream) throw cannot("no unused name for a temporary file beside it");
    TemporaryFile temporary(name);
    if (force) {
        const std::string kept = KeepOwnerAndPermissions(file, name);
        if (!kept.empty()) throw cannot(kept + "; it is left as it was");
    }

    const bool written =
        std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size() && FlushToDisk(stream.get());
    const int error = errno;
    const bool closed = std::fclose(stream.release()) == 0;
    if (!written || !closed) throw cannot(std::strerror(written ? errno : error));

    std::string why;
    if (force) {
        why = MoveIntoPlace(name, file);
        if (!why.empty()) throw cannot(why);
    } else {
        switch (MoveIntoNewPlace(name, file, why)) {
        case Placing::kDone: break;
        case Placing::kTargetExists: throw exists();
        case Placing::kFailed: throw cannot(why);
        }
    }
    temporary.Release();
}

nlohmann::json ReadJson(const std::string& file) {
    const std::string text = ReadInput(file);
    try {
        return ParseJson(text);
    } catch (const InputError& e) {
        throw InputFailure(InputName(file), e);
    }
}

FileFormat ChooseFormat(const std::string& option, const std::string& file) {
    std::string lower = option.empty() ? file : option;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (!option.empty()) return lower == "csv" ? FileFormat::kCsv : FileFormat::kJson;
    const std::string extension = ".csv";
    const bool csv = lower.size() > extension.size() &&
                     lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
    return csv ? FileFormat::kCsv : FileFormat::kJson;
}

std::string EncodeForFile(const KnowledgeBase& base, FileFormat format, const std::string& file, CsvFormulas formulas) {
    if (format == FileFormat::kJson) return ToText(EncodeKnowledgeBase(base));
    const std::string name = file.empty() || file == "-" ? "standard output" : Quoted(file);
    std::string text;
    std::vector<std::string> formulaCodes;
    try {
        text = EncodeKnowledgeBaseCsv(base, formulas, &formulaCodes);
    } catch (const InputError& e) {
        throw InputFailure(name, e);
    }
    if (!formulaCodes.empty()) {
        // The first codes, as import tells its first faults.
        constexpr std::size_t kShown = 50;
        std::string codes;
        for (std::size_t i = 0; i < formulaCodes.size() && i < kShown; ++i)
            codes += (i > 0 ? ", " : "") + Quoted(formulaCodes[i]);
        if (formulaCodes.size() > kShown) codes += " and " + std::to_string(formulaCodes.size() - kShown) + " more";
        const std::size_t count = formulaCodes.size();
        std::cerr << "tevo-repo: " << name << ": " << count << (count == 1 ? " record has" : " records have")
                  << " a cell beginning with = + - or @, which a spreadsheet may run as a formula: " << codes
                  << "; --escape-formulas writes such cells with a ' before them\n";
    }
    const std::size_t functions = base.functions.size();
    if (functions > 0)
        std::cerr << "tevo-repo: " << functions << (functions == 1 ? " function is" : " functions are")
                  << " not part of a CSV export; use JSON to keep them\n";
    return text;
}

std::string MessageLines(const std::vector<std::string>& lines) {
    std::string message;
    for (const std::string& line : lines) {
        if (!message.empty()) message += "\ntevo-repo: ";
        message += line;
    }
    return message;
}

Failure InputFailure(const std::string& name, const InputError& error, const std::string& closing) {
    std::vector<std::string> lines = ProblemLines(name, error);
    if (!closing.empty() && error.Problems().Count() > 1) lines.push_back(closing);
    return Failure(kExitUsage, MessageLines(lines));
}

}  // namespace tevo::tool
