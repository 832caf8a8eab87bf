// Session.h - one repository file opened for a command: the repository
// object on a store of its own, and transactions around several operations.
#ifndef TEVO_TOOL_CLI_SESSION_H
#define TEVO_TOOL_CLI_SESSION_H

#include <memory>
#include <optional>
#include <string>

#include "ConfigFile.h"
#include "TEVORepository.h"

namespace tevo::tool {

// The repository object on a store of our own, so that the commands can
// open transactions around several repository operations and read the store
// directly. The file's key comes from the tool's key options (Keys.h). The
// repository is a file, or a store on a database server named by a URI
// (include/ServerUri.h): a server store has no key, and one that holds nothing
// reads as empty.
class Session {
public:
    // What a command does with the repository file: a command that only
    // reads needs the file to be there; one that writes creates it.
    enum class Access { kRead, kWrite };

    // Opens the repository file at `path`. Throws Failure when the name is
    // empty, the key cannot be had, or the file cannot be used; for kRead
    // also (exit 2) when there is no file at `path`, so that a mistyped
    // name is not taken for an empty repository (the message says where
    // the name came from: MissingRepositoryText, RepositoryLocation.h). A server URI with a key
    // option (--key-file, --ask-key) is a usage failure; the key file that
    // TEVO_REPOSITORY_KEY_FILE names is for files and is not used for one.
    explicit Session(const std::string& path, Access access = Access::kWrite);

    // Opens the repository at `path` under `key` (nullopt: a plain file),
    // a key that the caller took from options of its own: for a command that
    // works on a second repository. A missing file reads as empty. Throws
    // Failure as above; a key for a server URI is a usage failure.
    Session(const std::string& path, const std::optional<CSecret>& key);

    CTEVORepository& Repository() { return *m_repository; }
    CCryptConfigFile& Store() { return *m_store; }
    // True when the repository is a store on a server.
    bool OnServer() const;
    // True when the repository file was opened under a key: its texts are
    // secret, and no copy of them may go where others could read it.
    bool Encrypted() const { return m_encrypted; }
    // Binds `other` to the file at `path` under the key this session's
    // repository file was opened with (a plain file when it has none), for a
    // file that holds what is derived from the repository and must be no
    // less secret than it.
    void BindUnderSameKey(CCryptConfigFile& other, const std::string& path) const;
    // The repository's path as given (a server URI with its password).
    const std::string& Path() const { return m_path; }
    // The file's name for messages; a server URI without its password.
    std::string Name() const;
    // "repository file NAME" or "server store NAME", for messages.
    std::string Described() const;

    // Throws for a result that reports a failure of the store (2 and above):
    // exit 5 for a key that does not open the file, else exit 4; 0 (done)
    // and 1 (not found) pass.
    void Check(long result) const;

private:
    // Binds the store to m_path under `key`.
    void Open(const std::optional<CSecret>& key);

    std::string m_path;
    CSecret m_key;                        // the file's key; empty for a plain file
    CCryptConfigFile* m_store = nullptr;  // owned by m_repository
    bool m_encrypted = false;
    std::unique_ptr<CTEVORepository> m_repository;
};

// One transaction on the session's store; rolled back unless committed. The
// repository operations inside it nest in it, so that all of them form one
// step. Reads report failures only through the transaction's end, so every
// command ends its transaction before it trusts what it read.
class Transaction {
public:
    Transaction(Session& session, bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits; throws when any call in the transaction, or the commit, failed.
    void Commit() { Close(true); }

    // Rolls back; throws when a call in the transaction failed, so that a
    // failed read is not taken for a missing record.
    void Abandon() { Close(false); }

private:
    void Close(bool commit);

    Session& m_session;
    bool m_open = false;
};

}  // namespace tevo::tool

#endif
