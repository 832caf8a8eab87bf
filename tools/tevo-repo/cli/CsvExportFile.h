// CsvExportFile.h - a CSV export into a file that reads each record once.
//
// The header names a column for each step of the record with the most
// steps, which is known for certain only after the last record. The rows of
// the first records (about a mebibyte of them) are kept in memory; then the
// header is written for the most steps among them, and those rows and every
// later one go straight into the new file, each with the header's step cells
// (KnowledgeBaseCsvWriter::Rows). When a later record has more steps still,
// Commit writes the new file again, from the one written so far: the header
// for the most steps, and the rows, copied (within the system where it can)
// or, those written for fewer step cells, given the cells they lack on the
// way (CsvRowWidener). Either way the bytes are those of a header made first.
#ifndef TEVO_TOOL_CLI_CSVEXPORTFILE_H
#define TEVO_TOOL_CLI_CSVEXPORTFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TEVORepository.h"
#include "cli/ReplacingFile.h"
#include "cli/WorkingFile.h"
#include "formats/KnowledgeBaseCsv.h"

namespace tevo::tool {

// FILE is replaced as ReplacingFile replaces it (exit 3 for an existing one
// without `force`, exit 4 for a fault), whole or not at all. The files on
// the way are ReplacingFile's, FILE.tmp-PID-RANDOM: gone afterwards,
// whatever happened, and those that a killed export left are removed, and
// named, by the next replacing write of FILE.
class CsvExportFile {
public:
    // Makes the new file (throws as above).
    CsvExportFile(const std::string& file, bool force, CsvFormulas formulas);
    CsvExportFile(const CsvExportFile&) = delete;
    CsvExportFile& operator=(const CsvExportFile&) = delete;

    // Writes the record's row; `formula` tells whether a text cell of it
    // begins as a spreadsheet formula does. Throws exit 4 when it cannot be
    // written. Returns true.
    bool Add(const _TEVOREPOSITORY_INFO& record, bool& formula);

    // Finishes the new file and moves it into place; throws as above.
    void Commit();

private:
    // Rows of the memory's or the file's text up to `end` (from the end of
    // the part before), each with `steps` step cells.
    struct Part {
        std::uint64_t end;
        std::size_t steps;
    };

    // The writer's text: into memory while the first rows are kept there,
    // else into the new file.
    void Take(std::string_view rows);
    // Writes the header for the most steps so far and the rows kept in
    // memory into the new file, which takes the rows from then on.
    void EndLead();
    // Appends the bytes [begin, end) of `from`, rows of `steps` step cells,
    // to the new file with the step cells of the most steps.
    void CopyRows(const WorkingFile& from, std::uint64_t begin, std::uint64_t end, std::size_t steps);
    // Appends `rows`, of `steps` step cells, likewise.
    void WriteRows(std::string_view rows, std::size_t steps);

    ReplacingFile m_file;
    KnowledgeBaseCsvWriter m_writer;
    bool m_leading = true;  // the rows go into m_lead
    std::string m_lead;
    std::size_t m_headerSteps = 0;  // the step columns of the header in the new file
    std::uint64_t m_headerSize = 0;
    // One part for each time a record came with more steps than those
    // before (in m_lead, else in the file after m_headerSize): at most as
    // many as the most steps of a record.
    std::vector<Part> m_parts;
};

}  // namespace tevo::tool

#endif
