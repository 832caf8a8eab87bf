// tevo-repo rekey: the repository file under another key, encrypted for the
// first time, or decrypted. The new file is written beside the old one and
// renamed into place only when it is complete and reads back the same, so
// that a crash at any point leaves the old file or the new one, whole.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFile.h"
#include "ServerUri.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/Keys.h"
#include "cli/SearchIndex.h"
#include "cli/Session.h"
#include "cli/StoreWalk.h"
#include "commands/Commands.h"
#include "platform/FileSystem.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

// Where `rekey` takes the new key from: exactly one of them.
struct RekeyOptions {
    std::optional<std::string> newKeyFile;
    bool askNewKey = false;
    bool decrypt = false;  // the new file is not encrypted
};

// A file that is removed with the object unless it was kept.
class Scratch {
public:
    explicit Scratch(std::string path) : m_path(std::move(path)) { Remove(); }
    ~Scratch() {
        if (!m_kept) Remove();
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Path() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    void Remove() {
        for (const char* suffix : {"", "-wal", "-shm"}) RemoveFile(m_path + suffix);
    }
    std::string m_path;
    bool m_kept = false;
};

// Puts the repository file under the new key (or none): writes the new file
// beside it, checks that it reads back the same, and renames it into place.
int RunRekey(const std::string& repository, const RekeyOptions& options) {
    const int given = (options.newKeyFile ? 1 : 0) + (options.askNewKey ? 1 : 0) + (options.decrypt ? 1 : 0);
    if (given != 1) throw Failure(kExitUsage, "rekey needs exactly one of --new-key-file, --ask-new-key and --decrypt");
    if (ConfigIsServerUri(repository))
        throw Failure(kExitUsage, "rekey is for repository files; " + Printable(ConfigRedactedUri(repository)) +
                                      " is a store on a server (copy moves a knowledge base between stores)");
    if (!CanReplaceOpenFile())
        throw Failure(kExitUsage,
                      "rekey is not available on this system: it cannot put a new file in the place of one "
                      "that is open; export the knowledge base and import it into a new file with the new key");
    if (!PathExists(repository))
        throw Failure(kExitNotFound, "there is no repository file " + Printable(repository) + " to rekey");
    CSecret newKey;  // empty for --decrypt
    if (options.newKeyFile) newKey = ReadKeyFromFile(*options.newKeyFile, "--new-key-file");
    if (options.askNewKey) newKey = AskKey("New key for the repository file '" + Printable(repository) + "'", true);

    Session old(repository);
    std::random_device random;
    Scratch scratch(repository + ".rekey-" + std::to_string(ProcessId()) + "-" + std::to_string(random()));
    // The new file takes the old one's owner, group and permissions while it
    // is still empty, before any record is written into it (decrypted, they
    // are plain text), and the store's log files follow the file's. When
    // they cannot be kept, nothing is replaced.
    if (!CreateNewFile(scratch.Path()))
        throw Failure(kExitStoreFailure,
                      "cannot create the new file " + Printable(scratch.Path()) + ": " + std::strerror(errno));
    const std::string kept = KeepOwnerAndPermissions(repository, scratch.Path());
    if (!kept.empty())
        throw Failure(kExitStoreFailure,
                      "repository file " + Printable(repository) + ": " + kept + "; the file is left as it was");

    // The old file's log must be empty when the new file takes its place:
    // the log is named after the path, and the new file would replay it.
    // Folded first, then held empty under the old file's write lock, which
    // keeps every writer of ours off the old file until the rename.
    constexpr int kAttempts = 50;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long folded = old.Store().UpdateFile();
        if (folded == CONFIG_BUSY) continue;  // other connections read the old file
        old.Check(folded);
        Transaction hold(old, true);
        if (ConfigLogHoldsFrames(repository)) {
            hold.Abandon();
            continue;  // somebody committed since the fold
        }
        {
            // An empty store has no file to write in its place.
            ConfigSectionCursor probe;
            std::vector<std::string> first;
            old.Check(old.Store().ReadSectionsPage(probe, 1, first));
            if (first.empty())
                throw Failure(kExitNotFound, "the repository file " + Printable(repository) + " is empty");
        }
        {
            CCryptConfigFile fresh;
            fresh.Initialize(scratch.Path(), newKey);
            long rc = fresh.BeginTransaction(true);
            StoreWalk walk(old.Store());
            while (rc == CONFIG_OK && walk.Next()) rc = fresh.WriteString(walk.Section(), walk.Key(), walk.Value());
            old.Check(walk.Failure());
            const long end = fresh.EndTransaction(rc == CONFIG_OK);
            if (rc == CONFIG_OK) rc = end;
            if (rc != CONFIG_OK)
                throw Failure(kExitStoreFailure,
                              "cannot write the new file " + Printable(scratch.Path()) + ": " + ConfigResultText(rc));
        }  // closed: its log folded into it
        {
            // Both walked side by side: the old file under its write lock
            // holds what it held while it was copied.
            CCryptConfigFile check;
            check.Initialize(scratch.Path(), newKey);
            long rc = check.BeginTransaction(false);
            StoreWalk from(old.Store());
            StoreWalk again(check);
            const bool same = rc == CONFIG_OK && WalkTheSame(from, again);
            old.Check(from.Failure());
            const long end = check.EndTransaction(true);
            if (!same || end != CONFIG_OK)
                throw Failure(kExitStoreFailure, "the new file " + Printable(scratch.Path()) +
                                                     " does not read back as the old one; the old file is kept");
        }
        newKey.Clear();
        const std::string replaced = MoveIntoPlace(scratch.Path(), repository);
        if (!replaced.empty())
            throw Failure(kExitStoreFailure,
                          "cannot put the new file in place of " + Printable(repository) + ": " + replaced);
        scratch.Keep();
        hold.Abandon();  // nothing was written to the old file
        // The search index holds the texts under the old key, or in the
        // clear: it goes with the old file (the next search makes it anew).
        RemoveSearchIndex(repository);
        std::cerr << "tevo-repo: repository file " << Printable(repository) << ": "
                  << (options.decrypt ? "decrypted" : "encrypted under the new key") << "\n";
        return kExitOk;
    }
    throw Failure(kExitStoreFailure, "repository file " + Printable(repository) +
                                         ": other processes kept using it; its log could not be folded in");
}

struct RekeyArguments {
    RekeyOptions options;
    std::string newKeyFile;
    CLI::Option* newKeyFileOption = nullptr;
};

}  // namespace

void SetupRekeyCommand(CLI::App& app, Invocation& invocation) {
    auto arguments = std::make_shared<RekeyArguments>();
    CLI::App* rekey = app.add_subcommand("rekey", "Put the repository file under another key, or none");
    arguments->newKeyFileOption =
        rekey->add_option("--new-key-file", arguments->newKeyFile, "The new key: the first line of FILE")
            ->type_name("FILE");
    rekey->add_flag("--ask-new-key", arguments->options.askNewKey, "Ask for the new key on the terminal (twice)");
    rekey->add_flag("--decrypt", arguments->options.decrypt, "Write the file without encryption");
    Details(rekey,
            "Changes the key of an encrypted file, encrypts a plain one, or decrypts one "
            "(--decrypt); the current key comes from the usual places. The new file is "
            "written beside the old one, read back and compared, and only then renamed "
            "into its place, so that an interruption leaves the old file or the new one, "
            "whole (and perhaps an unfinished FILE.rekey-* beside it, to delete). The "
            "new file keeps the old one's owner, group and permissions; where they "
            "cannot be kept (only the superuser may give a file to another user), rekey "
            "changes nothing and exits 4. The "
            "file's log must be folded in first: other processes may read on, but their "
            "writes wait until the new file is in place. Programs that have the file open "
            "go on with the new file at their next operation, which they then need the "
            "new key for.");
    rekey->callback([&invocation, arguments] {
        if (arguments->newKeyFileOption->count() > 0) arguments->options.newKeyFile = arguments->newKeyFile;
        invocation.action = [&invocation, arguments] { return RunRekey(invocation.repository, arguments->options); };
    });
}

}  // namespace tevo::tool
