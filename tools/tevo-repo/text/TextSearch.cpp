#include "text/TextSearch.h"

#include <algorithm>
#include <numeric>

#include "platform/UnicodeWords.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

// Scores of a match: by field, doubled for a whole last word; a term that
// is the whole code.
constexpr int kHeadlineWeight = 4;  // code and title
constexpr int kBodyWeight = 1;      // model, description, steps
constexpr int kWholeFactor = 2;
constexpr int kWholeCodeScore = 16;

struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string folded;
};

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A word folded; ASCII, the common case, without a round trip through the
// platform's folding.
std::string FoldWord(std::string_view word) {
    if (!IsAscii(word)) return FoldCase(word);
    std::string out(word);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Calls `run(begin, end)` for each maximal run of well-formed UTF-8 in
// `text`; the ill-formed bytes between runs belong to no word.
template <typename Run>
void ForEachWellFormedRun(std::string_view text, Run run) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (Utf8SequenceLength(text, i) == 0) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        for (std::size_t length; i < text.size() && (length = Utf8SequenceLength(text, i)) != 0;) i += length;
        run(start, i);
    }
}

std::vector<WordSpan> SpansOf(std::string_view text) {
    std::vector<WordSpan> spans;
    ForEachWellFormedRun(text, [&](std::size_t begin, std::size_t end) {
        for (const WordSpan& span : SplitWords(text.substr(begin, end - begin)))
            spans.push_back({begin + span.begin, begin + span.end});
    });
    return spans;
}

std::vector<Word> WordsOf(std::string_view text) {
    std::vector<Word> words;
    for (const WordSpan& span : SpansOf(text))
        words.push_back({span.begin, span.end, FoldWord(text.substr(span.begin, span.end - span.begin))});
    return words;
}

// The whole of `text` folded, ill-formed bytes kept as they are.
std::string FoldText(std::string_view text) {
    std::string out;
    std::size_t done = 0;
    ForEachWellFormedRun(text, [&](std::size_t begin, std::size_t end) {
        out.append(text.substr(done, begin - done));
        out += FoldWord(text.substr(begin, end - begin));
        done = end;
    });
    out.append(text.substr(done));
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The end of the shortest start of text[word.begin, word.end) whose folded
// form begins with `prefix` (the matching part of a word that a query word
// begins); the word's end when there is none.
std::size_t PrefixEnd(std::string_view text, const Word& word, std::string_view prefix) {
    for (std::size_t at = word.begin; at < word.end;) {
        at += CharacterLength(text, at);
        if (StartsWith(FoldWord(text.substr(word.begin, at - word.begin)), prefix)) return at;
    }
    return word.end;
}

struct PreparedField {
    FieldRef ref;
    std::string_view text;
    std::vector<Word> words;
    int weight = kBodyWeight;
};

std::vector<PreparedField> Prepare(const _TEVOREPOSITORY_INFO& record) {
    std::vector<FieldRef> refs = {
        {SearchField::kCode, 0}, {SearchField::kTitle, 0}, {SearchField::kModel, 0}, {SearchField::kDescription, 0}};
    for (std::size_t step = 0; step < record.vecResolve.size(); ++step) refs.push_back({SearchField::kStep, step});
    std::vector<PreparedField> fields;
    fields.reserve(refs.size());
    for (const FieldRef& ref : refs) {
        PreparedField field;
        field.ref = ref;
        field.text = FieldText(record, ref);
        field.words = WordsOf(field.text);
        const bool headline = ref.field == SearchField::kCode || ref.field == SearchField::kTitle;
        field.weight = headline ? kHeadlineWeight : kBodyWeight;
        fields.push_back(std::move(field));
    }
    return fields;
}

struct Occurrence {
    std::size_t field = 0;  // index in the prepared fields
    MatchSpan span;
    int score = 0;
};

// Every place where `words` stand in a row in the fields, by field and then
// by place.
std::vector<Occurrence> Find(const std::vector<std::string>& words, const std::vector<PreparedField>& fields) {
    std::vector<Occurrence> found;
    const std::size_t n = words.size();
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const PreparedField& field = fields[f];
        for (std::size_t i = 0; i + n <= field.words.size(); ++i) {
            bool match = true;
            for (std::size_t k = 0; k + 1 < n && match; ++k) match = field.words[i + k].folded == words[k];
            const Word& last = field.words[i + n - 1];
            if (!match || !StartsWith(last.folded, words[n - 1])) continue;
            const bool whole = last.folded == words[n - 1];
            Occurrence occurrence;
            occurrence.field = f;
            occurrence.span.ref = field.ref;
            occurrence.span.begin = field.words[i].begin;
            occurrence.span.end = whole ? last.end : PrefixEnd(field.text, last, words[n - 1]);
            occurrence.score = field.weight * (whole ? kWholeFactor : 1);
            found.push_back(occurrence);
        }
    }
    return found;
}

int BestScore(const std::vector<Occurrence>& found) {
    int best = 0;
    for (const Occurrence& occurrence : found) best = std::max(best, occurrence.score);
    return best;
}

bool IsHeadline(const FieldRef& ref) { return ref.field == SearchField::kCode || ref.field == SearchField::kTitle; }

// The spans sorted by field and place, overlapping ones joined.
std::vector<MatchSpan> Joined(std::vector<Occurrence> found) {
    std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.field != b.field ? a.field < b.field : a.span.begin < b.span.begin;
    });
    std::vector<MatchSpan> spans;
    std::size_t lastField = 0;
    for (const Occurrence& occurrence : found) {
        if (!spans.empty() && lastField == occurrence.field && occurrence.span.begin <= spans.back().end) {
            spans.back().end = std::max(spans.back().end, occurrence.span.end);
            continue;
        }
        spans.push_back(occurrence.span);
        lastField = occurrence.field;
    }
    return spans;
}

}  // namespace

std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const std::size_t length = Utf8SequenceLength(text, at);
    return length == 0 ? 1 : length;
}

std::vector<std::string> SearchWords(std::string_view text) {
    std::vector<std::string> words;
    for (Word& word : WordsOf(text)) words.push_back(std::move(word.folded));
    return words;
}

SearchQuery ParseQuery(std::string_view text) {
    struct Raw {
        std::string text;
        bool quoted;
    };
    std::vector<Raw> raw;
    std::string current;
    const auto flush = [&] {
        if (!current.empty()) raw.push_back({current, false});
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            flush();
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos)
                throw QueryError("a quote that is not closed: give phrases as \"words in a row\"");
            raw.push_back({std::string(text.substr(i + 1, close - i - 1)), true});
            i = close;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            flush();
        } else {
            current.push_back(c);
        }
    }
    flush();

    SearchQuery query;
    for (const Raw& term : raw) {
        QueryTerm parsed;
        for (const Word& word : WordsOf(term.text)) parsed.words.push_back(word.folded);
        if (parsed.words.empty()) continue;
        parsed.folded = FoldText(term.text);
        parsed.quoted = term.quoted;
        query.terms.push_back(std::move(parsed));
    }
    if (query.terms.empty()) throw QueryError("give at least one word to look for");
    return query;
}

bool operator==(const FieldRef& a, const FieldRef& b) {
    return a.field == b.field && (a.field != SearchField::kStep || a.step == b.step);
}

std::string_view FieldText(const _TEVOREPOSITORY_INFO& record, const FieldRef& ref) {
    switch (ref.field) {
    case SearchField::kCode: return record.strErrorCode;
    case SearchField::kTitle: return record.strTitle;
    case SearchField::kModel: return record.strModelName;
    case SearchField::kDescription: return record.strDescription;
    case SearchField::kStep:
        return ref.step < record.vecResolve.size() ? std::string_view(record.vecResolve[ref.step]) : std::string_view();
    }
    return {};
}

std::string FieldName(const FieldRef& ref) {
    switch (ref.field) {
    case SearchField::kCode: return "code";
    case SearchField::kTitle: return "title";
    case SearchField::kModel: return "model";
    case SearchField::kDescription: return "description";
    case SearchField::kStep: return "step " + std::to_string(ref.step + 1);
    }
    return {};
}

std::vector<SearchMatch> SearchRecords(const SearchQuery& query, const std::vector<_TEVOREPOSITORY_INFO>& records) {
    std::vector<std::string> allWords;
    for (const QueryTerm& term : query.terms) allWords.insert(allWords.end(), term.words.begin(), term.words.end());

    std::vector<SearchMatch> matches;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::vector<PreparedField> fields = Prepare(records[r]);
        const std::string foldedCode = FoldText(records[r].strErrorCode);
        SearchMatch match;
        match.record = r;
        std::vector<Occurrence> all;
        bool every = true;
        for (const QueryTerm& term : query.terms) {
            std::vector<Occurrence> found = Find(term.words, fields);
            if (found.empty()) {
                every = false;
                break;
            }
            match.score += term.folded == foldedCode ? std::max(kWholeCodeScore, BestScore(found)) : BestScore(found);
            const bool inHeadline =
                std::any_of(found.begin(), found.end(), [](const Occurrence& o) { return IsHeadline(o.span.ref); });
            if (!inHeadline && !match.excerpt) match.excerpt = found.front().span;
            all.insert(all.end(), found.begin(), found.end());
        }
        if (!every) continue;
        if (query.terms.size() > 1) match.score += BestScore(Find(allWords, fields));
        match.spans = Joined(std::move(all));
        matches.push_back(std::move(match));
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const SearchMatch& a, const SearchMatch& b) { return a.score > b.score; });
    return matches;
}

ExcerptWindow ExcerptAround(std::string_view text, std::size_t begin, std::size_t end, std::size_t columns,
                            ExcerptCharacterWidth width) {
    columns = std::max<std::size_t>(columns, 3);
    std::vector<std::size_t> at;    // where each character starts; then the end
    std::vector<std::size_t> wide;  // its columns
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharacterLength(text, i);
        at.push_back(i);
        wide.push_back(width != nullptr ? width(text.substr(i, length)) : 1);
        i += length;
    }
    at.push_back(text.size());
    const std::size_t count = wide.size();
    const auto columnsOf = [&](std::size_t from, std::size_t to) {
        return std::accumulate(wide.begin() + static_cast<std::ptrdiff_t>(from),
                               wide.begin() + static_cast<std::ptrdiff_t>(to), std::size_t{0});
    };
    if (columnsOf(0, count) <= columns) return {0, text.size(), false, false};
    const auto indexOf = [&](std::size_t byte) {
        return static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), byte) - at.begin());
    };
    const std::vector<WordSpan> words = SpansOf(text);
    begin = std::min(begin, text.size());
    end = std::clamp(end, begin, text.size());

    // Up to a third of the width before the match, from the start of a word.
    const std::size_t first = indexOf(begin);
    std::size_t start = first;
    for (std::size_t used = 0; start > 0 && used + wide[start - 1] <= columns / 3;) used += wide[--start];
    if (start > 0) {
        for (const WordSpan& word : words) {
            if (word.begin < at[start]) continue;
            if (word.begin <= begin) start = indexOf(word.begin);
            break;
        }
        while (start < first && (text[at[start]] == ' ' || text[at[start]] == '\n')) ++start;
    }
    ExcerptWindow window;
    window.begin = at[start];
    window.cutBefore = start > 0;
    std::size_t budget = columns - (window.cutBefore ? 1 : 0);
    if (columnsOf(start, count) <= budget) {
        window.end = text.size();
        return window;
    }
    // The rest does not fit: leave a column for the mark of the cut, and end
    // with a word.
    --budget;
    std::size_t stop = start;
    for (std::size_t used = 0; stop < count && used + wide[stop] <= budget;) used += wide[stop++];
    std::size_t cut = at[stop];
    if (end <= cut) {
        std::size_t wordEnd = 0;
        for (const WordSpan& word : words)
            if (word.end <= cut) wordEnd = word.end;
        if (wordEnd >= end && wordEnd > window.begin) cut = wordEnd;
    }
    window.end = cut;
    window.cutAfter = true;
    return window;
}

}  // namespace tevo::tool
