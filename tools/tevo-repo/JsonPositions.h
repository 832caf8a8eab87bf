// JsonPositions.h - where the parts of a knowledge-base document start in its
// text, so that a fault found while decoding the parsed document can be told
// with its line and column. nlohmann-json gives positions for syntax errors
// only; this reads the text once more, after it parsed, and notes where each
// member of the document, each record of "errors" and "functions" and each
// field of a record starts.
#ifndef TEVO_TOOL_JSONPOSITIONS_H
#define TEVO_TOOL_JSONPOSITIONS_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "InputProblems.h"

namespace tevo::tool {

class JsonPositions {
public:
    // Reads `text`, which must be JSON that parsed. A member given twice is
    // placed where it is given last, as the parser keeps the last one.
    explicit JsonPositions(std::string_view text);

    // The name of the document's member `field` ("format", "errors").
    TextPosition Member(const std::string& field) const;
    // Record `index` of the array `section` ("errors" or "functions").
    TextPosition Record(const std::string& section, std::size_t index) const;
    // The name of field `field` of that record; the record's place when it
    // has no such field.
    TextPosition Field(const std::string& section, std::size_t index,
                       const std::string& field) const;

private:
    struct RecordOffsets {
        std::size_t start = 0;
        std::map<std::string, std::size_t> fields;
    };

    TextPosition At(std::size_t offset) const;

    std::vector<std::size_t> m_lineStarts;
    std::map<std::string, std::size_t> m_members;
    std::map<std::string, std::vector<RecordOffsets>> m_records;
};

}  // namespace tevo::tool

#endif
