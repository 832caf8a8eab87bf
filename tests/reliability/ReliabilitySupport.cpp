/*
 * Gives the tests data that can be checked from its own content, ways to look into a store's file,
 * and child processes to work with. VersionedRecord and VersionedFunction derive their fields from
 * a version number; the Check functions read that number back from the title, rebuild the expected
 * data and compare, so a mixture of two writes shows up. DumpFile reads a store into sections and
 * entries, which DumpDifference compares and RewriteAsFormat1 writes out again. Child forks a
 * process, Pipe carries bytes, and Worker joins both into a request and answer loop that ends when
 * its request pipe is closed.
 */
#include "reliability/ReliabilitySupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "ConfigFile.h"
#include "config/sqlite/SqliteCipher.h"
#include "support/Format1File.h"

namespace reliability {

namespace {

// The closing mark matters: version 1 gives #1#, which is no prefix of #12#, so PaddingOf cannot
// take one version for another.
std::string Tag(std::int32_t version) { return "#" + std::to_string(version) + "#"; }

// Deterministic filler, so that a description can be checked to its last byte.
std::string Filler(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// The version tag at the start of `text` after `prefix`; false when missing.
bool ParseTag(const std::string& text, const std::string& prefix, std::int32_t& version) {
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    if (at >= text.size() || text[at] != '#') return false;
    const std::size_t end = text.find('#', at + 1);
    // Allows 1 to 10 digits: with the first mark at 6 and the second at 17 the distance is 11 and
    // passes. Ten digits cannot overflow the long long below, and the check against 2147483647
    // then keeps the value within int32.
    if (end == std::string::npos || end == at + 1 || end - at > 11) return false;
    long long value = 0;
    for (std::size_t i = at + 1; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (value > 2147483647LL) return false;
    version = static_cast<std::int32_t>(value);
    return true;
}

const std::string kDescriptionPrefix = "description ";

Entries RecordStoredForm(const _TEVOREPOSITORY_INFO& r) {
    // The order counts, because CompareEntries goes by position. The code itself is not among the
    // entries.
    Entries e = {
        {TEVOKEY_TITLE, r.strTitle},
        {TEVOKEY_MODELNAME, r.strModelName},
        {TEVOKEY_DESCRIPTION, r.strDescription},
        {TEVOKEY_ERRORKIND, std::to_string(static_cast<int>(r.eErrorKind))},
        {TEVOKEY_MODELTYPE, std::to_string(r.nModelType)},
    };
    for (std::size_t i = 0; i < r.vecResolve.size(); ++i) {
        e.emplace_back(TEVOKEY_RESOLVE + std::to_string(i + 1), r.vecResolve[i]);
    }
    // No steps are stored as an empty count, not as 0: version 5 has 5 % 5 = 0 steps and gives an
    // empty string, version 7 has two and gives 2.
    e.emplace_back(TEVOKEY_RESOLVENUM, r.vecResolve.empty() ? std::string() : std::to_string(r.vecResolve.size()));
    return e;
}

Entries FunctionStoredForm(const _TEVOFUNCTION_INFO& f) {
    return {
        {TEVOKEY_TITLE, f.strTitle},
        {TEVOKEY_DESCRIPTION, f.strDescription},
        {TEVOKEY_FUNCTIONTYPE, std::to_string(f.nFunctionType)},
    };
}

std::string ValueOf(const Entries& entries, const std::string& key) {
    for (const auto& [k, v] : entries) {
        if (k == key) return v;
    }
    return std::string();
}

// The padding of a description "description #v#<filler>", or false.
bool PaddingOf(const std::string& description, std::int32_t version, std::size_t& padding) {
    const std::string head = kDescriptionPrefix + Tag(version);
    if (description.compare(0, head.size(), head) != 0) return false;
    // Reports just the length of what follows the head; the section checks compare the letters
    // later, against a rebuilt description.
    padding = description.size() - head.size();
    return true;
}

std::string CompareEntries(const Entries& expected, const Entries& found) {
    // Stops at the first difference. If the second of three keys is missing, the third is reported
    // as standing where the second belongs, since nothing is realigned.
    for (std::size_t i = 0; i < expected.size() || i < found.size(); ++i) {
        if (i >= found.size()) return "key " + Shown(expected[i].first) + " is missing";
        if (i >= expected.size()) return "extra key " + Shown(found[i].first) + "=" + Shown(found[i].second);
        if (found[i] != expected[i]) {
            return "key " + Shown(found[i].first) + "=" + Shown(found[i].second) + " where " +
                   Shown(expected[i].first) + "=" + Shown(expected[i].second) + " belongs";
        }
    }
    return std::string();
}

}  // namespace

_TEVOREPOSITORY_INFO VersionedRecord(const std::string& code, std::int32_t version, std::size_t padding) {
    _TEVOREPOSITORY_INFO r;
    const std::string tag = Tag(version);
    r.strErrorCode = code;
    r.strTitle = "title " + tag + " of " + code;
    r.strModelName = "model " + tag;
    r.strDescription = kDescriptionPrefix + tag + Filler(padding);
    // Version 7 gives kind 7 % 6 = 1, and below 7 % 5 = 2 steps, named step #7# 1 and step #7# 2.
    // Versions should not be negative, as ParseTag refuses a minus sign.
    r.eErrorKind = static_cast<tagErrorType>(version % 6);
    r.nModelType = version;
    for (int i = 1; i <= version % 5; ++i) r.vecResolve.push_back("step " + tag + " " + std::to_string(i));
    return r;
}

_TEVOFUNCTION_INFO VersionedFunction(const std::string& name, std::int32_t version, std::size_t padding) {
    _TEVOFUNCTION_INFO f;
    const std::string tag = Tag(version);
    f.strFunctionName = name;
    f.strTitle = "title " + tag + " of " + name;
    f.strDescription = kDescriptionPrefix + tag + Filler(padding);
    f.nFunctionType = version;
    return f;
}

std::string CheckRecordSection(const std::string& code, const Entries& entries, std::int32_t& version,
                               std::size_t* paddingOut) {
    // The title decides which version the whole section must belong to, and the later checks are
    // made against it. An empty return value means a match; version is set even when a later check
    // fails.
    if (!ParseTag(ValueOf(entries, TEVOKEY_TITLE), "title ", version)) {
        return "record " + Shown(code) + " has no tagged title";
    }
    std::size_t padding = 0;
    if (!PaddingOf(ValueOf(entries, TEVOKEY_DESCRIPTION), version, padding)) {
        return "record " + Shown(code) + " mixes versions: title of " + std::to_string(version) + ", description " +
               Shown(ValueOf(entries, TEVOKEY_DESCRIPTION));
    }
    if (paddingOut != nullptr) *paddingOut = padding;
    const std::string diff = CompareEntries(RecordStoredForm(VersionedRecord(code, version, padding)), entries);
    return diff.empty() ? diff : "record " + Shown(code) + " version " + std::to_string(version) + ": " + diff;
}

std::string CheckFunctionSection(const std::string& name, const Entries& entries, std::int32_t& version,
                                 std::size_t* paddingOut) {
    if (!ParseTag(ValueOf(entries, TEVOKEY_TITLE), "title ", version)) {
        return "function " + Shown(name) + " has no tagged title";
    }
    std::size_t padding = 0;
    if (!PaddingOf(ValueOf(entries, TEVOKEY_DESCRIPTION), version, padding)) {
        return "function " + Shown(name) + " mixes versions: title of " + std::to_string(version) + ", description " +
               Shown(ValueOf(entries, TEVOKEY_DESCRIPTION));
    }
    if (paddingOut != nullptr) *paddingOut = padding;
    const std::string diff = CompareEntries(FunctionStoredForm(VersionedFunction(name, version, padding)), entries);
    return diff.empty() ? diff : "function " + Shown(name) + " version " + std::to_string(version) + ": " + diff;
}

// Checks a record as a struct, not as stored entries, and names the first field found to differ.
// With checkModelType false the model type is left out of the comparison.
std::string CheckListedRecord(const _TEVOREPOSITORY_INFO& record, std::int32_t& version, bool checkModelType) {
    const std::string& code = record.strErrorCode;
    if (!ParseTag(record.strTitle, "title ", version)) return "record " + Shown(code) + " has no tagged title";
    std::size_t padding = 0;
    if (!PaddingOf(record.strDescription, version, padding)) {
        return "record " + Shown(code) + " mixes versions: title of " + std::to_string(version) + ", description " +
               Shown(record.strDescription);
    }
    const _TEVOREPOSITORY_INFO expected = VersionedRecord(code, version, padding);
    std::string what;
    if (record.strTitle != expected.strTitle)
        what = "title " + Shown(record.strTitle);
    else if (record.strModelName != expected.strModelName)
        what = "model name " + Shown(record.strModelName);
    else if (record.eErrorKind != expected.eErrorKind)
        what = "kind " + std::to_string(record.eErrorKind);
    else if (checkModelType && record.nModelType != expected.nModelType)
        what = "model type " + std::to_string(record.nModelType);
    else if (record.vecResolve.size() != expected.vecResolve.size())
        what = std::to_string(record.vecResolve.size()) + " steps where " + std::to_string(expected.vecResolve.size()) +
               " belong";
    else if (record.vecResolve != expected.vecResolve)
        what = "a step of another version";
    return what.empty() ? what : "record " + Shown(code) + " version " + std::to_string(version) + ": " + what;
}

// ---- Files -----------------------------------------------------------------

const DumpSection* FileDump::Find(const std::string& name) const {
    for (const auto& s : sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

void PrintTo(const FileDump& dump, std::ostream* os) {
    *os << "{result " << dump.result << ";";
    for (const auto& s : dump.sections) {
        *os << " [" << Shown(s.name) << "]";
        for (const auto& [k, v] : s.entries) *os << " " << Shown(k) << "=" << Shown(v, 24);
    }
    *os << "}";
}

std::string DumpDifference(const FileDump& expected, const FileDump& found) {
    std::ostringstream os;
    if (expected.result != found.result)
        os << " result " << found.result << " where " << expected.result << " belongs;";
    auto entries = [](const FileDump& d) {
        std::vector<std::pair<std::string, std::pair<std::string, std::string>>> all;
        for (const auto& s : d.sections) {
            for (const auto& e : s.entries) all.push_back({s.name, e});
        }
        return all;
    };
    const auto a = entries(expected);
    const auto b = entries(found);
    for (const auto& e : b) {
        if (std::find(a.begin(), a.end(), e) == a.end())
            os << " has [" << Shown(e.first) << "] " << Shown(e.second.first) << "=" << Shown(e.second.second, 24)
               << ";";
    }
    for (const auto& e : a) {
        if (std::find(b.begin(), b.end(), e) == b.end())
            os << " lacks [" << Shown(e.first) << "] " << Shown(e.second.first) << "=" << Shown(e.second.second, 24)
               << ";";
    }
    // Both searches ignore position, so two dumps with the same entries in a different order reach
    // this point with nothing written.
    if (os.str().empty() && !(expected == found)) os << " the same entries in another order";
    return os.str();
}

std::string TestKey() {
    std::string key;
    const char* keyFile = std::getenv(kKeyFileVariable);
    // An unset or empty variable gives an empty key, for which IntegrityCheck and RewriteAsFormat1
    // skip the keying. A key file that is named but unreadable throws, so a test cannot go on
    // without its key.
    if (keyFile != nullptr && *keyFile != '\0' && ReadKeyFile(keyFile, key) != CONFIG_OK) {
        throw std::runtime_error(std::string("cannot read the key file ") + keyFile);
    }
    return key;
}

FileDump DumpFile(const std::string& path) {
    FileDump dump;
    CCryptConfigFile store;
    store.Initialize(path, TestKey());
    auto check = [&dump](long rc) {
        if (ConfigFailed(rc) && dump.result == 0) dump.result = rc;
        return rc;
    };
    check(store.BeginTransaction(false));
    std::vector<std::string> names;
    check(store.ReadSections(names));
    for (const auto& name : names) {
        // Leaves the loop rather than the function, so EndTransaction still runs after a failure.
        if (dump.result != 0) break;
        DumpSection section{name, {}};
        std::vector<std::string> keys;
        check(store.ReadSection(name, keys));
        for (const auto& key : keys) {
            std::string value;
            check(store.ReadString(name, key, "", value));
            section.entries.emplace_back(key, value);
        }
        dump.sections.push_back(std::move(section));
    }
    check(store.EndTransaction(true));
    // A half-read file must not pass for its full content, so a failed dump carries just the error
    // code.
    if (dump.result != 0) dump.sections.clear();
    return dump;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* raw = nullptr;
    // Read-write: after a kill, the first connection to the file rebuilds the
    // log index, which a read-only one may not do. The check writes nothing,
    // and closing leaves the log as it is.
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Owns the handle before rc is tested, because SQLite usually hands one out even when opening
    // fails, and it has to be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) return std::string("cannot open: ") + sqlite3_errstr(rc);
    // By default the last connection to close would checkpoint the log into the database and
    // delete it.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db.get(), 5000);
    if (const std::string key = TestKey(); !key.empty()) {
        if (tevo::config::KeyConnection(db.get(), CSecret(key.data(), key.size())) != CONFIG_OK)
            return "cannot key the connection";
    }
    sqlite3_stmt* stmt = nullptr;
    int step = sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &stmt, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    if (step != SQLITE_OK) return std::string("cannot check: ") + sqlite3_errmsg(db.get());
    std::string report;
    // A sound database yields the single row ok, so callers should compare with that and not with
    // an empty string. Problems come one per row and are joined with semicolons.
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        if (!report.empty()) report += "; ";
        report += text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
    }
    if (step != SQLITE_DONE) return std::string("check failed: ") + sqlite3_errmsg(db.get());
    return report;
}

void CopyDatabase(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    // Sidecar files left from an earlier database could be applied to the new one, so they go
    // first; the empty suffix stands for the database file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(to + suffix);
    fs::copy_file(from, to);
    std::error_code ec;
    // Committed pages may still be in the log alone, so it must travel along. The -shm index is
    // not copied, as SQLite rebuilds it from the log. Nothing should write to the source
    // meanwhile, since the two copies are made one after the other.
    if (fs::exists(from + "-wal", ec)) fs::copy_file(from + "-wal", to + "-wal");
}

void RewriteAsFormat1(const std::string& path, const FileDump& dump) {
    namespace fs = std::filesystem;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix);
    std::vector<test_support::Format1Entry> entries;
    for (const DumpSection& section : dump.sections) {
        for (const auto& [key, value] : section.entries) entries.push_back({section.name, key, value});
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot create " + path);
    if (const std::string key = TestKey(); !key.empty()) {
        if (tevo::config::KeyConnection(db.get(), CSecret(key.data(), key.size())) != CONFIG_OK)
            throw std::runtime_error("cannot key " + path);
    }
    test_support::WriteFormat1(db.get(), entries);
}

std::string Shown(const std::string& bytes, std::size_t limit) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Quote and backslash are escaped too, so the output is unambiguous. A newline becomes
        // \x0a: 10 >> 4 is 0 and 10 & 15 is 10, the digit a.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += bytes.size() > limit ? "\"..." : "\"";
    return out;
}

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Accepts nothing but a complete number: 12x stops at x and gives the fallback. A value too
    // large for long comes back as the largest long and fails the upper bound, which also keeps
    // the cast within int.
    if (*end != '\0' || value < 0 || value > 100000000) return fallback;
    return static_cast<int>(value);
}

// ---- Processes -------------------------------------------------------------

Pipe::Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    m_read = fds[0];
    m_write = fds[1];
}

Pipe::~Pipe() {
    CloseRead();
    CloseWrite();
}

void Pipe::CloseRead() {
    if (m_read >= 0) close(m_read);
    // Marks the end as closed, so a second call, or the destructor after an explicit close, does
    // not close a reused descriptor.
    m_read = -1;
}

void Pipe::CloseWrite() {
    if (m_write >= 0) close(m_write);
    m_write = -1;
}

bool Pipe::Write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(m_write, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

long Pipe::Read(void* data, std::size_t size, int timeoutMs) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        pollfd pfd{m_read, POLLIN, 0};
        // The timeout starts anew for each chunk, so the whole read can take longer than
        // timeoutMs; a negative value waits without end.
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return -1;
        const ssize_t n = read(m_read, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // End of pipe and read errors both give 0, even with part of the data received, while a
        // timeout gives -1.
        if (n <= 0) return 0;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(size);
}

bool Pipe::Ready() const {
    pollfd pfd{m_read, POLLIN, 0};
    // A closed writing end also makes poll report the descriptor, so true can mean end of pipe as
    // well as data.
    return poll(&pfd, 1, 0) > 0;
}

Child::Child(const std::function<int()>& body) {
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal will come; the changed parent id
        // reveals that, and the child leaves.
        if (getppid() != parent) _exit(120);
        int code = 121;
        // Exceptions must not leave this block, or the child would unwind into its copy of the
        // parent's calling code.
        try {
            code = body();
        } catch (...) {
            code = 122;
        }
        // Skips exit handlers, static destructors and the flushing of stdio buffers, which are
        // copies of the parent's.
        _exit(code);
    }
}

Child::~Child() {
    if (!m_waited) {
        Kill();
        Wait();
    }
}

void Child::Kill() {
    // Once the child has been waited for, its pid may belong to another process, so no signal is
    // sent.
    if (!m_waited) kill(m_pid, SIGKILL);
}

int Child::Wait() {
    // The process can be reaped once, so the raw status is kept and returned again on later calls.
    // DescribeStatus turns it into text.
    if (m_waited) return m_status;
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_waited = true;
    return m_status;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

namespace {

// One message on a pipe: its length, then its bytes.
bool SendMessage(Pipe& pipe, const std::string& text) {
    // Both ends are the same program after a fork, so the length goes out in native byte order.
    // Being 32 bits wide, it limits a text to under 4 GiB.
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    return pipe.Write(&size, sizeof size) && pipe.Write(text.data(), text.size());
}

// False at the end of the pipe or when nothing came within `timeoutMs`.
bool ReceiveMessage(Pipe& pipe, std::string& text, int timeoutMs) {
    std::uint32_t size = 0;
    if (pipe.Read(&size, sizeof size, timeoutMs) != static_cast<long>(sizeof size)) return false;
    text.assign(size, '\0');
    return size == 0 || pipe.Read(text.data(), size, timeoutMs) == static_cast<long>(size);
}

}  // namespace

Worker::Worker(std::function<std::string(const std::string&)> answer, std::function<bool()> setup) {
    m_child = std::make_unique<Child>([this, answer, setup] {
        // The child inherits both ends of both pipes. Holding on to the writing end of m_requests,
        // it would never see the end of that pipe, and the loop below would not finish.
        m_requests.CloseWrite();
        m_answers.CloseRead();
        const bool ready = setup();
        std::string request;
        constexpr int kForever = -1;
        while (ReceiveMessage(m_requests, request, kForever)) {
            // A failed setup does not end the child; it is reported as the answer to each request.
            if (!SendMessage(m_answers, ready ? answer(request) : "setup failed")) return 1;
        }
        return 0;
    });
    // The parent drops the ends the child uses. With its own writing end of m_answers open, Ask
    // would not notice a dead child until the timeout.
    m_requests.CloseRead();
    m_answers.CloseWrite();
}

// The order matters: waiting first would block for good, as the child would still be waiting for a
// request.
Worker::~Worker() {
    m_requests.CloseWrite();  // the child's loop ends
    m_child->Wait();
}

std::string Worker::Ask(const std::string& request, int timeoutMs) {
    std::string answer;
    if (!SendMessage(m_requests, request) || !ReceiveMessage(m_answers, answer, timeoutMs)) return "no answer";
    return answer;
}

}  // namespace reliability
