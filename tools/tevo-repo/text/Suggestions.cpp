#include "text/Suggestions.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "cli/InputOutput.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

// The code points of `text`, lower-cased where `fold` (ASCII letters; codes
// and command names are ASCII in practice, and a miss costs only a hint).
// A byte of ill-formed UTF-8 becomes a value outside Unicode of its own.
std::u32string CodePoints(std::string_view text, bool fold) {
    std::u32string points;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            points.push_back(0x110000u + byte);
            ++at;
            continue;
        }
        char32_t point = Utf8CodePoint(text, at, length);
        if (fold && point >= U'A' && point <= U'Z') point += U'a' - U'A';
        points.push_back(point);
        at += length;
    }
    return points;
}

// The number of edits (a character inserted, deleted or replaced, or two
// neighbours swapped) that turn `a` into `b`.
std::size_t Distance(const std::u32string& a, const std::u32string& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& given, const std::vector<std::string>& candidates,
                                      std::size_t limit) {
    const std::u32string folded = CodePoints(given, true);
    const std::size_t allowed = folded.size() <= 4 ? 1 : folded.size() <= 8 ? 2 : 3;
    // (edits ignoring case, position).
    std::vector<std::pair<std::size_t, std::size_t>> near;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i] == given) continue;
        const std::u32string other = CodePoints(candidates[i], true);
        // Cheap bound first: the lengths alone need that many edits.
        const std::size_t gap =
            other.size() > folded.size() ? other.size() - folded.size() : folded.size() - other.size();
        if (gap > allowed) continue;
        const std::size_t edits = Distance(folded, other);
        if (edits <= allowed) near.emplace_back(edits, i);
    }
    std::sort(near.begin(), near.end());
    std::vector<std::string> names;
    for (const auto& entry : near) {
        if (names.size() == limit) break;
        // Only the nearest: a name that differs only in case is the one
        // meant, and one edit away beats two.
        if (entry.first > near.front().first) break;
        names.push_back(candidates[entry.second]);
    }
    return names;
}

std::string DidYouMean(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += Quoted(names[i]);
    }
    return text + "?";
}

}  // namespace tevo::tool
