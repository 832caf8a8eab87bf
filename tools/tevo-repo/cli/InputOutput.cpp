/*
 * Moves whole texts between the commands and their files, and turns what goes wrong into a Failure
 * with its exit code. ReadInput gathers a file or standard input into one string, which ReadJson
 * parses; Emit and WriteOutput send a finished string out. InputFailure joins the faults of bad
 * input into one message by way of MessageLines. Faults of reading and writing end in exit 4, bad
 * input in exit 2.
 */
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
#include "platform/Interruption.h"
#include "platform/TemporaryFile.h"
#include "text/Escaping.h"

namespace tevo::tool {

void StopWhenInterrupted(const DeferredInterruption& interruption) {
    if (interruption.Interrupted()) throw Failure(kExitStoreFailure, "interrupted; nothing was written");
}

std::string Quoted(const std::string& text) { return "'" + Printable(text) + "'"; }

std::string InputName(const std::string& file) { return file == "-" ? std::string("standard input") : Quoted(file); }

std::string FaultFileName(const std::string& file) { return file == "-" ? std::string("<stdin>") : Printable(file); }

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
    // fread gives 0 at the end of the input and on a fault alike; ferror tells them apart, so that
    // a text cut short is not taken for the whole.
    if (std::ferror(stream) != 0)
        throw Failure(kExitStoreFailure, "cannot read " + InputName(file) + ": " + std::strerror(errno));
    return text;
}

void WriteOutput(const std::string& file, const std::string& text) {
    File stream = OpenFile(file, "wb");
    if (!stream) throw Failure(kExitStoreFailure, "cannot write " + Quoted(file) + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size();
    // Kept before fclose, which may set errno anew.
    const int error = errno;
    // Buffered bytes may be written only now, so a full disk can show first in fclose; release
    // gives up the ownership so that the result can be checked here.
    const bool closed = std::fclose(stream.release()) == 0;
    if (!written || !closed)
        throw Failure(kExitStoreFailure,
                      "cannot write " + Quoted(file) + ": " + std::strerror(written ? errno : error));
}

nlohmann::json ReadJson(const std::string& file) {
    const std::string text = ReadInput(file);
    try {
        return ParseJson(text);
    } catch (const InputError& e) {
        throw InputFailure(FaultFileName(file), e);
    }
}

FileFormat ChooseFormat(const std::string& option, const std::string& file) {
    std::string lower = option.empty() ? file : option;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // An option that is given outranks the file's name, and every value of it but "csv" is taken
    // as JSON here.
    if (!option.empty()) return lower == "csv" ? FileFormat::kCsv : FileFormat::kJson;
    const std::string extension = ".csv";
    // The length test comes first, as the subtraction would wrap round for a short name. For
    // "a.CSV" the lowered name has 5 characters, and the 4 from position 1 are compared.
    const bool csv = lower.size() > extension.size() &&
                     lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
    return csv ? FileFormat::kCsv : FileFormat::kJson;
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
