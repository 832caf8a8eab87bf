#include "formats/JsonRecordReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "TEVORepository.h"
#include "formats/JsonPlace.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::tool {

namespace {

using nlohmann::json;

// The raw text of a token is kept up to this length: enough for any name
// of a field, not a copy of every long text.
constexpr std::size_t kRawLimit = 4096;

// Hands the input's bytes to the parser a block at a time, and notes where
// each token starts and, of a token that may name a member, its raw text
// (escapes as written). The parser takes no byte past a token before it
// reports it, except the one after a number, which is never the start of a
// token whose place is asked for; so the first byte taken after an event
// that is not blank, a comma or a colon starts the next token. That byte is
// looked for only when the token's place or text is asked for, or when the
// block it is in is about to be replaced.
class Tokens {
public:
    explicit Tokens(InputStream& input) : m_input(input), m_at(input.Next()), m_end(input.BlockEnd()) { m_mark = m_at; }

    // True when a byte is left; reads the next block when the one in hand
    // is used up.
    bool More() { return m_at != m_end || Refill(); }
    // The next byte; only when More().
    char Current() const { return *m_at; }
    void Take() { ++m_at; }

    // The parser reported an event: what is taken next belongs to the next
    // token, whose raw text is kept when it may be the name of a member
    // (`keyNext`); the raw text of values is never asked for.
    void Mark(bool keyNext) {
        m_pending = true;
        m_mark = m_at;
        m_keyNext = keyNext;
    }
    // Takes in `input` what the parser took.
    void Finish() { m_input.TakeTo(m_at); }
    // Where the token last reported starts.
    TextPosition Start() {
        Resolve(m_at);
        return m_start;
    }
    // The text between the quotes of the string token last reported, as
    // written; `decoded` when it was too long to keep.
    std::string RawString(const std::string& decoded) {
        Resolve(m_at);
        if (m_pending) return decoded;
        const std::size_t size = m_carry.size() + static_cast<std::size_t>(m_at - m_token);
        if (size >= kRawLimit || size < 2) return decoded;
        std::string raw = m_carry;
        raw.append(m_token, m_at);
        return raw.substr(1, raw.size() - 2);
    }

private:
    // A byte before a token: blanks, separators, and the byte order mark at
    // the start, which the parser skips.
    bool Separates(const char* at) const {
        const char c = *at;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':') return true;
        if (c != '\xEF' && c != '\xBB' && c != '\xBF') return false;
        return m_input.Offset() + static_cast<std::uint64_t>(at - m_input.Next()) < 3;
    }

    // Finds the start of the next token among the bytes taken since the
    // mark, up to `to`, when it is not found yet.
    void Resolve(const char* to) {
        if (!m_pending) return;
        const char* at = m_mark;
        while (at != to && Separates(at)) ++at;
        if (at == to) {
            m_mark = to;
            return;
        }
        m_pending = false;
        m_input.TakeTo(at);
        m_start = m_input.At(m_input.Offset());
        m_token = at;
        m_carry.clear();
    }

    // The block in hand is used up: keeps what of it is still to be asked
    // for (the start of the next token, the text of a name that goes on in
    // the next block), then reads the next one.
    bool Refill() {
        Resolve(m_end);
        if (!m_pending && m_keyNext && m_carry.size() < kRawLimit)
            m_carry.append(m_token, std::min(static_cast<std::size_t>(m_end - m_token), kRawLimit - m_carry.size()));
        m_input.NextBlock();
        m_at = m_mark = m_token = m_input.Next();
        m_end = m_input.BlockEnd();
        return m_at != m_end;
    }

    InputStream& m_input;
    const char* m_at;               // the next byte for the parser
    const char* m_end;              // of the block in hand
    const char* m_mark = nullptr;   // where the bytes after the last event begin
    const char* m_token = nullptr;  // where the token begins in the block in hand (or the block's start)
    bool m_pending = true;          // the start of the next token is not found yet
    bool m_keyNext = false;
    TextPosition m_start;
    std::string m_carry;  // of a name: its bytes in the blocks before the one in hand
};

// The input iterator that the parser reads through.
class ByteIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    ByteIterator() = default;
    explicit ByteIterator(Tokens& tokens) : m_tokens(&tokens) {}

    char operator*() const { return m_tokens->Current(); }
    ByteIterator& operator++() {
        m_tokens->Take();
        return *this;
    }
    ByteIterator operator++(int) {
        ByteIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ByteIterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const ByteIterator& other) const { return !(*this == other); }

private:
    bool AtEnd() const { return m_tokens == nullptr || !m_tokens->More(); }

    Tokens* m_tokens = nullptr;
};

// Builds the value of one record or member from the parser's events. A name
// given twice in an object keeps its last value, as the parser would.
class ValueBuilder {
public:
    void Put(json value, bool opens) {
        json* slot = &m_root;
        if (!m_open.empty()) {
            json& top = *m_open.back();
            if (top.is_array()) {
                top.push_back(std::move(value));
                slot = &top.back();
            } else {
                slot = &top[m_key];
                *slot = std::move(value);
            }
        } else {
            m_root = std::move(value);
        }
        if (opens) m_open.push_back(slot);
    }
    void Key(const std::string& key) { m_key = key; }
    void Close() { m_open.pop_back(); }
    bool Done() const { return m_open.empty(); }
    json Take() { return std::move(m_root); }

private:
    json m_root;
    std::vector<json*> m_open;
    std::string m_key;
};

// One open object or array of the document.
struct Frame {
    bool object = false;
    std::string key;              // object: the member whose value comes next, as written
    std::size_t index = 0;        // array: the element whose value comes next
    std::size_t next = 0;         // array: the index of the element after it
    std::set<std::string> names;  // object: the names given so far, decoded
};

const char* TypeName(json::value_t type) { return json(type).type_name(); }

// The parser's events, turned into records.
class Reader {
public:
    Reader(Tokens& tokens, RecordReceiver& receiver, InputProblems& faults)
        : m_tokens(tokens), m_receiver(receiver), m_faults(faults) {}

    bool null() { return Scalar(json(nullptr)); }
    bool boolean(bool value) { return Scalar(json(value)); }
    bool number_integer(json::number_integer_t value) { return Scalar(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return Scalar(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return Scalar(json(value)); }
    bool string(std::string& value) { return Scalar(json(std::move(value))); }
    bool binary(json::binary_t&) { return Done(); }
    bool start_object(std::size_t) { return Open(json::value_t::object); }
    bool start_array(std::size_t) { return Open(json::value_t::array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(std::string& name) {
        Frame& frame = m_stack.back();
        frame.key = m_tokens.RawString(name);
        const TextPosition at = m_tokens.Start();
        if (!frame.names.insert(name).second)
            m_faults.Add(ObjectPlace(m_stack, !m_section.empty()) + ": the field \"" + frame.key + "\" is repeated",
                         at);
        if (m_stack.size() == 1) {
            m_member = name;
            m_memberAt = at;
        } else if (m_building && m_stack.size() == m_buildDepth + 1) {
            m_fields[name] = at;
        }
        if (m_building) m_value.Key(name);
        m_tokens.Mark(false);  // a value comes next
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& e) {
        // A syntax error ("[json.exception.parse_error.101] parse error at
        // line L, column C: ...") or a number too large for any type
        // ("[json.exception.out_of_range.406] number overflow ..."); keep
        // the part a reader needs.
        std::string message = e.what();
        const auto end = message.find("] ");
        if (message.rfind("[json.exception.", 0) == 0 && end != std::string::npos) message.erase(0, end + 2);
        // "parse error at line L, column C: WHAT" is told as WHAT at its place.
        TextPosition at;
        unsigned long line = 0;
        unsigned long column = 0;
        int taken = 0;
        if (std::sscanf(message.c_str(), "parse error at line %lu, column %lu: %n", &line, &column, &taken) == 2 &&
            taken > 0) {
            at = TextPosition{line, column};
            message.erase(0, static_cast<std::size_t>(taken));
        }
        m_faults = InputProblems();
        m_faults.Add(message, at);
        m_syntaxError = true;
        return false;
    }

    // After the document: the members it lacks.
    void Finish() {
        if (m_syntaxError || !m_document) return;
        if (!m_sawFormat) m_faults.Add("the document: the field \"format\" is missing");
        if (!m_sawVersion) m_faults.Add("the document: the field \"version\" is missing");
    }

private:
    // After any event but a member's name: a name may come next when the
    // innermost value open is an object.
    bool Done() {
        m_tokens.Mark(!m_stack.empty() && m_stack.back().object);
        return true;
    }

    // A value begins at the depth of the stack now.
    void Begin(json::value_t type) {
        if (!m_stack.empty() && !m_stack.back().object) m_stack.back().index = m_stack.back().next++;
        if (m_building) return;
        const std::size_t depth = m_stack.size();
        if (depth == 0) {
            m_document = type == json::value_t::object;
            if (!m_document) m_faults.Add("the document: expected an object, found " + std::string(TypeName(type)));
        } else if (depth == 1 && m_document) {
            BeginMember(type);
        } else if (depth == 2 && !m_section.empty() && m_stack.size() == 2) {
            StartBuilding(depth);
        }
    }

    void BeginMember(json::value_t type) {
        const std::string where = "the document, field \"" + m_member + "\"";
        if (m_member == "format" || m_member == "version") {
            StartBuilding(1);
        } else if (m_member == "errors" || m_member == "functions") {
            if (type == json::value_t::array)
                m_arrayStarting = true;
            else
                m_faults.Add(where + ": expected an array, found " + std::string(TypeName(type)), m_memberAt);
        } else {
            m_faults.Add(where + ": unknown field (expected format, version, errors, functions)", m_memberAt);
        }
    }

    void StartBuilding(std::size_t depth) {
        m_building = true;
        m_buildDepth = depth;
        m_valueAt = m_tokens.Start();
        m_fields.clear();
    }

    bool Scalar(json value) {
        Begin(value.type());
        if (m_building) {
            m_value.Put(std::move(value), false);
            if (m_value.Done()) Built();
        }
        return Done();
    }

    bool Open(json::value_t type) {
        Begin(type);
        if (m_building) m_value.Put(json(type), true);
        Frame frame;
        frame.object = type == json::value_t::object;
        m_stack.push_back(std::move(frame));
        if (m_arrayStarting) {
            m_arrayStarting = false;
            m_section = m_member;
        }
        return Done();
    }

    bool Close() {
        m_stack.pop_back();
        if (m_building) {
            m_value.Close();
            if (m_value.Done()) Built();
        } else if (m_stack.size() == 1 && !m_section.empty()) {
            m_section.clear();
        }
        return Done();
    }

    // The value built is complete: a member of the document or a record.
    void Built() {
        m_building = false;
        const json value = m_value.Take();
        if (m_buildDepth == 1)
            Member(value);
        else
            Record(value, m_stack.back().index);
    }

    void Member(const json& member) {
        const std::string where = "the document, field \"" + m_member + "\"";
        if (m_member == "format") {
            if (!member.is_string() || member.get<std::string>() != kKnowledgeBaseFormat)
                m_faults.Add(where + ": expected \"" + std::string(kKnowledgeBaseFormat) + "\", found " + member.dump(),
                             m_memberAt);
            m_sawFormat = true;
        } else {
            if (!member.is_number_integer() || member.get<std::int64_t>() != kKnowledgeBaseVersion)
                m_faults.Add(where + ": expected " + std::to_string(kKnowledgeBaseVersion) + ", found " + member.dump(),
                             m_memberAt);
            m_sawVersion = true;
        }
    }

    void Record(const json& value, std::size_t index) {
        const std::string place = m_section + "[" + std::to_string(index) + "]";
        const FieldLocator locate = [this](const std::string& field) {
            if (field.empty()) return m_valueAt;
            const auto it = m_fields.find(field);
            return it == m_fields.end() ? m_valueAt : it->second;
        };
        bool haveKey = false;
        if (m_section == "errors") {
            _TEVOREPOSITORY_INFO record;
            const bool decoded = DecodeErrorAt(value, place, locate, m_faults, record, haveKey);
            const bool claimed = haveKey && Claim(record.strErrorCode, place, locate("code"));
            if (decoded && claimed) m_receiver.Error(record, place, m_valueAt);
        } else {
            _TEVOFUNCTION_INFO function;
            const bool decoded = DecodeFunctionAt(value, place, locate, m_faults, function, haveKey);
            const bool claimed = haveKey && Claim(function.strFunctionName, place, locate("name"));
            if (decoded && claimed) m_receiver.Function(function, place, m_valueAt);
        }
    }

    bool Claim(const std::string& name, const std::string& place, const TextPosition& at) {
        std::optional<std::string> earlier;
        if (!TEVOIsReservedName(name)) earlier = m_receiver.Claim(name, place);
        const std::string fault = ClaimFault(name, place, earlier);
        if (fault.empty()) return true;
        m_faults.Add(fault, at);
        return false;
    }

    Tokens& m_tokens;
    RecordReceiver& m_receiver;
    InputProblems& m_faults;
    std::vector<Frame> m_stack;
    bool m_document = false;  // the document is an object
    bool m_sawFormat = false;
    bool m_sawVersion = false;
    bool m_syntaxError = false;
    std::string m_member;  // the member of the document being read, decoded
    TextPosition m_memberAt;
    bool m_arrayStarting = false;  // the array of "errors" or "functions" opens next
    std::string m_section;         // "errors" or "functions" while in its array
    bool m_building = false;       // a value is being built
    std::size_t m_buildDepth = 0;  // the depth of the stack at which it began
    TextPosition m_valueAt;
    std::map<std::string, TextPosition> m_fields;  // of the record being built
    ValueBuilder m_value;
};

}  // namespace

void ReadKnowledgeBaseJson(InputStream& input, RecordReceiver& receiver, InputProblems& faults) {
    Tokens tokens(input);
    Reader reader(tokens, receiver, faults);
    json::sax_parse(ByteIterator(tokens), ByteIterator(), &reader);
    tokens.Finish();
    reader.Finish();
}

}  // namespace tevo::tool
