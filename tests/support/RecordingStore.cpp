/*
 * Puts a recording and failing layer over the real store. A data operation called from outside
 * passes through Enter, which logs it and picks the injected failure, if any; without one, the
 * base class does the work under a Forwarding guard. Transactions do not use Enter: they move
 * m_depth and forward even when a failure is pending, so the real store's scopes stay in step with
 * the ones counted here. m_pending carries a failure from one call to the rest of its scope.
 */
#include "support/RecordingStore.h"

#include <utility>

std::ostream& operator<<(std::ostream& os, const StoreCall& c) {
    // Values can be large or hold any byte; show a printable prefix.
    auto shown = [](const std::string& s) {
        std::string out;
        for (char ch : s.substr(0, 40)) {
            // Made unsigned first, as a negative char would index outside digits. Byte 0xe9 splits
            // into 14 and 9 and is shown as \xe9.
            const auto u = static_cast<unsigned char>(ch);
            if (u >= 0x20 && u < 0x7f) {
                out += ch;
            } else {
                static const char digits[] = "0123456789abcdef";
                out += "\\x";
                out += digits[u >> 4];
                out += digits[u & 0xf];
            }
        }
        // The limit counts bytes of the value, not characters shown: 40 escaped bytes take 160
        // characters.
        if (s.size() > 40) out += "...";
        return out;
    };
    os << c.op << "(\"" << shown(c.section) << "\", \"" << shown(c.key) << "\", \"" << shown(c.value) << "\")";
    if (c.failedWith != 0) os << " failed " << c.failedWith;
    return os;
}

StoreCall Call(std::string op, std::string section, std::string key, std::string value) {
    StoreCall c;
    c.op = std::move(op);
    c.section = std::move(section);
    c.key = std::move(key);
    c.value = std::move(value);
    return c;
}

std::vector<StoreCall> StoreLog::DataCalls() const {
    std::vector<StoreCall> out;
    for (const auto& c : calls) {
        if (c.op != "Initialize") out.push_back(c);
    }
    return out;
}

void StoreLog::Clear() {
    calls.clear();
    begins.clear();
    ends = 0;
    endCommits.clear();
}

// Marks the span in which a call runs inside the real store.
class RecordingStore::Forwarding {
public:
    // A counter rather than a flag, so that a nested forward does not end the outer one's span.
    // The destructor lowers it also when the real store throws.
    explicit Forwarding(RecordingStore& store) : m_store(store) { ++m_store.m_forwarding; }
    ~Forwarding() { --m_store.m_forwarding; }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

private:
    RecordingStore& m_store;
};

RecordingStore::RecordingStore(std::shared_ptr<StoreLog> log) : m_log(std::move(log)) {}

RecordingStore::~RecordingStore() { ++m_log->destroyed; }

void RecordingStore::FailCall(std::size_t n, long code) {
    // Enter raises m_seen before it compares: with 5 calls seen, n = 2 stores 7, which the second
    // call from now reaches. An n of 0 disarms.
    m_failAt = n == 0 ? 0 : m_seen + n;
    m_failAtCode = code;
}

// Arming the same operation again replaces its code. A code of 0 counts as no failure.
void RecordingStore::FailOperation(const std::string& op, long code) { m_failOps[op] = code; }

// Leaves m_depth alone: an open scope stays open and must still be ended, but its later calls are
// forwarded again.
void RecordingStore::ClearFailures() {
    m_failAt = 0;
    m_failAtCode = 0;
    m_failOps.clear();
    m_pending = 0;
}

long RecordingStore::Enter(const char* op, std::string section, std::string key, std::string value) {
    StoreCall call;
    call.op = op;
    call.section = std::move(section);
    call.key = std::move(key);
    call.value = std::move(value);
    call.inScope = m_depth > 0;

    // The order decides which code wins: the scope's remembered failure, then the armed nth call,
    // then the operation's own code.
    long failure = m_pending;
    // Calls that fail are counted too, so an nth call that falls in an already failing scope is
    // used up and reports the scope's code. As the count only grows, an armed call fails once.
    ++m_seen;
    if (failure == 0 && m_failAt != 0 && m_seen == m_failAt) failure = m_failAtCode;
    if (failure == 0) {
        auto it = m_failOps.find(op);
        if (it != m_failOps.end()) failure = it->second;
    }
    if (failure != 0 && m_depth > 0) m_pending = failure;
    call.failedWith = failure;
    m_log->calls.push_back(std::move(call));
    return failure;
}

void RecordingStore::Initialize(std::string path) {
    if (m_forwarding == 0) {
        // Logged directly instead of through Enter, so opening the store neither uses up a
        // FailCall count nor can be made to fail. The path is recorded in the section field.
        StoreCall call = ::Call("Initialize", path);
        call.inScope = m_depth > 0;
        m_log->calls.push_back(std::move(call));
    }
    Forwarding f(*this);
    CCryptConfigFile::Initialize(std::move(path));
}

void RecordingStore::Initialize(std::string path, std::string key) {
    if (m_forwarding == 0) {
        StoreCall call = ::Call("Initialize", path, key);
        call.inScope = m_depth > 0;
        m_log->calls.push_back(std::move(call));
    }
    Forwarding f(*this);
    CCryptConfigFile::Initialize(std::move(path), std::move(key));
}

long RecordingStore::ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) {
    if (m_forwarding == 0) {
        // Enter receives copies, because the originals are moved into the real call further down.
        if (long failure = Enter("ReadString", section, key, defaultValue)) {
            value = defaultValue;
            return failure;
        }
    }
    Forwarding f(*this);
    return CCryptConfigFile::ReadString(std::move(section), std::move(key), std::move(defaultValue), value);
}

int RecordingStore::ReadInteger(std::string section, std::string key, int defaultValue) {
    if (m_forwarding == 0) {
        // The code cannot be returned from here; only failedWith in the log tells an injected
        // failure from a real default.
        if (Enter("ReadInteger", section, key, std::to_string(defaultValue)) != 0) {
            return defaultValue;
        }
    }
    Forwarding f(*this);
    return CCryptConfigFile::ReadInteger(std::move(section), std::move(key), defaultValue);
}

long RecordingStore::WriteString(std::string section, std::string key, std::string value) {
    if (m_forwarding == 0) {
        if (long failure = Enter("WriteString", section, key, value)) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::WriteString(std::move(section), std::move(key), std::move(value));
}

long RecordingStore::WriteInteger(std::string section, std::string key, int value) {
    // If the real store carries this out through another virtual method, that call arrives with
    // m_forwarding above 0 and adds no second log entry.
    if (m_forwarding == 0) {
        if (long failure = Enter("WriteInteger", section, key, std::to_string(value))) {
            return failure;
        }
    }
    Forwarding f(*this);
    return CCryptConfigFile::WriteInteger(std::move(section), std::move(key), value);
}

long RecordingStore::ReadSection(std::string section, std::vector<std::string>& keys) {
    if (m_forwarding == 0) {
        // A failure returns before keys is touched, so whatever the caller had in it stays.
        if (long failure = Enter("ReadSection", section, {}, {})) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::ReadSection(std::move(section), keys);
}

long RecordingStore::ReadSections(std::vector<std::string>& sections) {
    if (m_forwarding == 0) {
        if (long failure = Enter("ReadSections", {}, {}, {})) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::ReadSections(sections);
}

long RecordingStore::ReadSectionValues(std::string section, std::vector<std::string>& values) {
    if (m_forwarding == 0) {
        if (long failure = Enter("ReadSectionValues", section, {}, {})) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::ReadSectionValues(std::move(section), values);
}

long RecordingStore::EraseSection(std::string section) {
    if (m_forwarding == 0) {
        if (long failure = Enter("EraseSection", section, {}, {})) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::EraseSection(std::move(section));
}

long RecordingStore::DeleteKey(std::string section, std::string key) {
    if (m_forwarding == 0) {
        if (long failure = Enter("DeleteKey", section, key, {})) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::DeleteKey(std::move(section), std::move(key));
}

bool RecordingStore::ValueExists(std::string section, std::string key) {
    if (m_forwarding == 0) {
        // False can thus mean an absent key or an injected failure; failedWith in the log tells
        // them apart.
        if (Enter("ValueExists", section, key, {}) != 0) return false;
    }
    Forwarding f(*this);
    return CCryptConfigFile::ValueExists(std::move(section), std::move(key));
}

bool RecordingStore::SectionExists(std::string section) {
    if (m_forwarding == 0) {
        if (Enter("SectionExists", section, {}, {}) != 0) return false;
    }
    Forwarding f(*this);
    return CCryptConfigFile::SectionExists(std::move(section));
}

long RecordingStore::UpdateFile() {
    if (m_forwarding == 0) {
        if (long failure = Enter("UpdateFile", {}, {}, {})) return failure;
    }
    Forwarding f(*this);
    return CCryptConfigFile::UpdateFile();
}

long RecordingStore::BeginTransaction(bool write) {
    // A transaction the real store opens for itself is not a scope of the caller, so neither the
    // log nor m_depth may change.
    if (m_forwarding != 0) return CCryptConfigFile::BeginTransaction(write);

    m_log->begins.push_back(write);
    ++m_depth;
    long result;
    {
        Forwarding f(*this);
        result = CCryptConfigFile::BeginTransaction(write);
    }
    // A failed begin still opens the scope (it must be ended), and everything
    // in the scope fails with it.
    auto it = m_failOps.find("BeginTransaction");
    // Keeps the first failure when a nested begin comes in a failing scope. Only injected codes
    // are remembered; a failure of the real begin is just returned.
    if (it != m_failOps.end() && m_pending == 0) m_pending = it->second;
    return m_pending != 0 ? m_pending : result;
}

long RecordingStore::EndTransaction(bool commit) {
    if (m_forwarding != 0) return CCryptConfigFile::EndTransaction(commit);

    ++m_log->ends;
    m_log->endCommits.push_back(commit);
    // Copied first, because m_pending is cleared below when the outermost scope ends, while the
    // real end still needs the code.
    long pending = m_pending;
    // An end without a begin is still logged and forwarded, but must not take the depth below 0.
    if (m_depth > 0) --m_depth;
    // With two scopes open and code 5 pending, the inner end lowers the depth to 1 and keeps the
    // 5; the outer one reaches 0 and clears it, so the next scope starts without it. Both return
    // 5.
    if (m_depth == 0) {
        m_pending = 0;
        // A failed commit: the transaction is rolled back and reports it.
        auto it = m_failOps.find("EndTransaction");
        if (it != m_failOps.end() && pending == 0) pending = it->second;
    }

    long result;
    {
        Forwarding f(*this);
        // A pending failure turns a commit into a rollback, while endCommits keeps the flag the
        // caller passed.
        result = CCryptConfigFile::EndTransaction(pending == 0 && commit);
    }
    return pending != 0 ? pending : result;
}
