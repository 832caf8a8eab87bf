// KnowledgeBaseJson.h - the JSON form of a knowledge base, of one error record
// and of one function, for import, export and --json output.
//
// Every text is a byte string. A text that is valid UTF-8 is written as a JSON
// string; any other text as {"hex": "<lowercase hex of its bytes>"}. Reading
// accepts both forms for every text field.
#ifndef TEVO_TOOL_KNOWLEDGEBASEJSON_H
#define TEVO_TOOL_KNOWLEDGEBASEJSON_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TEVORepository.h"

namespace tevo::tool {

// The "format" and "version" members that mark a knowledge-base document.
inline constexpr const char* kKnowledgeBaseFormat = "tevo-knowledge-base";
inline constexpr int kKnowledgeBaseVersion = 1;

struct KnowledgeBase {
    std::vector<_TEVOREPOSITORY_INFO> errors;
    std::vector<_TEVOFUNCTION_INFO> functions;
};

// Bad input: what() says where (a line and column for a syntax error, the
// record and field for a wrong value) and what is wrong.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
// column.
nlohmann::json ParseJson(const std::string& text);

// Decode one record. `place` names the record in messages ("errors[3]").
// Throw InputError on a missing code or name, an unknown field or a value of
// the wrong type or range.
_TEVOREPOSITORY_INFO DecodeError(const nlohmann::json& value, const std::string& place);
_TEVOFUNCTION_INFO DecodeFunction(const nlohmann::json& value, const std::string& place);

// Decodes a whole knowledge base and checks that no code or name occurs twice
// and that none is an index section's name. Throws InputError.
KnowledgeBase DecodeKnowledgeBase(const nlohmann::json& document);

// True for the names of the index sections, which no record may take.
bool IsReservedName(const std::string& name);

}  // namespace tevo::tool

#endif
