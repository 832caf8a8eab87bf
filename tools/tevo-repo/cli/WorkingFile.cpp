/*
 * Makes, fills and clears away the temporary files beside an export's destination. A WorkingFile
 * creates its file under an unused name, sets the stream's buffer and takes a hold on it; Write
 * and Append then add bytes and count them in m_size until CloseDurably ends the stream.
 * RemoveAbandonedWorkingFiles recognises leftovers by the name pattern that CreateBeside builds,
 * so the two must change together.
 */
#include "cli/WorkingFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <system_error>
#include <utility>

#include "cli/InputOutput.h"
#include "platform/FileCopy.h"

namespace tevo::tool {

namespace {

// The size of a working file's buffer.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

// A new file of a name of its own beside `file`, so that a move stays
// within one file system; made only when nothing has that name.
std::string CreateBeside(const std::string& file, File& stream) {
    std::random_device random;
    std::string name;
    for (int attempt = 0; !stream && attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        name = file + ".tmp-" + std::to_string(ProcessId()) + "-" + suffix;
        stream = CreateNewFile(name);
        // Only a name already taken is worth another try; another error, such as a missing folder,
        // would meet each new name as well.
        if (!stream && errno != EEXIST) throw CannotWrite(file, std::strerror(errno));
    }
    if (!stream) throw CannotWrite(file, "no unused name for a temporary file beside it");
    return name;
}

}  // namespace

Failure CannotWrite(const std::string& file, const std::string& why) {
    return Failure(kExitStoreFailure, "cannot write " + Quoted(file) + ": " + why);
}

void RemoveAbandonedWorkingFiles(const std::string& file) {
    const std::filesystem::path target = std::filesystem::u8path(file);
    const std::filesystem::path parent = target.parent_path();
    const std::string prefix = target.filename().u8string() + ".tmp-";
    std::error_code ec;
    // A bare file name has an empty parent, which the iterator cannot open, hence ".". An error in
    // listing the folder ends the clean-up quietly and does not fail the export.
    for (std::filesystem::directory_iterator at(parent.empty() ? std::filesystem::path(".") : parent, ec), end;
         !ec && at != end; at.increment(ec)) {
        const std::string entry = at->path().filename().u8string();
        // Ours are FILE.tmp-PID-RANDOM: digits, a dash, hex digits.
        if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = entry.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        // For 4321-00ab12cd the first dash and the first non-digit are both at 4, and hex digits
        // fill the rest, so it passes. 4321-notes and -00ab are left alone, as a user's own files
        // may share the prefix.
        if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789") != dash ||
            rest.find_first_not_of("0123456789abcdef", dash + 1) != std::string::npos)
            continue;
        const std::string path = (parent / at->path().filename()).u8string();
        if (RemoveIfUnheld(path))
            std::cerr << "tevo-repo: removed an unfinished export left by an earlier run: " << Quoted(path) << "\n";
    }
}

WorkingFile::WorkingFile(std::string file) : m_file(std::move(file)) {
    m_temporary.emplace(CreateBeside(m_file, m_stream));
    m_buffer = std::make_unique<char[]>(kBufferBytes);
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(m_stream.get(), m_buffer.get(), _IOFBF, kBufferBytes);
    if (!HoldOpenFile(m_stream.get()))
        throw CannotWrite(m_file, std::string("cannot lock its temporary file: ") + std::strerror(errno));
}

void WorkingFile::Write(std::string_view text) {
    // Success may mean only that the bytes reached the buffer; a full disk can show up in a later
    // write or in CloseDurably.
    if (std::fwrite(text.data(), 1, text.size(), m_stream.get()) != text.size())
        throw CannotWrite(m_file, std::strerror(errno));
    m_size += text.size();
}

void WorkingFile::Append(const WorkingFile& from, std::uint64_t offset, std::uint64_t length) {
    if (!AppendFileBytes(from.Stream(), offset, length, m_stream.get()))
        throw CannotWrite(m_file, std::strerror(errno));
    m_size += length;
}

void WorkingFile::CloseDurably() {
    const bool written = FlushToDisk(m_stream.get());
    // Saved at once because fclose may overwrite errno; when both calls fail, the flush error is
    // the one reported.
    const int error = errno;
    // release() gives up the stream first, so that it is not closed a second time on destruction.
    // It is closed even when the flush failed.
    const bool closed = std::fclose(m_stream.release()) == 0;
    if (!written || !closed) throw CannotWrite(m_file, std::strerror(written ? errno : error));
}

}  // namespace tevo::tool
