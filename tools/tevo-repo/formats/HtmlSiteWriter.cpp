/*
 * Writes the site record by record, so that the records need not all be in memory. It takes two
 * walks over the same records in the same order: Collect for all, then Write for all, then Finish;
 * AddFunction may come at any time before Finish. Collect feeds sorts in the scratch folder, from
 * which the first Write draws page names and neighbours. Write produces the record's page and adds
 * the record to the listing page, search chunk and word sort in progress. Finish writes what is
 * left, the word index, index.html and the function page. A record's number in the walk, from 0,
 * identifies it.
 */
#include "formats/HtmlSiteWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "formats/HtmlText.h"
#include "formats/SiteFileNames.h"
#include "formats/SiteResources.h"
#include "formats/SpillSort.h"
#include "platform/FileSystem.h"
#include "text/KindNames.h"
#include "text/TextSearch.h"

namespace tevo::tool {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

constexpr const char* kSiteTitle = "Knowledge base";

// The word index: a word with at most kInlinePostings records lists them in
// its shard, a word with more lists blocks of kBlockPostings; a shard is cut
// once it holds kShardBytes.
constexpr std::size_t kInlinePostings = 64;
constexpr std::size_t kBlockPostings = 4096;
constexpr std::size_t kShardBytes = 48 * 1024;

// Keys of the filters in the word index; no folded word starts with a
// control character.
constexpr const char* kModelKey = "\x01m";
// The letter after \x01 must not be a hex digit: one from a to f would be read as part of the
// escape. WriteWordIndex counts on both keys being two characters long.
constexpr const char* kKindKey = "\x01k";

// A template of site/; a fault in one is a fault of the build.
mustache Template(std::string_view text, const char* name) {
    mustache compiled{std::string(text)};
    if (!compiled.is_valid()) throw std::logic_error(std::string("template ") + name + ": " + compiled.error_message());
    return compiled;
}

std::string Render(mustache& page, const data& values) {
    std::string text = page.render(values);
    if (!page.is_valid()) throw std::logic_error("a template failed to render: " + page.error_message());
    // The line that the comment at the top of a template leaves.
    text.erase(0, text.find_first_not_of('\n'));
    return text;
}

// The path of a numbered file of the search index: its kind's folder holds
// folders of kIndexFolderFiles files each ("search/p/3/3141.js"), which the
// page's script finds by the manifest's "folder".
std::string IndexPath(const char* kind, std::size_t number) {
    return "search/" + std::string(kind) + "/" + std::to_string(number / kIndexFolderFiles) + "/" +
           std::to_string(number) + ".js";
}

// JSON for a script: '<', '>' and '&' (which occur only inside strings) as
// \u escapes, so that no text can end a <script> element either.
std::string ScriptJson(const nlohmann::json& value) {
    const std::string text = value.dump();
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// A file of the search index: a call of the page's registration function.
std::string IndexScript(const char* kind, std::size_t number, const nlohmann::json& value) {
    // For numbered files the call names the same kind and number as the path, so a script says
    // which piece it brings: chunk 0 of the rows is search/r/0/0.js and calls
    // tevoSite("r",0,[...]);
    return "tevoSite(\"" + std::string(kind) + "\"," + std::to_string(number) + "," + ScriptJson(value) + ");\n";
}

// A code for element content; the empty code, which would leave an empty
// link, as a note.
std::string CodeHtml(const std::string& code) {
    return code.empty() ? std::string("<span class=\"empty\">(empty code)</span>") : HtmlText(code);
}

std::string CodePlain(const std::string& code) { return code.empty() ? std::string("(empty code)") : PlainText(code); }

// Changes the 26 ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay
// as they are.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Most significant byte first, so that strings compared byte by byte sort as the numbers do: 255
// is 00 00 00 FF and comes before 256, 00 00 01 00. The sorts keyed by record or page rely on
// that.
std::string Big32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    return bytes;
}

std::uint32_t ReadBig32(std::string_view bytes, std::size_t at = 0) {
    std::uint32_t value = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended over the bytes already read.
    // Four bytes must follow `at`.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The texts of a record that search looks in, in TextSearch's order.
std::vector<std::string_view> SearchTexts(const _TEVOREPOSITORY_INFO& record) {
    std::vector<std::string_view> texts = {record.strErrorCode, record.strTitle, record.strModelName,
                                           record.strDescription};
    for (const std::string& step : record.vecResolve) texts.push_back(step);
    return texts;
}

// One link of a listing: a page and the range of codes on it.
struct RangeLink {
    std::string href;
    std::string first;
    std::string last;
};

data RangeLinks(const std::vector<RangeLink>& links) {
    data list(data::type::list);
    for (const RangeLink& link : links) {
        data item;
        item.set("href", link.href);
        item.set("first_html", CodeHtml(link.first));
        item.set("last_html", CodeHtml(link.last));
        list.push_back(item);
    }
    return list;
}

// A file of fixed-size slots, one per record, read and written in place:
// what the site needs to look up by record number without holding it.
class SlotFile {
public:
    // Four bytes per slot, all zero at first, so a slot that is not Put reads as 0. "w+b" empties
    // an older file and allows both reading and writing.
    void Create(const std::string& path, std::size_t slots) {
        m_path = path;
        m_file = OpenFile(path, "w+b");
        if (!m_file) Fail();
        const std::string zeros(64 * 1024, '\0');
        for (std::size_t left = slots * 4; left > 0;) {
            const std::size_t n = std::min(left, zeros.size());
            if (std::fwrite(zeros.data(), 1, n, m_file.get()) != n) Fail();
            left -= n;
        }
    }
    void Put(std::size_t slot, std::uint32_t value) {
        const std::string bytes = Big32(value);
        // The seek is also needed between neighbouring slots: a C stream opened for update must be
        // repositioned when it changes between writing and reading.
        if (std::fseek(m_file.get(), static_cast<long>(slot * 4), SEEK_SET) != 0 ||
            std::fwrite(bytes.data(), 1, 4, m_file.get()) != 4)
            Fail();
    }
    std::uint32_t Get(std::size_t slot) {
        char bytes[4];
        if (std::fseek(m_file.get(), static_cast<long>(slot * 4), SEEK_SET) != 0 ||
            std::fread(bytes, 1, 4, m_file.get()) != 4)
            Fail();
        return ReadBig32(std::string_view(bytes, 4));
    }

private:
    [[noreturn]] void Fail() {
        throw Failure(kExitStoreFailure, "cannot use the scratch file " + Quoted(m_path) + ": " + std::strerror(errno));
    }
    std::string m_path;
    File m_file;
};

}  // namespace

// What has to last from one call to the next. Whatever would grow with the records goes through
// the sorts and the slot file; memory holds the listing page and search chunk being filled, the
// rows of page 1 and the functions.
struct HtmlSiteWriter::State {
    explicit State(FolderFiles& files)
        : out(files),
          cases(files.Scratch(), "cases"),
          models(files.Scratch(), "models"),
          words(files.Scratch(), "words"),
          neighbours(files.Scratch(), "neighbours"),
          pages(files.Scratch(), "pages"),
          codeTemplate(Template(site::CodeTemplate(), "code.html.mustache")),
          listTemplate(Template(site::ListTemplate(), "list.html.mustache")) {}

    FolderFiles& out;
    SpillSort cases;       // lower-case escaped name -> record
    SpillSort models;      // model -> record, code
    SpillSort words;       // folded word (or filter key) -> record
    SpillSort neighbours;  // record -> previous and next of its model
    SpillSort pages;       // page -> first and last code (a queue)
    SlotFile suffixes;     // record -> case suffix (0: none)
    mustache codeTemplate;
    mustache listTemplate;

    // Records seen in the first walk, and the number the next one gets; `written` counts the
    // second walk the same way and must end equal.
    std::size_t collected = 0;
    std::size_t written = 0;
    bool writing = false;
    std::vector<_TEVOFUNCTION_INFO> functions;

    // The listing page being filled, and the first page (for index.html).
    data pageRows{data::type::list};
    std::size_t pageCount = 0;  // pages written
    std::string pageFirst;
    std::string pageLast;
    data firstPageRows{data::type::list};
    std::size_t firstPageSize = 0;

    // The search chunk being filled.
    nlohmann::json chunk = nlohmann::json::array();       // what the rows show
    nlohmann::json chunkTexts = nlohmann::json::array();  // the texts' folded words
    // Chunks written so far. Record n is entry n % kChunkRecords of chunk n / kChunkRecords.
    std::size_t chunkCount = 0;

    // The path of a record's page under codes/: "<folder>/<name>.html".
    std::string Name(std::size_t record, const std::string& code) {
        // Needs StartWriting to have filled the slots. It works for any record whose code is at
        // hand, which is how a page links to neighbours not yet written.
        const std::uint32_t suffix = suffixes.Get(record);
        const std::string base = EscapedCodeName(code);
        // The folder is worked out from the name without its suffix. If Ab and aB are escaped
        // names in this order, the files are Ab.html and aB~2.html.
        return CodePageFolder(base) + "/" + base + (suffix == 0 ? std::string() : "~" + std::to_string(suffix)) +
               ".html";
    }

    void StartWriting();
    void WriteCodePage(const _TEVOREPOSITORY_INFO& record, std::size_t at, const std::string& name);
    void FlushPage(bool last);
    void FlushChunk();
    void WriteIndex(const data& modelOptions, const data& kindOptions, std::size_t modelCount);
    void WriteFunctions();
    std::size_t WriteWordIndex(data& modelOptions, data& kindOptions);
};

// Between the walks: the case suffix of each record (the first in the
// listing of the names that differ only in case keeps its name, the k-th
// gets "~k"), and each record's neighbours in its model.
void HtmlSiteWriter::State::StartWriting() {
    writing = true;
    suffixes.Create(out.Scratch() + "/suffixes", collected);
    std::string key;
    std::string value;
    std::string group;
    std::uint32_t rank = 0;
    bool any = false;
    while (cases.Next(key, value)) {
        // Records 3, 7 and 9 with names that fold to the same key get ranks 1, 2 and 3; 7 and 9
        // are stored, as 2 and 3, while slot 3 keeps its 0. This relies on equal keys coming back
        // in record order.
        rank = any && key == group ? rank + 1 : 1;
        group = key;
        any = true;
        if (rank > 1) suffixes.Put(ReadBig32(value), rank);
    }
    // Each model's records come in the listing's order: each gets the one
    // before and the one after it.
    struct Entry {
        std::uint32_t record = 0;
        std::string code;
    };
    // A record's entry can be made only when the one after it is known, so `current` waits one
    // turn and `prev` holds the one before it.
    std::optional<Entry> prev;
    std::optional<Entry> current;
    const auto emit = [this](const std::optional<Entry>& before, const Entry& at, const std::optional<Entry>& after) {
        std::string entry;
        for (const std::optional<Entry>* e : {&before, &after}) {
            // Layout per side: a flag, then four bytes of record number, four of code length and
            // the code. No previous and a next record 5 with code E7 make 1 + 1 + 4 + 4 + 2 = 12
            // bytes.
            entry.push_back(e->has_value() ? '1' : '0');
            if (!e->has_value()) continue;
            entry += Big32((*e)->record);
            entry += Big32(static_cast<std::uint32_t>((*e)->code.size()));
            entry += (*e)->code;
        }
        // Keyed by record, so the entries leave the sort in the order of the second walk, whatever
        // model they came from.
        neighbours.Add(Big32(at.record), entry);
    };
    std::string model;
    while (models.Next(key, value)) {
        Entry next{ReadBig32(value), value.substr(4)};
        // For a model with records 0, 2 and 5, reading 2 emits 0 with next 2, reading 5 emits 2
        // between 0 and 5, and the change of model emits 5 without a next. The test of `current`
        // matters at the start, when an empty model name equals the still empty `model`.
        if (current && key == model) {
            emit(prev, *current, next);
            prev = std::move(current);
        } else {
            if (current) emit(prev, *current, std::nullopt);
            prev.reset();
        }
        current = std::move(next);
        model = key;
    }
    if (current) emit(prev, *current, std::nullopt);
}

namespace {

// The neighbours of a record as StartWriting wrote them: for the previous
// and then the next, '0' for none, or '1', the record and the code.
struct Neighbour {
    bool exists = false;
    std::uint32_t record = 0;
    std::string code;
};

std::pair<Neighbour, Neighbour> DecodeNeighbours(const std::string& entry) {
    std::pair<Neighbour, Neighbour> both;
    std::size_t at = 0;
    for (Neighbour* n : {&both.first, &both.second}) {
        // The flag is consumed either way, so a '0' moves on by one byte and the next side is read
        // from there.
        if (at >= entry.size() || entry[at++] != '1') continue;
        n->exists = true;
        n->record = ReadBig32(entry, at);
        const std::uint32_t length = ReadBig32(entry, at + 4);
        n->code = entry.substr(at + 8, length);
        at += 8 + length;
    }
    return both;
}

std::string PagePath(std::size_t page) { return "list/" + std::to_string(page) + ".html"; }

}  // namespace

HtmlSiteWriter::HtmlSiteWriter(FolderFiles& out) : m_state(std::make_unique<State>(out)) {}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
HtmlSiteWriter::~HtmlSiteWriter() = default;

void HtmlSiteWriter::Collect(const _TEVOREPOSITORY_INFO& record) {
    State& s = *m_state;
    if (s.writing) throw std::logic_error("HtmlSiteWriter: Collect after Write");
    const std::string at = Big32(static_cast<std::uint32_t>(s.collected++));
    // Names that differ in case alone would be one file on a file system that ignores case, so
    // they are brought together under one key.
    s.cases.Add(AsciiLower(EscapedCodeName(record.strErrorCode)), at);
    // The code travels with the number, so that a neighbour's link can be made without reading
    // that record again.
    s.models.Add(record.strModelName, at + record.strErrorCode);
}

void HtmlSiteWriter::State::WriteCodePage(const _TEVOREPOSITORY_INFO& record, std::size_t at, const std::string& name) {
    std::string key;
    std::string value;
    // Takes one entry per call; they come in record order, so the next one has to be for `at`.
    if (!neighbours.Next(key, value) || ReadBig32(key) != at)
        throw std::logic_error("HtmlSiteWriter: the second walk gave other records than the first");
    const auto [prev, next] = DecodeNeighbours(value);
    const auto link = [this](const Neighbour& n) {
        if (!n.exists) return data(false);
        data values;
        // The page lies in a folder under codes/, and Name begins with the neighbour's folder, so
        // one step up is enough.
        values.set("href", "../" + Name(n.record, n.code));
        values.set("code_html", CodeHtml(n.code));
        return values;
    };
    data values;
    values.set("code", CodePlain(record.strErrorCode));
    values.set("title", PlainText(record.strTitle));
    values.set("code_html", CodeHtml(record.strErrorCode));
    values.set("title_html", HtmlText(record.strTitle));
    values.set("model_html", HtmlText(record.strModelName));
    values.set("description_html", HtmlText(record.strDescription));
    values.set("kind", KindName(record.eErrorKind));
    values.set("model_type", std::to_string(record.nModelType));
    values.set("prev", link(prev));
    values.set("next", link(next));
    data steps(data::type::list);
    for (std::size_t i = 0; i < record.vecResolve.size(); ++i) {
        data step;
        step.set("number", std::to_string(i + 1));
        step.set("step_html", HtmlText(record.vecResolve[i]));
        steps.push_back(step);
    }
    values.set("has_steps", !record.vecResolve.empty());
    values.set("steps", steps);
    out.Write("codes/" + name, Render(codeTemplate, values));
}

void HtmlSiteWriter::Write(const _TEVOREPOSITORY_INFO& record) {
    State& s = *m_state;
    if (!s.writing) s.StartWriting();
    if (s.written >= s.collected)
        throw std::logic_error("HtmlSiteWriter: the second walk gave more records than the first");
    const std::size_t at = s.written++;
    const std::string name = s.Name(at, record.strErrorCode);
    s.WriteCodePage(record, at, name);

    data row;
    row.set("href", name);
    row.set("code_html", CodeHtml(record.strErrorCode));
    row.set("kind", KindName(record.eErrorKind));
    row.set("model_html", HtmlText(record.strModelName));
    row.set("title_html", HtmlText(record.strTitle));
    s.pageRows.push_back(row);
    if (s.pageRows.list_value().size() == 1) s.pageFirst = record.strErrorCode;
    s.pageLast = record.strErrorCode;
    // `last` is true when the final page is exactly full; otherwise it would link to a next page
    // that does not come. Finish then finds no rows left.
    if (s.pageRows.list_value().size() == kListPageRows) s.FlushPage(s.written == s.collected);

    // Each text's words, for the chunk; each distinct word, and the
    // filters' keys, for the word index.
    nlohmann::json texts = nlohmann::json::array();
    // The filter keys go in for every record, with an empty model too, so a filter is looked up
    // like a word.
    std::vector<std::string> distinct = {kModelKey + PlainText(record.strModelName),
                                         kKindKey + KindName(record.eErrorKind)};
    for (const std::string_view text : SearchTexts(record)) {
        std::string joined;
        for (std::string& word : SearchWords(text)) {
            // Single spaces separate the words. A text without words still adds an empty string,
            // which keeps the position of title, model and steps the same in each record.
            if (!joined.empty()) joined.push_back(' ');
            joined += word;
            distinct.push_back(std::move(word));
        }
        texts.push_back(std::move(joined));
    }
    // unique removes adjacent duplicates only, hence the sort. A word used five times in a record
    // thus lists that record once, and the count per word is a count of records.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const std::string number = Big32(static_cast<std::uint32_t>(at));
    for (const std::string& word : distinct) s.words.Add(word, number);
    s.chunk.push_back({CodePlain(record.strErrorCode), PlainText(record.strTitle), PlainText(record.strModelName),
                       KindName(record.eErrorKind), name});
    s.chunkTexts.push_back(std::move(texts));
    if (s.chunk.size() == kChunkRecords) s.FlushChunk();
}

// Writes the listing page being filled; `last` when no record follows.
void HtmlSiteWriter::State::FlushPage(bool last) {
    // Happens in Finish when the record count is a multiple of kListPageRows, or zero.
    if (pageRows.list_value().empty()) return;
    const std::size_t page = ++pageCount;
    data values;
    values.set("site_title", kSiteTitle);
    values.set("heading", "Codes " + std::to_string((page - 1) * kListPageRows + 1) + " to " +
                              std::to_string((page - 1) * kListPageRows + pageRows.list_value().size()));
    values.set("first_html", CodeHtml(pageFirst));
    values.set("last_html", CodeHtml(pageLast));
    values.set("has_records", true);
    values.set("records", pageRows);
    values.set("prev", page > 1 ? data(std::to_string(page - 1) + ".html") : data(false));
    values.set("next", !last ? data(std::to_string(page + 1) + ".html") : data(false));
    // A listing of one page is index.html's alone.
    if (page > 1 || !last) out.Write(PagePath(page), Render(listTemplate, values));
    // The length of the first code marks where the last one begins; the last needs none, as it
    // runs to the end.
    pages.Add(Big32(static_cast<std::uint32_t>(page)),
              Big32(static_cast<std::uint32_t>(pageFirst.size())) + pageFirst + pageLast);
    if (page == 1) {
        firstPageSize = pageRows.list_value().size();
        // Moved only after rendering and after the size was read; WriteIndex shows these rows
        // again on index.html.
        firstPageRows = std::move(pageRows);
    }
    pageRows = data(data::type::list);
}

void HtmlSiteWriter::State::FlushChunk() {
    if (chunk.empty()) return;
    out.Write(IndexPath("r", chunkCount), IndexScript("r", chunkCount, chunk));
    // The same number and order as the rows, so an entry in one file has its partner at the same
    // position in the other.
    out.Write(IndexPath("t", chunkCount), IndexScript("t", chunkCount, chunkTexts));
    ++chunkCount;
    chunk = nlohmann::json::array();
    chunkTexts = nlohmann::json::array();
}

void HtmlSiteWriter::AddFunction(const _TEVOFUNCTION_INFO& function) { m_state->functions.push_back(function); }

// Writes the word index from the sorted words; gives the filters' options
// and returns how many models there are.
std::size_t HtmlSiteWriter::State::WriteWordIndex(data& modelOptions, data& kindOptions) {
    nlohmann::json manifestShards = nlohmann::json::array();
    nlohmann::json shard = nlohmann::json::array();
    std::size_t shardBytes = 0;
    std::size_t shardCount = 0;
    std::size_t blockCount = 0;
    std::size_t modelCount = 0;
    const auto flushShard = [&] {
        if (shard.empty()) return;
        // The first word of the shard. As words come sorted, these tell which shard can hold a
        // word: with first words a, h and q, m can be in shard 1 alone, counting from 0.
        manifestShards.push_back(shard.front().front());
        out.Write(IndexPath("d", shardCount), IndexScript("d", shardCount, shard));
        ++shardCount;
        shard = nlohmann::json::array();
        shardBytes = 0;
    };
    std::string key;
    std::string value;
    bool more = words.Next(key, value);
    while (more) {
        // A copy, because Next overwrites `key` and the loop below reads one entry past the word;
        // what it read starts the next round.
        const std::string word = key;
        std::vector<std::uint32_t> ids;  // at most a block
        nlohmann::json blocks = nlohmann::json::array();
        std::size_t count = 0;
        const auto deltas = [&ids] {
            nlohmann::json list = nlohmann::json::array();
            // Starts from 0 for each list, so a block can be read without the one before it.
            // Records 3, 10 and 11 become 3, 7 and 1; the numbers rise within a word, so no
            // difference is negative.
            std::uint32_t last = 0;
            for (const std::uint32_t id : ids) {
                list.push_back(id - last);
                last = id;
            }
            return list;
        };
        const auto flushBlock = [&] {
            out.Write(IndexPath("p", blockCount), IndexScript("p", blockCount, deltas()));
            // First and last record and the block's number: enough to pass over a block without
            // loading it.
            blocks.push_back({ids.front(), ids.back(), blockCount});
            ++blockCount;
            ids.clear();
        };
        for (; more && key == word; more = words.Next(key, value)) {
            ids.push_back(ReadBig32(value));
            ++count;
            if (ids.size() == kBlockPostings) flushBlock();
        }
        nlohmann::json entry;
        // 64 records stay inline, 65 make one block. Once a block has been written the rest goes
        // to a block too: 4100 records give one of 4096 and one of 4, not 4 inline.
        if (blocks.empty() && ids.size() <= kInlinePostings) {
            entry = {word, count, deltas()};
        } else {
            if (!ids.empty()) flushBlock();
            entry = {word, count, blocks};
        }
        if (word.compare(0, 2, kModelKey) == 0) {
            const std::string model = word.substr(2);
            // Counts on past the limit, so that the full number of models is returned while the
            // options stop at kModelOptions.
            if (modelCount++ < kModelOptions) {
                data option;
                option.set("value", model);
                option.set("label", model.empty() ? std::string("(no model)") : model);
                modelOptions.push_back(option);
            }
        } else if (word.compare(0, 2, kKindKey) == 0) {
            data option;
            option.set("value", word.substr(2));
            kindOptions.push_back(option);
        }
        const std::size_t bytes = entry.dump().size();
        // Cut before the entry that would go over: 40,000 bytes and an entry of 10,000 exceed
        // 49,152, so the entry opens the next shard. An entry above the limit by itself gets a
        // shard alone.
        if (shardBytes > 0 && shardBytes + bytes > kShardBytes) flushShard();
        shard.push_back(std::move(entry));
        shardBytes += bytes;
    }
    flushShard();
    // Made last, when the shards are all known. "chunk" and "folder" are the divisors that turn a
    // record number into a path.
    const nlohmann::json manifest = {{"records", collected},
                                     {"chunk", kChunkRecords},
                                     {"folder", kIndexFolderFiles},
                                     {"shards", manifestShards},
                                     {"models", modelCount}};
    out.Write("search/manifest.js", IndexScript("m", 0, manifest));
    return modelCount;
}

void HtmlSiteWriter::State::WriteIndex(const data& modelOptions, const data& kindOptions, std::size_t modelCount) {
    // The links to the listing's pages; with more than kIndexLinks, to
    // group pages of kIndexLinks pages each.
    std::vector<RangeLink> links;
    std::vector<RangeLink> group;
    std::size_t groups = 0;
    // Settled before the loop, as it decides how links are written: from the root for index.html,
    // as bare names for group pages, which lie in list/ themselves.
    const bool grouped = pageCount > kIndexLinks;
    const auto flushGroup = [&](bool last) {
        if (group.empty()) return;
        ++groups;
        const std::string path = "list/group-" + std::to_string(groups) + ".html";
        data values;
        values.set("site_title", kSiteTitle);
        values.set("heading", "Pages " + std::to_string((groups - 1) * kIndexLinks + 1) + " to " +
                                  std::to_string((groups - 1) * kIndexLinks + group.size()));
        values.set("first_html", CodeHtml(group.front().first));
        values.set("last_html", CodeHtml(group.back().last));
        values.set("has_links", true);
        values.set("links", RangeLinks(group));
        values.set("prev", groups > 1 ? data("group-" + std::to_string(groups - 1) + ".html") : data(false));
        values.set("next", !last ? data("group-" + std::to_string(groups + 1) + ".html") : data(false));
        out.Write(path, Render(listTemplate, values));
        links.push_back({path, group.front().first, group.back().last});
        group.clear();
    };
    std::string key;
    std::string value;
    // A single page is shown on index.html alone and has no file to link to.
    if (pageCount > 1) {
        while (pages.Next(key, value)) {
            const std::uint32_t page = ReadBig32(key);
            const std::uint32_t length = ReadBig32(value);
            RangeLink link{grouped ? std::to_string(page) + ".html" : PagePath(page), value.substr(4, length),
                           value.substr(4 + length)};
            if (!grouped) {
                links.push_back(std::move(link));
                continue;
            }
            group.push_back(std::move(link));
            // With 100 links a group, 250 pages would make groups of 1 to 100, 101 to 200 and 201
            // to 250. When the last group is exactly full it is written here as the last, and the
            // call after the loop finds nothing.
            if (group.size() == kIndexLinks) flushGroup(page == pageCount);
        }
        flushGroup(true);
    }
    data values;
    values.set("site_title", kSiteTitle);
    values.set("record_count", std::to_string(collected));
    values.set("model_count", std::to_string(modelCount));
    values.set("function_count", std::to_string(functions.size()));
    values.set("models", modelOptions);
    values.set("models_cut", modelCount > kModelOptions);
    values.set("model_limit", std::to_string(kModelOptions));
    values.set("kinds", kindOptions);
    values.set("has_records", collected > 0);
    values.set("records", firstPageRows);
    values.set("first_page_size", std::to_string(firstPageSize));
    values.set("has_pages", !links.empty());
    values.set("pages_grouped", grouped);
    values.set("pages", RangeLinks(links));
    mustache page = Template(site::IndexTemplate(), "index.html.mustache");
    out.Write("index.html", Render(page, values));
}

void HtmlSiteWriter::State::WriteFunctions() {
    // Highest count first, then by name; equal ones stay in the order of their AddFunction calls.
    std::stable_sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) {
        if (a.nUseCount != b.nUseCount) return a.nUseCount > b.nUseCount;
        return a.strFunctionName < b.strFunctionName;
    });
    const std::int32_t most = functions.empty() ? 0 : std::max(functions.front().nUseCount, 0);
    data rows(data::type::list);
    for (const _TEVOFUNCTION_INFO& function : functions) {
        const std::int32_t count = std::max(function.nUseCount, 0);
        char percent[16];
        // Relative to the highest count: 40 and 10 give 100.0 and 25.0.
        std::snprintf(percent, sizeof percent, "%.1f", most > 0 ? 100.0 * count / most : 0.0);
        data row;
        row.set("name_html", HtmlText(function.strFunctionName));
        row.set("title_html", HtmlText(function.strTitle));
        row.set("description_html", HtmlText(function.strDescription));
        row.set("type", std::to_string(function.nFunctionType));
        row.set("count", std::to_string(function.nUseCount));
        row.set("count_positive", count > 0);
        row.set("percent", std::string(percent));
        rows.push_back(row);
    }
    data values;
    values.set("site_title", kSiteTitle);
    values.set("function_count", std::to_string(functions.size()));
    values.set("has_functions", !functions.empty());
    values.set("functions", rows);
    mustache page = Template(site::FunctionsTemplate(), "functions.html.mustache");
    out.Write("functions.html", Render(page, values));
}

void HtmlSiteWriter::Finish() {
    State& s = *m_state;
    // Without a Write the first walk is still open; an empty knowledge base passes through here
    // and still gets its index.
    if (!s.writing) s.StartWriting();
    if (s.written != s.collected)
        throw std::logic_error("HtmlSiteWriter: the second walk gave fewer records than the first");
    // Has to come before WriteIndex, which needs the final page count and the rows of page 1.
    s.FlushPage(true);
    s.FlushChunk();
    data modelOptions(data::type::list);
    data kindOptions(data::type::list);
    // Gives WriteIndex the filter options and the number of models, so it runs first.
    const std::size_t models = s.WriteWordIndex(modelOptions, kindOptions);
    s.WriteIndex(modelOptions, kindOptions, models);
    s.WriteFunctions();
    s.out.Write("site.css", site::StyleSheet());
    s.out.Write("search.js", site::SearchScript());
}

}  // namespace tevo::tool
