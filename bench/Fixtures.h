// Fixtures.h - the stores the benchmarks compare (and the plain SQLite
// baseline beside them), and the generated files they run on.
//
// Generated files are cached in the data folder ($TEVO_BENCH_DATA, else
// bench/data in the build folder) under names that carry the generator's
// version, so a later run reuses them and a changed generator makes new ones.
// The benchmarks work on copies of them in the folder's "work" subfolder and
// never change the cached originals.
#ifndef TEVO_BENCH_FIXTURES_H
#define TEVO_BENCH_FIXTURES_H

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "Dataset.h"
#include "Records.h"
#include "TEVORepository.h"

namespace tevo::bench {

// kKeyed: our store on an encrypted file, beside kOurs on a plain one.
// kBaseline: no store at all, the records in a plain SQLite schema
// (Baseline.h). kServer: our store in a database on the PostgreSQL server
// that $TEVO_BENCH_SERVER names (ServerDatabases.h); its "files" are
// databases there, and its working copies are made from them as templates.
enum class StoreKind { kOurs, kKeyed, kFloor, kPeer, kBaseline, kServer };

// "ours", "keyed", "floor", "peer", "baseline", "server".
const char* StoreName(StoreKind kind);

// A new, unbound store of the kind; null for the baseline, which has none.
std::unique_ptr<CCryptConfigFile> MakeStore(StoreKind kind);

// The records of the kind on the file at `path`; null with `error` set when
// they cannot be opened.
std::unique_ptr<Records> OpenRecords(StoreKind kind, const std::string& path, std::string& error);

std::filesystem::path DataFolder();

// The cached file of the dataset of `errors` records for the kind (for the
// floor the name of its in-memory image, for the server the URI of its
// database), and the tool's JSON form of it.
std::string CachedPath(StoreKind kind, std::size_t errors);
std::string JsonPath(std::size_t errors);

// Makes the cached file (or image) unless a valid one exists. Returns 0, or
// a failure with `error` saying what went wrong. Prints a line to standard
// error for every file it generates.
long PrepareCached(StoreKind kind, std::size_t errors, std::string& error);
long PrepareJson(std::size_t errors, std::string& error);

// The records on a working copy of the cached file.
class Fixture {
public:
    Fixture(StoreKind kind, std::size_t errors);
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Empty when the fixture is usable, else what went wrong.
    const std::string& Error() const { return m_error; }

    StoreKind Kind() const { return m_kind; }
    const Dataset& Data() const { return m_data; }
    const std::string& Path() const { return m_path; }
    Records& Subject() { return *m_records; }

    // Closes the records, so that the file is opened by nobody, and opens
    // them again.
    void Close();
    void Reopen();

private:
    StoreKind m_kind;
    Dataset m_data;
    std::string m_path;
    std::string m_error;
    std::unique_ptr<Records> m_records;
};

// The one fixture kept alive: the one last asked for. Asking for another kind
// or size releases it first, so that at most one large dataset is held.
Fixture& AcquireFixture(StoreKind kind, std::size_t errors);

// Copies the cached file `cached` into the work folder as `prefix` + its
// name, replacing any earlier copy and its side files. Returns the copy's
// path, or an empty string with `error` set.
std::string WorkingCopy(const std::string& cached, const std::string& prefix, std::string& error);

// Removes `path` and the side files our store keeps beside it.
void RemoveStoreFile(const std::string& path);

}  // namespace tevo::bench

#endif
