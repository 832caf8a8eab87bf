// ReplacingFile.h - a file written whole before anyone sees it: the text
// goes into a new file beside it, which is put on disk and then moved into
// place in one step.
#ifndef TEVO_TOOL_CLI_REPLACINGFILE_H
#define TEVO_TOOL_CLI_REPLACINGFILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/WorkingFile.h"

namespace tevo::tool {

// The new file is a WorkingFile beside FILE, FILE.tmp-PID-RANDOM. Without `force` an
// existing FILE is left alone, even one made while this runs: exit 3
// naming the file and --force; with it, the new file keeps the old one's
// owner, group and permissions, and when it cannot, the old file is left as
// it was and exit 4 thrown. Other faults throw exit 4. The temporary file is
// gone afterwards, whatever happened; one that a killed process left beside
// FILE is removed, and named, by the next replacing write of FILE (the
// temporary file is held, HoldOpenFile, while it is written, so that one
// still being written is left alone).
class ReplacingFile {
public:
    // Makes the temporary file (throws as above).
    ReplacingFile(std::string file, bool force);
    // Removes the temporary file unless Commit moved it into place.
    ~ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Adds `text` to the new file; throws exit 4 when it cannot be written.
    // Returns true (a file reads everything it is given).
    bool Write(std::string_view text);

    // The file that this replaces.
    const std::string& Target() const { return m_file; }

    // How many bytes the new file holds.
    std::uint64_t Size() const { return m_new->Size(); }

    // Adds `length` bytes of the working file `from`, those from byte
    // `offset` on (copied within the system where it can); throws exit 4
    // when they cannot be read or written.
    void Append(const WorkingFile& from, std::uint64_t offset, std::uint64_t length);

    // Hands over the new file as written so far, to be read back (it is
    // removed with the object returned), and goes on with an empty new file
    // in its place (made, and given the old FILE's owner and permissions,
    // as the constructor makes it).
    std::unique_ptr<WorkingFile> StartAgain();

    // Puts the new file on disk and moves it into place.
    void Commit();

private:
    std::string m_file;
    bool m_force;
    // Makes the new file.
    void MakeNewFile();

    std::unique_ptr<WorkingFile> m_new;
};

// Writes `text` as the whole content of `file` through a ReplacingFile.
void WriteFileReplacing(const std::string& file, const std::string& text, bool force);

}  // namespace tevo::tool

#endif
