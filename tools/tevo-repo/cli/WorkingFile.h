// WorkingFile.h - a file that an export writes beside its destination FILE
// on the way to it, FILE.tmp-PID-RANDOM: the new file that ReplacingFile
// moves into place, and the scratch files of an export assembled from parts.
// A killed export leaves them behind; the next replacing write of FILE
// removes them and names each.
#ifndef TEVO_TOOL_CLI_WORKINGFILE_H
#define TEVO_TOOL_CLI_WORKINGFILE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Failure.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"

namespace tevo::tool {

// The fault of a file that cannot be written: exit 4, "cannot write FILE:
// why".
Failure CannotWrite(const std::string& file, const std::string& why);

// Removes the working files beside `file` that processes which no longer
// run left behind (killed before they could remove theirs), naming each on
// standard error; one that a running process holds is left alone. Called
// before this process makes a working file of `file`: it would remove this
// process's own too (a process's own lock does not keep it out).
void RemoveAbandonedWorkingFiles(const std::string& file);

// A new working file beside `file`, open for writing and reading back, and
// held (HoldOpenFile) while it is open, so that another export's clean-up
// leaves it alone. Removed when destroyed unless Release gave it up.
class WorkingFile {
public:
    // Makes the file; throws CannotWrite naming `file` when it cannot.
    explicit WorkingFile(std::string file);
    ~WorkingFile() = default;
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    // The working file's path, and the stream (null once closed).
    const std::string& Path() const { return m_temporary->Path(); }
    std::FILE* Stream() const { return m_stream.get(); }
    // How many bytes Write has added.
    std::uint64_t Size() const { return m_size; }

    // Adds `text` at the end; throws CannotWrite naming the destination.
    void Write(std::string_view text);

    // Adds `length` bytes of the working file `from`, those from byte
    // `offset` on, at the end (copied within the system where it can);
    // throws CannotWrite naming the destination.
    void Append(const WorkingFile& from, std::uint64_t offset, std::uint64_t length);

    // Puts the file's content on disk and closes it; throws CannotWrite
    // when either fails. The file is still removed unless released.
    void CloseDurably();

    // The file is no longer this object's to remove (it was moved into
    // place).
    void Release() { m_temporary->Release(); }

private:
    std::string m_file;  // the destination, for messages
    // Declared before the stream, so that the file is closed before it is
    // removed (Windows removes no open file).
    std::optional<TemporaryFile> m_temporary;
    // The stream's buffer, larger than the default, so that a large export
    // takes fewer writes; declared before the stream, which uses it until it
    // is closed.
    std::unique_ptr<char[]> m_buffer;
    File m_stream;
    std::uint64_t m_size = 0;
};

}  // namespace tevo::tool

#endif
