/*
 * Spools CSV rows while the widest record is still unknown, then assembles the finished file. Add
 * notes each offset at which the step count grew; Commit takes those offsets in order and hands
 * each range to CopyRows, which copies it unchanged or pads it. The widths are measured against
 * the writer's final step count, so Commit belongs after the last Add.
 */
#include "cli/SpooledCsvFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/FileCopy.h"

namespace tevo::tool {

SpooledCsvFile::SpooledCsvFile(const std::string& file, bool force, CsvFormulas formulas)
    : m_file(file, force),
      m_rows(file),
      m_writer(KnowledgeBaseCsvWriter::Rows(
          [this](std::string_view text) {
              m_rows.Write(text);
              return true;
          },
          formulas)) {}

bool SpooledCsvFile::Add(const _TEVOREPOSITORY_INFO& record, bool& formula) {
    // Both are read before the writer runs, since adding the record can change them. If 300 bytes
    // of rows have 2 step cells and a 5-step record follows, the part noted is {300, 2}.
    const std::uint64_t start = m_rows.Size();
    const std::size_t steps = m_writer.Steps();
    m_writer.Add(record, formula);
    // A record with more steps than all before it: the rows before it have
    // fewer step cells than those from it on.
    if (m_writer.Steps() > steps && start > 0) m_parts.push_back({start, steps});
    return true;
}

void SpooledCsvFile::Commit() {
    m_file.Write(KnowledgeBaseCsvHeader(m_writer.Steps()));
    std::uint64_t begin = 0;
    for (const Part& part : m_parts) {
        CopyRows(begin, part.end, part.steps);
        begin = part.end;
    }
    // The rows since the last growth already have the full width; with no parts this range is the
    // whole working file.
    CopyRows(begin, m_rows.Size(), m_writer.Steps());
    m_file.Commit();
}

void SpooledCsvFile::CopyRows(std::uint64_t begin, std::uint64_t end, std::size_t steps) {
    if (steps == m_writer.Steps()) {
        m_file.Append(m_rows, begin, end - begin);
        return;
    }
    // Made once for the range, not once per read, because a 1 MiB read can end in the middle of a
    // row.
    CsvRowWidener widener(m_writer.Steps() - steps);
    std::vector<char> buffer(std::size_t{1} << 20);
    std::string widened;
    while (begin < end) {
        const std::int64_t got =
            ReadFileBytes(m_rows.Stream(), begin, buffer.data(), std::min<std::uint64_t>(buffer.size(), end - begin));
        // Zero bytes before `end` means the file is shorter than the rows counted, and errno says
        // nothing about that.
        if (got <= 0)
            throw CannotWrite(m_file.Target(), got < 0 ? std::strerror(errno) : "its working file ended early");
        widened.clear();
        widener.Widen(std::string_view(buffer.data(), static_cast<std::size_t>(got)), widened);
        m_file.Write(widened);
        begin += static_cast<std::uint64_t>(got);
    }
}

}  // namespace tevo::tool
