// CsvRecordReader.h - reads the CSV form of a knowledge base's error records
// (KnowledgeBaseCsv.h) as a stream: row by row, each record decoded and
// handed on before the next row is read, so that the memory the reading
// takes does not grow with the input.
#ifndef TEVO_TOOL_FORMATS_CSVRECORDREADER_H
#define TEVO_TOOL_FORMATS_CSVRECORDREADER_H

#include "formats/InputProblems.h"
#include "formats/InputStream.h"
#include "formats/KnowledgeBaseCsv.h"
#include "formats/RecordReceiver.h"

namespace tevo::tool {

// Reads the CSV text in `input` to its end, its cells read as `formulas`
// says. Hands each row without fault on to `receiver` as an error record
// whose place is its line ("line 4"), claims the code of every row that has
// one (RecordReceiver::Claim, with the place "line 4"), and adds every fault
// to `faults` in the order of the text, each with its line and the column's
// name: a quote that never closes (which ends the reading), a row with more
// cells than the header, a missing or unknown column (which ends the reading
// after the header), a bad kind or model_type, an empty code, a code that
// occurs twice or is an index section's name, a cell that is not UTF-8. A
// failure to read shows in `input` (InputStream::Failed).
void ReadKnowledgeBaseCsv(InputStream& input, CsvFormulas formulas, RecordReceiver& receiver, InputProblems& faults);

}  // namespace tevo::tool

#endif
