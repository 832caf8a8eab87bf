// SiteResources.h - the page templates, the style sheet and the scripts of
// the HTML export, as compiled into the tool from formats/site/ (the build turns
// each file into a source with cmake/EmbedFile.cmake).
#ifndef TEVO_TOOL_FORMATS_SITERESOURCES_H
#define TEVO_TOOL_FORMATS_SITERESOURCES_H

#include <cstddef>
#include <string_view>

namespace tevo::tool::site {

extern const unsigned char kIndexTemplate[];
extern const std::size_t kIndexTemplateSize;
extern const unsigned char kCodeTemplate[];
extern const std::size_t kCodeTemplateSize;
extern const unsigned char kFunctionsTemplate[];
extern const std::size_t kFunctionsTemplateSize;
extern const unsigned char kListTemplate[];
extern const std::size_t kListTemplateSize;
extern const unsigned char kStyleSheet[];
extern const std::size_t kStyleSheetSize;
extern const unsigned char kSearchScript[];
extern const std::size_t kSearchScriptSize;
extern const unsigned char kStemmerScript[];
extern const std::size_t kStemmerScriptSize;

// The bytes of one embedded file.
inline std::string_view Resource(const unsigned char* bytes, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

inline std::string_view IndexTemplate() { return Resource(kIndexTemplate, kIndexTemplateSize); }  // index.html.mustache
inline std::string_view CodeTemplate() { return Resource(kCodeTemplate, kCodeTemplateSize); }     // code.html.mustache
inline std::string_view FunctionsTemplate() {
    return Resource(kFunctionsTemplate, kFunctionsTemplateSize);
}  // functions.html.mustache
inline std::string_view ListTemplate() { return Resource(kListTemplate, kListTemplateSize); }     // list.html.mustache
inline std::string_view StyleSheet() { return Resource(kStyleSheet, kStyleSheetSize); }           // site.css
inline std::string_view SearchScript() { return Resource(kSearchScript, kSearchScriptSize); }     // search.js
inline std::string_view StemmerScript() { return Resource(kStemmerScript, kStemmerScriptSize); }  // stemmer.js

}  // namespace tevo::tool::site

#endif
