// ReliabilitySupport.h - what the crash, fault and concurrency tests share:
// records whose every text carries one version tag (so that a record made of
// two versions shows), checks of stored record sections, a full dump of a
// repository file, SQLite's own integrity check, and child processes and pipes.
#ifndef TEVO_TESTS_RELIABILITYSUPPORT_H
#define TEVO_TESTS_RELIABILITYSUPPORT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TEVORepository.h"

namespace reliability {

// ---- Versioned records -----------------------------------------------------

// An error record in which every text carries "#<version>#", the kind is
// version % 6, the model type is the version and there are version % 5 steps.
// `padding` bytes of filler make the description longer, so that writing the
// record takes several pages of the file.
_TEVOREPOSITORY_INFO VersionedRecord(const std::string& code, std::int32_t version, std::size_t padding = 0);

// A function whose texts carry "#<version>#" and whose type is the version.
_TEVOFUNCTION_INFO VersionedFunction(const std::string& name, std::int32_t version, std::size_t padding = 0);

// The keys and values of one stored section, in the store's order.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Checks a stored error record section against the form VersionedRecord
// gives: exactly the record's keys, one version tag in every text, kind, model
// type and RESOLVENUM agreeing with it and with the RESOLVE keys present.
// Returns the empty string and sets `version` (and `padding`), or says what is
// wrong.
std::string CheckRecordSection(const std::string& code, const Entries& entries, std::int32_t& version,
                               std::size_t* padding = nullptr);

// The same for a stored function section (TITLE, DESCRIPTION, FUNCTIONTYPE).
std::string CheckFunctionSection(const std::string& name, const Entries& entries, std::int32_t& version,
                                 std::size_t* padding = nullptr);

// The same for a record as a listing or a lookup returns it. `checkModelType`
// is false for the lookup by code, which leaves the model type alone.
std::string CheckListedRecord(const _TEVOREPOSITORY_INFO& record, std::int32_t& version, bool checkModelType = true);

// ---- Files -----------------------------------------------------------------

struct DumpSection {
    std::string name;
    Entries entries;
    friend bool operator==(const DumpSection& a, const DumpSection& b) {
        return a.name == b.name && a.entries == b.entries;
    }
};

// Everything a repository file holds, read through a fresh store (under
// TestKey()) in one read transaction. `result` is the first failure of the reads, or 0.
struct FileDump {
    long result = 0;
    std::vector<DumpSection> sections;

    const DumpSection* Find(const std::string& name) const;
    friend bool operator==(const FileDump& a, const FileDump& b) {
        return a.result == b.result && a.sections == b.sections;
    }
    friend bool operator!=(const FileDump& a, const FileDump& b) { return !(a == b); }
};
void PrintTo(const FileDump& dump, std::ostream* os);

FileDump DumpFile(const std::string& path);

// The key the repository takes from TEVO_REPOSITORY_KEY_FILE, so that the
// tests run as they are also on encrypted files; empty when it is unset.
std::string TestKey();

// What `found` holds that `expected` does not, and the other way round, key by
// key; empty when they are equal.
std::string DumpDifference(const FileDump& expected, const FileDump& found);

// "ok", or what SQLite's integrity check (or the opening) reports. Opens the
// file with SQLite itself (under TestKey()), bypassing the store, read-write so that it can
// recover what a kill left (a hot journal, the log index); it writes nothing
// and leaves the log in place.
std::string IntegrityCheck(const std::string& path);

// Copies a database file and its write-ahead log (not its shared-memory
// index) to `to`, as a crash would leave them for the next opener to recover.
void CopyDatabase(const std::string& from, const std::string& to);

// Replaces the file at `path` (and its log) with a file of format 1, the
// layout of the library's first version, under TestKey(), holding what
// `dump` holds in its order: the next write to it upgrades it.
void RewriteAsFormat1(const std::string& path, const FileDump& dump);

// A printable form of a byte string for messages.
std::string Shown(const std::string& bytes, std::size_t limit = 48);

// The integer in the environment variable `name`, or `fallback`.
int EnvInt(const char* name, int fallback);

// ---- Processes -------------------------------------------------------------

// A pipe whose ends close with the object.
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void CloseRead();
    void CloseWrite();
    // Writes all of `data`; false when the reader is gone.
    bool Write(const void* data, std::size_t size);
    // Reads exactly `size` bytes. Returns `size`, 0 at end of file (also after
    // a partial record), or -1 when nothing came within `timeoutMs`.
    long Read(void* data, std::size_t size, int timeoutMs);
    // True when a byte (or the end of file) is waiting to be read.
    bool Ready() const;

private:
    int m_read = -1;
    int m_write = -1;
};

// A forked child process that runs `body` and exits with its result. The
// child dies with its parent, and the object kills a child still running.
class Child {
public:
    explicit Child(const std::function<int()>& body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    void Kill();
    // Waits for the child; returns its wait status.
    int Wait();

private:
    pid_t m_pid = -1;
    bool m_waited = false;
    int m_status = 0;
};

// A child process that answers requests one at a time with `answer`, so that
// a test can act on a file from another process at chosen moments. Fork it
// before this process opens the file through SQLite: a child must not share
// its parent's connections. `setup` runs once in the child first (dropping
// privileges, say); when it returns false, every request is answered
// "setup failed".
class Worker {
public:
    explicit Worker(
        std::function<std::string(const std::string&)> answer, std::function<bool()> setup = [] { return true; });
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Sends `request` and returns the answer, or "no answer" when the child
    // died or did not answer within `timeoutMs`.
    std::string Ask(const std::string& request, int timeoutMs = 30000);

private:
    Pipe m_requests;
    Pipe m_answers;
    std::unique_ptr<Child> m_child;
};

// "exited with 3", "killed by signal 9".
std::string DescribeStatus(int status);

}  // namespace reliability

#endif
