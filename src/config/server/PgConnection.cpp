#include "config/server/PgConnection.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ConfigResult.h"

namespace tevo::config {

namespace {
constexpr Oid kByteaOid = 17;
constexpr Oid kTextOid = 25;
}  // namespace

// A statement's inputs as libpq takes them: BYTEA sent as its bytes, TEXT as
// text (our own numbers and fixed names: NUL-free).
struct PgInputs {
    explicit PgInputs(std::initializer_list<PgParam> params) {
        for (const PgParam& param : params) {
            types.push_back(param.binary ? kByteaOid : kTextOid);
            values.push_back(param.bytes->data());
            lengths.push_back(static_cast<int>(param.bytes->size()));
            formats.push_back(param.binary ? 1 : 0);
        }
    }
    int Count() const { return static_cast<int>(values.size()); }

    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

namespace {

// The server's notices (a schema that exists already, say) are not for the
// host's standard error.
void IgnoreNotice(void*, const char*) {}

bool ConnectionLost(const std::string& state) {
    return state.compare(0, 2, "08") == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

}  // namespace

long FromSqlState(const std::string& state) {
    if (state == "40001" || state == "40P01" || state == "55P03") return CONFIG_BUSY;
    if (state == "42501" || state == "25006") return CONFIG_READ_ONLY;
    if (state.compare(0, 2, "54") == 0) return CONFIG_UNSUPPORTED;
    return CONFIG_IO_ERROR;
}

bool Retryable(const std::string& state) { return state == "40001" || state == "40P01"; }

long PgConnection::Connect(const std::string& uri) {
    // A server that does not answer fails the call after a while rather
    // than never; a connect_timeout in the URI (which comes later) wins.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {"10", uri.c_str(), nullptr};
    Lost();
    if (const PgLibrary& libpq = Libpq(); !libpq.Loaded()) {
        NoteFailure(libpq.Failure().c_str());
        return CONFIG_IO_ERROR;
    }
    m_conn.reset(Pq().PQconnectdbParams(keywords, values, 1));
    if (!m_conn || Pq().PQstatus(m_conn.get()) != CONNECTION_OK) {
        NoteFailure(m_conn ? Pq().PQerrorMessage(m_conn.get()) : "out of memory");
        m_conn.reset();
        return CONFIG_IO_ERROR;
    }
    Pq().PQsetNoticeProcessor(m_conn.get(), IgnoreNotice, nullptr);
    return CONFIG_OK;
}

long PgConnection::Check(PgResult result, PgResult* out) {
    const ExecStatusType status = result ? Pq().PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        m_state.clear();
        if (out) *out = std::move(result);
        return CONFIG_OK;
    }
    const char* state = result ? Pq().PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    m_state = state ? state : "";
    const char* message = result ? Pq().PQresultErrorMessage(result.get()) : "";
    NoteFailure(message[0] != '\0' || !m_conn ? message : Pq().PQerrorMessage(m_conn.get()));
    if (m_state.empty() || ConnectionLost(m_state) || Pq().PQstatus(m_conn.get()) != CONNECTION_OK) {
        // The transaction went with the connection; the next call connects
        // again.
        Lost();
        return CONFIG_IO_ERROR;
    }
    return FromSqlState(m_state);
}

void PgConnection::NoteFailure(const char* text) {
    if (!m_failureText.empty() || text == nullptr) return;
    // libpq's messages end in a line end and may run over several lines.
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += *c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    m_failureText = line;
}

void PgConnection::Lost() {
    // A connection that breaks says why before it goes.
    if (m_conn && Pq().PQstatus(m_conn.get()) != CONNECTION_OK) NoteFailure(Pq().PQerrorMessage(m_conn.get()));
    m_conn.reset();
    m_state.clear();
    m_queued = 0;
    m_commitUnderWay = false;
    m_latched = CONFIG_OK;
    m_prepared.clear();
}

long PgConnection::Prepared(const char* sql, const PgInputs& inputs, const std::string*& name) {
    const auto known = m_prepared.find(sql);
    if (known != m_prepared.end()) {
        name = &known->second;
        return CONFIG_OK;
    }
    // Once per statement and connection: what waits is taken first, so that
    // the statement can be prepared on its own.
    if (!Collect()) return CONFIG_IO_ERROR;
    // A name never used on this connection, also after a failed attempt.
    std::string fresh = "tevo_" + std::to_string(++m_prepareCount);
    ++m_roundTrips;
    const long rc =
        Check(PgResult(Pq().PQprepare(m_conn.get(), fresh.c_str(), sql, inputs.Count(), inputs.types.data())), nullptr);
    if (rc != CONFIG_OK) return rc;
    name = &m_prepared.emplace(sql, std::move(fresh)).first->second;
    return CONFIG_OK;
}

bool PgConnection::EnterPipeline() {
    return Pq().PQpipelineStatus(m_conn.get()) != PQ_PIPELINE_OFF || Pq().PQenterPipelineMode(m_conn.get()) == 1;
}

bool PgConnection::ReadToSync(PgResult* results, int count) {
    PGconn* conn = m_conn.get();
    int statement = 0;
    int idle = 0;  // answers ended in a row with nothing between them
    for (;;) {
        PgResult result(Pq().PQgetResult(conn));
        if (!result) {
            // The end of one statement's answer; on a broken connection
            // nothing else comes.
            if (Pq().PQstatus(conn) != CONNECTION_OK || ++idle > 2) return false;
            continue;
        }
        idle = 0;
        if (Pq().PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) return true;
        if (statement < count) results[statement] = std::move(result);
        ++statement;
    }
}

bool PgConnection::TakeCommitUnderWay() {
    if (!m_commitUnderWay) return true;
    m_commitUnderWay = false;
    PgResult ignored;
    if (ReadToSync(&ignored, 1)) return true;
    Lost();
    return false;
}

long PgConnection::FirstFailure(PgResult* answers, std::size_t count, PgResult* results) {
    // After a failure the statements that follow answer only "aborted".
    for (std::size_t i = 0; i < count; ++i) {
        if (long rc = Check(std::move(answers[i]), results ? &results[i] : nullptr); rc != CONFIG_OK) return rc;
    }
    return CONFIG_OK;
}

void PgConnection::Latch(long rc) {
    if (m_latched != CONFIG_OK) return;
    m_latched = rc;
    m_latchedState = m_state;
}

long PgConnection::Report(long rc) {
    if (m_latched == CONFIG_OK || !m_conn) return rc;
    // The failure of a statement sent earlier comes first, with its state.
    const long latched = m_latched;
    m_latched = CONFIG_OK;
    m_state = m_latchedState;
    return latched;
}

bool PgConnection::Collect(PgResult* results, std::size_t last) {
    if (!m_conn) return false;
    if (Pq().PQpipelineStatus(m_conn.get()) == PQ_PIPELINE_OFF) return true;
    if (m_queued > 0 && Pq().PQpipelineSync(m_conn.get()) != 1) {
        Lost();
        return false;
    }
    if (!TakeCommitUnderWay()) return false;
    if (m_queued > 0) {
        std::vector<PgResult> answers(m_queued);
        m_queued = 0;
        ++m_roundTrips;
        if (!ReadToSync(answers.data(), static_cast<int>(answers.size()))) {
            Lost();
            return false;
        }
        // The answers before the last `last` ones are checked only.
        const std::size_t checked = answers.size() - std::min(last, answers.size());
        long rc = FirstFailure(answers.data(), checked, nullptr);
        if (rc == CONFIG_OK) rc = FirstFailure(answers.data() + checked, answers.size() - checked, results);
        if (rc != CONFIG_OK && m_conn) Latch(rc);
    }
    if (!m_conn) return false;
    if (Pq().PQexitPipelineMode(m_conn.get()) != 1) {
        Lost();
        return false;
    }
    return true;
}

void PgConnection::CommitLater() {
    if (!Collect()) return;
    if (!EnterPipeline() ||
        Pq().PQsendQueryParams(m_conn.get(), "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
        Pq().PQpipelineSync(m_conn.get()) != 1) {
        // Nothing could be sent: the connection is gone with the transaction.
        Lost();
        return;
    }
    m_commitUnderWay = true;
}

bool PgConnection::Queue(const std::string& name, const PgInputs& inputs) {
    if (EnterPipeline() && Pq().PQsendQueryPrepared(m_conn.get(), name.c_str(), inputs.Count(), inputs.values.data(),
                                                    inputs.lengths.data(), inputs.formats.data(), 1) == 1) {
        ++m_queued;
        return true;
    }
    Lost();
    return false;
}

long PgConnection::Pipeline(std::initializer_list<const char*> sql, PgResult* results) {
    if (!m_conn) return CONFIG_IO_ERROR;
    // All prepared first: preparing one takes the answers still waiting.
    const PgInputs none({});
    std::vector<const std::string*> names;
    for (const char* statement : sql) {
        const std::string* name = nullptr;
        if (long rc = Prepared(statement, none, name); rc != CONFIG_OK) return Report(rc);
        names.push_back(name);
    }
    // Sent behind the statements still under way, and all taken in one round
    // trip with them.
    for (const std::string* name : names) {
        if (!Queue(*name, none)) return CONFIG_IO_ERROR;
    }
    if (!Collect(results, sql.size())) return CONFIG_IO_ERROR;
    return Report(CONFIG_OK);
}

long PgConnection::Send(const char* sql, std::initializer_list<PgParam> params) {
    if (!m_conn) return CONFIG_IO_ERROR;
    if (m_queued >= kMaxQueued && !Collect()) return CONFIG_IO_ERROR;
    const PgInputs inputs(params);
    const std::string* name = nullptr;
    if (long rc = Prepared(sql, inputs, name); rc != CONFIG_OK) return Report(rc);
    if (!Queue(*name, inputs)) return CONFIG_IO_ERROR;
    // On its way now, so that the server works on it while the caller goes on.
    if (Pq().PQflush(m_conn.get()) != 0) {
        Lost();
        return CONFIG_IO_ERROR;
    }
    return Report(CONFIG_OK);
}

long PgConnection::Exec(const char* sql, PgResult* result) {
    // Run even after a failure of a statement sent before: a ROLLBACK must
    // reach the server.
    if (!Collect()) return CONFIG_IO_ERROR;
    ++m_roundTrips;
    return Report(Check(PgResult(Pq().PQexec(m_conn.get(), sql)), result));
}

long PgConnection::Query(const char* sql, std::initializer_list<PgParam> params, PgResult* result) {
    if (!Collect()) return CONFIG_IO_ERROR;
    const PgInputs inputs(params);
    const std::string* name = nullptr;
    long rc = Prepared(sql, inputs, name);
    if (rc == CONFIG_OK) {
        ++m_roundTrips;
        rc = Check(PgResult(Pq().PQexecPrepared(m_conn.get(), name->c_str(), inputs.Count(), inputs.values.data(),
                                                inputs.lengths.data(), inputs.formats.data(), 1)),
                   result);
    }
    return Report(rc);
}

std::string BytesAt(const PGresult* result, int row, int column) {
    return std::string(Pq().PQgetvalue(result, row, column),
                       static_cast<std::size_t>(Pq().PQgetlength(result, row, column)));
}

std::int64_t BigintAt(const PGresult* result, int row, int column) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(Pq().PQgetvalue(result, row, column));
    if (Pq().PQgetlength(result, row, column) != 8) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return static_cast<std::int64_t>(value);
}

}  // namespace tevo::config
