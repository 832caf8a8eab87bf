#include "text/TextSearch.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "platform/UnicodeWords.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

// Scores of a match: by field, times the form of the word that matched.
constexpr int kHeadlineWeight = 4;  // code and title
constexpr int kBodyWeight = 1;      // model, description, steps
constexpr int kWholeForm = 8;       // the last word whole
constexpr int kStartForm = 4;       // the start of a word
constexpr int kStemForm = 2;        // another form of the word
constexpr int kTypoForm = 1;        // a word a typo away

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

bool IsAsciiWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Calls `word(begin, end)` for each run of ASCII word bytes in `text`: the
// words of an all-ASCII field, for the matcher and for the search index
// alike.
template <typename Word>
void ForEachAsciiWord(std::string_view text, Word word) {
    for (std::size_t i = 0; i < text.size();) {
        if (!IsAsciiWordByte(text[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && IsAsciiWordByte(text[i])) ++i;
        word(begin, i);
    }
}

bool IsHeadline(const FieldRef& ref) { return ref.field == SearchField::kCode || ref.field == SearchField::kTitle; }

}  // namespace

// The working state of a RecordMatcher. The words of a record's fields are
// kept with their folded forms in one buffer (`folded`): an ASCII field is
// lower-cased there whole (its words are its runs of ASCII letters and
// digits, both on ICU and on Windows, and fold to their lower case), the
// words of any other field are folded one by one after it.
struct RecordMatcher::State {
    struct FieldWord {
        std::size_t begin = 0;  // bytes [begin, end) of the field's text
        std::size_t end = 0;
        std::size_t folded = 0;  // where its folded form starts in `folded`
        std::size_t foldedLength = 0;
    };
    struct Field {
        FieldRef ref;
        std::string_view text;
        bool ascii = true;
        std::size_t foldedAt = 0;   // where an ASCII field's lower case starts in `folded`
        std::size_t firstWord = 0;  // its words in `words`
        std::size_t endWord = 0;
        int weight = kBodyWeight;
    };
    struct Occurrence {
        std::size_t field = 0;  // index in `fields`
        std::size_t order = 0;  // in the order found, for a stable sort
        MatchSpan span;
        int score = 0;
    };

    SearchQuery query;
    std::vector<std::string> allWords;  // every term's words in a row
    // For the first look: groups of ASCII words of which a record that
    // matches holds one at least (a word and its other forms).
    std::vector<std::vector<std::string>> asciiGroups;
    std::vector<Field> fields;
    std::vector<FieldWord> words;
    std::string folded;
    std::vector<Occurrence> found;
    std::vector<Occurrence> all;

    std::string_view Folded(const FieldWord& word) const { return {folded.data() + word.folded, word.foldedLength}; }

    // Takes the record's fields in and lower-cases the ASCII ones; true when
    // every field is ASCII.
    bool TakeFields(const _TEVOREPOSITORY_INFO& record) {
        const std::size_t count = 4 + record.vecResolve.size();
        fields.resize(count);
        folded.clear();
        bool allAscii = true;
        for (std::size_t f = 0; f < count; ++f) {
            Field& field = fields[f];
            field.ref = f < 4 ? FieldRef{static_cast<SearchField>(f), 0} : FieldRef{SearchField::kStep, f - 4};
            field.text = FieldText(record, field.ref);
            field.weight = IsHeadline(field.ref) ? kHeadlineWeight : kBodyWeight;
            // Lower-cased as if ASCII while looking whether it is; the lower
            // case of a field that is not is left out.
            field.foldedAt = folded.size();
            folded.resize(field.foldedAt + field.text.size());
            unsigned char bits = 0;
            char* out = folded.data() + field.foldedAt;
            for (const char c : field.text) {
                bits |= static_cast<unsigned char>(c);
                *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            field.ascii = bits < 0x80;
            allAscii = allAscii && field.ascii;
            if (!field.ascii) folded.resize(field.foldedAt);
            folded.push_back('\0');  // no word runs from one field into the next
        }
        return allAscii;
    }

    // True when some ASCII word of the query occurs nowhere in the record's
    // lower case (every field ASCII), so that the record cannot match.
    bool Excluded() const {
        const std::string_view text(folded);
        return std::any_of(asciiGroups.begin(), asciiGroups.end(), [&](const std::vector<std::string>& group) {
            return std::none_of(group.begin(), group.end(),
                                [&](const std::string& word) { return text.find(word) != std::string_view::npos; });
        });
    }

    void SplitFields() {
        words.clear();
        for (Field& field : fields) {
            field.firstWord = words.size();
            const std::string_view text = field.text;
            if (field.ascii) {
                ForEachAsciiWord(text, [&](std::size_t begin, std::size_t end) {
                    words.push_back({begin, end, field.foldedAt + begin, end - begin});
                });
            } else {
                for (const WordSpan& span : SpansOf(text)) {
                    const std::size_t at = folded.size();
                    folded += FoldWord(text.substr(span.begin, span.end - span.begin));
                    words.push_back({span.begin, span.end, at, folded.size() - at});
                }
            }
            field.endWord = words.size();
        }
    }

    // The end of the shortest start of the word whose folded form begins
    // with `prefix` (the matching part of a word that a query word begins);
    // the word's end when there is none.
    std::size_t PrefixEnd(const Field& field, const FieldWord& word, std::string_view prefix) const {
        // Lower case keeps the length of ASCII.
        if (field.ascii) return word.begin + prefix.size();
        for (std::size_t at = word.begin; at < word.end;) {
            at += CharacterLength(field.text, at);
            if (StartsWith(FoldWord(field.text.substr(word.begin, at - word.begin)), prefix)) return at;
        }
        return word.end;
    }

    // Puts into `out` every place where `terms` stand in a row in the
    // fields, by field and then by place; a single word also where one of
    // `stems` (ascending) stands.
    void Find(const std::vector<std::string>& terms, const std::vector<std::string>& stems,
              const std::vector<std::string>& typos, std::vector<Occurrence>& out) const {
        out.clear();
        const std::size_t n = terms.size();
        const std::string_view lastTerm = terms[n - 1];
        const bool number = n == 1 && IsNumber(lastTerm);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const Field& field = fields[f];
            for (std::size_t i = field.firstWord; i + n <= field.endWord; ++i) {
                const FieldWord& last = words[i + n - 1];
                const std::string_view lastFolded = Folded(last);
                if (!StartsWith(lastFolded, lastTerm)) {
                    if (n != 1) continue;
                    if (field.ref.field == SearchField::kCode && number && CodeNumber(lastFolded) == lastTerm) {
                        Occurrence occurrence;
                        occurrence.field = f;
                        occurrence.span = {field.ref, last.end - lastTerm.size(), last.end};
                        occurrence.score = field.weight * kStartForm;
                        out.push_back(occurrence);
                        continue;
                    }
                    const auto holds = [&](const std::vector<std::string>& forms) {
                        return !forms.empty() &&
                               std::binary_search(forms.begin(), forms.end(), lastFolded, std::less<>());
                    };
                    const int form = holds(stems) ? kStemForm : holds(typos) ? kTypoForm : 0;
                    if (form == 0) continue;
                    Occurrence occurrence;
                    occurrence.field = f;
                    occurrence.span = {field.ref, last.begin, last.end};
                    occurrence.score = field.weight * form;
                    out.push_back(occurrence);
                    continue;
                }
                bool match = true;
                for (std::size_t k = 0; k + 1 < n && match; ++k) match = Folded(words[i + k]) == terms[k];
                if (!match) continue;
                const bool whole = lastFolded.size() == lastTerm.size();
                Occurrence occurrence;
                occurrence.field = f;
                occurrence.span.ref = field.ref;
                occurrence.span.begin = words[i].begin;
                occurrence.span.end = whole ? last.end : PrefixEnd(field, last, lastTerm);
                occurrence.score = field.weight * (whole ? kWholeForm : kStartForm);
                out.push_back(occurrence);
            }
        }
    }

    static int BestScore(const std::vector<Occurrence>& occurrences) {
        int best = 0;
        for (const Occurrence& occurrence : occurrences) best = std::max(best, occurrence.score);
        return best;
    }

    // The code folded equals `termFolded`.
    bool IsWholeCode(const std::string& termFolded) const {
        const Field& code = fields[0];
        if (code.ascii) return std::string_view(folded).substr(code.foldedAt, code.text.size()) == termFolded;
        return tool::IsWholeCode(code.text, termFolded);
    }

    // The spans of `all` sorted by field and place into `spans`, overlapping
    // ones joined.
    void Join(std::vector<MatchSpan>& spans) {
        for (std::size_t i = 0; i < all.size(); ++i) all[i].order = i;
        std::sort(all.begin(), all.end(), [](const Occurrence& a, const Occurrence& b) {
            if (a.field != b.field) return a.field < b.field;
            if (a.span.begin != b.span.begin) return a.span.begin < b.span.begin;
            return a.order < b.order;
        });
        spans.clear();
        std::size_t lastField = 0;
        for (const Occurrence& occurrence : all) {
            if (!spans.empty() && lastField == occurrence.field && occurrence.span.begin <= spans.back().end) {
                spans.back().end = std::max(spans.back().end, occurrence.span.end);
                continue;
            }
            spans.push_back(occurrence.span);
            lastField = occurrence.field;
        }
    }
};

RecordMatcher::RecordMatcher(SearchQuery query) : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.query = std::move(query);
    for (const QueryTerm& term : state.query.terms) {
        state.allWords.insert(state.allWords.end(), term.words.begin(), term.words.end());
        if (term.words.size() == 1 && (!term.stems.empty() || !term.typos.empty())) {
            std::vector<std::string> group = term.stems;
            group.insert(group.end(), term.typos.begin(), term.typos.end());
            group.push_back(term.words[0]);
            if (std::all_of(group.begin(), group.end(), [](const std::string& word) { return IsAscii(word); }))
                state.asciiGroups.push_back(std::move(group));
            continue;
        }
        for (const std::string& word : term.words)
            if (IsAscii(word)) state.asciiGroups.push_back({word});
    }
}

RecordMatcher::~RecordMatcher() = default;

bool RecordMatcher::Match(const _TEVOREPOSITORY_INFO& record, std::size_t index, SearchMatch& match) {
    State& state = *m_state;
    if (state.TakeFields(record) && state.Excluded()) return false;
    state.SplitFields();
    match.record = index;
    match.score = 0;
    match.excerpt.reset();
    state.all.clear();
    for (const QueryTerm& term : state.query.terms) {
        state.Find(term.words, term.stems, term.typos, state.found);
        if (state.found.empty()) return false;
        const int best = State::BestScore(state.found);
        match.score += state.IsWholeCode(term.folded) ? std::max(kWholeCodeScore, best) : best;
        const bool inHeadline = std::any_of(state.found.begin(), state.found.end(),
                                            [](const State::Occurrence& o) { return IsHeadline(o.span.ref); });
        if (!inHeadline && !match.excerpt) match.excerpt = state.found.front().span;
        state.all.insert(state.all.end(), state.found.begin(), state.found.end());
    }
    if (state.query.terms.size() > 1) {
        state.Find(state.allWords, {}, {}, state.found);
        match.score += State::BestScore(state.found);
    }
    state.Join(match.spans);
    return true;
}

bool IsNumber(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view CodeNumber(std::string_view word) {
    std::size_t start = word.size();
    while (start > 0 && word[start - 1] >= '0' && word[start - 1] <= '9') --start;
    if (start == 0 || start == word.size()) return {};
    return word.substr(start);
}

std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const std::size_t length = Utf8SequenceLength(text, at);
    return length == 0 ? 1 : length;
}

bool IsWholeCode(std::string_view code, std::string_view termFolded) {
    if (!IsAscii(code)) return FoldText(code) == termFolded;
    // ASCII folds to its lower case, byte for byte.
    if (code.size() != termFolded.size()) return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != termFolded[i]) return false;
    }
    return true;
}

void FieldWords(std::string_view text, std::vector<std::string>& words) {
    words.clear();
    if (!IsAscii(text)) {
        for (Word& word : WordsOf(text)) words.push_back(std::move(word.folded));
        return;
    }
    // As RecordMatcher splits an ASCII field.
    ForEachAsciiWord(text, [&](std::size_t begin, std::size_t end) {
        std::string& word = words.emplace_back(text.substr(begin, end - begin));
        for (char& c : word)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    });
}

std::vector<std::string> SearchWords(std::string_view text) {
    std::vector<std::string> words;
    FieldWords(text, words);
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
    RecordMatcher matcher(query);
    std::vector<SearchMatch> matches;
    SearchMatch match;
    for (std::size_t r = 0; r < records.size(); ++r)
        if (matcher.Match(records[r], r, match)) matches.push_back(match);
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
