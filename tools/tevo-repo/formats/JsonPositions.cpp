#include "formats/JsonPositions.h"

#include <set>

#include <nlohmann/json.hpp>

#include "formats/JsonPlace.h"

namespace tevo::tool {

namespace {

// One open object or array on the way into the text.
struct Frame {
    bool object = false;
    bool expectKey = false;  // object: the next string is a member's name
    std::string key;         // object: the member whose value comes next
    std::size_t index = 0;   // array: the element whose value comes next
};

bool IsDelimiter(char c) {
    return c == ',' || c == '}' || c == ']' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The offset just past the string that starts with the quote at `at`.
std::size_t SkipString(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// Reads the JSON value that starts at `from` (or the whole text after it)
// and tells `value(offset, stack)` where each value starts and
// `key(name, offset, stack)` where each member's name starts, `stack` being
// the objects and arrays it is in. Either returns true to stop. The names
// keep their escapes: the names looked for have none.
template <typename Value, typename Key>
void Scan(std::string_view text, std::size_t from, Value value, Key key) {
    std::vector<Frame> stack;
    for (std::size_t i = from; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':': ++i; break;
        case ',':
            if (!stack.empty()) {
                if (stack.back().object)
                    stack.back().expectKey = true;
                else
                    ++stack.back().index;
            }
            ++i;
            break;
        case '{':
        case '[':
            if (value(i, stack)) return;
            stack.push_back(Frame{c == '{', c == '{', "", 0});
            ++i;
            break;
        case '}':
        case ']':
            if (!stack.empty()) stack.pop_back();
            ++i;
            if (stack.empty() && from != 0) return;  // the value read is over
            break;
        case '"': {
            const std::size_t end = SkipString(text, i);
            if (!stack.empty() && stack.back().object && stack.back().expectKey) {
                stack.back().key = std::string(text.substr(i + 1, end - i - 2));
                stack.back().expectKey = false;
                if (key(stack.back().key, i, stack)) return;
            } else if (value(i, stack)) {
                return;
            }
            i = end;
            break;
        }
        default:
            // A number or a literal: up to the next delimiter.
            if (value(i, stack)) return;
            while (i < text.size() && !IsDelimiter(text[i])) ++i;
            break;
        }
    }
}

bool InRecordList(const std::vector<Frame>& stack) {
    return stack.size() >= 2 && stack[0].object && !stack[1].object &&
           (stack[0].key == "errors" || stack[0].key == "functions");
}

// A member's name as the parser reads it: `raw` is the text between its
// quotes, escapes and all.
std::string DecodedName(const std::string& raw) {
    if (raw.find('\\') == std::string::npos) return raw;
    return nlohmann::json::parse("\"" + raw + "\"").get<std::string>();
}

}  // namespace

JsonPositions::JsonPositions(std::string_view text) : m_text(text) {
    // The parser skips a UTF-8 byte order mark at the start.
    const std::size_t first = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The names given so far in each open object, by its depth.
    std::vector<std::set<std::string>> names;
    Scan(
        text, first,
        [&](std::size_t offset, const std::vector<Frame>& stack) {
            if (text[offset] == '{') {
                if (names.size() <= stack.size()) names.resize(stack.size() + 1);
                names[stack.size()].clear();
            }
            if (stack.size() == 2 && InRecordList(stack)) {
                std::vector<std::size_t>& records = m_records[stack[0].key];
                if (records.size() <= stack[1].index) records.resize(stack[1].index + 1);
                records[stack[1].index] = offset;
            }
            return false;
        },
        [&](const std::string& name, std::size_t offset, const std::vector<Frame>& stack) {
            if (!names[stack.size() - 1].insert(DecodedName(name)).second)
                m_repeated.push_back(
                    {offset, ObjectPlace(stack, InRecordList(stack)) + ": the field \"" + name + "\" is repeated"});
            if (stack.size() == 1) {
                m_members[name] = offset;
                if (name == "errors" || name == "functions") m_records[name].clear();
            }
            return false;
        });
}

TextPosition JsonPositions::At(std::size_t offset) const {
    if (offset >= m_cursor) {
        for (std::size_t i = m_cursor; i < offset; ++i) {
            if (m_text[i] == '\n') {
                ++m_line;
                m_lineStart = i + 1;
            }
        }
    } else {
        bool crossed = false;
        for (std::size_t i = offset; i < m_cursor; ++i) {
            if (m_text[i] == '\n') {
                --m_line;
                crossed = true;
            }
        }
        if (crossed) {
            const std::size_t newline = m_text.rfind('\n', offset == 0 ? 0 : offset - 1);
            m_lineStart = newline == std::string_view::npos || offset == 0 ? 0 : newline + 1;
        }
    }
    m_cursor = offset;
    return TextPosition{m_line, offset - m_lineStart + 1};
}

void JsonPositions::AddRepeatedNames(InputProblems& problems) const {
    for (const Repeated& repeated : m_repeated) problems.Add(repeated.text, At(repeated.offset));
}

TextPosition JsonPositions::Member(const std::string& field) const {
    const auto it = m_members.find(field);
    return it == m_members.end() ? TextPosition{} : At(it->second);
}

TextPosition JsonPositions::Record(const std::string& section, std::size_t index) const {
    const auto it = m_records.find(section);
    if (it == m_records.end() || index >= it->second.size()) return {};
    return At(it->second[index]);
}

TextPosition JsonPositions::Field(const std::string& section, std::size_t index, const std::string& field) const {
    const auto it = m_records.find(section);
    if (it == m_records.end() || index >= it->second.size()) return {};
    const std::size_t start = it->second[index];
    std::size_t found = start;
    if (m_text[start] == '{') {
        // The last member of that name directly inside the record.
        Scan(
            m_text, start, [](std::size_t, const std::vector<Frame>&) { return false; },
            [&](const std::string& name, std::size_t offset, const std::vector<Frame>& stack) {
                if (stack.size() == 1 && name == field) found = offset;
                return false;
            });
    }
    return At(found);
}

}  // namespace tevo::tool
