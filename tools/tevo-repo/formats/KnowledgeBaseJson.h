// KnowledgeBaseJson.h - the JSON form of a knowledge base, of one error record
// and of one function, for import, export and --json output.
//
// Every text is a byte string. A text that is valid UTF-8 is written as a JSON
// string; any other text as {"hex": "<lowercase hex of its bytes>"}. Reading
// accepts both forms for every text field.
#ifndef TEVO_TOOL_FORMATS_KNOWLEDGEBASEJSON_H
#define TEVO_TOOL_FORMATS_KNOWLEDGEBASEJSON_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TEVORepository.h"
#include "formats/InputProblems.h"

namespace tevo::tool {

// The "format" and "version" members that mark a knowledge-base document.
inline constexpr const char* kKnowledgeBaseFormat = "tevo-knowledge-base";
inline constexpr int kKnowledgeBaseVersion = 1;

struct KnowledgeBase {
    std::vector<_TEVOREPOSITORY_INFO> errors;
    std::vector<_TEVOFUNCTION_INFO> functions;
    // Where each record was read, for messages about it ("line 7, column 5:
    // errors[3]", "line 4"): one for each record when the base was read from
    // a file, else empty.
    std::vector<std::string> errorPlaces;
    std::vector<std::string> functionPlaces;
};

class JsonPositions;

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

nlohmann::ordered_json EncodeText(const std::string& text);
nlohmann::ordered_json EncodeError(const _TEVOREPOSITORY_INFO& record);
nlohmann::ordered_json EncodeFunction(const _TEVOFUNCTION_INFO& function);
nlohmann::ordered_json EncodeKnowledgeBase(const KnowledgeBase& base);

// The document as text: two-space indentation, a final newline.
std::string ToText(const nlohmann::ordered_json& value);

// Parses JSON text; a syntax error throws InputError naming its line and
// column, and so does a name given twice in one object (every such name).
nlohmann::json ParseJson(const std::string& text);

// Decode one record. `place` names the record in messages ("errors[3]").
// Throw InputError, with every fault of the record, on a missing code or
// name, an unknown field or a value of the wrong type or range. An error
// kind is a number or a kind name in any case (ParseKind in text/KindNames.h).
_TEVOREPOSITORY_INFO DecodeError(const nlohmann::json& value, const std::string& place);
_TEVOFUNCTION_INFO DecodeFunction(const nlohmann::json& value, const std::string& place);

// Where the fields of one record are in the text it was read from: the
// place of the name of its field `field` (of the last one of that name), or
// of the record itself for "".
using FieldLocator = std::function<TextPosition(const std::string& field)>;

// Decode one record of a knowledge base read from a file, as DecodeError and
// DecodeFunction do, but add each fault to `problems` with its place from
// `locate`, in the order of the places. Return true when the record had no
// fault; `haveKey` tells whether its code (name) could be read all the same,
// and then it is in the record.
bool DecodeErrorAt(const nlohmann::json& value, const std::string& place, const FieldLocator& locate,
                   InputProblems& problems, _TEVOREPOSITORY_INFO& record, bool& haveKey);
bool DecodeFunctionAt(const nlohmann::json& value, const std::string& place, const FieldLocator& locate,
                      InputProblems& problems, _TEVOFUNCTION_INFO& function, bool& haveKey);

// The fault of record `place` ("errors[3]") whose code or name `name` it
// cannot have: the name of an index section, or the name of the record at
// `earlier` already. "" when it may have it.
std::string ClaimFault(const std::string& name, const std::string& place, const std::optional<std::string>& earlier);

// Decodes a whole knowledge base and checks that no code or name occurs twice
// and that none is an index section's name. Throws InputError with every
// fault found; with `positions` (of the document's text) each fault and each
// record's place tells its line and column.
KnowledgeBase DecodeKnowledgeBase(const nlohmann::json& document, const JsonPositions* positions = nullptr);

}  // namespace tevo::tool

#endif
