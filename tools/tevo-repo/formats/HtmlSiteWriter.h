// HtmlSiteWriter.h - a knowledge base as a static web site, for reading
// offline from a file:// address, written as the records are read:
//   index.html          the first page of the listing, links to the others
//                       by range of codes, the search box and the filters
//                       by model and kind (search.js)
//   list/<n>.html       the listing, kListPageRows records a page, in the
//                       repository's order (list/1.html is index.html's)
//   list/group-<n>.html with more than kIndexLinks pages, index.html links
//                       to these, each linking to kIndexLinks pages
//   codes/<folder>/<name>.html
//                       one page per record (folders and names:
//                       SiteFileNames.h), with links to the previous and
//                       next code of its model
//   functions.html      the function catalogue, most used first
//   site.css, search.js the style sheet and the script of every page
//   search/             the search index that search.js loads, a file at a
//                       time, as <script> files (file:// pages may not fetch):
//     manifest.js       the record count and the first word of each shard
//   (the numbered files below lie in folders of kIndexFolderFiles files:
//   d/<n>.js is d/<n / kIndexFolderFiles>/<n>.js)
//     d/<n>.js          a shard of the word index: folded words in order,
//                       each with its records (few: inline; many: as
//                       blocks of ascending record numbers in p/<n>.js)
//     p/<n>.js          one block of a word's records
//     r/<n>.js          kChunkRecords records: what a result row shows
//     t/<n>.js          the same records' texts as folded words, to check
//                       a query that its index lookup does not settle
// The pages are rendered from the templates of site/ (SiteResources.h);
// every text of a record is escaped (HtmlText.h).
//
// Memory: nothing is held per record. What the site needs across records
// (each model's codes in order, the codes whose page names differ only in
// case, the word index) goes through SpillSort's runs in the folder's
// scratch space. The functions are held, to be sorted most used first (the
// catalogue is small).
#ifndef TEVO_TOOL_FORMATS_HTMLSITEWRITER_H
#define TEVO_TOOL_FORMATS_HTMLSITEWRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TEVORepository.h"
#include "formats/FolderOutput.h"

namespace tevo::tool {

inline constexpr std::size_t kListPageRows = 500;   // records on a listing page
inline constexpr std::size_t kIndexLinks = 1000;    // page links on index.html or a group page
inline constexpr std::size_t kChunkRecords = 128;   // records in a search chunk
inline constexpr std::size_t kModelOptions = 1000;  // models the filter lists at most
// Numbered files of the search index in one folder; at a million records the
// largest kind (p/) has some 25,000 files, in about 25 folders.
inline constexpr std::size_t kIndexFolderFiles = 1000;

class HtmlSiteWriter {
public:
    // Writes into `out` (the new folder of WriteFolder).
    explicit HtmlSiteWriter(FolderFiles& out);
    ~HtmlSiteWriter();
    HtmlSiteWriter(const HtmlSiteWriter&) = delete;
    HtmlSiteWriter& operator=(const HtmlSiteWriter&) = delete;

    // The records are fed twice, in the repository's order both times:
    // first each to Collect, then each to Write. Collect notes what the
    // site needs across records; Write writes the record's page, its row of
    // the listing and its part of the search index.
    void Collect(const _TEVOREPOSITORY_INFO& record);
    void Write(const _TEVOREPOSITORY_INFO& record);

    // The function catalogue, in any order (held in memory).
    void AddFunction(const _TEVOFUNCTION_INFO& function);

    // Writes the rest: index.html, the group pages, functions.html, the
    // search index, site.css and search.js. Throws std::logic_error when the
    // second walk fed other records than the first.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace tevo::tool

#endif
