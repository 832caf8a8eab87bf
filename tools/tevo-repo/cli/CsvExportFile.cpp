#include "cli/CsvExportFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileCopy.h"

namespace tevo::tool {

namespace {

// How many bytes of rows are kept in memory before the header is chosen:
// enough rows that the most steps among them are, in a knowledge base of
// any size, most likely the most of all.
constexpr std::size_t kLeadBytes = std::size_t{1} << 20;

// How many bytes of a working file are read back at a time.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

}  // namespace

CsvExportFile::CsvExportFile(const std::string& file, bool force, CsvFormulas formulas)
    : m_file(file, force),
      m_writer(KnowledgeBaseCsvWriter::Rows(
          [this](std::string_view text) {
              Take(text);
              return true;
          },
          formulas)) {}

void CsvExportFile::Take(std::string_view rows) {
    if (m_leading)
        m_lead.append(rows);
    else
        m_file.Write(rows);
}

bool CsvExportFile::Add(const _TEVOREPOSITORY_INFO& record, bool& formula) {
    const std::uint64_t start = m_leading ? m_lead.size() : m_file.Size();
    const std::size_t steps = m_writer.Steps();
    m_writer.Add(record, formula);
    // A record with more steps than all before it: the rows before it have
    // fewer step cells than those from it on.
    if (m_writer.Steps() > steps) m_parts.push_back({start, steps});
    if (m_leading && m_lead.size() >= kLeadBytes) EndLead();
    return true;
}

void CsvExportFile::EndLead() {
    m_headerSteps = m_writer.Steps();
    m_file.Write(KnowledgeBaseCsvHeader(m_headerSteps));
    m_headerSize = m_file.Size();
    std::uint64_t begin = 0;
    for (const Part& part : m_parts) {
        WriteRows(std::string_view(m_lead).substr(begin, part.end - begin), part.steps);
        begin = part.end;
    }
    m_file.Write(std::string_view(m_lead).substr(begin));
    m_parts.clear();
    m_leading = false;
    std::string().swap(m_lead);
}

void CsvExportFile::Commit() {
    if (m_leading) EndLead();
    if (m_writer.Steps() != m_headerSteps) {
        // A record after the first rows had more steps than any of them:
        // the file is written again with the header for the most.
        const std::unique_ptr<WorkingFile> written = m_file.StartAgain();
        m_file.Write(KnowledgeBaseCsvHeader(m_writer.Steps()));
        std::uint64_t begin = m_headerSize;
        for (const Part& part : m_parts) {
            CopyRows(*written, begin, part.end, part.steps);
            begin = part.end;
        }
        CopyRows(*written, begin, written->Size(), m_writer.Steps());
    }
    m_file.Commit();
}

void CsvExportFile::CopyRows(const WorkingFile& from, std::uint64_t begin, std::uint64_t end, std::size_t steps) {
    if (steps == m_writer.Steps()) {
        m_file.Append(from, begin, end - begin);
        return;
    }
    CsvRowWidener widener(m_writer.Steps() - steps);
    std::vector<char> buffer(kReadBytes);
    std::string widened;
    while (begin < end) {
        const std::int64_t got =
            ReadFileBytes(from.Stream(), begin, buffer.data(), std::min<std::uint64_t>(buffer.size(), end - begin));
        if (got <= 0)
            throw CannotWrite(m_file.Target(), got < 0 ? std::strerror(errno) : "its working file ended early");
        widened.clear();
        widener.Widen(std::string_view(buffer.data(), static_cast<std::size_t>(got)), widened);
        m_file.Write(widened);
        begin += static_cast<std::uint64_t>(got);
    }
}

void CsvExportFile::WriteRows(std::string_view rows, std::size_t steps) {
    if (steps == m_writer.Steps()) {
        m_file.Write(rows);
        return;
    }
    std::string widened;
    CsvRowWidener(m_writer.Steps() - steps).Widen(rows, widened);
    m_file.Write(widened);
}

}  // namespace tevo::tool
