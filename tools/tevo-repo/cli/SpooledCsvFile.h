// SpooledCsvFile.h - a CSV export into a file that reads each record once.
//
// The header names a column for each step of the record with the most
// steps, which is known only after the last record. So the rows go into a
// working file beside FILE as they come, each with the step cells of the
// most steps so far (KnowledgeBaseCsvWriter::Rows); Commit then writes the
// new FILE as the header and the rows, copied from the working file (within
// the system where it can), and the rows that were written before a record
// with more steps came given their missing cells on the way
// (CsvRowWidener). The bytes are those of a header made first.
#ifndef TEVO_TOOL_CLI_SPOOLEDCSVFILE_H
#define TEVO_TOOL_CLI_SPOOLEDCSVFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TEVORepository.h"
#include "cli/ReplacingFile.h"
#include "cli/WorkingFile.h"
#include "formats/KnowledgeBaseCsv.h"

namespace tevo::tool {

// FILE is replaced as ReplacingFile replaces it (exit 3 for an existing one
// without `force`, exit 4 for a fault), whole or not at all. The working
// file is FILE.tmp-PID-RANDOM, as ReplacingFile's new file is: both are gone
// afterwards, whatever happened, and those that a killed export left are
// removed, and named, by the next replacing write of FILE.
class SpooledCsvFile {
public:
    // Makes the new file and the working file (throws as above).
    SpooledCsvFile(const std::string& file, bool force, CsvFormulas formulas);
    SpooledCsvFile(const SpooledCsvFile&) = delete;
    SpooledCsvFile& operator=(const SpooledCsvFile&) = delete;

    // Writes the record's row into the working file; `formula` tells
    // whether a text cell of it begins as a spreadsheet formula does.
    // Throws exit 4 when it cannot be written. Returns true.
    bool Add(const _TEVOREPOSITORY_INFO& record, bool& formula);

    // Writes the header and the rows into the new file and moves it into
    // place; throws as above.
    void Commit();

private:
    // The rows of the working file up to `end` (from the end of the part
    // before), each with `steps` step cells.
    struct Part {
        std::uint64_t end;
        std::size_t steps;
    };

    // Appends the working file's bytes [begin, end), rows of `steps` step
    // cells, to the new file, with the cells that rows of `Steps()` have.
    void CopyRows(std::uint64_t begin, std::uint64_t end, std::size_t steps);

    // First: it removes the working files that killed exports left before
    // this one makes its own.
    ReplacingFile m_file;
    WorkingFile m_rows;
    KnowledgeBaseCsvWriter m_writer;
    // One part for each time a record came with more steps than those
    // before: at most as many as the most steps of a record.
    std::vector<Part> m_parts;
};

}  // namespace tevo::tool

#endif
