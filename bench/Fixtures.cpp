/*
 * Prepares the stores that benchmarks run on and hands them out as fixtures. PrepareCached
 * generates a dataset once per store kind and size, under a name carrying the data version, and
 * checks that it reads back. A Fixture then opens a working copy, or for the floor kind the
 * in-memory image itself, so that cached files and databases stay unmodified, and removes it when
 * destroyed. AcquireFixture keeps a single fixture alive and replaces it when another kind or size
 * is asked for.
 */
#include "Fixtures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "Baseline.h"
#include "IniStore.h"
#include "MemoryStore.h"
#include "ServerDatabases.h"

#ifndef TEVO_BENCH_DATA_DIR
// Used when the build defines no folder; being relative, it depends on the directory the program
// is started in.
#define TEVO_BENCH_DATA_DIR "bench-data"
#endif

namespace tevo::bench {

namespace {

// Part of every cached file's name: raise it whenever the generated data or
// the way it is stored changes.
constexpr int kDataVersion = 4;

namespace fs = std::filesystem;

// With version 4, "ours" and 1000 records give "ours-v4-1000". A raised version makes older files
// go unfound, so they need no conversion.
std::string Stem(const char* what, std::size_t errors) {
    return std::string(what) + "-v" + std::to_string(kDataVersion) + "-" + std::to_string(errors);
}

// The server's database of a dataset, and the one its benchmarks work on.
std::string ServerDatabase(std::size_t errors) {
    return "tevo_bench_v" + std::to_string(kDataVersion) + "_" + std::to_string(errors);
}
// One fixed name, so two server fixtures cannot exist side by side; AcquireFixture destroys the
// old one first.
constexpr const char* kServerWorkDatabase = "tevo_bench_work";

// True when the repository holds the dataset: its last record and last
// function read back as generated. A file cut short or made by another
// generator fails this.
bool HoldsDataset(Records& records, const Dataset& data) {
    // Filling writes the records in index order and then the functions, so finding the last of
    // each shows that the fill reached its end. An empty part of the dataset counts as held.
    if (data.Errors() > 0) {
        const std::size_t last = data.Errors() - 1;
        const _TEVOREPOSITORY_INFO expected = data.Error(last);
        _TEVOREPOSITORY_INFO found;
        if (records.Get(expected.strErrorCode, found) != 0) return false;
        if (found.strTitle != expected.strTitle || found.strDescription != expected.strDescription ||
            found.strModelName != expected.strModelName || found.eErrorKind != expected.eErrorKind ||
            found.vecResolve != expected.vecResolve)
            return false;
    }
    if (data.Functions() > 0) {
        const _TEVOFUNCTION_INFO expected = data.Function(data.Functions() - 1);
        _TEVOFUNCTION_INFO found;
        if (records.FunctionGet(expected.strFunctionName, found) != 0) return false;
        if (found.strTitle != expected.strTitle || found.nUseCount != expected.nUseCount) return false;
    }
    return true;
}

bool CachedFileValid(StoreKind kind, const std::string& path, const Dataset& data) {
    std::error_code ec;
    // The file test also keeps OpenRecords from creating an empty store at a missing path. The
    // floor kind has no file and goes straight to the read check; the server kind needs a server
    // first.
    if (kind == StoreKind::kServer ? !HaveServer() : kind != StoreKind::kFloor && !fs::is_regular_file(path, ec))
        return false;
    std::string ignored;
    std::unique_ptr<Records> records = OpenRecords(kind, path, ignored);
    return records && HoldsDataset(*records, data);
}

// Our store, keyed: the repository gives it the empty key of a plain file,
// which this turns into the benchmarks' passphrase.
class KeyedStore : public CCryptConfigFile {
public:
    using CCryptConfigFile::Initialize;
    // Ignores the key it is handed, so generating, copying and reopening all use the same one. The
    // using declaration above keeps the base class's other Initialize overloads visible.
    void Initialize(std::string path, std::string) override {
        CCryptConfigFile::Initialize(std::move(path), "a passphrase for the benchmarks");
    }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

const char* StoreName(StoreKind kind) {
    switch (kind) {
    case StoreKind::kOurs: return "ours";
    case StoreKind::kKeyed: return "keyed";
    case StoreKind::kFloor: return "floor";
    case StoreKind::kPeer: return "peer";
    case StoreKind::kBaseline: return "baseline";
    case StoreKind::kServer: return "server";
    }
    return "?";
}

// The server kind uses the same class as kOurs; only the path differs, being a database URI. The
// baseline is not a CCryptConfigFile and gives null, so OpenRecords handles it before calling
// this.
std::unique_ptr<CCryptConfigFile> MakeStore(StoreKind kind) {
    switch (kind) {
    case StoreKind::kOurs:
    case StoreKind::kServer: return std::make_unique<CCryptConfigFile>();
    case StoreKind::kKeyed: return std::make_unique<KeyedStore>();
    case StoreKind::kFloor: return std::make_unique<MemoryStore>();
    case StoreKind::kPeer: return std::make_unique<IniStore>();
    case StoreKind::kBaseline: return nullptr;
    }
    return nullptr;
}

// The raw pointer is taken before the store moves into the repository, which owns it from then on.
// m_store must therefore be declared before m_repository, as members initialize in declaration
// order.
RepositoryRecords::RepositoryRecords(std::unique_ptr<CCryptConfigFile> store)
    : m_store(store.get()), m_repository(std::move(store)) {}

// CONFIG_NOT_FOUND from the store counts as success here; other failures are passed on.
long RepositoryRecords::Checkpoint() {
    const long rc = m_store->UpdateFile();
    return rc == CONFIG_NOT_FOUND ? 0 : rc;
}

// Only the baseline reports an opening error here. For the other kinds a non-null result does not
// prove that the store is usable; callers find out by reading, as HoldsDataset does.
std::unique_ptr<Records> OpenRecords(StoreKind kind, const std::string& path, std::string& error) {
    if (kind == StoreKind::kBaseline) {
        auto baseline = std::make_unique<BaselineRecords>(path);
        if (!baseline->Error().empty()) {
            error = baseline->Error();
            return nullptr;
        }
        return baseline;
    }
    auto records = std::make_unique<RepositoryRecords>(MakeStore(kind));
    records->Repository().Initialize(path);
    return records;
}

// An environment variable that is set but empty counts as unset.
fs::path DataFolder() {
    if (const char* folder = std::getenv("TEVO_BENCH_DATA"); folder && *folder) return folder;
    return TEVO_BENCH_DATA_DIR;
}

// For 1000 records the peer file is "peer-v4-1000.ini" in the data folder, while the floor's
// "memory:floor-v4-1000" is the name of an image and not a file.
std::string CachedPath(StoreKind kind, std::size_t errors) {
    switch (kind) {
    case StoreKind::kOurs: return (DataFolder() / (Stem("ours", errors) + ".db")).string();
    case StoreKind::kKeyed: return (DataFolder() / (Stem("keyed", errors) + ".db")).string();
    case StoreKind::kPeer: return (DataFolder() / (Stem("peer", errors) + ".ini")).string();
    case StoreKind::kBaseline: return (DataFolder() / (Stem("baseline", errors) + ".db")).string();
    case StoreKind::kFloor: return "memory:" + Stem("floor", errors);
    case StoreKind::kServer: return ServerDatabaseUri(ServerDatabase(errors));
    }
    return {};
}

std::string JsonPath(std::size_t errors) {
    return (DataFolder() / (Stem("knowledge-base", errors) + ".json")).string();
}

std::string WorkingCopy(const std::string& cached, const std::string& prefix, std::string& error) {
    std::error_code ec;
    const fs::path work = DataFolder() / "work";
    fs::create_directories(work, ec);
    const std::string path = (work / (prefix + fs::path(cached).filename().string())).string();
    // Clears side files left by an earlier run too: an old log next to a fresh copy could be taken
    // for part of it.
    RemoveStoreFile(path);
    // Only the main file is copied, so the cached store must have had its log folded back. This
    // call also sets `ec` anew, so a folder that could not be created shows up here as a failed
    // copy.
    fs::copy_file(cached, path, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "copying " + cached + ": " + ec.message();
        return std::string();
    }
    return path;
}

// Removes the main file, through the empty suffix, and the side files that may lie next to it.
// Missing files are no error, and other failures are ignored.
void RemoveStoreFile(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".tmp"}) fs::remove(path + suffix, ec);
}

long PrepareCached(StoreKind kind, std::size_t errors, std::string& error) {
    const Dataset data(errors);
    const std::string path = CachedPath(kind, errors);
    // A valid store is reused, so the cost of generating is paid once. Anything that fails the
    // check is built again below.
    if (CachedFileValid(kind, path, data)) return 0;

    std::error_code ec;
    fs::create_directories(DataFolder(), ec);
    // Files are made under a temporary name and renamed when complete, so an
    // interrupted run never leaves a cached file that looks whole.
    std::string building = kind == StoreKind::kFloor ? path : path + ".part";
    if (kind == StoreKind::kServer) {
        if (!CreateServerDatabase(ServerDatabase(errors) + "_part", "", error)) return CONFIG_IO_ERROR;
        building = ServerDatabaseUri(ServerDatabase(errors) + "_part");
    } else {
        RemoveStoreFile(building);
    }
    if (kind == StoreKind::kFloor) MemoryStore::DiscardImage(path);

    const auto start = std::chrono::steady_clock::now();
    long rc = 0;
    // The store objects live inside these branches, so they are closed before the rename below.
    if (kind == StoreKind::kBaseline) {
        BaselineRecords baseline(building);
        rc = baseline.Error().empty() ? baseline.Fill(data) : CONFIG_IO_ERROR;
        if (rc == 0) rc = baseline.Checkpoint();
    } else {
        std::unique_ptr<CCryptConfigFile> owned = MakeStore(kind);
        // The reference is taken before ownership moves to the repository and stays usable while
        // the repository lives.
        CCryptConfigFile& store = *owned;
        CTEVORepository repository(std::move(owned));
        repository.Initialize(building);
        rc = FillRepository(data, repository, store);
        // Folds the log back, so that the main file alone is the whole store.
        if (rc == 0 && (kind == StoreKind::kOurs || kind == StoreKind::kKeyed)) rc = store.UpdateFile();
    }
    if (rc != 0) {
        error = std::string("generating ") + path + " failed: " + ConfigResultText(rc);
        return rc;
    }
    if (kind == StoreKind::kServer) {
        if (!RenameServerDatabase(ServerDatabase(errors) + "_part", ServerDatabase(errors), error))
            return CONFIG_IO_ERROR;
    } else if (kind != StoreKind::kFloor) {
        // The rename moves the main file only. Logs of a previous store under this name must go
        // first, or they would lie beside a database they do not belong to.
        RemoveStoreFile(path);
        fs::rename(building, path, ec);
        if (ec) {
            error = "renaming " + building + ": " + ec.message();
            return CONFIG_IO_ERROR;
        }
    }
    // Reads the result back under its final name, so a store that loses data is reported here and
    // not in the middle of a benchmark.
    if (!CachedFileValid(kind, path, data)) {
        error = "the generated " + path + " does not read back as generated";
        return CONFIG_FORMAT;
    }
    std::fprintf(stderr, "generated %s (%zu records) in %.1f s\n", path.c_str(), errors, SecondsSince(start));
    return 0;
}

long PrepareJson(std::size_t errors, std::string& error) {
    const std::string path = JsonPath(errors);
    std::error_code ec;
    // Existence is enough here, because the text gets its final name only after it has been
    // written completely.
    if (fs::is_regular_file(path, ec)) return 0;
    fs::create_directories(DataFolder(), ec);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = KnowledgeBaseJson(Dataset(errors));
    const std::string building = path + ".part";
    {
        std::ofstream out(building, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk may only show now; the stream is tested after
        // this for that reason.
        out.close();
        if (!out) {
            error = "writing " + building + " failed";
            return CONFIG_IO_ERROR;
        }
    }
    fs::rename(building, path, ec);
    if (ec) {
        error = "renaming " + building + ": " + ec.message();
        return CONFIG_IO_ERROR;
    }
    std::fprintf(stderr, "generated %s (%zu records) in %.1f s\n", path.c_str(), errors, SecondsSince(start));
    return 0;
}

// On failure m_error is set and the constructor returns normally, so the caller must check it.
// m_path stays empty until there is something for the destructor to remove.
Fixture::Fixture(StoreKind kind, std::size_t errors) : m_kind(kind), m_data(errors) {
    if (PrepareCached(kind, errors, m_error) != 0) return;
    const std::string cached = CachedPath(kind, errors);
    if (kind == StoreKind::kFloor) {
        // The image is the working copy: the benchmarks keep its size steady.
        m_path = cached;
    } else if (kind == StoreKind::kServer) {
        if (!CreateServerDatabase(kServerWorkDatabase, ServerDatabase(errors), m_error)) return;
        m_path = ServerDatabaseUri(kServerWorkDatabase);
    } else {
        m_path = WorkingCopy(cached, "", m_error);
        if (m_path.empty()) return;
    }
    Reopen();
    if (!m_records || !HoldsDataset(*m_records, m_data))
        m_error = "the working copy " + m_path + " does not hold the dataset";
}

Fixture::~Fixture() {
    // Closes the store first, since its files or database are removed next.
    m_records.reset();
    if (m_path.empty()) return;
    // The floor's image is made again when it is next needed; only one large
    // dataset is held at a time.
    std::string ignored;
    if (m_kind == StoreKind::kFloor)
        MemoryStore::DiscardImage(m_path);
    else if (m_kind == StoreKind::kServer)
        DropServerDatabase(kServerWorkDatabase, ignored);
    else
        RemoveStoreFile(m_path);
}

// Keeps the working copy and its path, so Reopen continues with the data as the benchmark left it.
void Fixture::Close() { m_records.reset(); }

void Fixture::Reopen() {
    std::string error;
    // The new store is opened before the assignment destroys the old one. Call Close first where
    // the two must not be open together.
    m_records = OpenRecords(m_kind, m_path, error);
    if (!m_records) m_error = error;
}

Fixture& AcquireFixture(StoreKind kind, std::size_t errors) {
    static std::unique_ptr<Fixture> current;
    if (!current || current->Kind() != kind || current->Data().Errors() != errors) {
        // Destroys the old fixture before the new one is built. Otherwise two datasets would be
        // held at once, and the old destructor could drop the server work database that the new
        // fixture had just created.
        current.reset();
        current = std::make_unique<Fixture>(kind, errors);
    }
    // The reference is valid until a call with another kind or size. A fixture that failed is kept
    // as well, so asking for it again returns the same error without a retry.
    return *current;
}

}  // namespace tevo::bench
