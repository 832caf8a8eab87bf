// PgSchema.h - the repository's schema on a PostgreSQL server: the SQL that
// makes it (the text of share/tevorepository/schema-postgresql.sql) and the
// check that a database's schema tevo_repository is ours.
#ifndef TEVO_CONFIG_SERVER_PGSCHEMA_H
#define TEVO_CONFIG_SERVER_PGSCHEMA_H

#include "config/server/PgConnection.h"

namespace tevo::config {

// The format version this build reads and writes.
constexpr int kPgFormatVersion = 1;

// Makes the schema and its tables; fixed text, run in one transaction.
extern const char* const kPgSchemaSql;

enum class PgSchemaState {
    Missing,  // no schema tevo_repository, or one without tables: an empty store
    Ours,     // our tables, marker and a format this build knows
};

// Looks at the database's schema tevo_repository through `conn`, in the
// transaction open there. Returns CONFIG_OK with `state`, CONFIG_FORMAT when
// the schema holds tables that are not ours (another shape, another
// application's marker, a newer or unknown format), or the failure.
long ClassifySchema(PgConnection& conn, PgSchemaState& state);

// The change counter (column 0) with what ClassifySchema looks at (columns 1
// to 3), in one round trip, for a write transaction on a schema classified
// ours before: another tool may have changed it since.
extern const char* const kPgCheckedClockSql;
// True when the row of kPgCheckedClockSql still shows our schema.
bool StillOurs(const PGresult* row);

}  // namespace tevo::config

#endif
