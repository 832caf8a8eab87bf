// tevo-repo search TEXT...: the error records that hold every word.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommandOptions.h"
#include "Commands.h"
#include "Failure.h"
#include "InputOutput.h"
#include "KnowledgeBaseJson.h"
#include "Output.h"
#include "OutputLayout.h"
#include "Session.h"

namespace tevo::tool {

namespace {

struct SearchOptions {
    std::vector<std::string> texts;
    bool json = false;
};

std::string AsciiLower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

bool Contains(const std::string& lowerText, const std::string& lowerWord) {
    return lowerText.find(lowerWord) != std::string::npos;
}

int RunSearch(const std::string& repository, const SearchOptions& options) {
    std::vector<std::string> words;
    for (const std::string& text : options.texts) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t start = text.find_first_not_of(" \t\n\r\f\v", pos);
            if (start == std::string::npos) break;
            const std::size_t end = std::min(text.find_first_of(" \t\n\r\f\v", start), text.size());
            words.push_back(AsciiLower(text.substr(start, end - start)));
            pos = end;
        }
    }
    if (words.empty()) throw Failure(kExitUsage, "search: give at least one word to look for");

    Session session(repository);
    Transaction transaction(session, false);
    std::vector<_TEVOREPOSITORY_INFO> records;
    session.Check(session.Repository().GetRepositoryInfo(records));
    transaction.Commit();

    // Records whose code or title hold every word come first, then those
    // that hold every word somewhere; each group in the order of the listing.
    std::vector<_TEVOREPOSITORY_INFO> first;
    std::vector<_TEVOREPOSITORY_INFO> second;
    for (auto& record : records) {
        std::vector<std::string> fields = {AsciiLower(record.strErrorCode),
                                           AsciiLower(record.strTitle)};
        const auto inHeadline = [&](const std::string& word) {
            return Contains(fields[0], word) || Contains(fields[1], word);
        };
        if (std::all_of(words.begin(), words.end(), inHeadline)) {
            first.push_back(std::move(record));
            continue;
        }
        fields.push_back(AsciiLower(record.strModelName));
        fields.push_back(AsciiLower(record.strDescription));
        for (const std::string& step : record.vecResolve) fields.push_back(AsciiLower(step));
        const auto anywhere = [&](const std::string& word) {
            return std::any_of(fields.begin(), fields.end(),
                               [&](const std::string& field) { return Contains(field, word); });
        };
        if (std::all_of(words.begin(), words.end(), anywhere)) second.push_back(std::move(record));
    }
    first.insert(first.end(), std::make_move_iterator(second.begin()),
                 std::make_move_iterator(second.end()));

    if (options.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& record : first) array.push_back(EncodeError(record));
        Emit(ToText(array));
    } else if (!first.empty()) {
        Emit(FormatErrorListing(first, StandardOutputLayout()));
    }
    if (first.empty()) {
        std::string query;
        for (const std::string& text : options.texts) query += (query.empty() ? "" : " ") + text;
        throw Failure(kExitNotFound,
                      "no error record in " + session.Name() + " matches " + Quoted(query));
    }
    return kExitOk;
}

}  // namespace

void SetupSearchCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* search = app.add_subcommand("search", "List the error records with every word");
    search->add_option("TEXT", options->texts, "Words to look for")->required()->type_name("");
    AddJsonFlag(search, options->json);
    Details(search, "Looks in code, title, model, description and resolution steps, ignoring "
                    "the case of ASCII letters; every word must occur. Records whose code or "
                    "title hold every word come first, then the others, each group in the "
                    "order of the listing. Exits 1 when no record matches.");
    search->callback([&invocation, options] {
        invocation.action = [&invocation, options] {
            return RunSearch(invocation.repository, *options);
        };
    });
}

}  // namespace tevo::tool
