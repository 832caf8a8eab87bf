// RecordingStore.h - a store that records every call made on it and can be
// told to fail chosen calls, for tests of the code above the store.
//
// RecordingStore is a CCryptConfigFile: every store operation is recorded in a
// StoreLog (operation name, section, key, value) and then forwarded to the
// real store underneath, so the file behaves as usual. BeginTransaction and
// EndTransaction are forwarded too but counted apart: they open and close
// scopes and are not store calls.
//
// Failures. A call can be made to fail with a chosen code instead of being
// forwarded: the Nth store call from the moment of arming, or every call of one
// operation. A failed call behaves as the real store does on a failure: a
// `long` operation returns the code, a `bool` one returns false, ReadInteger
// returns its default, ReadString puts its default into the output and the
// listings append nothing. Inside a scope the failure is remembered: every
// later call in the scope fails with the same code without being forwarded,
// and the EndTransaction that ends the outermost scope rolls the real
// transaction back and returns the code. Outside a scope only the call itself
// fails.
//
// The log is shared: it outlives the store, so a test can still read it after
// the store has been destroyed (and sees that it was destroyed, and how often).
#ifndef TEVO_TESTS_RECORDINGSTORE_H
#define TEVO_TESTS_RECORDINGSTORE_H

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigFile.h"

// One store call. `value` is the value written (WriteInteger's in decimal),
// or the default of a read; empty for calls that take neither.
struct StoreCall {
    std::string op;
    std::string section;
    std::string key;
    std::string value;
    bool inScope = false;  // made inside a BeginTransaction/EndTransaction scope
    long failedWith = 0;   // the injected failure it reported, 0 when forwarded

    friend bool operator==(const StoreCall& a, const StoreCall& b) {
        return a.op == b.op && a.section == b.section && a.key == b.key && a.value == b.value;
    }
    friend bool operator!=(const StoreCall& a, const StoreCall& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const StoreCall& c);
};

// Shorthand for an expected call.
StoreCall Call(std::string op, std::string section, std::string key = {}, std::string value = {});

struct StoreLog {
    std::vector<StoreCall> calls;  // store calls, Initialize included, in order
    std::vector<bool> begins;      // the `write` flag of every BeginTransaction
    int ends = 0;                  // EndTransaction calls
    std::vector<bool> endCommits;  // the `commit` flag of every EndTransaction
    int destroyed = 0;             // destructor runs

    // The store calls other than Initialize, in order.
    std::vector<StoreCall> DataCalls() const;
    // Forgets the calls and scopes seen so far (not the destructor count).
    void Clear();
};

class RecordingStore : public CCryptConfigFile {
public:
    explicit RecordingStore(std::shared_ptr<StoreLog> log = std::make_shared<StoreLog>());
    ~RecordingStore() override;

    const std::shared_ptr<StoreLog>& Log() const { return m_log; }

    // Makes the nth store call from now (counting from 1, Initialize not
    // counted) fail with `code`.
    void FailCall(std::size_t n, long code);
    // Makes every call of operation `op` ("ReadString", "SectionExists", ...)
    // fail with `code`. "BeginTransaction" makes every scope fail from its
    // start (the scope stays open and must be ended); "EndTransaction" makes
    // the end of every outermost scope roll back and report `code`, as a
    // failed commit does.
    void FailOperation(const std::string& op, long code);
    // Drops every armed failure and any failure remembered by an open scope.
    void ClearFailures();

    void Initialize(std::string path) override;
    void Initialize(std::string path, std::string key) override;
    long ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) override;
    int ReadInteger(std::string section, std::string key, int defaultValue) override;
    long WriteString(std::string section, std::string key, std::string value) override;
    long WriteInteger(std::string section, std::string key, int value) override;
    long ReadSection(std::string section, std::vector<std::string>& keys) override;
    long ReadSections(std::vector<std::string>& sections) override;
    long ReadSectionValues(std::string section, std::vector<std::string>& values) override;
    long EraseSection(std::string section) override;
    long DeleteKey(std::string section, std::string key) override;
    bool ValueExists(std::string section, std::string key) override;
    bool SectionExists(std::string section) override;
    long UpdateFile() override;
    long BeginTransaction(bool write) override;
    long EndTransaction(bool commit) override;

private:
    class Forwarding;

    // Records the call and decides whether it fails: returns the failure code,
    // or 0 when the call is to be forwarded. Calls the real store makes on
    // itself while a call is being forwarded are neither recorded nor failed.
    long Enter(const char* op, std::string section, std::string key, std::string value);

    std::shared_ptr<StoreLog> m_log;
    std::size_t m_seen = 0;    // data calls seen since construction
    std::size_t m_failAt = 0;  // m_seen value of the call to fail, 0 for none
    long m_failAtCode = 0;
    std::map<std::string, long> m_failOps;
    long m_pending = 0;    // failure remembered by the open scope
    int m_depth = 0;       // open scopes
    int m_forwarding = 0;  // > 0 while a call is inside the real store
};

#endif
