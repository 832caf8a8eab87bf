/*
 * Builds the pages of the site in memory from a loaded knowledge base. BuildHtmlSite first settles
 * the page names, then renders the index, the function catalogue and one page per record. A record
 * is known throughout by its position in base.errors, and the list of names runs parallel to it,
 * so links need no look-up by code. Pages are filled through mustache data: keys ending in _html
 * get markup that is already escaped, the other texts go in plain. Faults in the templates surface
 * as std::logic_error.
 */
#include "formats/HtmlSite.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include "formats/HtmlText.h"
#include "formats/SiteFileNames.h"
#include "formats/SiteResources.h"
#include "text/KindNames.h"

namespace tevo::tool {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

constexpr const char* kSiteTitle = "Knowledge base";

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
    // With no leading newline the position found is 0 and nothing is erased; a text of nothing but
    // newlines gives npos, which empties it.
    return text;
}

// JSON for a <script> element: '<', '>' and '&' (which occur only inside
// strings) as \u escapes, so that no text can end the element.
std::string ScriptJson(const nlohmann::json& value) {
    // dump throws on a string that is not valid UTF-8, so the texts must be valid when they get
    // here.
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

// A code for element content; the empty code, which would leave an empty
// link, as a note.
std::string CodeHtml(const std::string& code) {
    return code.empty() ? std::string("<span class=\"empty\">(empty code)</span>") : HtmlText(code);
}

std::string CodePlain(const std::string& code) { return code.empty() ? std::string("(empty code)") : PlainText(code); }

// A link to another code page (or false for none), for {{#prev}}/{{#next}}.
data CodeLink(const std::vector<_TEVOREPOSITORY_INFO>& errors, const std::vector<std::string>& names, std::size_t at,
              bool exists) {
    // A false value makes mustache skip the section, so a page at the end of its model shows no
    // link there. The href is a bare name because the pages of the codes lie side by side in
    // codes/.
    if (!exists) return data(false);
    data link;
    link.set("href", names[at]);
    link.set("code_html", CodeHtml(errors[at].strErrorCode));
    return link;
}

// prev and next are positions in errors; one equal to `at` stands for no neighbour. The caller
// passes in the compiled template, so that it is parsed once for all records.
std::string CodePage(mustache& page, const std::vector<_TEVOREPOSITORY_INFO>& errors,
                     const std::vector<std::string>& names, std::size_t at, std::size_t prev, std::size_t next) {
    const _TEVOREPOSITORY_INFO& record = errors[at];
    data values;
    values.set("code", CodePlain(record.strErrorCode));
    values.set("title", PlainText(record.strTitle));
    values.set("code_html", CodeHtml(record.strErrorCode));
    values.set("title_html", HtmlText(record.strTitle));
    values.set("model_html", HtmlText(record.strModelName));
    values.set("description_html", HtmlText(record.strDescription));
    values.set("kind", KindName(record.eErrorKind));
    values.set("model_type", std::to_string(record.nModelType));
    values.set("prev", CodeLink(errors, names, prev, prev != at));
    values.set("next", CodeLink(errors, names, next, next != at));
    data steps(data::type::list);
    for (std::size_t i = 0; i < record.vecResolve.size(); ++i) {
        data step;
        step.set("number", std::to_string(i + 1));
        step.set("step_html", HtmlText(record.vecResolve[i]));
        steps.push_back(step);
    }
    values.set("has_steps", !record.vecResolve.empty());
    values.set("steps", steps);
    return Render(page, values);
}

// One pass over the records gathers the table rows, the filter options and the search data. Rows
// and search entries are added together, so the same position in both means the same record.
std::string IndexPage(const KnowledgeBase& base, const std::vector<std::string>& names) {
    std::map<std::string, bool> models;         // the models' texts, sorted
    std::map<std::int32_t, std::string> kinds;  // the kinds' names by value
    nlohmann::json search = nlohmann::json::array();
    data rows(data::type::list);
    for (std::size_t i = 0; i < base.errors.size(); ++i) {
        const _TEVOREPOSITORY_INFO& record = base.errors[i];
        const std::string model = PlainText(record.strModelName);
        const std::string kind = KindName(record.eErrorKind);
        // Assigning to the map drops duplicates; a record without a model adds the empty name as
        // an entry of its own, which model_count includes.
        models[model] = true;
        // Keyed by the value, so the options follow the numeric order of the kinds and not the
        // alphabet.
        kinds[record.eErrorKind] = kind;
        nlohmann::json texts = {PlainText(record.strErrorCode), PlainText(record.strTitle), model,
                                PlainText(record.strDescription)};
        for (const std::string& step : record.vecResolve) texts.push_back(PlainText(step));
        search.push_back({{"model", model}, {"kind", kind}, {"texts", std::move(texts)}});
        data row;
        row.set("href", names[i]);
        row.set("code_html", CodeHtml(record.strErrorCode));
        row.set("kind", kind);
        row.set("model_html", HtmlText(record.strModelName));
        row.set("title_html", HtmlText(record.strTitle));
        rows.push_back(row);
    }
    data modelOptions(data::type::list);
    for (const auto& model : models) {
        data option;
        // The same plain text as the "model" of the search entries, so the two can be compared as
        // they are; the label differs for the empty name, which would show as a blank option.
        option.set("value", model.first);
        option.set("label", model.first.empty() ? std::string("(no model)") : model.first);
        modelOptions.push_back(option);
    }
    data kindOptions(data::type::list);
    for (const auto& kind : kinds) {
        data option;
        option.set("value", kind.second);
        kindOptions.push_back(option);
    }
    data values;
    values.set("site_title", kSiteTitle);
    values.set("record_count", std::to_string(base.errors.size()));
    values.set("model_count", std::to_string(models.size()));
    values.set("function_count", std::to_string(base.functions.size()));
    values.set("models", modelOptions);
    values.set("kinds", kindOptions);
    values.set("has_records", !base.errors.empty());
    values.set("records", rows);
    values.set("search_json", ScriptJson(search));
    mustache page = Template(site::IndexTemplate(), "index.html.mustache");
    return Render(page, values);
}

std::string FunctionsPage(const KnowledgeBase& base) {
    std::vector<const _TEVOFUNCTION_INFO*> functions;
    for (const _TEVOFUNCTION_INFO& function : base.functions) functions.push_back(&function);
    // Highest count first, equal counts by name; functions equal in both keep their order in the
    // catalogue.
    std::stable_sort(functions.begin(), functions.end(), [](const auto* a, const auto* b) {
        if (a->nUseCount != b->nUseCount) return a->nUseCount > b->nUseCount;
        return a->strFunctionName < b->strFunctionName;
    });
    // After the sort the front has the highest count. Negative counts are taken as 0 here and in
    // the loop.
    const std::int32_t most = functions.empty() ? 0 : std::max(functions.front()->nUseCount, 0);
    data rows(data::type::list);
    for (const _TEVOFUNCTION_INFO* function : functions) {
        const std::int32_t count = std::max(function->nUseCount, 0);
        char percent[16];
        // The share of the highest count, not of the total: counts of 8, 6 and 1 give 100.0, 75.0
        // and 12.5. With no positive count it is 0.0, which avoids a division by zero.
        std::snprintf(percent, sizeof percent, "%.1f", most > 0 ? 100.0 * count / most : 0.0);
        data row;
        row.set("name_html", HtmlText(function->strFunctionName));
        row.set("title_html", HtmlText(function->strTitle));
        row.set("description_html", HtmlText(function->strDescription));
        row.set("type", std::to_string(function->nFunctionType));
        row.set("count", std::to_string(function->nUseCount));
        row.set("count_positive", count > 0);
        row.set("percent", std::string(percent));
        rows.push_back(row);
    }
    data values;
    values.set("site_title", kSiteTitle);
    values.set("function_count", std::to_string(base.functions.size()));
    values.set("has_functions", !base.functions.empty());
    values.set("functions", rows);
    mustache page = Template(site::FunctionsTemplate(), "functions.html.mustache");
    return Render(page, values);
}

}  // namespace

std::vector<FolderFile> BuildHtmlSite(const KnowledgeBase& base) {
    std::vector<std::string> codes;
    codes.reserve(base.errors.size());
    // In the order of base.errors, since names[i] is used for errors[i] from here on.
    for (const _TEVOREPOSITORY_INFO& record : base.errors) codes.push_back(record.strErrorCode);
    const std::vector<std::string> names = CodePageNames(codes);

    std::vector<FolderFile> files;
    files.push_back({"index.html", IndexPage(base, names)});
    files.push_back({"functions.html", FunctionsPage(base)});
    files.push_back({"site.css", std::string(site::StyleSheet())});
    files.push_back({"search.js", std::string(site::SearchScript())});

    // Each model's codes in the listing's order, for the previous and next
    // links.
    std::map<std::string, std::vector<std::size_t>> byModel;
    // Grouped by the model name as stored. Positions go in rising, so each list is already in the
    // listing's order.
    for (std::size_t i = 0; i < base.errors.size(); ++i) byModel[base.errors[i].strModelName].push_back(i);
    mustache page = Template(site::CodeTemplate(), "code.html.mustache");
    std::vector<std::pair<std::size_t, std::size_t>> neighbours(base.errors.size());
    // A model with records 2, 5 and 9 gives 2 the pair {2, 5}, 5 the pair {2, 9} and 9 the pair
    // {5, 9}. Its own position at either end tells CodePage to leave the link out; a model's
    // single record gets itself twice.
    for (const auto& model : byModel) {
        const std::vector<std::size_t>& order = model.second;
        for (std::size_t k = 0; k < order.size(); ++k)
            neighbours[order[k]] = {k > 0 ? order[k - 1] : order[k], k + 1 < order.size() ? order[k + 1] : order[k]};
    }
    for (std::size_t i = 0; i < base.errors.size(); ++i)
        files.push_back(
            {"codes/" + names[i], CodePage(page, base.errors, names, i, neighbours[i].first, neighbours[i].second)});
    return files;
}

}  // namespace tevo::tool
