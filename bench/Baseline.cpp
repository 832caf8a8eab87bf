/*
 * Runs the record operations straight on a two-table SQLite database, through one connection and a
 * fixed set of statements prepared in the constructor. An operation picks its statement by Query
 * value, binds and steps it, and a Use object resets it on the way out, ready for the next call.
 * Results are 0, CONFIG_NOT_FOUND, -1 for a key that is already stored, or kFailed. Fill and
 * ImportJson run the same insert methods inside one explicit transaction. Error() must be empty
 * before an operation is called, because a failed constructor leaves statements null.
 */
#include "Baseline.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <fstream>

#include <nlohmann/json.hpp>

#include "formats/InputProblems.h"
#include "formats/KnowledgeBaseJson.h"

namespace tevo::bench {

namespace {

// Column order matters: kAdd and kAddFunction insert by position, so a column moved here must also
// move in BindRecord or InsertFunction. The keys are BLOBs, so each table keeps a separate rowid,
// and sorting by it lists records in insertion order. IF NOT EXISTS leaves the tables of an
// existing file as they are, so a changed schema reaches new files only.
constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    "CREATE TABLE IF NOT EXISTS errors(code BLOB PRIMARY KEY, title BLOB, model BLOB, description BLOB,"
    " kind INTEGER, model_type INTEGER, steps BLOB);"
    "CREATE TABLE IF NOT EXISTS functions(name BLOB PRIMARY KEY, type INTEGER, title BLOB, description BLOB,"
    " use_count INTEGER);";

// Indexed by Query, so the entries must stand in the order of that enum. The static_assert in the
// constructor compares only the counts; two swapped texts would still compile.
constexpr const char* kSql[] = {
    /* kGet */ "SELECT title, model, description, kind, model_type, steps FROM errors WHERE code = ?1",
    /* kModel */ "SELECT model FROM errors WHERE code = ?1",
    /* kList */ "SELECT code, title, model, description, kind, model_type, steps FROM errors ORDER BY rowid",
    /* kListKind */
    "SELECT code, title, model, description, kind, model_type, steps FROM errors WHERE kind = ?1 ORDER BY rowid",
    /* kAdd */ "INSERT INTO errors VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    /* kModify */
    "UPDATE errors SET title = ?2, model = ?3, description = ?4, kind = ?5, model_type = ?6, steps = ?7"
    " WHERE code = ?1",
    /* kDelete */ "DELETE FROM errors WHERE code = ?1",
    /* kFunctionGet */ "SELECT type, title, description, use_count FROM functions WHERE name = ?1",
    /* kUseAdd */ "UPDATE functions SET use_count = use_count + 1 WHERE name = ?1",
    /* kAddFunction */ "INSERT INTO functions VALUES(?1, ?2, ?3, ?4, ?5)",
    /* kBegin */ "BEGIN IMMEDIATE",
    /* kCommit */ "COMMIT",
    /* kRollback */ "ROLLBACK",
};

// The steps in one blob: each as a 4-byte little-endian length and its bytes.
std::string PackSteps(const std::vector<std::string>& steps) {
    // The steps "abc" and "" pack to 03 00 00 00 61 62 63 00 00 00 00, 11 bytes. The length prefix
    // lets a step hold any byte and keeps empty steps; an empty list gives an empty blob.
    std::string packed;
    for (const std::string& step : steps) {
        const auto size = static_cast<std::uint32_t>(step.size());
        for (int shift = 0; shift < 32; shift += 8) packed += static_cast<char>((size >> shift) & 0xff);
        packed += step;
    }
    return packed;
}

// The reverse of PackSteps. A blob cut short does not throw: fewer than 4 bytes left end the loop,
// and substr shortens a step whose length runs past the end.
std::vector<std::string> UnpackSteps(const std::string& packed) {
    std::vector<std::string> steps;
    std::size_t at = 0;
    while (at + 4 <= packed.size()) {
        std::uint32_t size = 0;
        // The cast through unsigned char keeps a byte such as 0xC8 at 200; sign-extended from a
        // negative char it would set all the higher bits of the length.
        for (int i = 0; i < 4; ++i)
            size |= static_cast<std::uint32_t>(static_cast<unsigned char>(packed[at + i])) << (8 * i);
        at += 4;
        steps.push_back(packed.substr(at, size));
        at += size;
    }
    return steps;
}

// Copies the bytes out, because SQLite's pointer is valid only until the next step or reset.
// SQLite returns a null pointer for both NULL and a zero-length blob, so both become an empty
// string.
std::string Column(sqlite3_stmt* stmt, int column) {
    const void* data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return data == nullptr || size <= 0 ? std::string() : std::string(static_cast<const char*>(data), size);
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so `bytes` must stay alive and
// unchanged until the statement has been stepped; never pass a temporary.
void Bind(sqlite3_stmt* stmt, int index, const std::string& bytes) {
    sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

// Resets a statement when the operation is done with it.
struct Use {
    sqlite3_stmt* stmt;
    // The reset ends the read transaction that a SELECT stopped at its first row would keep open,
    // and a statement must be reset before it can be bound again. Clearing the bindings drops the
    // pointers that Bind left behind.
    ~Use() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

constexpr long kFailed = CONFIG_IO_ERROR;

// Binds a record's code and fields to ?1 .. ?7 of kAdd and kModify; `steps`
// (its packed steps) must outlive the statement's use.
void BindRecord(sqlite3_stmt* stmt, const _TEVOREPOSITORY_INFO& info, const std::string& steps) {
    Bind(stmt, 1, info.strErrorCode);
    Bind(stmt, 2, info.strTitle);
    Bind(stmt, 3, info.strModelName);
    Bind(stmt, 4, info.strDescription);
    sqlite3_bind_int(stmt, 5, info.eErrorKind);
    sqlite3_bind_int(stmt, 6, info.nModelType);
    Bind(stmt, 7, steps);
}

// Reads title, model, description, kind, model type and steps from the six
// columns that start at `first`.
void ReadFields(sqlite3_stmt* stmt, int first, _TEVOREPOSITORY_INFO& info) {
    info.strTitle = Column(stmt, first);
    info.strModelName = Column(stmt, first + 1);
    info.strDescription = Column(stmt, first + 2);
    info.eErrorKind = static_cast<tagErrorType>(sqlite3_column_int(stmt, first + 3));
    info.nModelType = sqlite3_column_int(stmt, first + 4);
    info.vecResolve = UnpackSteps(Column(stmt, first + 5));
}

}  // namespace

// Owns the connection and its statements. Statements are finalized before the connection closes;
// both calls accept null, so this also cleans up after a constructor that stopped halfway.
struct BaselineRecords::Handles {
    sqlite3* db = nullptr;
    std::array<sqlite3_stmt*, kQueryCount> statements{};
    ~Handles() {
        for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
    }
};

BaselineRecords::BaselineRecords(const std::string& path) : m_handles(std::make_unique<Handles>()) {
    static_assert(sizeof(kSql) / sizeof(kSql[0]) == kQueryCount, "one SQL text per query");
    // SQLite normally supplies a handle even when opening fails, which is where the message below
    // comes from; Handles closes it in that case too.
    if (sqlite3_open_v2(path.c_str(), &m_handles->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(m_handles->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_error = "cannot open the baseline file " + path + ": " + sqlite3_errmsg(m_handles->db);
        return;
    }
    // A statement that meets another connection's lock retries for up to 5000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(m_handles->db, 5000);
    for (int q = 0; q < kQueryCount; ++q) {
        if (sqlite3_prepare_v3(m_handles->db, kSql[q], -1, SQLITE_PREPARE_PERSISTENT, &m_handles->statements[q],
                               nullptr) != SQLITE_OK) {
            m_error = std::string("cannot prepare ") + kSql[q] + ": " + sqlite3_errmsg(m_handles->db);
            return;
        }
    }
}

// Defined here because destroying the unique_ptr needs the complete Handles type, which the header
// only declares.
BaselineRecords::~BaselineRecords() = default;

sqlite3_stmt* BaselineRecords::Prepared(Query query) { return m_handles->statements[query]; }

long BaselineRecords::Run(Query query) {
    Use use{Prepared(query)};
    const int rc = sqlite3_step(use.stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : kFailed;
}

// Returns CONFIG_NOT_FOUND when no row has the code, and leaves `info` untouched on any failure.
// The query does not select the code, so it is filled in from the argument.
long BaselineRecords::Get(const std::string& code, _TEVOREPOSITORY_INFO& info) {
    Use use{Prepared(kGet)};
    Bind(use.stmt, 1, code);
    const int rc = sqlite3_step(use.stmt);
    if (rc == SQLITE_DONE) return CONFIG_NOT_FOUND;
    if (rc != SQLITE_ROW) return kFailed;
    info.strErrorCode = code;
    ReadFields(use.stmt, 0, info);
    return 0;
}

long BaselineRecords::ModelName(const std::string& code, std::string& name) {
    Use use{Prepared(kModel)};
    Bind(use.stmt, 1, code);
    const int rc = sqlite3_step(use.stmt);
    if (rc == SQLITE_DONE) return CONFIG_NOT_FOUND;
    if (rc != SQLITE_ROW) return kFailed;
    name = Column(use.stmt, 0);
    return 0;
}

// Appends to `list` without clearing it. When a step fails midway, the rows read so far stay in
// the list and kFailed is returned.
long BaselineRecords::List(Query query, std::vector<_TEVOREPOSITORY_INFO>& list) {
    Use use{Prepared(query)};
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(use.stmt)) == SQLITE_ROW) {
        _TEVOREPOSITORY_INFO info;
        info.strErrorCode = Column(use.stmt, 0);
        ReadFields(use.stmt, 1, info);
        list.push_back(std::move(info));
    }
    return rc == SQLITE_DONE ? 0 : kFailed;
}

long BaselineRecords::ListAll(std::vector<_TEVOREPOSITORY_INFO>& list) { return List(kList, list); }

long BaselineRecords::ListKind(tagErrorType kind, std::vector<_TEVOREPOSITORY_INFO>& list) {
    // Bound before List creates its Use, which works because the previous use left the statement
    // reset. The Use in List then clears this binding as well.
    sqlite3_bind_int(Prepared(kListKind), 1, kind);
    return List(kListKind, list);
}

long BaselineRecords::InsertError(const _TEVOREPOSITORY_INFO& info) {
    Use use{Prepared(kAdd)};
    const std::string steps = PackSteps(info.vecResolve);
    BindRecord(use.stmt, info, steps);
    const int rc = sqlite3_step(use.stmt);
    if (rc == SQLITE_DONE) return 0;
    // The low byte is the primary result code, so extended codes match too: 1555, a primary key
    // conflict, is 0x613, and 0x13 is SQLITE_CONSTRAINT. The -1 lets ImportJson tell a duplicate
    // from other failures.
    return (rc & 0xff) == SQLITE_CONSTRAINT ? -1 : kFailed;
}

long BaselineRecords::InsertFunction(const _TEVOFUNCTION_INFO& function) {
    Use use{Prepared(kAddFunction)};
    Bind(use.stmt, 1, function.strFunctionName);
    sqlite3_bind_int(use.stmt, 2, function.nFunctionType);
    Bind(use.stmt, 3, function.strTitle);
    Bind(use.stmt, 4, function.strDescription);
    sqlite3_bind_int(use.stmt, 5, function.nUseCount);
    const int rc = sqlite3_step(use.stmt);
    if (rc == SQLITE_DONE) return 0;
    return (rc & 0xff) == SQLITE_CONSTRAINT ? -1 : kFailed;
}

long BaselineRecords::Add(const _TEVOREPOSITORY_INFO& info) { return InsertError(info); }

long BaselineRecords::Modify(const _TEVOREPOSITORY_INFO& info) {
    Use use{Prepared(kModify)};
    const std::string steps = PackSteps(info.vecResolve);
    BindRecord(use.stmt, info, steps);
    if (sqlite3_step(use.stmt) != SQLITE_DONE) return kFailed;
    // An UPDATE that matches no row still ends in SQLITE_DONE, so the change count decides. The
    // code is the primary key, so the count is 0 or 1; a row rewritten with equal values counts as
    // changed.
    return sqlite3_changes(m_handles->db) == 1 ? 0 : CONFIG_NOT_FOUND;
}

long BaselineRecords::Delete(const std::string& code) {
    Use use{Prepared(kDelete)};
    Bind(use.stmt, 1, code);
    if (sqlite3_step(use.stmt) != SQLITE_DONE) return kFailed;
    return sqlite3_changes(m_handles->db) == 1 ? 0 : CONFIG_NOT_FOUND;
}

long BaselineRecords::FunctionGet(const std::string& name, _TEVOFUNCTION_INFO& info) {
    Use use{Prepared(kFunctionGet)};
    Bind(use.stmt, 1, name);
    const int rc = sqlite3_step(use.stmt);
    if (rc == SQLITE_DONE) return CONFIG_NOT_FOUND;
    if (rc != SQLITE_ROW) return kFailed;
    info.strFunctionName = name;
    info.nFunctionType = sqlite3_column_int(use.stmt, 0);
    info.strTitle = Column(use.stmt, 1);
    info.strDescription = Column(use.stmt, 2);
    info.nUseCount = sqlite3_column_int(use.stmt, 3);
    return 0;
}

// Increments inside the UPDATE, so no separate read is needed. A name without a row changes
// nothing and still returns 0.
long BaselineRecords::FunctionUseAdd(const std::string& name) {
    Use use{Prepared(kUseAdd)};
    Bind(use.stmt, 1, name);
    if (sqlite3_step(use.stmt) != SQLITE_DONE) return kFailed;
    return 0;
}

// Copies the whole log into the main file and cuts the log to zero length. PrepareCached depends
// on this, as it renames only the main file.
long BaselineRecords::Checkpoint() {
    return sqlite3_wal_checkpoint_v2(m_handles->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK
               ? 0
               : kFailed;
}

long BaselineRecords::Fill(const Dataset& data) {
    // BEGIN IMMEDIATE takes the write lock at once, so a competing writer shows up here and not
    // midway. With one transaction the log is synced for the commit, not for every row.
    if (Run(kBegin) != 0) return kFailed;
    long rc = 0;
    // The first failure stops both loops, and the rollback below then removes the rows already
    // inserted.
    for (std::size_t i = 0; i < data.Errors() && rc == 0; ++i) rc = InsertError(data.Error(i));
    for (std::size_t i = 0; i < data.Functions() && rc == 0; ++i) rc = InsertFunction(data.Function(i));
    if (rc != 0) {
        Run(kRollback);
        return rc;
    }
    return Run(kCommit);
}

long BaselineRecords::ImportJson(const std::string& jsonPath, std::string& error) {
    std::ifstream in(jsonPath, std::ios::binary);
    if (!in) {
        error = "cannot open " + jsonPath;
        return kFailed;
    }
    if (Run(kBegin) != 0) {
        error = std::string("cannot begin the import: ") + sqlite3_errmsg(m_handles->db);
        return kFailed;
    }
    // Each element of the top-level "errors" and "functions" arrays is
    // decoded and stored as soon as it has been read, then dropped from the
    // document, which so never holds more than one record.
    long rc = 0;
    std::string section;
    std::size_t index = 0;
    // Called by the parser for each event; a false result drops the value from the document. The
    // root object's keys arrive at depth 1, and an object inside one of its arrays ends at depth
    // 2, so objects nested in a record lie deeper and are not taken for records.
    const auto store = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // After a failure nothing more is stored, whatever the parser still delivers.
        if (rc != 0) return false;
        if (depth == 1 && event == Event::key) {
            section = parsed.get<std::string>();
            index = 0;
            return true;
        }
        if (depth != 2 || event != Event::object_end || (section != "errors" && section != "functions")) return true;
        // Counts from 0 within its section, so the third error record is "errors[2]" in messages.
        const std::string place = section + "[" + std::to_string(index++) + "]";
        try {
            if (section == "errors")
                rc = InsertError(tool::DecodeError(parsed, place));
            else
                rc = InsertFunction(tool::DecodeFunction(parsed, place));
            if (rc == -1) error = place + " exists already";
        } catch (const tool::InputError& fault) {
            error = fault.what();  // it names the record
            rc = kFailed;
        }
        return false;
    };
    // The last argument turns exceptions off: malformed text comes back as a discarded value.
    const nlohmann::json rest = nlohmann::json::parse(in, store, false);
    // Records ahead of the syntax error are already inserted by now; setting `rc` sends them to
    // the rollback. `rc` is tested first so that a record's own fault keeps its message.
    if (rc == 0 && rest.is_discarded()) {
        error = jsonPath + " is not well-formed JSON";
        rc = kFailed;
    }
    if (rc == 0 && Run(kCommit) != 0) {
        error = std::string("cannot commit the import: ") + sqlite3_errmsg(m_handles->db);
        return kFailed;
    }
    if (rc != 0) {
        Run(kRollback);
        if (error.empty()) error = std::string("storing a record failed: ") + sqlite3_errmsg(m_handles->db);
        // The -1 for a duplicate stays internal; the caller gets kFailed and reads the reason in
        // `error`.
        return rc == -1 ? kFailed : rc;
    }
    return 0;
}

}  // namespace tevo::bench
