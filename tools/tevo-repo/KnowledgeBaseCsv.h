// KnowledgeBaseCsv.h - the CSV form of a knowledge base's error records, for
// spreadsheet users: one row per record under a header row
//
//   code,title,model,description,kind,model_type,step1,step2,...
//
// with as many step columns as the record with the most steps needs.
//
// Writing: quoting as RFC 4180 has it (a cell holding a comma, a quote, a CR
// or an LF is quoted, a quote in it doubled), every row ends with CRLF, a
// line break inside a text is written as it is inside the quotes; kinds as
// their names where they have one (KindName in Output.h), else as numbers.
// The functions are not part of it. Reading the result and writing it again
// gives the same bytes.
//
// Reading: UTF-8 text, an optional UTF-8 byte order mark, rows ending with
// CRLF or LF, empty lines skipped. The columns may come in any order and any
// case; code, title, model, description, kind and model_type must be there,
// step1..stepN may; a row may have fewer cells than the header (the rest are
// empty) but not more. A kind is a name or a number, an empty kind or
// model_type is 0. The steps of a row are its step cells with the empty
// cells at the end dropped: an empty cell after the last step means "no
// more steps", so a last step that is an empty text cannot be written.
#ifndef TEVO_TOOL_KNOWLEDGEBASECSV_H
#define TEVO_TOOL_KNOWLEDGEBASECSV_H

#include <string>

#include "KnowledgeBaseJson.h"

namespace tevo::tool {

// The error records of the CSV text `text` (functions: none), each record's
// place its line. Throws InputError with every fault, each with its line and
// the column's name: a quote that never closes (which ends the reading), a
// row with more cells than the header, a missing or unknown column, a bad
// kind or model_type, an empty code, a code that occurs twice or is an index
// section's name, a cell that is not UTF-8.
KnowledgeBase DecodeKnowledgeBaseCsv(const std::string& text);

// The CSV text of `base`'s error records. Throws InputError naming each
// record and field that CSV cannot hold: a text that is not UTF-8, a last
// step that is empty.
std::string EncodeKnowledgeBaseCsv(const KnowledgeBase& base);

}  // namespace tevo::tool

#endif
