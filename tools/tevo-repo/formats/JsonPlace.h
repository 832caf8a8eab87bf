// JsonPlace.h - how a fault names the object of a knowledge-base document
// where a reader of its text stands, for the readers that walk the text
// themselves (JsonPositions, JsonRecordReader).
#ifndef TEVO_TOOL_FORMATS_JSONPLACE_H
#define TEVO_TOOL_FORMATS_JSONPLACE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tevo::tool {

// The object at the top of `stack` in messages: "the document",
// "errors[1]", "errors[1], field "title"". Each frame is an open object or
// array, outermost first: `object`, and `key` (an object's member whose
// value comes next) or `index` (an array's element). `inRecords`: the
// stack stands in the list of "errors" or "functions", whose records are
// named by the list rather than from the document.
template <typename Frame>
std::string ObjectPlace(const std::vector<Frame>& stack, bool inRecords) {
    std::string place;
    const bool inRecord = inRecords && stack.size() > 2;
    for (std::size_t k = 0; k + 1 < stack.size(); ++k) {
        const Frame& frame = stack[k];
        if (k == 0 && inRecord) {
            place = frame.key;
            continue;
        }
        if (place.empty()) place = "the document";
        place += frame.object ? ", field \"" + frame.key + "\"" : "[" + std::to_string(frame.index) + "]";
    }
    return place.empty() ? "the document" : place;
}

}  // namespace tevo::tool

#endif
