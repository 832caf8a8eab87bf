/*
 * Converts knowledge bases, single error records and functions to JSON values and back, with
 * strict checks on the way in. Encoding passes each text through EncodeText and uses ordered_json,
 * so the fields come out in the order they are set. Decoding runs from ParseJson to
 * DecodeKnowledgeBase, which hands each array element to DecodeError or DecodeFunction, and these
 * read their fields with DecodeText and DecodeInteger. A place string is handed down and
 * lengthened on the way, so that an InputError can name the record and field. The first fault ends
 * the decoding by exception, so no half-filled result is returned.
 */
#include "KnowledgeBaseJson.h"

#include <cstdint>
#include <limits>
#include <map>

#include "Output.h"

namespace tevo::tool {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes both letter cases, though EncodeText writes lowercase; -1 makes DecodeText refuse the
// text. For example 'b' gives 98 - 97 + 10 = 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A short, safe rendering of a code or name for messages: its JSON form.
std::string Quoted(const std::string& text) { return EncodeText(text).dump(); }

std::string FieldPlace(const std::string& place, const std::string& field) {
    return place + ", field \"" + field + "\"";
}

// The inverse of EncodeText. The object form must have "hex" as its single member, so an extra
// member is refused instead of ignored. An empty hex text gives an empty byte string.
std::string DecodeText(const json& value, const std::string& where) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.size() == 1 && value.contains("hex") &&
        value["hex"].is_string()) {
        const std::string& hex = value["hex"].get_ref<const std::string&>();
        // The loop below reads hex[i + 1] without a check of its own, so an odd length must be
        // ruled out first.
        if (hex.size() % 2 != 0)
            throw InputError(where + ": a hex text needs an even number of digits");
        std::string bytes;
        bytes.reserve(hex.size() / 2);
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int high = HexValue(hex[i]);
            const int low = HexValue(hex[i + 1]);
            if (high < 0 || low < 0)
                throw InputError(where + ": a hex text may hold only the digits 0-9 and a-f");
            // The digits "c3" give 12 * 16 + 3 = 195, the byte 0xC3.
            bytes.push_back(static_cast<char>(high * 16 + low));
        }
        return bytes;
    }
    throw InputError(where + ": expected a string or {\"hex\": \"...\"}, found " +
                     (value.is_object() ? std::string("another object") : value.type_name()));
}

// `minimum` is the caller's lower bound, the upper one is fixed at 2147483647. The JSON parser
// stores integers without a minus sign as unsigned and negative ones as signed, hence the two
// branches.
std::int32_t DecodeInteger(const json& value, const std::string& where, std::int64_t minimum) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        // Compared in 64 bits before narrowing: 2147483648 would otherwise turn into a negative
        // number. `minimum` needs no test here, since the callers pass 0 or the lowest 32-bit
        // value.
        if (number > static_cast<std::uint64_t>(kMax))
            throw InputError(where + ": " + value.dump() + " is out of range (" +
                             std::to_string(minimum) + " to " + std::to_string(kMax) + ")");
        return static_cast<std::int32_t>(number);
    }
    // This is true for unsigned numbers too, so the unsigned branch has to come first; a value
    // above the signed 64-bit range would be misread here.
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < minimum || number > kMax)
            throw InputError(where + ": " + value.dump() + " is out of range (" +
                             std::to_string(minimum) + " to " + std::to_string(kMax) + ")");
        return static_cast<std::int32_t>(number);
    }
    // The parser makes 3.0 a float, so it is refused although its value is whole.
    if (value.is_number_float())
        throw InputError(where + ": expected an integer, found the number " + value.dump());
    throw InputError(where + ": expected an integer, found " + std::string(value.type_name()));
}

void RequireObject(const json& value, const std::string& place) {
    if (!value.is_object())
        throw InputError(place + ": expected an object, found " + std::string(value.type_name()));
}

// Reads the code or name first, so that messages about the other fields can
// name the record by it.
std::string DecodeKey(const json& value, const char* field, std::string& place) {
    // find() on something that is not an object just finds nothing, which would be reported as a
    // missing field instead of a wrong type.
    RequireObject(value, place);
    const auto it = value.find(field);
    if (it == value.end())
        throw InputError(place + ": the field \"" + field + "\" is missing");
    std::string key = DecodeText(*it, FieldPlace(place, field));
    // Changes the caller's string: errors[3] becomes errors[3] ("E7"), and the messages built from
    // it afterwards carry the key.
    place += " (" + Quoted(key) + ")";
    return key;
}

}  // namespace

// Steps from sequence to sequence; a length of 0 marks a malformed one. An empty text is valid.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// dump() throws on a string that is not valid UTF-8, so such bytes must not reach a JSON string.
// The bytes 41 FF become {"hex": "41ff"}. Error messages depend on this as well, through Quoted.
ordered_json EncodeText(const std::string& text) {
    if (IsValidUtf8(text)) return text;
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up is negative and would give a negative index
        // after the shift.
        const auto byte = static_cast<unsigned char>(ch);
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    ordered_json object = ordered_json::object();
    object["hex"] = hex;
    return object;
}

// Writes every field, empty texts and zeros included, although DecodeError insists on the code
// alone.
ordered_json EncodeError(const _TEVOREPOSITORY_INFO& record) {
    ordered_json steps = ordered_json::array();
    for (const std::string& step : record.vecResolve) steps.push_back(EncodeText(step));
    ordered_json object = ordered_json::object();
    object["code"] = EncodeText(record.strErrorCode);
    object["title"] = EncodeText(record.strTitle);
    object["model"] = EncodeText(record.strModelName);
    object["description"] = EncodeText(record.strDescription);
    // Written as a number, so a kind without a name is kept as well; DecodeError reads numbers
    // here and no names.
    object["kind"] = static_cast<std::int32_t>(record.eErrorKind);
    object["model_type"] = record.nModelType;
    object["steps"] = std::move(steps);
    return object;
}

ordered_json EncodeFunction(const _TEVOFUNCTION_INFO& function) {
    ordered_json object = ordered_json::object();
    object["name"] = EncodeText(function.strFunctionName);
    object["title"] = EncodeText(function.strTitle);
    object["description"] = EncodeText(function.strDescription);
    object["type"] = function.nFunctionType;
    object["use_count"] = function.nUseCount;
    return object;
}

// Both arrays are written even when empty, and records keep their order. The format and version
// members are the marks without which DecodeKnowledgeBase refuses a document.
ordered_json EncodeKnowledgeBase(const KnowledgeBase& base) {
    ordered_json errors = ordered_json::array();
    for (const auto& record : base.errors) errors.push_back(EncodeError(record));
    ordered_json functions = ordered_json::array();
    for (const auto& function : base.functions) functions.push_back(EncodeFunction(function));
    ordered_json document = ordered_json::object();
    document["format"] = kKnowledgeBaseFormat;
    document["version"] = kKnowledgeBaseVersion;
    document["errors"] = std::move(errors);
    document["functions"] = std::move(functions);
    return document;
}

std::string ToText(const ordered_json& value) { return value.dump(2) + "\n"; }

// Turns the library's exceptions into InputError, so callers have one type to catch for bad input.
json ParseJson(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // A syntax error (what() reads "[json.exception.parse_error.101] parse
        // error at line L, column C: ...") or a number too large for any type
        // ("[json.exception.out_of_range.406] number overflow ..."); keep the
        // part a reader needs.
        std::string message = e.what();
        const auto end = message.find("] ");
        // Both tests must hold before anything is cut, so a message of another shape stays whole.
        // The 2 skips the bracket and the blank after it, leaving "parse error at line ...".
        if (message.rfind("[json.exception.", 0) == 0 && end != std::string::npos)
            message.erase(0, end + 2);
        throw InputError(message);
    }
}

// Only the code is required; a field that is absent keeps what a newly made record holds. The
// members of a json object come sorted by name, so among several faulty fields the alphabetically
// first one is reported. `place` is a copy because DecodeKey lengthens it.
_TEVOREPOSITORY_INFO DecodeError(const json& value, const std::string& recordPlace) {
    std::string place = recordPlace;
    _TEVOREPOSITORY_INFO record;
    record.strErrorCode = DecodeKey(value, "code", place);
    for (const auto& [field, member] : value.items()) {
        const std::string where = FieldPlace(place, field);
        // DecodeKey has read it already; without this branch it would end up as an unknown field.
        if (field == "code") {
            continue;
        } else if (field == "title") {
            record.strTitle = DecodeText(member, where);
        } else if (field == "model") {
            record.strModelName = DecodeText(member, where);
        } else if (field == "description") {
            record.strDescription = DecodeText(member, where);
        } else if (field == "kind") {
            // Only the 32-bit range is checked, not whether the kind has a name.
            record.eErrorKind = static_cast<tagErrorType>(
                DecodeInteger(member, where, std::numeric_limits<std::int32_t>::min()));
        } else if (field == "model_type") {
            record.nModelType =
                DecodeInteger(member, where, std::numeric_limits<std::int32_t>::min());
        } else if (field == "steps") {
            // A bare string is refused, not taken as a single step.
            if (!member.is_array())
                throw InputError(where + ": expected an array of texts, found " +
                                 std::string(member.type_name()));
            for (std::size_t i = 0; i < member.size(); ++i)
                record.vecResolve.push_back(
                    DecodeText(member[i], place + ", field \"steps\"[" + std::to_string(i) + "]"));
        } else {
            // Refusing unknown names keeps a misspelt field such as "titel" from being dropped
            // silently.
            throw InputError(where + ": unknown field (expected code, title, model, "
                                     "description, kind, model_type, steps)");
        }
    }
    return record;
}

// Works like DecodeError, with "name" as the required key and the other fields optional.
_TEVOFUNCTION_INFO DecodeFunction(const json& value, const std::string& recordPlace) {
    std::string place = recordPlace;
    _TEVOFUNCTION_INFO function;
    function.strFunctionName = DecodeKey(value, "name", place);
    for (const auto& [field, member] : value.items()) {
        const std::string where = FieldPlace(place, field);
        if (field == "name") {
            continue;
        } else if (field == "title") {
            function.strTitle = DecodeText(member, where);
        } else if (field == "description") {
            function.strDescription = DecodeText(member, where);
        } else if (field == "type") {
            function.nFunctionType =
                DecodeInteger(member, where, std::numeric_limits<std::int32_t>::min());
        } else if (field == "use_count") {
            // The minimum of 0 makes a count of -1 an error, while the type above may be negative.
            function.nUseCount = DecodeInteger(member, where, 0);
        } else {
            throw InputError(where + ": unknown field (expected name, title, description, "
                                     "type, use_count)");
        }
    }
    return function;
}

// An exact, case-sensitive comparison.
bool IsReservedName(const std::string& name) {
    return name == TEVOKEY_REPOSITORY || name == TEVOKEY_FUNCTION;
}

// Works in two steps: the top-level members are checked and the arrays remembered, then the
// records are decoded. A wrong format or version is thus reported before any fault in a record.
KnowledgeBase DecodeKnowledgeBase(const json& document) {
    RequireObject(document, "the document");
    bool sawFormat = false;
    bool sawVersion = false;
    // These point into `document`, which saves copying the arrays. An array that is absent stays
    // null and gives an empty list.
    const json* errors = nullptr;
    const json* functions = nullptr;
    for (const auto& [field, member] : document.items()) {
        const std::string where = "the document, field \"" + field + "\"";
        if (field == "format") {
            // The type test comes first because get<std::string>() on another type throws the
            // library's own exception, not InputError.
            if (!member.is_string() || member.get<std::string>() != kKnowledgeBaseFormat)
                throw InputError(where + ": expected \"" + std::string(kKnowledgeBaseFormat) +
                                 "\", found " + member.dump());
            sawFormat = true;
        } else if (field == "version") {
            if (!member.is_number_integer() || member.get<std::int64_t>() != kKnowledgeBaseVersion)
                throw InputError(where + ": expected " + std::to_string(kKnowledgeBaseVersion) +
                                 ", found " + member.dump());
            sawVersion = true;
        } else if (field == "errors" || field == "functions") {
            if (!member.is_array())
                throw InputError(where + ": expected an array, found " +
                                 std::string(member.type_name()));
            (field == "errors" ? errors : functions) = &member;
        } else {
            throw InputError(where + ": unknown field (expected format, version, errors, "
                                     "functions)");
        }
    }
    if (!sawFormat) throw InputError("the document: the field \"format\" is missing");
    if (!sawVersion) throw InputError("the document: the field \"version\" is missing");

    KnowledgeBase base;
    // Codes and names share one set of section names in the repository file.
    std::map<std::string, std::string> taken;
    // emplace leaves an existing entry alone, so it->second is the place that took the name first.
    // Decoded bytes are compared: "E1" and {"hex": "4531"} clash.
    const auto claim = [&taken](const std::string& name, const std::string& place) {
        if (IsReservedName(name))
            throw InputError(place + ": " + Quoted(name) + " is the name of an index section");
        const auto [it, fresh] = taken.emplace(name, place);
        if (!fresh)
            throw InputError(place + ": " + Quoted(name) + " is used already by " + it->second);
    };
    if (errors != nullptr) {
        base.errors.reserve(errors->size());
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const std::string place = "errors[" + std::to_string(i) + "]";
            base.errors.push_back(DecodeError((*errors)[i], place));
            claim(base.errors.back().strErrorCode, place);
        }
    }
    // Uses the same map as the errors, so a function named like the code of errors[2] is reported
    // at the function, with errors[2] as the earlier user.
    if (functions != nullptr) {
        base.functions.reserve(functions->size());
        for (std::size_t i = 0; i < functions->size(); ++i) {
            const std::string place = "functions[" + std::to_string(i) + "]";
            base.functions.push_back(DecodeFunction((*functions)[i], place));
            claim(base.functions.back().strFunctionName, place);
        }
    }
    return base;
}

}  // namespace tevo::tool
