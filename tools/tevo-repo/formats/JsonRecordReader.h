// JsonRecordReader.h - reads the JSON form of a knowledge base
// (KnowledgeBaseJson.h) as a stream: the parser's events build one record at
// a time, which is decoded and handed on before the next one is read, so that
// the memory the reading takes does not grow with the input.
#ifndef TEVO_TOOL_FORMATS_JSONRECORDREADER_H
#define TEVO_TOOL_FORMATS_JSONRECORDREADER_H

#include "formats/InputProblems.h"
#include "formats/InputStream.h"
#include "formats/RecordReceiver.h"

namespace tevo::tool {

// Reads the knowledge-base document in `input` to its end. Hands each record
// that has no fault on to `receiver` as soon as it is read, claims the code
// or name of every record that has one (RecordReceiver::Claim), and adds
// every fault to `faults` in the order of the text, each with its line and
// column: the faults of each record as DecodeError and DecodeFunction tell
// them, a name given twice in one object (each repeat), a code or name
// given twice in the input or that is an index section's name, a member of
// the document that is unknown, wrong or missing. The members of the
// document may come in any order. A syntax error ends the reading and is
// then the one fault (with its line and column), whatever was found before
// it. A failure to read shows in `input` (InputStream::Failed).
void ReadKnowledgeBaseJson(InputStream& input, RecordReceiver& receiver, InputProblems& faults);

}  // namespace tevo::tool

#endif
