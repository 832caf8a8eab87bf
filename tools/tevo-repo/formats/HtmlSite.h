// HtmlSite.h - a knowledge base as a static web site, for reading offline
// from a file:// address:
//   index.html          every record in a table, with a search box and
//                       filters by model and kind (search.js)
//   codes/<name>.html   one page per record (names: SiteFileNames.h), with
//                       links to the previous and next code of its model
//   functions.html      the function catalogue, most used first
//   site.css, search.js the style sheet and the script of every page
// The pages are rendered from the templates of site/ (SiteResources.h);
// every text of a record is escaped (HtmlText.h).
#ifndef TEVO_TOOL_FORMATS_HTMLSITE_H
#define TEVO_TOOL_FORMATS_HTMLSITE_H

#include <string>
#include <vector>

#include "formats/FolderOutput.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::tool {

// The files of the site of `base`: index.html, functions.html, site.css,
// search.js and one page per error record, in this order.
std::vector<FolderFile> BuildHtmlSite(const KnowledgeBase& base);

}  // namespace tevo::tool

#endif
