// The repository file's layout: files of the earlier formats are read as they
// are (without a change count) and upgraded whole by the first write; large sections are written one
// key at a time and keep their order; the tables refuse what would make a
// name invisible to lookups.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "config/sqlite/SqliteStore.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

namespace {

using store_test::Dump;
using store_test::DumpFile;
using store_test::Entry;
using store_test::Exec;
using store_test::OpenSqlite;
using store_test::QueryInt;

int UserVersion(const std::string& path) {
    store_test::SqliteDb db = OpenSqlite(path);
    return QueryInt(db.get(), "PRAGMA user_version");
}

std::string IntegrityCheck(const std::string& path) {
    store_test::SqliteDb db = OpenSqlite(path);
    store_test::SqliteStatement stmt = store_test::Prepare(db.get(), "PRAGMA integrity_check");
    std::string report;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        report += reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    }
    return report;
}

// A section of `count` keys "k0", "k1", ... with values "v0", ...
std::vector<Entry> Keys(const std::string& section, int count, const std::string& prefix = "k") {
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) entries.push_back({section, prefix + std::to_string(i), "v" + std::to_string(i)});
    return entries;
}

std::vector<Entry> Concat(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a file of the first format may hold: byte strings of every kind, an
// empty value, a section too large to be packed, in an order that is not the
// order of the names.
std::vector<Entry> Format1Contents() {
    std::vector<Entry> entries = {
        {"zeta", "b", "2"},
        {"zeta", "a", std::string("\xff\xfe line\nbreak", 14)},
        {std::string("n\0ul", 4), std::string("\0", 1), ""},
        {"", "empty name", "x"},
    };
    return Concat(entries, Keys("large", 100));
}

TEST(FileFormatFileOnly, AFileOfTheFirstFormatIsReadAsItIsAndUpgradedWholeByTheFirstWrite) {
    TempDir dir;
    const std::string path = dir.file("old.tevo");
    store_test::WriteFormat1File(path, Format1Contents());
    const auto bytes = store_test::ReadBytes(path);
    {
        // The sections a page at a time, straight from the file (by row),
        // and then from a store that holds the file whole.
        CConfigFile store;
        store.Initialize(path);
        CConfigFile whole;
        whole.Initialize(path);
        std::vector<std::string> expected;
        ASSERT_EQ(CONFIG_OK, whole.ReadSections(expected));
        ASSERT_EQ(4u, expected.size());
        for (CConfigFile* reader : {&store, &whole}) {
            std::vector<std::string> sections;
            ConfigSectionCursor cursor;
            for (int pages = 0; !cursor.end && pages < 10; ++pages)
                ASSERT_EQ(CONFIG_OK, reader->ReadSectionsPage(cursor, 2, sections));
            EXPECT_EQ(expected, sections) << (reader == &store ? "from the file" : "held whole");
        }
    }
    {
        CConfigFile store;
        store.Initialize(path);
        EXPECT_EQ(Format1Contents(), Dump(store));
        std::vector<std::string> keys;
        ConfigSectionCursor cursor;
        while (!cursor.end) ASSERT_EQ(CONFIG_OK, store.ReadSectionPage("large", cursor, 30, keys));
        EXPECT_EQ(100u, keys.size());
        EXPECT_EQ("k99", keys.back());
        std::string value;
        EXPECT_EQ(CONFIG_OK, store.ReadString("large", "k99", "", value));
        EXPECT_EQ("v99", value);
    }
    EXPECT_EQ(bytes, store_test::ReadBytes(path)) << "reading changed the file";
    EXPECT_EQ(1, UserVersion(path));

    // A write that rolls back takes the upgrade with it.
    {
        CConfigFile store;
        store.Initialize(path);
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        EXPECT_EQ(CONFIG_OK, store.WriteString("zeta", "c", "3"));
        EXPECT_EQ(CONFIG_OK, store.EndTransaction(false));
        EXPECT_EQ(1, UserVersion(path));
        EXPECT_EQ(Format1Contents(), Dump(store)) << "the object reads the file of the first format again";

        EXPECT_EQ(CONFIG_OK, store.WriteString("zeta", "c", "3"));
        EXPECT_EQ(3, UserVersion(path));
    }
    std::vector<Entry> expected = Format1Contents();
    expected.insert(expected.begin() + 2, Entry{"zeta", "c", "3"});
    EXPECT_EQ(expected, DumpFile(path));
    EXPECT_EQ("ok", IntegrityCheck(path));
    store_test::SqliteDb db = OpenSqlite(path);
    EXPECT_EQ(0, QueryInt(db.get(), "SELECT count(*) FROM sqlite_master WHERE name IN ('sections', 'entries')"));
}

TEST(FileFormatFileOnly, AnObjectThatReadTheFileBeforeTheUpgradeReadsItAfterwards) {
    TempDir dir;
    const std::string path = dir.file("shared.tevo");
    store_test::WriteFormat1File(path, Format1Contents());
    CConfigFile reader;
    CConfigFile writer;
    reader.Initialize(path);
    writer.Initialize(path);
    ASSERT_EQ(Format1Contents(), Dump(reader));
    ASSERT_EQ(CONFIG_OK, writer.WriteString("new", "key", "value"));
    ASSERT_EQ(3, UserVersion(path));
    const std::vector<Entry> expected = Concat(Format1Contents(), {{"new", "key", "value"}});
    EXPECT_EQ(expected, Dump(reader));
    EXPECT_EQ(CONFIG_OK, reader.WriteString("new", "key2", "value2"));
    EXPECT_EQ(Concat(expected, {{"new", "key2", "value2"}}), Dump(writer));
}

// The names of the file's tables and indexes, sorted.
std::vector<std::string> SchemaNames(const std::string& path) {
    store_test::SqliteDb db = OpenSqlite(path);
    store_test::SqliteStatement stmt = store_test::Prepare(db.get(), "SELECT name FROM sqlite_master ORDER BY name");
    std::vector<std::string> names;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    }
    return names;
}

const std::vector<std::string> kFormat3Schema = {"sqlite_autoindex_store_sections_1", "store_changes", "store_clock",
                                                 "store_entries", "store_sections"};

TEST(FileFormatFileOnly, ANewFileIsLaidOutInTheThirdFormatWithItsCount) {
    TempDir dir;
    const std::string path = dir.file("new.tevo");
    store_test::Seed(path, Format1Contents());
    EXPECT_EQ(3, UserVersion(path));
    EXPECT_EQ(kFormat3Schema, SchemaNames(path));
    CConfigFile store;
    store.Initialize(path);
    std::int64_t count = -1;
    EXPECT_EQ(CONFIG_OK, store.ReadChangeCount(count));
    EXPECT_GE(count, static_cast<std::int64_t>(Format1Contents().size())) << "one per write";
}

// Each file's count starts at a number of its own, drawn at random: two
// files written alike, or a file made again at the same path, show counts
// apart, so that what was derived from one is not taken for the other's.
TEST(FileFormatFileOnly, FilesLaidOutApartStartTheirCountsApart) {
    TempDir dir;
    const auto countAfterOneWrite = [&](const std::string& name) {
        const std::string path = dir.file(name);
        CConfigFile store;
        store.Initialize(path);
        EXPECT_EQ(CONFIG_OK, store.WriteString("alpha", "k", "v"));
        std::int64_t count = -1;
        EXPECT_EQ(CONFIG_OK, store.ReadChangeCount(count));
        EXPECT_GE(count, 1);
        EXPECT_LT(count, std::int64_t{1} << 62);
        return count;
    };
    const std::int64_t first = countAfterOneWrite("a.tevo");
    EXPECT_NE(first, countAfterOneWrite("b.tevo"));
    std::remove(dir.file("a.tevo").c_str());
    EXPECT_NE(first, countAfterOneWrite("a.tevo")) << "made again at the same path";
}

// Files that earlier versions wrote have no change count: reads of it say so
// without failing anything, until the first write, which upgrades the file in
// one step to the third format and starts its count.
TEST(FileFormatFileOnly, AFileOfAnEarlierFormatHasNoCountUntilItsFirstWriteUpgradesIt) {
    struct Case {
        const char* label;
        std::function<void(const std::string&, const std::vector<Entry>&)> write;
        int format;
    };
    const Case cases[] = {
        {"format 1", store_test::WriteFormat1File, 1},
        {"format 2", store_test::WriteFormat2File, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("old.tevo");
        c.write(path, Format1Contents());
        ASSERT_EQ(c.format, UserVersion(path));
        const auto bytes = store_test::ReadBytes(path);
        {
            CConfigFile store;
            store.Initialize(path);
            std::int64_t count = -7;
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadChangeCount(count));
            EXPECT_EQ(-7, count);
            EXPECT_NE("", store.LastFailure());
            // The transaction around the read goes on.
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(false));
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadChangeCount(count));
            EXPECT_EQ(Format1Contents(), Dump(store));
            EXPECT_EQ(CONFIG_OK, store.EndTransaction(true));
            // A transaction that fails tells why at its end: for the call
            // that failed it, not for the count it went on without.
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(false));
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadChangeCount(count));
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.WriteString("zeta", "c", "in a read transaction"));
            const std::string why = store.LastFailure();
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.EndTransaction(true));
            EXPECT_EQ(why, store.LastFailure());
            ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
            EXPECT_EQ(CONFIG_OK, store.WriteString("zeta", "c", "3"));
            EXPECT_EQ(CONFIG_OK, store.EndTransaction(false));
            EXPECT_EQ(CONFIG_UNSUPPORTED, store.ReadChangeCount(count)) << "after a rolled-back write";
        }
        EXPECT_EQ(bytes, store_test::ReadBytes(path)) << "reading changed the file";

        CConfigFile reader;
        reader.Initialize(path);
        std::int64_t count = -7;
        ASSERT_EQ(CONFIG_UNSUPPORTED, reader.ReadChangeCount(count));
        {
            CConfigFile writer;
            writer.Initialize(path);
            ASSERT_EQ(CONFIG_OK, writer.WriteString("zeta", "c", "3"));
        }
        EXPECT_EQ(3, UserVersion(path));
        EXPECT_EQ(kFormat3Schema, SchemaNames(path));
        EXPECT_EQ("ok", IntegrityCheck(path));
        ASSERT_EQ(CONFIG_OK, reader.ReadChangeCount(count)) << "an object that read the file before the upgrade";
        const std::int64_t upgraded = count;
        std::vector<Entry> expected = Format1Contents();
        expected.insert(expected.begin() + 2, Entry{"zeta", "c", "3"});
        EXPECT_EQ(expected, Dump(reader));
        ASSERT_EQ(CONFIG_OK, reader.DeleteKey("zeta", "c"));
        ASSERT_EQ(CONFIG_OK, reader.ReadChangeCount(count));
        EXPECT_EQ(upgraded + 1, count);
        EXPECT_EQ(Format1Contents(), DumpFile(path));
    }
}

// A large section is kept one row per key: a key is read or written without
// the rest of the section in memory, and the keys keep the order in which
// they were first written, also across the change from a packed section.
TEST(FileFormatFileOnly, ALargeSectionIsWrittenAKeyAtATimeAndKeepsItsOrder) {
    TempDir dir;
    const std::string path = dir.file("large.tevo");
    constexpr int kKeys = 20000;
    {
        CConfigFile store;
        store.Initialize(path);
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        for (const Entry& e : Keys("index", kKeys)) ASSERT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
        ASSERT_EQ(CONFIG_OK, store.EndTransaction(true));
    }
    tevo::config::SqliteStore store;
    store.Bind(path, "");
    constexpr std::size_t kBudget = 64 * 1024;
    store.SetCacheBudget(kBudget);
    std::string value;
    ASSERT_EQ(CONFIG_OK, store.ReadString("index", "k12345", value));
    EXPECT_EQ("v12345", value);
    ASSERT_EQ(CONFIG_OK, store.WriteString("index", "k17", "changed"));
    ASSERT_EQ(CONFIG_OK, store.WriteString("index", "new", "last"));
    ASSERT_EQ(CONFIG_OK, store.DeleteKey("index", "k0"));
    EXPECT_EQ(CONFIG_NOT_FOUND, store.DeleteKey("index", "k0"));
    EXPECT_LE(store.CacheBytes(), kBudget) << "single keys pulled the whole section into memory";

    std::vector<std::string> keys;
    ASSERT_EQ(CONFIG_OK, store.ReadSection("index", keys));
    ASSERT_EQ(static_cast<std::size_t>(kKeys), keys.size());
    EXPECT_EQ("k1", keys.front());
    EXPECT_EQ("k17", keys[16]);
    EXPECT_EQ("new", keys.back());
    EXPECT_EQ(CONFIG_OK, store.ReadString("index", "k17", value));
    EXPECT_EQ("changed", value);
}

// Two objects write one file by turns: each commit of one comes after the
// other's in the order of sections and keys, whatever numbers each object
// has reserved for its own writes.
TEST(FileFormatFileOnly, WritersTakingTurnsKeepTheOrderOfFirstWrites) {
    TempDir dir;
    const std::string path = dir.file("turns.tevo");
    CConfigFile a;
    CConfigFile b;
    a.Initialize(path);
    b.Initialize(path);
    std::vector<Entry> expected;
    for (int i = 0; i < 60; ++i) {
        CConfigFile& writer = i % 3 == 0 ? b : a;
        const Entry big{"big", "key" + std::to_string(i), std::to_string(i)};
        const Entry small{"section" + std::to_string(i), "k", "v"};
        ASSERT_EQ(CONFIG_OK, writer.WriteString(big.section, big.key, big.value));
        ASSERT_EQ(CONFIG_OK, writer.WriteString(small.section, small.key, small.value));
        if (i == 0) expected.push_back(big);
        expected.push_back(small);
    }
    std::vector<Entry> bigKeys;
    for (int i = 0; i < 60; ++i) bigKeys.push_back({"big", "key" + std::to_string(i), std::to_string(i)});
    // The dump lists each section's keys together, the sections in order.
    std::vector<Entry> dumpOrder = bigKeys;
    for (const Entry& e : expected) {
        if (e.section != "big") dumpOrder.push_back(e);
    }
    EXPECT_EQ(dumpOrder, DumpFile(path));
}

// A section exists while it holds a key: the last key of a large section
// takes the section with it, also when the object holds only some of its
// keys.
TEST(FileFormatFileOnly, TheLastKeyOfALargeSectionTakesTheSectionWithIt) {
    TempDir dir;
    const std::string path = dir.file("emptied.tevo");
    store_test::Seed(path, Concat(Keys("large", 40), {{"other", "k", "v"}}));
    CConfigFile store;
    store.Initialize(path);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(store.SectionExists("large")) << i;
        ASSERT_EQ(CONFIG_OK, store.DeleteKey("large", "k" + std::to_string(i)));
    }
    EXPECT_FALSE(store.SectionExists("large"));
    EXPECT_EQ((std::vector<Entry>{{"other", "k", "v"}}), DumpFile(path));
    ASSERT_EQ(CONFIG_OK, store.WriteString("large", "again", "1"));
    EXPECT_EQ((std::vector<Entry>{{"other", "k", "v"}, {"large", "again", "1"}}), DumpFile(path));
}

// Another tool cannot store a name, key or value as text, which would compare
// unequal to the same bytes as a blob: listed, yet never found by a lookup.
TEST(FileFormatFileOnly, TheTablesRefuseNamesKeysAndValuesThatAreNoBlobs) {
    TempDir dir;
    const std::string path = dir.file("typed.tevo");
    store_test::Seed(path, Concat(Keys("large", 40), {{"small", "k", "v"}}));
    store_test::SqliteDb db = OpenSqlite(path);
    const char* refused[] = {
        "INSERT INTO store_sections(name, seq, body) VALUES('text name', 1000, NULL)",
        "UPDATE store_sections SET name = 'small' WHERE name = CAST('small' AS BLOB)",
        "INSERT INTO store_entries(section, key, seq, value) SELECT id, 'text key', 1000, X'00' FROM store_sections"
        " WHERE name = CAST('large' AS BLOB)",
        "UPDATE store_entries SET value = 'text' WHERE key = CAST('k1' AS BLOB)",
        "UPDATE store_sections SET body = 'text' WHERE name = CAST('small' AS BLOB)",
    };
    for (const char* sql : refused) {
        EXPECT_EQ(SQLITE_CONSTRAINT, sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) & 0xff) << sql;
    }
    db.reset();
    EXPECT_EQ(Concat(Keys("large", 40), {{"small", "k", "v"}}), DumpFile(path));
}

// ANALYZE adds SQLite's statistics tables, which only guide its plans: the
// file stays ours, readable and writable.
TEST(FileFormatFileOnly, AFileThatSqliteAnalysedStaysOurs) {
    TempDir dir;
    const std::string path = dir.file("analysed.tevo");
    const std::vector<Entry> entries = Concat(Keys("large", 40), {{"small", "k", "v"}});
    store_test::Seed(path, entries);
    {
        store_test::SqliteDb db = OpenSqlite(path);
        Exec(db.get(), "ANALYZE");
        ASSERT_GT(QueryInt(db.get(), "SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite_stat%'"), 0);
    }
    CConfigFile store;
    store.Initialize(path);
    EXPECT_EQ(entries, Dump(store));
    EXPECT_EQ(CONFIG_OK, store.WriteString("small", "k2", "v2"));
}

// A packed body that no store wrote is damage: reported, never taken for
// keys.
TEST(FileFormatFileOnly, APackedBodyThatRunsPastItsEndIsReportedAsDamage) {
    TempDir dir;
    const std::string path = dir.file("body.tevo");
    store_test::Seed(path, {{"s", "k", "v"}});
    {
        store_test::SqliteDb db = OpenSqlite(path);
        Exec(db.get(), "UPDATE store_sections SET body = X'016B05' WHERE name = CAST('s' AS BLOB)");
    }
    CConfigFile store;
    store.Initialize(path);
    std::string value;
    EXPECT_EQ(CONFIG_FORMAT, store.ReadString("s", "k", "", value));
    EXPECT_EQ(CONFIG_FORMAT, store.WriteString("t", "k", "v"));
}

// A packed body holds each key once: a body with a key twice is damage,
// however alike the keys around it are; keys of one length that differ
// anywhere are distinct. Each body is (key, value) pairs of one-byte
// lengths.
TEST(FileFormatFileOnly, APackedBodyWithAKeyTwiceIsDamageAndAlikeKeysAreNot) {
    struct Case {
        const char* label;
        const char* body;                                          // hex
        std::vector<std::pair<std::string, std::string>> entries;  // none for damage
    };
    const Case cases[] = {
        {"one key twice", "016B0161016B0162", {}},
        {"the empty key twice", "000161000162", {}},
        {"a numbered key twice after its series", "025231016102523201620252310163", {}},
        {"keys that differ in their first byte", "02616B017802626B0179", {{"ak", "x"}, {"bk", "y"}}},
        {"keys that differ in their middle",
         "0361316201780361326201790361336200",
         {{"a1b", "x"}, {"a2b", "y"}, {"a3b", ""}}},
        {"keys of other lengths", "016B017802616B01790000", {{"k", "x"}, {"ak", "y"}, {"", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("body.tevo");
        store_test::Seed(path, {{"s", "k", "v"}});
        {
            store_test::SqliteDb db = OpenSqlite(path);
            const std::string sql =
                std::string("UPDATE store_sections SET body = X'") + c.body + "' WHERE name = CAST('s' AS BLOB)";
            Exec(db.get(), sql.c_str());
        }
        CConfigFile store;
        store.Initialize(path);
        std::vector<ConfigEntryView> views;
        std::vector<std::pair<std::string, std::string>> entries;
        if (c.entries.empty()) {
            EXPECT_EQ(CONFIG_FORMAT, store.ViewSectionEntries("s", views));
            EXPECT_TRUE(views.empty());
            EXPECT_EQ(CONFIG_FORMAT, store.ReadSectionEntries("s", entries));
            continue;
        }
        ASSERT_EQ(CONFIG_OK, store.ViewSectionEntries("s", views));
        std::vector<std::pair<std::string, std::string>> viewed;
        for (const auto& [key, value] : views) viewed.emplace_back(key, value);
        EXPECT_EQ(c.entries, viewed);
        ASSERT_EQ(CONFIG_OK, store.ReadSectionEntries("s", entries));
        EXPECT_EQ(c.entries, entries);
    }
}

}  // namespace
