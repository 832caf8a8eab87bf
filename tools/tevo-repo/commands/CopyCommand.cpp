// tevo-repo copy: the whole content of one repository written into another,
// byte for byte: a file into a file, a file onto a server or a server store
// into a file. FROM is read in one read transaction and TO written in one
// write transaction, so that TO gets all of it or none; TO is then read
// back and compared with FROM, walking both side by side, so that neither
// is ever held in memory whole.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServerUri.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/Keys.h"
#include "cli/Session.h"
#include "cli/StoreWalk.h"
#include "commands/Commands.h"
#include "platform/FileSystem.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

// The cache budget of each store that copy opens.
constexpr std::size_t kCopyCacheBudget = std::size_t{8} << 20;

struct CopyOptions {
    std::string from;
    std::string to;
    bool replace = false;                  // erase TO's content first
    std::optional<std::string> toKeyFile;  // --to-key-file
    bool askToKey = false;                 // --ask-to-key
};

// How many section names TO's check for content reads at a time.
constexpr std::size_t kNamesPage = std::size_t{1} << 17;

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What a copy wrote, for its report.
struct Copied {
    std::size_t sections = 0;
    std::size_t keys = 0;
};

// Copies everything `source` holds (walked inside the read transaction the
// caller holds on it) into `target` in one write transaction: refuses
// (exit 3) a target that holds anything unless `replace`, which erases it
// first. The target writes out what its cache cannot hold as it goes.
Copied WriteAll(Session& source, Session& target, bool replace) {
    CCryptConfigFile& store = target.Store();
    Transaction writing(target, true);
    std::size_t present = 0;
    ConfigSectionCursor cursor;
    std::vector<std::string> names;
    while (!cursor.end) {
        names.clear();
        target.Check(store.ReadSectionsPage(cursor, kNamesPage, names));
        present += names.size();
        if (replace)
            for (const std::string& section : names) target.Check(store.EraseSection(section));
    }
    if (present != 0 && !replace) {
        writing.Abandon();
        throw Failure(kExitExists, target.Described() + " holds " + Counted(present, "section", "sections") +
                                       " already; --replace erases them first");
    }
    Copied copied;
    StoreWalk walk(source.Store());
    while (walk.Next()) {
        if (walk.FirstOfSection()) ++copied.sections;
        ++copied.keys;
        target.Check(store.WriteString(walk.Section(), walk.Key(), walk.Value()));
    }
    source.Check(walk.Failure());
    writing.Commit();
    return copied;
}

// True when `check` holds exactly what `source` does, walking both side by
// side; a failure of either walk is reported by its session.
bool ReadsTheSame(Session& source, Session& check) {
    Transaction reading(check, false);
    StoreWalk from(source.Store());
    StoreWalk to(check.Store());
    const bool same = WalkTheSame(from, to);
    source.Check(from.Failure());
    check.Check(to.Failure());
    reading.Commit();
    return same;
}

int RunCopy(const CopyOptions& options) {
    if (options.from == options.to)
        throw Failure(kExitUsage, "copy needs two repositories; FROM and TO are both " +
                                      Printable(ConfigRedactedUri(options.from)));
    const bool toServer = ConfigIsServerUri(options.to);
    if (toServer && (options.toKeyFile || options.askToKey))
        throw Failure(kExitUsage,
                      "encryption is for repository files; a store on a server takes no key "
                      "(--to-key-file, --ask-to-key)");
    if (!ConfigIsServerUri(options.from) && !options.from.empty() && !PathExists(options.from))
        throw Failure(kExitUsage, "the repository file " + Printable(options.from) + " does not exist");

    // FROM is read in one read transaction, for the copy and for the check
    // after it alike; its first read shows whether it can be read at all
    // (a wrong key, a file that is not ours) before TO is opened.
    Session source(options.from, Session::Access::kRead);
    // Three stores are open at once at the end (FROM, and TO written, then
    // read back): each gets a part of one store's default budget, so that
    // the copy of a file of any size stays within what one command may take.
    source.Store().SetCacheBudget(kCopyCacheBudget);
    Transaction reading(source, false);
    {
        ConfigSectionCursor probe;
        std::vector<std::string> first;
        source.Check(source.Store().ReadSectionsPage(probe, 1, first));
    }

    std::optional<CSecret> toKey;  // wiped when the command ends, also by a failure
    if (options.toKeyFile) toKey = ReadKeyFromFile(*options.toKeyFile, "--to-key-file");
    if (options.askToKey) {
        const bool creating = !PathExists(options.to);
        toKey = AskKey(
            std::string(creating ? "New key for" : "Key for") + " the repository file '" + Printable(options.to) + "'",
            creating);
    }
    std::string targetDescribed;
    std::string targetName;
    Copied copied;
    {
        Session target(options.to, toKey);
        target.Store().SetCacheBudget(kCopyCacheBudget);
        copied = WriteAll(source, target, options.replace);
        targetDescribed = target.Described();
        targetName = target.Name();
    }  // closed, with what its cache held, before TO is read back

    // Read back through a store of its own, so that the bytes come from TO
    // and not from what the writing store kept of them.
    Session check(options.to, toKey);
    check.Store().SetCacheBudget(kCopyCacheBudget);
    if (!ReadsTheSame(source, check))
        throw Failure(kExitStoreFailure,
                      targetDescribed + " does not read back as " + source.Described() + " did after the copy");
    reading.Commit();
    Emit("copied " + Counted(copied.sections, "section", "sections") + " (" + Counted(copied.keys, "key", "keys") +
         ") from " + source.Name() + " to " + targetName + "\n");
    return kExitOk;
}

struct CopyArguments {
    CopyOptions options;
    std::string toKeyFile;
    CLI::Option* toKeyFileOption = nullptr;
};

}  // namespace

void SetupCopyCommand(CLI::App& app, Invocation& invocation) {
    auto arguments = std::make_shared<CopyArguments>();
    CLI::App* copy = app.add_subcommand("copy", "Copy everything of one repository into another");
    AddPositional(copy, "FROM", arguments->options.from, "The repository to copy: a file or a server URI");
    AddPositional(copy, "TO", arguments->options.to, "The repository to write: a file or a server URI");
    copy->add_flag("--replace", arguments->options.replace, "Erase everything TO holds first");
    arguments->toKeyFileOption =
        copy->add_option("--to-key-file", arguments->toKeyFile, "TO's key: the first line of FILE")->type_name("FILE");
    CLI::Option* askToKey =
        copy->add_flag("--ask-to-key", arguments->options.askToKey, "Ask for TO's key on the terminal");
    arguments->toKeyFileOption->excludes(askToKey);
    Details(copy,
            "Copies every section and key of FROM into TO, byte for byte and in FROM's "
            "order, in one transaction at TO, so that TO gets all of it or nothing. Either "
            "may be a repository file or a store on a server (postgresql://...). FROM must "
            "exist; a missing TO file is created. TO must be empty (exit 3 otherwise) "
            "unless --replace, which erases what TO holds within the same transaction: "
            "the way to put a new knowledge base in place under programs that have TO open, "
            "which see it whole at their next operation (renaming a file over TO is not). "
            "After the commit TO is read back and compared with FROM (exit 4 when they "
            "differ). FROM's key comes from the usual places (--key-file, --ask-key, "
            "TEVO_REPOSITORY_KEY_FILE); TO's from --to-key-file or --ask-to-key, else TO "
            "is a plain file. A server store takes no key. -r is not used.");
    copy->callback([&invocation, arguments] {
        if (arguments->toKeyFileOption->count() > 0) arguments->options.toKeyFile = arguments->toKeyFile;
        invocation.action = [arguments] { return RunCopy(arguments->options); };
    });
}

}  // namespace tevo::tool
