// RepositoryTestSupport.h - helpers shared by the repository's test suites:
// record comparison and printing, direct access to a repository file through a
// plain store, and repositories that record their store calls.
#ifndef TEVO_TESTS_REPOSITORYTESTSUPPORT_H
#define TEVO_TESTS_REPOSITORYTESTSUPPORT_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "support/RecordingStore.h"

// Records compare field by field; gtest prints them through PrintTo.
bool operator==(const _TEVOREPOSITORY_INFO& a, const _TEVOREPOSITORY_INFO& b);
bool operator!=(const _TEVOREPOSITORY_INFO& a, const _TEVOREPOSITORY_INFO& b);
bool operator==(const _TEVOFUNCTION_INFO& a, const _TEVOFUNCTION_INFO& b);
bool operator!=(const _TEVOFUNCTION_INFO& a, const _TEVOFUNCTION_INFO& b);
void PrintTo(const _TEVOREPOSITORY_INFO& r, std::ostream* os);
void PrintTo(const _TEVOFUNCTION_INFO& r, std::ostream* os);

// A printable form of any byte string, cut after `limit` bytes.
std::string Shown(const std::string& bytes, std::size_t limit = 60);

_TEVOREPOSITORY_INFO ErrorRecord(std::string code, std::int32_t kind, std::string title, std::string model,
                                 std::string description, std::int32_t modelType, std::vector<std::string> resolve);
_TEVOFUNCTION_INFO FunctionRecord(std::string name, std::int32_t type, std::string title, std::string description,
                                  std::int32_t useCount = 0);

// A plain store bound to `path`, for writing and reading a repository file
// without the repository.
std::unique_ptr<CConfigFile> OpenPlain(const std::string& path);

// One stored value, and every value of a file in the store's order.
struct Entry {
    std::string section;
    std::string key;
    std::string value;
    friend bool operator==(const Entry& a, const Entry& b) {
        return a.section == b.section && a.key == b.key && a.value == b.value;
    }
    friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
        return os << "[" << Shown(e.section) << "] " << Shown(e.key) << "=" << Shown(e.value);
    }
};
using Snapshot = std::vector<Entry>;
Snapshot ReadAll(const std::string& path);

// Key names of one section, and names of all sections, of the file at `path`.
std::vector<std::string> KeysOf(const std::string& path, const std::string& section);
std::vector<std::string> SectionsOf(const std::string& path);

// The stored text of a key; `present` is false when the key is missing.
struct Stored {
    bool present = false;
    std::string value;
};
Stored StoredValue(const std::string& path, const std::string& section, const std::string& key);

// A repository bound to `path` through a RecordingStore; `store` receives the
// store, which the repository owns. The log is cleared after Initialize.
CTEVORepository RecordedRepository(const std::string& path, RecordingStore** store);

// A repository bound to `path` with its own store.
CTEVORepository BoundRepository(const std::string& path);

// The store calls one error record costs a listing: the reads of "TITLE",
// "MODELNAME", "DESCRIPTION", "ERRORKIND", "MODELTYPE", "RESOLVENUM", then of
// RESOLVE1..RESOLVEn.
std::vector<StoreCall> ListedRecordReads(const std::string& name, int n);
// The store calls one function costs a lookup or listing.
std::vector<StoreCall> FunctionReads(const std::string& name);

#endif
