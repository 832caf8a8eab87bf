// Arbitrary bytes as a repository file: every reading operation and one write
// run on it. Nothing may crash; every result is one of the documented codes;
// a file the store calls foreign gives CONFIG_FORMAT to every call; a file
// that is neither laid out as ours nor a sound blank database (by SQLite's
// own reading of it) is left byte for byte as it was; once a call meets
// damage, every later call reports it and the file is left as it was; a
// sound file of ours is never called foreign; and a record added to a sound
// file of ours can be read back.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "FuzzSupport.h"
#include "TEVORepository.h"
#include "support/TempDir.h"

namespace {

// What SQLite itself makes of the bytes, read without changing anything.
struct Inspection {
    bool database = false;  // SQLite reads its schema
    bool intact = false;    // and its integrity check passes
    long long applicationId = 0;
    long long userVersion = 0;
    long long objects = 0;
    long long format1Tables = 0;  // tables named and defined exactly as ours, in format 1
    long long format2Tables = 0;  // and in format 2 (which format 3 keeps)
    long long countTables = 0;    // the change count's table of format 3, defined exactly as ours
    long long triggersAndViews = 0;
    long long format1Indexes = 0;  // the unique indexes of format 1's tables, on them
    long long format2Indexes = 0;  // and of format 2's
};

bool Single(sqlite3* db, const char* sql, long long& out) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const bool ok = sqlite3_step(stmt) == SQLITE_ROW;
    if (ok) out = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return ok;
}

Inspection Inspect(const std::string& path) {
    Inspection in;
    sqlite3* db = nullptr;
    // immutable: no locks, no log, no shared-memory file; nothing is written.
    const std::string uri = "file:" + path + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return in;
    }
    in.database =
        Single(db, "PRAGMA application_id", in.applicationId) && Single(db, "PRAGMA user_version", in.userVersion) &&
        Single(db, "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'", in.objects) &&
        Single(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND tbl_name = name AND"
               " ((name = 'sections' AND sql = 'CREATE TABLE sections( id INTEGER PRIMARY KEY,"
               " name BLOB NOT NULL UNIQUE)') OR (name = 'entries' AND sql = 'CREATE TABLE"
               " entries( id INTEGER PRIMARY KEY, section INTEGER NOT NULL REFERENCES"
               " sections(id), key BLOB NOT NULL, value BLOB NOT NULL, UNIQUE(section, key))'))",
               in.format1Tables) &&
        Single(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND tbl_name = name AND"
               " ((name = 'store_sections' AND sql = 'CREATE TABLE store_sections( id INTEGER PRIMARY"
               " KEY, name BLOB NOT NULL UNIQUE CHECK(typeof(name) = ''blob''), seq INTEGER NOT NULL"
               " CHECK(typeof(seq) = ''integer''), body BLOB CHECK(body IS NULL OR typeof(body) ="
               " ''blob''))') OR (name = 'store_entries' AND sql = 'CREATE TABLE store_entries("
               " section INTEGER NOT NULL CHECK(typeof(section) = ''integer''), key BLOB NOT NULL"
               " CHECK(typeof(key) = ''blob''), seq INTEGER NOT NULL CHECK(typeof(seq) = ''integer''),"
               " value BLOB NOT NULL CHECK(typeof(value) = ''blob''), PRIMARY KEY(section, key))"
               " WITHOUT ROWID') OR (name = 'store_clock' AND sql = 'CREATE TABLE store_clock( id"
               " INTEGER PRIMARY KEY CHECK(id = 1), next INTEGER NOT NULL CHECK(typeof(next) ="
               " ''integer''))'))",
               in.format2Tables) &&
        Single(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NULL AND"
               " ((name = 'sqlite_autoindex_sections_1' AND tbl_name = 'sections') OR"
               " (name = 'sqlite_autoindex_entries_1' AND tbl_name = 'entries'))",
               in.format1Indexes) &&
        Single(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NULL AND"
               " name = 'sqlite_autoindex_store_sections_1' AND tbl_name = 'store_sections'",
               in.format2Indexes) &&
        Single(db,
               "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND tbl_name = name AND"
               " name = 'store_changes' AND sql = 'CREATE TABLE store_changes( id INTEGER PRIMARY KEY"
               " CHECK(id = 1), count INTEGER NOT NULL CHECK(typeof(count) = ''integer''))'",
               in.countTables) &&
        Single(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')", in.triggersAndViews);
    if (in.database) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            in.intact = text != nullptr && std::string(reinterpret_cast<const char*>(text)) == "ok" &&
                        sqlite3_step(stmt) == SQLITE_DONE;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return in;
}

TempDir* g_dir = nullptr;

void CheckResult(long rc, bool lookup, const char* what) {
    if (rc < (lookup ? 0 : -1) || rc > CONFIG_UNSUPPORTED) {
        fuzz::Broken(std::string(what) + " returned " + std::to_string(rc));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static TempDir dir(TempDir::Medium::kInMemory);
    g_dir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = g_dir->file("input.tevo");
    const std::string original(reinterpret_cast<const char*>(data), size);
    fuzz::RemoveDatabase(path);
    fuzz::WriteWhole(path, original);

    const Inspection in = Inspect(path);
    const bool blank = in.applicationId == 0 && in.userVersion == 0 && in.objects == 0;
    // Exactly the objects of a format: its tables and their indexes.
    const bool format1 = in.userVersion == 1 && in.format1Tables == 2 && in.format1Indexes == 2 && in.objects == 4;
    const bool format2 = in.userVersion == 2 && in.format2Tables == 3 && in.format2Indexes == 1 &&
                         in.countTables == 0 && in.objects == 4;
    const bool format3 = in.userVersion == 3 && in.format2Tables == 3 && in.format2Indexes == 1 &&
                         in.countTables == 1 && in.objects == 5;
    const bool ourLayout = in.applicationId == 0x5445564F && (format1 || format2 || format3);
    // The only files the store may change: an empty one, a sound database
    // that is blank, and a database laid out as ours. The store does not check
    // a whole file before it writes (that would cost a pass over the file per
    // process): a file of ours whose damage SQLite does not meet on the way
    // is written like a sound one, and damage it meets is reported.
    const bool mayChange = size == 0 || (in.database && ((blank && in.intact) || ourLayout));

    long status = 0;
    long added = 0;
    std::vector<long> results;
    _TEVOREPOSITORY_INFO record;
    record.strErrorCode = "fuzz.added";
    record.strTitle = "added by the fuzzer";
    record.strModelName = "model";
    record.vecResolve = {"one", "two"};
    {
        auto owned = std::make_unique<CCryptConfigFile>();
        CCryptConfigFile* store = owned.get();
        store->SetBusyTimeout(0);
        CTEVORepository repo(std::move(owned));
        repo.Initialize(path);
        status = store->Status();

        std::string model;
        _TEVOREPOSITORY_INFO info;
        _TEVOFUNCTION_INFO function;
        std::vector<_TEVOREPOSITORY_INFO> records, everything;
        std::vector<_TEVOFUNCTION_INFO> functions;
        auto lookup = [&](long rc, const char* what) {
            CheckResult(rc, true, what);
            results.push_back(rc);
        };
        lookup(repo.GetModelNameofErrorCode("E1", model), "GetModelNameofErrorCode");
        lookup(repo.GetRepositoryofErrorCode("E1", info), "GetRepositoryofErrorCode");
        lookup(repo.GetRepositoryInfo(records), "GetRepositoryInfo");
        lookup(repo.GetRepositoryInfo(TEVO_ERROR_UNSPECIFIED, everything), "GetRepositoryInfo of a kind");
        lookup(repo.GetFunctionInfo(functions), "GetFunctionInfo");
        lookup(repo.GetFunctionInfo("F1", function), "GetFunctionInfo of a name");
        // The names the file holds, looked up every way.
        for (std::size_t i = 0; i < everything.size() && i < 4; ++i) {
            const std::string& name = everything[i].strErrorCode;
            lookup(repo.GetModelNameofErrorCode(name, model), "GetModelNameofErrorCode of a stored name");
            _TEVOREPOSITORY_INFO stored;
            lookup(repo.GetRepositoryofErrorCode(name, stored), "GetRepositoryofErrorCode of a stored name");
            lookup(repo.GetFunctionInfo(name, function), "GetFunctionInfo of a stored name");
        }
        if (!records.empty()) {
            std::vector<_TEVOREPOSITORY_INFO> ofKind;
            lookup(repo.GetRepositoryInfo(records[0].eErrorKind, ofKind), "GetRepositoryInfo of a stored kind");
        }
        added = repo.AddRepository(record);
        CheckResult(added, false, "AddRepository");
        results.push_back(added);
    }

    if (status == CONFIG_FORMAT && size > 0 && mayChange && in.intact) {
        fuzz::Broken("a sound file of ours was refused as foreign");
    }
    if (status == CONFIG_FORMAT) {
        for (long rc : results) {
            if (rc != CONFIG_FORMAT) fuzz::Broken("a foreign file gave " + std::to_string(rc) + " instead of 4");
        }
    }
    // Damage met by any call is remembered: every later call reports it, and
    // nothing is written.
    const auto damaged = std::find(results.begin(), results.end(), CONFIG_FORMAT);
    for (auto later = damaged; later != results.end(); ++later) {
        if (*later != CONFIG_FORMAT) fuzz::Broken("a call after one that met damage gave " + std::to_string(*later));
    }
    if (!mayChange || status == CONFIG_FORMAT || damaged != results.end()) {
        std::string after;
        if (!fuzz::ReadWhole(path, after)) fuzz::Broken("a file that was not ours is gone");
        if (after != original) {
            fuzz::Broken(std::string("a file that was not ours was changed (") +
                         (status == CONFIG_FORMAT    ? "refused as foreign"
                          : damaged != results.end() ? "damage met"
                                                     : "not a sound file of ours") +
                         ", add returned " + std::to_string(added) + ")");
        }
    } else if (in.database && in.intact && ourLayout && status == CONFIG_OK && added == 0) {
        CTEVORepository again;
        again.Initialize(path);
        _TEVOREPOSITORY_INFO back;
        const long rc = again.GetRepositoryofErrorCode(record.strErrorCode, back);
        if (rc != 0 || back.strTitle != record.strTitle || back.vecResolve != record.vecResolve) {
            fuzz::Broken("a record added to a sound file of ours reads back as " + std::to_string(rc));
        }
    }
    return 0;
}
