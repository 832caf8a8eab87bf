-- The repository's tables on a PostgreSQL server, format 1. The store runs
-- this text itself, in one transaction, when it first writes to a database
-- whose schema tevo_repository is missing or holds no tables; an
-- administrator may run it beforehand instead (psql -1 -f FILE) and grant
-- the hosts' roles what they need:
--   GRANT USAGE ON SCHEMA tevo_repository TO ROLE;
--   GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA tevo_repository TO ROLE;
--   GRANT USAGE ON ALL SEQUENCES IN SCHEMA tevo_repository TO ROLE;
-- (SELECT alone for roles that only read).
CREATE SCHEMA IF NOT EXISTS tevo_repository;

-- What the schema is: the application's marker and the format version.
CREATE TABLE tevo_repository.meta (
    name text PRIMARY KEY,
    value text NOT NULL
);
INSERT INTO tevo_repository.meta (name, value) VALUES ('application', 'tevo-repository'), ('format', '1');

-- The change counter: every committing write transaction raises it, so that
-- a reader knows whether what it holds in memory is still the store.
CREATE TABLE tevo_repository.clock (
    id integer PRIMARY KEY CHECK (id = 1),
    next bigint NOT NULL
);
INSERT INTO tevo_repository.clock (id, next) VALUES (1, 1);

-- The first-write order of sections and of the keys in them.
CREATE SEQUENCE tevo_repository.write_order;

CREATE TABLE tevo_repository.sections (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name bytea NOT NULL UNIQUE,
    seq bigint NOT NULL DEFAULT nextval('tevo_repository.write_order')
);

CREATE TABLE tevo_repository.entries (
    section bigint NOT NULL REFERENCES tevo_repository.sections (id) ON DELETE CASCADE,
    key bytea NOT NULL,
    seq bigint NOT NULL DEFAULT nextval('tevo_repository.write_order'),
    value bytea NOT NULL,
    PRIMARY KEY (section, key)
);
