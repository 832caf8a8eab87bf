// TextSearch.h - finding error records by the words of a query: parsing the
// query, matching its terms against the words of each record (case-folded,
// word by word) and ranking the records that match. Independent of any
// command and of the terminal; the excerpt of a match is given as a place in
// a field, for the caller to show as it likes.
#ifndef TEVO_TOOL_TEXT_TEXTSEARCH_H
#define TEVO_TOOL_TEXT_TEXTSEARCH_H

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TEVORepository.h"

namespace tevo::tool {

// A query that cannot be parsed: an unbalanced quote, or no word at all. The
// message says which, for a usage error.
class QueryError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One term of a query: words that must stand in a row in one field. Every
// word but the last must equal a word of the field, the last must begin one.
// A term of one word also matches the word's other forms (`stems`, from
// the knowledge base's vocabulary, index/SearchVocabulary.h), whole and
// below its own forms, and the words a typo away from it (`typos`), below
// those.
struct QueryTerm {
    std::vector<std::string> words;  // folded; never empty
    std::string folded;              // the whole term as typed, folded
    bool quoted = false;             // given as a "quoted phrase"
    std::vector<std::string> stems;  // other words of its word's stem (one word only), ascending
    std::vector<std::string> typos;  // words a typo away from an unknown word (one word only), ascending
};

struct SearchQuery {
    std::vector<QueryTerm> terms;  // never empty
};

// Parses query text: blanks and double quotes separate terms; a
// "quoted phrase" is one term. A term whose words are joined by punctuation
// ("tv-300") is a phrase too. Terms without a word (only punctuation) are
// left out. Throws QueryError for a quote that is not closed, and for a
// query without any word.
SearchQuery ParseQuery(std::string_view text);

// The words of `text` as search matches them, each case-folded, in order
// (ill-formed bytes belong to no word). The web site's search index is made
// of these, so that it finds what search finds.
std::vector<std::string> SearchWords(std::string_view text);

// The words of one field of a record as RecordMatcher splits and folds
// them, into `words` (emptied first): the words that a search index must
// hold for the record, so that it names every record that matches.
void FieldWords(std::string_view text, std::vector<std::string>& words);

// True when the code `code`, case-folded, is the whole of term `termFolded`
// (QueryTerm::folded): such a term scores kWholeCodeScore in the record.
bool IsWholeCode(std::string_view code, std::string_view termFolded);

// The number that a folded word of a code ends in, when it is other
// characters followed by digits ("e101" gives "101"); empty otherwise (a
// word of digits alone, or one that does not end in one). A term of digits
// alone finds the codes with a word that ends in it, as if it began one.
std::string_view CodeNumber(std::string_view word);

// True when `word` is digits alone.
bool IsNumber(std::string_view word);

// The score of a term that is the whole code: more than any match of words.
inline constexpr int kWholeCodeScore = 64;

// The fields of an error record that search looks in.
enum class SearchField { kCode, kTitle, kModel, kDescription, kStep };

// A field of one record: which one, and for kStep the step's index in
// vecResolve.
struct FieldRef {
    SearchField field = SearchField::kCode;
    std::size_t step = 0;
};

bool operator==(const FieldRef& a, const FieldRef& b);

// The text of `ref` in `record`.
std::string_view FieldText(const _TEVOREPOSITORY_INFO& record, const FieldRef& ref);

// The name of a field for people: "code", "title", "model", "description",
// "step 2" (numbered from 1).
std::string FieldName(const FieldRef& ref);

// A place in a field where a term matched: bytes [begin, end) of its text,
// from the start of the first word to the end of the last word's matching
// part.
struct MatchSpan {
    FieldRef ref;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A record that matches every term of a query.
struct SearchMatch {
    std::size_t record = 0;        // index in the records searched
    int score = 0;                 // higher ranks first
    std::vector<MatchSpan> spans;  // every place a term matched, by field, then by place
    // Where to show an excerpt: the first match of the first term that
    // matched neither in the code nor in the title; none when every term did.
    std::optional<MatchSpan> excerpt;
};

// The records that match every term of `query`, best first; records that
// score alike keep their order in `records`. A term scores by the best of its
// matches: 4 in code or title and 1 elsewhere, times 8 when its last word
// matches a whole word, 4 when it matches a word's start, 2 when a word is
// another form of it (QueryTerm::stems), 1 when a word is a typo away
// (QueryTerm::typos); a term that equals the whole code
// scores kWholeCodeScore. Two or more terms whose words stand in a row in one field
// (as if quoted) add the score of that phrase once more.
std::vector<SearchMatch> SearchRecords(const SearchQuery& query, const std::vector<_TEVOREPOSITORY_INFO>& records);

// Matches the records of a walk against one query, one record at a time, by
// the rules of SearchRecords. It keeps its working buffers from record to
// record, so that a record costs no allocation unless it matches. An
// all-ASCII record is first looked at as a whole, lower-cased, and left
// without splitting it into words when an ASCII word of the query occurs
// nowhere in it.
class RecordMatcher {
public:
    explicit RecordMatcher(SearchQuery query);
    ~RecordMatcher();
    RecordMatcher(const RecordMatcher&) = delete;
    RecordMatcher& operator=(const RecordMatcher&) = delete;

    // True when `record` matches every term; then `match` holds its score,
    // spans and excerpt, with `index` as its record (the buffers of `match`
    // are reused). False leaves `match` unspecified.
    bool Match(const _TEVOREPOSITORY_INFO& record, std::size_t index, SearchMatch& match);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The part of a field to show around a match.
struct ExcerptWindow {
    std::size_t begin = 0;  // bytes [begin, end) of the field's text
    std::size_t end = 0;
    bool cutBefore = false;  // text before `begin` is left out
    bool cutAfter = false;   // text after `end` is left out
};

// Columns that one character (a well-formed UTF-8 sequence, or a single
// ill-formed byte) takes when shown.
using ExcerptCharacterWidth = std::size_t (*)(std::string_view character);

// A window of `text` around the match [begin, end) that takes at most
// `columns` columns, counting one for each mark of a cut: it starts up to a
// third of the width before the match, at the start of a word where the text
// is cut, and ends where a word ends where it is cut. A match too long for
// the window is cut. `width` gives each character's columns (one when null).
ExcerptWindow ExcerptAround(std::string_view text, std::size_t begin, std::size_t end, std::size_t columns,
                            ExcerptCharacterWidth width = nullptr);

// The length of the character at text[at]: the well-formed UTF-8 sequence
// that starts there, or 1 for an ill-formed byte.
std::size_t CharacterLength(std::string_view text, std::size_t at);

}  // namespace tevo::tool

#endif
