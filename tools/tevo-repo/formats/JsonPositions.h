// JsonPositions.h - where the parts of a knowledge-base document start in its
// text, so that a fault found while decoding the parsed document can be told
// with its line and column. nlohmann-json gives positions for syntax errors
// only; this reads the text once more, after it parsed, and notes where each
// member of the document and each record of "errors" and "functions" starts.
// The fields of a record are found when asked for, by reading that record's
// text again, so that a large file costs a few bytes a record. The same
// reading finds the names that an object gives twice, which the parser
// would silently let the last one of win.
#ifndef TEVO_TOOL_FORMATS_JSONPOSITIONS_H
#define TEVO_TOOL_FORMATS_JSONPOSITIONS_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/InputProblems.h"

namespace tevo::tool {

class JsonPositions {
public:
    // Reads `text`, which must be JSON that parsed and must outlive this
    // object. A member given twice is placed where it is given last (a text
    // read through ParseJson has none: it refuses them).
    explicit JsonPositions(std::string_view text);

    // The name of the document's member `field` ("format", "errors").
    TextPosition Member(const std::string& field) const;
    // Record `index` of the array `section` ("errors" or "functions").
    TextPosition Record(const std::string& section, std::size_t index) const;
    // The name of field `field` of that record; the record's place when it
    // has no such field.
    TextPosition Field(const std::string& section, std::size_t index, const std::string& field) const;

    // Adds to `problems` one fault for each name that an object of the text
    // gives again, in the order of the text, at the place of the repeat:
    // "errors[1]: the field "code" is repeated". Names compare as the
    // parser reads them, escapes decoded.
    void AddRepeatedNames(InputProblems& problems) const;

private:
    struct Repeated {
        std::size_t offset;  // of the repeated name
        std::string text;    // the fault, without its place
    };

    // The line and column of `offset`. Counts lines from the place asked
    // for last, so that asking in the order of the text, or near the last
    // place, costs little.
    TextPosition At(std::size_t offset) const;

    std::string_view m_text;
    std::map<std::string, std::size_t> m_members;
    std::map<std::string, std::vector<std::size_t>> m_records;
    std::vector<Repeated> m_repeated;
    mutable std::size_t m_cursor = 0;     // an offset whose line is known
    mutable std::size_t m_line = 1;       // the line of m_cursor
    mutable std::size_t m_lineStart = 0;  // where that line starts
};

}  // namespace tevo::tool

#endif
