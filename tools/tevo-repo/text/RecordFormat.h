// RecordFormat.h - plain-text forms of error records and functions, one at
// a time and as listings, laid out for where they go (Layout.h).
#ifndef TEVO_TOOL_TEXT_RECORDFORMAT_H
#define TEVO_TOOL_TEXT_RECORDFORMAT_H

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "TEVORepository.h"
#include "text/Layout.h"
#include "text/Table.h"

namespace tevo::tool {

// A whole error record, labelled field by field and the resolution steps
// numbered. On a terminal long texts are wrapped to its width; otherwise
// each text keeps its lines as they are.
std::string FormatError(const _TEVOREPOSITORY_INFO& record, const Layout& layout);

// A header and one line per record: code, kind, model, title, as a table
// (Table.h: on a terminal fitted to its width, the code never cut, "no
// records" for an empty listing; otherwise tab-separated, one record per
// line).
std::string FormatErrorListing(const std::vector<_TEVOREPOSITORY_INFO>& records, const Layout& layout);

// The same listing a record at a time: a TableWriter (Table.h) of these
// columns, each record's row, and the note of an empty listing.
std::vector<TableColumn> ErrorListingColumns();
std::vector<std::string> ErrorListingRow(const _TEVOREPOSITORY_INFO& record);
// The cells of ErrorListingRow as views of `record`'s texts, the kind's name
// put into `kind` (which must outlive them), for a listing of many records.
std::array<std::string_view, 4> ErrorListingCells(const _TEVOREPOSITORY_INFO& record, std::string& kind);
// The same cells of the listing's fields of a record
// (CTEVORepository::ForEachRepositoryListing), views of what they view.
std::array<std::string_view, 4> ErrorListingCells(const _TEVOREPOSITORY_LISTED_INFO& record, std::string& kind);
inline constexpr const char* kNoRecordsNote = "no records";

// A whole function, labelled field by field, as FormatError does.
std::string FormatFunction(const _TEVOFUNCTION_INFO& function, const Layout& layout);

// A header and one line per function: name, type, use count, title; laid
// out as FormatErrorListing does ("no functions" for an empty one on a
// terminal).
std::string FormatFunctionListing(const std::vector<_TEVOFUNCTION_INFO>& functions, const Layout& layout);

// The same listing a function at a time, as for error records above.
std::vector<TableColumn> FunctionListingColumns();
std::vector<std::string> FunctionListingRow(const _TEVOFUNCTION_INFO& function);
inline constexpr const char* kNoFunctionsNote = "no functions";

}  // namespace tevo::tool

#endif
