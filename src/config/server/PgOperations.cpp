// The server engine's operations: reads through the section cache (a miss
// loads the section, and those after it when a caller walks them in order),
// and writes sent to the server in the transaction of the call.
#include "config/server/PgStore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tevo::config {

namespace {

// Section $1 with its id, and how many sections (up to 4) lie between the
// one of id $2 and it in first-write order.
constexpr const char* kLoadSection =
    "WITH s AS (SELECT t.id, (SELECT count(*) FROM (SELECT 1 FROM tevo_repository.sections b"
    " WHERE b.id > $2::bigint AND b.id < t.id LIMIT 4) x) AS between"
    " FROM tevo_repository.sections t WHERE t.name = $1)"
    " SELECT e.key, e.value, s.id, s.between FROM s JOIN tevo_repository.entries e ON e.section = s.id"
    " ORDER BY e.seq";
// The sections that follow section $1 in first-write order (the order of
// their ids, which are handed out as they are made), at most $2 of them.
constexpr const char* kLoadWindow =
    "SELECT s.name, e.key, e.value, s.id FROM (SELECT id, name FROM tevo_repository.sections"
    " WHERE id > $1::bigint ORDER BY id LIMIT $2::bigint) s"
    " JOIN tevo_repository.entries e ON e.section = s.id ORDER BY s.id, e.seq";
// A miss with fewer sections than this (kLoadSection counts up to 4)
// between the last section loaded and it reads the sections that follow
// with it, as a caller walking them in order (a listing) will want.
constexpr std::int64_t kWalkingDistance = 4;
constexpr std::size_t kWindowBytes = 8 * 1024;  // a section's size, about, to size windows by
constexpr std::int64_t kMaxWindow = 256;
// The keys of section $1 after order number $2 in first-write order, at
// most $3 of them, with their numbers; the server keeps only the lowest $3
// while it reads them.
constexpr const char* kPageKeys =
    "SELECT e.seq, e.key FROM tevo_repository.entries e JOIN tevo_repository.sections s ON s.id = e.section"
    " WHERE s.name = $1 AND e.seq > $2::bigint ORDER BY e.seq LIMIT $3::bigint";
// The first $4 keys of section $1 from $2 on and before $3 (unless it is
// empty), in the order of their bytes, read along the table's primary key:
// no row when the section does not exist, one NULL key when none is in the
// range.
constexpr const char* kRangeKeys =
    "SELECT e.key FROM tevo_repository.sections s LEFT JOIN LATERAL"
    " (SELECT key FROM tevo_repository.entries WHERE section = s.id AND key >= $2"
    "  AND ($3 = ''::bytea OR key < $3) ORDER BY key LIMIT $4::bigint) e ON true"
    " WHERE s.name = $1";
constexpr const char* kListSections = "SELECT name FROM tevo_repository.sections ORDER BY seq";
// The sections after order number $1, at most $2 of them, with their numbers.
constexpr const char* kPageSections =
    "SELECT seq, name FROM tevo_repository.sections WHERE seq > $1::bigint ORDER BY seq LIMIT $2::bigint";
// The section's row is made with its first key, and only then, so that its
// id and order number are taken only by sections made (and follow one
// another closely); the main statement does not see the row the CTE
// inserts, so its id comes from the CTE then.
constexpr const char* kWriteEntry =
    "WITH found AS (SELECT id FROM tevo_repository.sections WHERE name = $1),"
    " made AS (INSERT INTO tevo_repository.sections (name) SELECT $1 WHERE NOT EXISTS (SELECT 1 FROM found)"
    " ON CONFLICT (name) DO NOTHING RETURNING id),"
    " target AS (SELECT id FROM found UNION ALL SELECT id FROM made)"
    " INSERT INTO tevo_repository.entries (section, key, value) SELECT id, $2, $3 FROM target"
    " ON CONFLICT (section, key) DO UPDATE SET value = EXCLUDED.value";
constexpr const char* kDeleteEntry =
    "DELETE FROM tevo_repository.entries e USING tevo_repository.sections s"
    " WHERE e.section = s.id AND s.name = $1 AND e.key = $2 RETURNING e.section";
// A section exists while it holds a key.
constexpr const char* kDropEmptySection =
    "DELETE FROM tevo_repository.sections s WHERE s.name = $1"
    " AND NOT EXISTS (SELECT 1 FROM tevo_repository.entries e WHERE e.section = s.id)";
constexpr const char* kDeleteSection = "DELETE FROM tevo_repository.sections WHERE name = $1 RETURNING id";
// The largest value a BYTEA field holds.
constexpr std::size_t kMaxValueBytes = (std::size_t{1} << 30) - 1;

}  // namespace

long PgStore::Section(const std::string& name, PgSection*& section) {
    section = m_cache.Find(name);
    if (section) return CONFIG_OK;
    PgResult rows;
    const std::string last = std::to_string(m_lastLoadedId);
    if (long rc = m_conn.Query(kLoadSection, {Bytes(name), Text(last)}, &rows); rc != CONFIG_OK) return Failed(rc);
    PgSection loaded;
    const int count = Pq().PQntuples(rows.get());
    for (int row = 0; row < count; ++row) loaded.Append(BytesAt(rows.get(), row, 0), BytesAt(rows.get(), row, 1));
    const std::int64_t id = count > 0 ? BigintAt(rows.get(), 0, 2) : -1;
    if (id >= 0) {
        const bool walking =
            m_lastLoadedId >= 0 && id > m_lastLoadedId && BigintAt(rows.get(), 0, 3) < kWalkingDistance;
        m_lastLoadedId = id;
        if (walking) {
            if (long rc = LoadWindowAfter(id); rc != CONFIG_OK) return rc;
        }
    }
    // Held last, so that making room for it lets others go, never this one.
    section = &m_cache.Put(name, std::move(loaded));
    return CONFIG_OK;
}

long PgStore::LoadWindowAfter(std::int64_t id) {
    const auto fitting = static_cast<std::int64_t>(m_cache.Budget() / kWindowBytes);
    const std::int64_t size = std::max<std::int64_t>(1, std::min(kMaxWindow, fitting));
    PgResult rows;
    const std::string after = std::to_string(id);
    const std::string limit = std::to_string(size);
    if (long rc = m_conn.Query(kLoadWindow, {Text(after), Text(limit)}, &rows); rc != CONFIG_OK) return Failed(rc);
    const int count = Pq().PQntuples(rows.get());
    for (int row = 0; row < count;) {
        std::string name = BytesAt(rows.get(), row, 0);
        const std::int64_t sectionId = BigintAt(rows.get(), row, 3);
        PgSection loaded;
        for (; row < count && BigintAt(rows.get(), row, 3) == sectionId; ++row) {
            loaded.Append(BytesAt(rows.get(), row, 1), BytesAt(rows.get(), row, 2));
        }
        m_lastLoadedId = sectionId;
        // What is held already stays as it is: the same, in this snapshot.
        if (!m_cache.Find(name)) m_cache.Put(name, std::move(loaded));
    }
    return CONFIG_OK;
}

long PgStore::ReadString(const std::string& section, const std::string& key, std::string& value) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        const auto* entry = held->Find(key);
        if (!entry) return CONFIG_NOT_FOUND;
        value = entry->second;
        return CONFIG_OK;
    });
}

long PgStore::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (section.size() > kMaxValueBytes || key.size() > kMaxValueBytes || value.size() > kMaxValueBytes) {
        return Run(Mode::kRead, [] { return CONFIG_UNSUPPORTED; });
    }
    return Run(Mode::kWrite, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_IO_ERROR;
        // Not waited for: a refusal fails the transaction at its next
        // round trip, at the latest at its commit.
        if (long rc = m_conn.Send(kWriteEntry, {Bytes(section), Bytes(key), Bytes(value)}); rc != CONFIG_OK) {
            return Failed(rc);
        }
        m_touched = true;
        if (PgSection* held = m_cache.Find(section)) {
            held->Set(key, value);
            m_cache.Resized(section);
        }
        return CONFIG_OK;
    });
}

long PgStore::ReadSection(const std::string& section, std::vector<std::string>& keys) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        if (!held->Present()) return CONFIG_NOT_FOUND;
        for (const auto& entry : held->Entries()) keys.push_back(entry.first);
        return CONFIG_OK;
    });
}

long PgStore::ReadSectionPage(const std::string& section, ConfigSectionCursor& cursor, std::size_t limit,
                              std::vector<std::string>& keys) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) {
            cursor.end = true;
            return cursor.started ? CONFIG_OK : CONFIG_NOT_FOUND;
        }
        // The writes of this transaction reach the server before the query,
        // so the page is read from there and the cache is left as it is.
        const std::string after = std::to_string(cursor.started ? cursor.position : INT64_MIN);
        // One more than the page, to tell whether the page ends the walk.
        const std::size_t page = std::min<std::size_t>(limit, INT32_MAX);
        const std::string fetch = std::to_string(page + 1);
        PgResult rows;
        if (long rc = m_conn.Query(kPageKeys, {Bytes(section), Text(after), Text(fetch)}, &rows); rc != CONFIG_OK) {
            return Failed(rc);
        }
        const auto count = static_cast<std::size_t>(Pq().PQntuples(rows.get()));
        if (count == 0 && !cursor.started) {
            cursor.end = true;
            return CONFIG_NOT_FOUND;
        }
        const std::size_t taken = std::min(count, page);
        for (std::size_t row = 0; row < taken; ++row) keys.push_back(BytesAt(rows.get(), static_cast<int>(row), 1));
        cursor.started = true;
        if (taken > 0) cursor.position = BigintAt(rows.get(), static_cast<int>(taken - 1), 0);
        cursor.end = count <= page;
        return CONFIG_OK;
    });
}

long PgStore::ReadKeyRange(const std::string& section, const std::string& from, const std::string& to,
                           std::size_t limit, std::vector<std::string>& keys) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        // As for a page: this transaction's writes reach the server before
        // the query.
        const std::string fetch = std::to_string(std::min<std::size_t>(limit, INT32_MAX));
        PgResult rows;
        if (long rc = m_conn.Query(kRangeKeys, {Bytes(section), Bytes(from), Bytes(to), Text(fetch)}, &rows);
            rc != CONFIG_OK) {
            return Failed(rc);
        }
        const int count = Pq().PQntuples(rows.get());
        if (count == 0) return CONFIG_NOT_FOUND;
        for (int row = 0; row < count; ++row)
            if (!Pq().PQgetisnull(rows.get(), row, 0)) keys.push_back(BytesAt(rows.get(), row, 0));
        return CONFIG_OK;
    });
}

long PgStore::ReadSectionEntries(const std::string& section,
                                 std::vector<std::pair<std::string, std::string>>& entries) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        if (!held->Present()) return CONFIG_NOT_FOUND;
        entries.insert(entries.end(), held->Entries().begin(), held->Entries().end());
        return CONFIG_OK;
    });
}

long PgStore::ReadSections(std::vector<std::string>& sections) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_OK;
        PgResult rows;
        if (long rc = m_conn.Query(kListSections, {}, &rows); rc != CONFIG_OK) return Failed(rc);
        const int count = Pq().PQntuples(rows.get());
        for (int row = 0; row < count; ++row) sections.push_back(BytesAt(rows.get(), row, 0));
        return CONFIG_OK;
    });
}

long PgStore::ReadSectionsPage(ConfigSectionCursor& cursor, std::size_t limit, std::vector<std::string>& sections) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) {
            cursor.end = true;
            return CONFIG_OK;
        }
        const std::string after = std::to_string(cursor.started ? cursor.position : INT64_MIN);
        // One more than the page, to tell whether the page ends the walk.
        const std::size_t page = std::min<std::size_t>(limit, INT32_MAX);
        const std::string fetch = std::to_string(page + 1);
        PgResult rows;
        if (long rc = m_conn.Query(kPageSections, {Text(after), Text(fetch)}, &rows); rc != CONFIG_OK) {
            return Failed(rc);
        }
        const auto count = static_cast<std::size_t>(Pq().PQntuples(rows.get()));
        const std::size_t taken = std::min(count, page);
        for (std::size_t row = 0; row < taken; ++row) sections.push_back(BytesAt(rows.get(), static_cast<int>(row), 1));
        cursor.started = true;
        if (taken > 0) cursor.position = BigintAt(rows.get(), static_cast<int>(taken - 1), 0);
        cursor.end = count <= page;
        return CONFIG_OK;
    });
}

long PgStore::ReadSectionValues(const std::string& section, std::vector<std::string>& values) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        if (!held->Present()) return CONFIG_NOT_FOUND;
        for (const auto& [key, value] : held->Entries()) values.push_back(key + "=" + value);
        return CONFIG_OK;
    });
}

long PgStore::EraseSection(const std::string& section) {
    return Run(Mode::kErase, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        if (PgSection* held = m_cache.Find(section)) {
            // What this transaction sees of it is held: the answer is known,
            // and the removal is not waited for.
            if (!held->Present()) return CONFIG_NOT_FOUND;
            if (long rc = m_conn.Send(kDeleteSection, {Bytes(section)}); rc != CONFIG_OK) return Failed(rc);
            m_cache.Put(section, PgSection{});
            m_touched = true;
            return CONFIG_OK;
        }
        PgResult rows;
        if (long rc = m_conn.Query(kDeleteSection, {Bytes(section)}, &rows); rc != CONFIG_OK) return Failed(rc);
        if (Pq().PQntuples(rows.get()) == 0) return CONFIG_NOT_FOUND;
        m_touched = true;
        m_cache.Put(section, PgSection{});
        return CONFIG_OK;
    });
}

long PgStore::DeleteKey(const std::string& section, const std::string& key) {
    return Run(Mode::kErase, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_NOT_FOUND;
        if (PgSection* held = m_cache.Find(section)) {
            // As in EraseSection: known, and not waited for.
            if (!held->Remove(key)) return CONFIG_NOT_FOUND;
            const bool emptied = !held->Present();
            m_cache.Resized(section);
            if (long rc = m_conn.Send(kDeleteEntry, {Bytes(section), Bytes(key)}); rc != CONFIG_OK) return Failed(rc);
            if (emptied) {
                if (long rc = m_conn.Send(kDropEmptySection, {Bytes(section)}); rc != CONFIG_OK) return Failed(rc);
            }
            m_touched = true;
            return CONFIG_OK;
        }
        PgResult rows;
        if (long rc = m_conn.Query(kDeleteEntry, {Bytes(section), Bytes(key)}, &rows); rc != CONFIG_OK) {
            return Failed(rc);
        }
        if (Pq().PQntuples(rows.get()) == 0) return CONFIG_NOT_FOUND;
        if (long rc = m_conn.Query(kDropEmptySection, {Bytes(section)}); rc != CONFIG_OK) return Failed(rc);
        m_touched = true;
        if (PgSection* held = m_cache.Find(section)) {
            held->Remove(key);
            m_cache.Resized(section);
        }
        return CONFIG_OK;
    });
}

long PgStore::ValueExists(const std::string& section, const std::string& key, bool& exists) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_OK;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        exists = held->Find(key) != nullptr;
        return CONFIG_OK;
    });
}

long PgStore::SectionExists(const std::string& section, bool& exists) {
    return Run(Mode::kRead, [&]() -> long {
        if (m_state != State::Ready) return CONFIG_OK;
        PgSection* held = nullptr;
        if (long rc = Section(section, held); rc != CONFIG_OK) return rc;
        exists = held->Present();
        return CONFIG_OK;
    });
}

long PgStore::UpdateFile() {
    return Run(Mode::kRead, [&]() -> long { return m_state == State::Ready ? CONFIG_OK : CONFIG_NOT_FOUND; });
}

long PgStore::ReadChangeCount(std::int64_t&) {
    const long status = Status();
    if (ConfigFailed(status)) return status;
    NoteCause(m_shownPath + ": a store on a server keeps no change count");
    return CONFIG_UNSUPPORTED;
}

}  // namespace tevo::config
