#include "JsonPositions.h"

#include <algorithm>

namespace tevo::tool {

namespace {

// One open object or array on the way into the text.
struct Frame {
    bool object = false;
    bool expectKey = false;    // object: the next string is a member's name
    std::string key;           // object: the member whose value comes next
    std::size_t index = 0;     // array: the element whose value comes next
};

// The offset just past the string that starts with the quote at `at`.
std::size_t SkipString(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// The text of the string that starts with the quote at `at` and ends before
// `end`, with its escapes left as they are: member names of interest have
// none.
std::string RawString(std::string_view text, std::size_t at, std::size_t end) {
    return std::string(text.substr(at + 1, end - at - 2));
}

}  // namespace

JsonPositions::JsonPositions(std::string_view text) {
    m_lineStarts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') m_lineStarts.push_back(i + 1);

    std::vector<Frame> stack;
    // Notes where a value starts: a record in "errors" or "functions".
    const auto valueStarts = [&](std::size_t offset) {
        if (stack.size() == 2 && stack[0].object && !stack[1].object &&
            (stack[0].key == "errors" || stack[0].key == "functions")) {
            std::vector<RecordOffsets>& records = m_records[stack[0].key];
            if (records.size() <= stack[1].index) records.resize(stack[1].index + 1);
            records[stack[1].index] = RecordOffsets{offset, {}};
        }
    };
    // Notes where a member's name starts: of the document or of a record.
    const auto keyStarts = [&](const std::string& key, std::size_t offset) {
        if (stack.size() == 1) {
            m_members[key] = offset;
            if (key == "errors" || key == "functions") m_records[key].clear();
        } else if (stack.size() == 3 && stack[0].object && !stack[1].object &&
                   (stack[0].key == "errors" || stack[0].key == "functions")) {
            std::vector<RecordOffsets>& records = m_records[stack[0].key];
            if (stack[1].index < records.size()) records[stack[1].index].fields[key] = offset;
        }
    };

    // The parser skips a UTF-8 byte order mark at the start.
    const std::size_t first = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (std::size_t i = first; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case ' ': case '\t': case '\n': case '\r': case ':':
                ++i;
                break;
            case ',':
                if (!stack.empty()) {
                    if (stack.back().object)
                        stack.back().expectKey = true;
                    else
                        ++stack.back().index;
                }
                ++i;
                break;
            case '{': case '[':
                valueStarts(i);
                stack.push_back(Frame{c == '{', c == '{', "", 0});
                ++i;
                break;
            case '}': case ']':
                if (!stack.empty()) stack.pop_back();
                ++i;
                break;
            case '"': {
                const std::size_t end = SkipString(text, i);
                if (!stack.empty() && stack.back().object && stack.back().expectKey) {
                    const std::string key = RawString(text, i, end);
                    stack.back().key = key;
                    stack.back().expectKey = false;
                    keyStarts(key, i);
                } else {
                    valueStarts(i);
                }
                i = end;
                break;
            }
            default:
                // A number or a literal: up to the next delimiter.
                valueStarts(i);
                while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
                       text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
                    ++i;
                break;
        }
    }
}

TextPosition JsonPositions::At(std::size_t offset) const {
    const auto next = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - m_lineStarts.begin());
    return TextPosition{line, offset - m_lineStarts[line - 1] + 1};
}

TextPosition JsonPositions::Member(const std::string& field) const {
    const auto it = m_members.find(field);
    return it == m_members.end() ? TextPosition{} : At(it->second);
}

TextPosition JsonPositions::Record(const std::string& section, std::size_t index) const {
    const auto it = m_records.find(section);
    if (it == m_records.end() || index >= it->second.size()) return {};
    return At(it->second[index].start);
}

TextPosition JsonPositions::Field(const std::string& section, std::size_t index,
                                  const std::string& field) const {
    const auto it = m_records.find(section);
    if (it == m_records.end() || index >= it->second.size()) return {};
    const RecordOffsets& record = it->second[index];
    const auto found = record.fields.find(field);
    return At(found == record.fields.end() ? record.start : found->second);
}

}  // namespace tevo::tool
