// tevo-repo __complete WHAT PREFIX: the candidates that the shell
// completions (cli/CompletionScripts.h) offer for a word being typed, one a
// line. Hidden from the help and the manual: it is for the scripts.
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "TEVORepository.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/SearchIndex.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "text/Escaping.h"
#include "text/KindNames.h"

namespace tevo::tool {

namespace {

// The most candidates printed: a shell shows no more than a screen anyway,
// and each costs a key read.
constexpr std::size_t kMostCandidates = 200;
// The named kinds are those numbered from 0 up to this one.
constexpr std::int32_t kLastNamedKind = 5;

struct CompleteOptions {
    std::string what;
    std::string prefix;
};

// The first string after every string that begins with `prefix`: the prefix
// with its last byte below 0xff raised and the bytes after it dropped;
// empty (no bound) for a prefix of 0xff bytes alone, or none.
std::string PrefixEnd(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
    if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// The keys of an index section that begin with `prefix`.
std::vector<std::string> IndexKeys(Session& session, const std::string& section, const std::string& prefix) {
    std::vector<std::string> keys;
    const long rc = session.Store().ReadKeyRange(section, prefix, PrefixEnd(prefix), kMostCandidates, keys);
    if (rc != CONFIG_OK) keys.clear();
    return keys;
}

std::vector<std::string> Candidates(const std::string& repository, const CompleteOptions& options) {
    if (options.what == "kinds") {
        std::vector<std::string> kinds;
        for (std::int32_t kind = 0; kind <= kLastNamedKind; ++kind) {
            const std::string name = KindName(kind);
            if (name.compare(0, options.prefix.size(), options.prefix) == 0) kinds.push_back(name);
        }
        return kinds;
    }
    if (options.what != "codes" && options.what != "functions" && options.what != "models") return {};
    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    std::vector<std::string> found;
    if (options.what == "codes") {
        found = IndexKeys(session, TEVOKEY_REPOSITORY, options.prefix);
    } else if (options.what == "functions") {
        found = IndexKeys(session, TEVOKEY_FUNCTION, options.prefix);
    } else if (!IndexedModels(session, options.prefix, PrefixEnd(options.prefix), kMostCandidates, found)) {
        found.clear();
    }
    transaction.Commit();
    return found;
}

// Prints the candidates; prints nothing and exits 0 on any failure, so
// that the shell shows no candidates rather than a message in the line
// being typed.
int RunComplete(const std::string& repository, const CompleteOptions& options) {
    std::vector<std::string> candidates;
    try {
        candidates = Candidates(repository, options);
    } catch (...) {
        return kExitOk;
    }
    std::string text;
    for (const std::string& candidate : candidates) {
        // One a line: a name that is not one line of printable text is not
        // offered (the scripts quote blanks and the shell's characters).
        if (candidate.empty() || Printable(candidate) != candidate) continue;
        text += candidate + "\n";
    }
    std::cout << text;
    std::cout.flush();
    return kExitOk;
}

}  // namespace

void SetupCompleteCommand(CLI::App& app, Invocation& invocation) {
    auto options = std::make_shared<CompleteOptions>();
    CLI::App* complete = app.add_subcommand("__complete", "Print completion candidates");
    complete->group("");
    complete->add_option("WHAT", options->what, "codes, functions, models or kinds")->required();
    complete->add_option("PREFIX", options->prefix, "What is typed so far");
    SetAction(complete, invocation, [&invocation, options] { return RunComplete(invocation.repository, *options); });
}

}  // namespace tevo::tool
