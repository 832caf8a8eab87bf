/*
 * Decides whether the schema tevo_repository holds the expected tables by flattening its columns
 * into one string, comparing that with a constant, and then comparing two values of the meta
 * table. ClassifySchema does this in two queries and can tell an empty store from a foreign one;
 * StillOurs judges a single row of kPgCheckedClockSql, which gathers the same facts beside the
 * counter. Both paths must build the string alike, so the constant, the two catalogue queries and
 * the loop that joins the rows have to change together.
 */
#include "config/server/PgSchema.h"

#include <string>

#include "ConfigResult.h"

namespace tevo::config {

namespace {

// Every column of every table in the schema, by table and position, as the
// schema file makes them.
constexpr const char* kOurShape =
    "clock.id:integer;clock.next:bigint;"
    "entries.section:bigint;entries.key:bytea;entries.seq:bigint;entries.value:bytea;"
    "meta.name:text;meta.value:text;"
    "sections.id:bigint;sections.name:bytea;sections.seq:bigint;";

// Views and foreign tables count as well, so an extra one changes the shape, while indexes and
// sequences do not. A dropped column keeps its catalogue row, hence the test of attisdropped.
constexpr const char* kShapeSql =
    "SELECT c.relname::text || '.' || a.attname::text || ':' || format_type(a.atttypid, a.atttypmod)"
    " FROM pg_catalog.pg_namespace n"
    " JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relkind IN ('r', 'p', 'v', 'm', 'f')"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
    " WHERE n.nspname = 'tevo_repository'"
    " ORDER BY c.relname, a.attnum";

constexpr const char* kMarkSql =
    "SELECT (SELECT value FROM tevo_repository.meta WHERE name = 'application'),"
    " (SELECT value FROM tevo_repository.meta WHERE name = 'format')";

constexpr const char* kApplication = "tevo-repository";

}  // namespace

const char* const kPgCheckedClockSql =
    "SELECT next,"
    " (SELECT string_agg(c.relname::text || '.' || a.attname::text || ':' || format_type(a.atttypid, a.atttypmod)"
    " || ';', '' ORDER BY c.relname, a.attnum)"
    " FROM pg_catalog.pg_namespace n"
    " JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid AND c.relkind IN ('r', 'p', 'v', 'm', 'f')"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
    " WHERE n.nspname = 'tevo_repository'),"
    " (SELECT value FROM tevo_repository.meta WHERE name = 'application'),"
    " (SELECT value FROM tevo_repository.meta WHERE name = 'format')"
    " FROM tevo_repository.clock WHERE id = 1";

bool StillOurs(const PGresult* row) {
    if (Pq().PQntuples(row) != 1 || Pq().PQnfields(row) != 4) return false;
    // A subquery that finds no row gives null, as when a marker row was deleted. Column 0, the
    // counter, is not checked here.
    for (int column = 1; column < 4; ++column) {
        if (Pq().PQgetisnull(row, 0, column)) return false;
    }
    return BytesAt(row, 0, 1) == kOurShape && BytesAt(row, 0, 2) == kApplication &&
           BytesAt(row, 0, 3) == std::to_string(kPgFormatVersion);
}

long ClassifySchema(PgConnection& conn, PgSchemaState& state) {
    PgResult shape;
    if (long rc = conn.Query(kShapeSql, {}, &shape); rc != CONFIG_OK) return rc;
    const int rows = Pq().PQntuples(shape.get());
    if (rows == 0) {
        state = PgSchemaState::Missing;
        return CONFIG_OK;
    }
    std::string seen;
    for (int row = 0; row < rows; ++row) seen += BytesAt(shape.get(), row, 0) + ";";
    if (seen != kOurShape) return CONFIG_FORMAT;
    // The marker is read after the shape has matched: without a table meta the query would fail,
    // and a failed statement aborts the open transaction.
    PgResult mark;
    if (long rc = conn.Query(kMarkSql, {}, &mark); rc != CONFIG_OK) return rc;
    if (Pq().PQntuples(mark.get()) != 1 || Pq().PQgetisnull(mark.get(), 0, 0) || Pq().PQgetisnull(mark.get(), 0, 1)) {
        return CONFIG_FORMAT;
    }
    if (BytesAt(mark.get(), 0, 0) != kApplication) return CONFIG_FORMAT;
    if (BytesAt(mark.get(), 0, 1) != std::to_string(kPgFormatVersion)) return CONFIG_FORMAT;
    state = PgSchemaState::Ours;
    return CONFIG_OK;
}

}  // namespace tevo::config
