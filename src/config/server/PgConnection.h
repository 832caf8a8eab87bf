// PgConnection.h - one connection to a PostgreSQL server through libpq
// (loaded at the first connection: PgLibrary.h), with RAII for the
// connection and its results, statements sent with their parameters apart
// from the SQL text (binary, so that any bytes pass), and the one place that
// turns the server's SQLSTATEs into the store's codes.
#ifndef TEVO_CONFIG_SERVER_PGCONNECTION_H
#define TEVO_CONFIG_SERVER_PGCONNECTION_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

#include "config/server/PgLibrary.h"

namespace tevo::config {

struct PgConnCloser {
    void operator()(PGconn* conn) const { Pq().PQfinish(conn); }
};
struct PgResultClearer {
    void operator()(PGresult* result) const { Pq().PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

// A parameter of a statement: bytes sent as BYTEA, or text sent as TEXT.
struct PgParam {
    const std::string* bytes;
    bool binary;
};
inline PgParam Bytes(const std::string& bytes) { return {&bytes, true}; }
inline PgParam Text(const std::string& text) { return {&text, false}; }

// Maps a SQLSTATE (five characters) to a CONFIG_* code: serialization
// failures, deadlocks and lock timeouts to CONFIG_BUSY, lost connections and
// shutdowns to CONFIG_IO_ERROR, missing privileges and read-only
// transactions (a standby) to CONFIG_READ_ONLY, values past the server's
// limits to CONFIG_UNSUPPORTED, anything else to CONFIG_IO_ERROR.
long FromSqlState(const std::string& state);

// True for the SQLSTATEs after which trying the transaction again may work:
// a serialization failure or a deadlock.
bool Retryable(const std::string& state);

struct PgInputs;

class PgConnection {
public:
    // Connects to `uri` (given to libpq as it is; without a connect_timeout
    // of its own, 10 seconds), loading libpq first if no connection did.
    // Returns CONFIG_OK or CONFIG_IO_ERROR (also when libpq cannot be
    // loaded; FailureText() then says so); the server's messages are never
    // shown.
    long Connect(const std::string& uri);
    bool Connected() const { return m_conn != nullptr; }
    void Close() { Lost(); }

    // Runs fixed SQL text without inputs (it may hold several statements;
    // `result` gets the last one's rows). Returns a CONFIG_* code: the
    // failure of a statement sent earlier by Send() comes first.
    long Exec(const char* sql, PgResult* result = nullptr);
    // Runs one statement with `params` bound apart from the text; rows come
    // back in binary (BYTEA as its bytes, BIGINT as 8 bytes big-endian).
    // Returns as Exec() does.
    long Query(const char* sql, std::initializer_list<PgParam> params, PgResult* result = nullptr);
    // Sends one statement with `params`, as Query() would, without waiting
    // for its answer: the next call that waits takes it with its own and
    // reports its failure first. For statements whose rows nobody needs (the
    // writes of a transaction, whose failure fails the transaction). After
    // 256 such statements the next one waits for them. Returns CONFIG_OK, or
    // a failure of the connection or of a statement sent before.
    long Send(const char* sql, std::initializer_list<PgParam> params);
    // Runs the fixed statements `sql` (no inputs, one statement each, rows
    // in binary) one after the other, behind any sent by Send(), in one
    // round trip; a statement after one that failed is not run. results[i]
    // (when `results` is not null) gets the i-th statement's rows. Returns
    // the first failure.
    long Pipeline(std::initializer_list<const char*> sql, PgResult* results = nullptr);
    // Ends a read-only transaction without waiting for the server's answer:
    // the server ends it at once, and the answer is taken by the next call,
    // which is sent without waiting for it. A failure there can only be a
    // lost connection, which that call reports.
    void CommitLater();

    // How many times statements were sent and their answers waited for, over
    // every connection of this object (connecting not counted).
    std::uint64_t RoundTrips() const { return m_roundTrips; }

    // The SQLSTATE of the last failure ("" for none or a lost connection).
    const std::string& LastState() const { return m_state; }

    // What the server or libpq said of the first failure since
    // ForgetFailureText(), on one line; empty for none.
    const std::string& FailureText() const { return m_failureText; }
    void ForgetFailureText() { m_failureText.clear(); }

private:
    long Check(PgResult result, PgResult* out);
    // Keeps `text` as FailureText() unless a failure is kept already.
    void NoteFailure(const char* text);
    // The connection is gone, and with it what was under way.
    void Lost();
    bool EnterPipeline();
    // Takes the answers up to the next sync point; the i-th statement's
    // goes to results[i] (as many as `count`).
    bool ReadToSync(PgResult* results, int count);
    // Takes the answer to a CommitLater() still under way.
    bool TakeCommitUnderWay();
    // The name under which `sql` is prepared on this connection, preparing
    // it first (once per statement and connection). Returns a CONFIG_* code.
    long Prepared(const char* sql, const PgInputs& inputs, const std::string*& name);
    // Checks `count` answers in order; the first failure, with its state.
    long FirstFailure(PgResult* answers, std::size_t count, PgResult* results);
    // Sends the statement prepared as `name` in pipeline mode; its answer
    // waits. False when the connection is gone.
    bool Queue(const std::string& name, const PgInputs& inputs);
    // Takes every answer still under way and leaves pipeline mode, so that
    // ordinary statements may follow; the first failure among the queued
    // statements is kept for Report(). The rows of the last `last` ones go
    // to results[0..last). False when the connection is gone.
    bool Collect(PgResult* results = nullptr, std::size_t last = 0);
    // Keeps `rc` (and the state) as the failure to report, unless one is
    // kept already.
    void Latch(long rc);
    // The failure kept by Latch() if there is one (taking it), else `rc`.
    long Report(long rc);

    static constexpr std::size_t kMaxQueued = 256;

    std::unique_ptr<PGconn, PgConnCloser> m_conn;
    std::string m_state;
    std::string m_failureText;
    std::size_t m_queued = 0;       // statements sent by Send() whose answers are not taken yet
    bool m_commitUnderWay = false;  // a CommitLater() whose answer is not taken yet
    std::uint64_t m_roundTrips = 0;
    long m_latched = 0;          // CONFIG_OK, or a failure of a statement sent by Send() not reported yet
    std::string m_latchedState;  // and its SQLSTATE
    // Our statements (the constants of the SQL text) prepared on this
    // connection, by their names there.
    std::unordered_map<const char*, std::string> m_prepared;
    std::uint64_t m_prepareCount = 0;
};

// A BYTEA or binary BIGINT of row `row`, column `column`.
std::string BytesAt(const PGresult* result, int row, int column);
std::int64_t BigintAt(const PGresult* result, int row, int column);

}  // namespace tevo::config

#endif
