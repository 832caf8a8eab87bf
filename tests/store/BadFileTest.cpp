// Files the store did not make or may not change: foreign files are never
// written and every call reports why, empty files are adopted, and a file of
// ours that may only be read still reads.
#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

namespace {

using store_test::DumpFile;
using store_test::Entry;
using store_test::Exec;
using store_test::ExpectEveryCallReports;
using store_test::ListDir;
using store_test::OpenSqlite;
using store_test::ReadBytes;
using store_test::Seed;
using store_test::WriteBytes;
using testing::IsEmpty;

const std::vector<Entry> kOurData = {{"s", "k", "v"}, {"s", "n", "42"}};

// What a path holds: a directory's entries or a file's bytes.
std::string Snapshot(const std::string& path) {
    if (std::filesystem::is_directory(path)) {
        std::string listing = "directory:";
        for (const std::string& name : ListDir(path)) listing += name + "/";
        return listing;
    }
    const auto bytes = ReadBytes(path);
    return bytes ? "file:" + *bytes : "unreadable";
}

std::string MakeTextFile(const TempDir& dir) {
    const std::string path = dir.file("notes.ini");
    WriteBytes(path, "[errors]\ncount=3\n; a settings file of another program\n");
    return path;
}

std::string MakeOtherApplicationDatabase(const TempDir& dir) {
    const std::string path = dir.file("people.db");
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(), "CREATE TABLE people(name TEXT NOT NULL, age INTEGER)");
    store_test::SqliteStatement insert = store_test::Prepare(db.get(), "INSERT INTO people(name, age) VALUES(?1, ?2)");
    for (const auto& [name, age] : {std::pair<const char*, int>{"Ada", 36}, {"Alan", 41}}) {
        sqlite3_bind_text(insert.get(), 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert.get(), 2, age);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error("insert");
        sqlite3_reset(insert.get());
    }
    return path;
}

std::string MakeGarbageAfterSqliteMagic(const TempDir& dir) {
    const std::string path = dir.file("damaged.db");
    WriteBytes(path, std::string("SQLite format 3\0", 16) + std::string(4080, '\xa5'));
    return path;
}

std::string MakeNewerFormatVersion(const TempDir& dir) {
    const std::string path = dir.file("newer.db");
    Seed(path, kOurData);
    store_test::SqliteDb db = OpenSqlite(path);
    if (store_test::QueryInt(db.get(), "PRAGMA user_version") >= 1000) {
        throw std::runtime_error("the store's format version is not below 1000");
    }
    Exec(db.get(), "PRAGMA user_version = 1000");
    return path;
}

// Our application id, format version and table names, but a table defined
// otherwise: an id declared INT rather than INTEGER is no row id.
std::string MakeOurNamesOtherDefinition(const TempDir& dir) {
    const std::string path = dir.file("lookalike.db");
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(), "CREATE TABLE sections(id INT PRIMARY KEY, name BLOB NOT NULL UNIQUE)");
    Exec(db.get(),
         "CREATE TABLE entries(id INTEGER PRIMARY KEY, section INTEGER NOT NULL REFERENCES sections(id),"
         " key BLOB NOT NULL, value BLOB NOT NULL, UNIQUE(section, key))");
    Exec(db.get(), "PRAGMA application_id = 1413830223");
    Exec(db.get(), "PRAGMA user_version = 1");
    return path;
}

// A file of ours to which a trigger was added, which would change what every
// write does.
std::string MakeOursWithTrigger(const TempDir& dir) {
    const std::string path = dir.file("trigger.db");
    Seed(path, kOurData);
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(),
         "CREATE TRIGGER drop_new AFTER INSERT ON store_sections BEGIN DELETE FROM store_sections WHERE id = new.id; "
         "END");
    return path;
}

// A file of the first format whose unique index names another table: SQLite
// reads it, and dropping the tables to upgrade it would leave the index
// behind, a schema that nothing opens.
std::string MakeFormat1WithIndexOfAnotherTable(const TempDir& dir) {
    const std::string path = dir.file("index-elsewhere.db");
    store_test::WriteFormat1File(path, kOurData);
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(),
         "PRAGMA writable_schema = ON;"
         "UPDATE sqlite_master SET tbl_name = 'sactions' WHERE name = 'sqlite_autoindex_sections_1';"
         "PRAGMA writable_schema = OFF;");
    return path;
}

// A file of ours with an index of another tool's on one of its tables.
std::string MakeOursWithExtraIndex(const TempDir& dir) {
    const std::string path = dir.file("extra-index.db");
    Seed(path, kOurData);
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(), "CREATE INDEX by_seq ON store_sections(seq)");
    return path;
}

// Files halfway between two formats, or of the third with something of
// another's: a file of the third format without its change count, or with a
// count table defined otherwise, or with a table of another tool's; a file
// of the second format that has the count table of the third.
std::string MakeOursWith(const TempDir& dir, const char* name, const char* sql) {
    const std::string path = dir.file(name);
    Seed(path, kOurData);
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(), sql);
    return path;
}
std::string MakeFormat3WithoutItsCount(const TempDir& dir) {
    return MakeOursWith(dir, "no-count.db", "DROP TABLE store_changes");
}
std::string MakeFormat3WithAnotherCountTable(const TempDir& dir) {
    return MakeOursWith(dir, "other-count.db",
                        "BEGIN; DROP TABLE store_changes;"
                        " CREATE TABLE store_changes(id INTEGER PRIMARY KEY, count INTEGER);"
                        " INSERT INTO store_changes VALUES(1, 5); COMMIT");
}
std::string MakeFormat3WithAnotherTable(const TempDir& dir) {
    return MakeOursWith(dir, "extra-table.db", "CREATE TABLE notes(x)");
}
std::string MakeFormat2WithACount(const TempDir& dir) {
    return MakeOursWith(dir, "format2-count.db", "PRAGMA user_version = 2");
}

// A database with no tables whose free-list pointer leads past its end: blank
// to look at, damaged inside.
std::string MakeBlankWithDamagedFreeList(const TempDir& dir) {
    const std::string path = dir.file("blank-damaged.db");
    {
        store_test::SqliteDb db = OpenSqlite(path);
        Exec(db.get(), "CREATE TABLE t(x)");
        Exec(db.get(), "DROP TABLE t");
    }
    std::string bytes = ReadBytes(path).value();
    if (bytes.size() < 40) throw std::runtime_error("no database header");
    bytes.replace(32, 4, std::string("\x00\x05\x00\x00", 4));  // first free-list page
    WriteBytes(path, bytes);
    return path;
}

std::string MakeDirectory(const TempDir& dir) {
    const std::string path = dir.file("store.db");
    std::filesystem::create_directory(path);
    return path;
}

struct ForeignCase {
    const char* label;
    std::function<std::string(const TempDir&)> make;
    long code;
};

void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.label; }

class StoreForeignFileOnly : public testing::TestWithParam<ForeignCase> {};

TEST_P(StoreForeignFileOnly, IsNeverWrittenAndEveryCallReportsTheFailure) {
    const ForeignCase& c = GetParam();
    TempDir dir;
    const std::string path = c.make(dir);
    const std::vector<std::string> listing = ListDir(dir.path());
    const std::string before = Snapshot(path);
    {
        CConfigFile store;
        store.Initialize(path);
        ExpectEveryCallReports(store, c.code);
        // A second object on the same file fares the same.
        CConfigFile second;
        second.Initialize(path);
        EXPECT_EQ(c.code, second.WriteString("s", "k", "v"));
        EXPECT_EQ(c.code, second.Status());
    }
    EXPECT_TRUE(before == Snapshot(path)) << "the file was changed";
    EXPECT_EQ(listing, ListDir(dir.path())) << "files were left beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreForeignFileOnly,
    testing::Values(ForeignCase{"TextFile", MakeTextFile, CONFIG_FORMAT},
                    ForeignCase{"OtherApplicationDatabase", MakeOtherApplicationDatabase, CONFIG_FORMAT},
                    ForeignCase{"GarbageAfterSqliteMagic", MakeGarbageAfterSqliteMagic, CONFIG_FORMAT},
                    ForeignCase{"NewerFormatVersion", MakeNewerFormatVersion, CONFIG_FORMAT},
                    ForeignCase{"BlankWithDamagedFreeList", MakeBlankWithDamagedFreeList, CONFIG_FORMAT},
                    ForeignCase{"OurNamesOtherDefinition", MakeOurNamesOtherDefinition, CONFIG_FORMAT},
                    ForeignCase{"OursWithTrigger", MakeOursWithTrigger, CONFIG_FORMAT},
                    ForeignCase{"OursWithExtraIndex", MakeOursWithExtraIndex, CONFIG_FORMAT},
                    ForeignCase{"Format1WithIndexOfAnotherTable", MakeFormat1WithIndexOfAnotherTable, CONFIG_FORMAT},
                    ForeignCase{"Format3WithoutItsCount", MakeFormat3WithoutItsCount, CONFIG_FORMAT},
                    ForeignCase{"Format3WithAnotherCountTable", MakeFormat3WithAnotherCountTable, CONFIG_FORMAT},
                    ForeignCase{"Format3WithAnotherTable", MakeFormat3WithAnotherTable, CONFIG_FORMAT},
                    ForeignCase{"Format2WithACount", MakeFormat2WithACount, CONFIG_FORMAT},
                    ForeignCase{"Directory", MakeDirectory, CONFIG_IO_ERROR}),
    [](const testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.label); });

std::string MakeZeroLengthFile(const TempDir& dir) {
    const std::string path = dir.file("empty.db");
    WriteBytes(path, "");
    return path;
}

std::string MakeSqliteWithoutTables(const TempDir& dir) {
    const std::string path = dir.file("bare.db");
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(), "CREATE TABLE t(x)");
    Exec(db.get(), "DROP TABLE t");
    return path;
}

// A database without tables whose text is kept in UTF-16 (its header says
// which byte order): a store keeps its names and values as bytes, so the
// encoding of its text is no reason to refuse it.
std::string MakeUtf16WithoutTables(const TempDir& dir, const char* encoding) {
    const std::string path = dir.file(std::string("bare-") + encoding + ".db");
    store_test::SqliteDb db = OpenSqlite(path);
    Exec(db.get(), (std::string("PRAGMA encoding = '") + encoding + "'").c_str());
    Exec(db.get(), "CREATE TABLE t(x)");
    Exec(db.get(), "DROP TABLE t");
    return path;
}

struct AdoptedCase {
    const char* label;
    std::function<std::string(const TempDir&)> make;
};

void PrintTo(const AdoptedCase& c, std::ostream* out) { *out << c.label; }

class StoreAdoptedFileOnly : public testing::TestWithParam<AdoptedCase> {};

TEST_P(StoreAdoptedFileOnly, ReadsAsAnEmptyStoreAndTakesWrites) {
    TempDir dir;
    const std::string path = GetParam().make(dir);
    const std::string before = Snapshot(path);
    {
        CConfigFile store;
        store.Initialize(path);
        std::string value;
        EXPECT_EQ(CONFIG_NOT_FOUND, store.ReadString("s", "k", "dflt", value));
        EXPECT_EQ("dflt", value);
        std::vector<std::string> sections;
        EXPECT_EQ(CONFIG_OK, store.ReadSections(sections));
        EXPECT_THAT(sections, IsEmpty());
        EXPECT_FALSE(store.SectionExists("s"));
        EXPECT_EQ(CONFIG_OK, store.Status());
    }
    EXPECT_TRUE(before == Snapshot(path)) << "reads changed the file";
    {
        CConfigFile store;
        store.Initialize(path);
        for (const Entry& e : kOurData) {
            EXPECT_EQ(CONFIG_OK, store.WriteString(e.section, e.key, e.value));
        }
        EXPECT_EQ(CONFIG_OK, store.Status());
    }
    EXPECT_EQ(kOurData, DumpFile(path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreAdoptedFileOnly,
    testing::Values(AdoptedCase{"ZeroLengthFile", MakeZeroLengthFile},
                    AdoptedCase{"SqliteWithoutTables", MakeSqliteWithoutTables},
                    AdoptedCase{"Utf16beWithoutTables",
                                [](const TempDir& dir) { return MakeUtf16WithoutTables(dir, "UTF-16be"); }},
                    AdoptedCase{"Utf16leWithoutTables",
                                [](const TempDir& dir) { return MakeUtf16WithoutTables(dir, "UTF-16le"); }}),
    [](const testing::TestParamInfo<AdoptedCase>& info) { return std::string(info.param.label); });

#if !defined(_WIN32)
// POSIX: permission bits, and a child process that drops root's privileges.

// Everything a store on a read-only file of ours reports, one line per call.
std::vector<std::string> ProbeReadOnly(const std::string& path) {
    std::vector<std::string> seen;
    const auto result = [&seen](const char* call, long code) {
        seen.push_back(std::string(call) + "=" + std::to_string(code));
    };
    const auto names = [&seen](const char* what, const std::vector<std::string>& list) {
        std::string line = std::string(what) + "=";
        for (const std::string& name : list) line += name + ",";
        seen.push_back(line);
    };
    CConfigFile store;
    store.Initialize(path);
    std::string value;
    result("ReadString", store.ReadString("s", "k", "dflt", value));
    seen.push_back("value=" + value);
    seen.push_back("ReadInteger=" + std::to_string(store.ReadInteger("s", "n", -1)));
    std::vector<std::string> list;
    result("ReadSection", store.ReadSection("s", list));
    names("keys", list);
    list.clear();
    result("ReadSections", store.ReadSections(list));
    names("sections", list);
    seen.push_back(std::string("ValueExists=") + (store.ValueExists("s", "k") ? "yes" : "no"));
    seen.push_back(std::string("SectionExists=") + (store.SectionExists("s") ? "yes" : "no"));
    result("WriteString", store.WriteString("s", "k", "changed"));
    result("WriteInteger", store.WriteInteger("t", "n", 5));
    result("DeleteKey", store.DeleteKey("s", "n"));
    result("EraseSection", store.EraseSection("s"));
    // Whether the write lock is refused at once or the first write in the
    // transaction fails, the transaction reports read-only at its end.
    const long begin = store.BeginTransaction(true);
    seen.push_back(std::string("BeginTransaction=") +
                   (begin == CONFIG_OK || begin == CONFIG_READ_ONLY ? "0 or 6" : std::to_string(begin)));
    result("WriteInTransaction", store.WriteString("s", "k", "changed"));
    result("EndTransaction", store.EndTransaction(true));
    value.clear();
    result("ReadStringAfterWrites", store.ReadString("s", "k", "dflt", value));
    seen.push_back("valueAfterWrites=" + value);
    return seen;
}

const std::vector<std::string> kReadOnlyExpected = {"ReadString=0",
                                                    "value=v",
                                                    "ReadInteger=42",
                                                    "ReadSection=0",
                                                    "keys=k,n,",
                                                    "ReadSections=0",
                                                    "sections=s,",
                                                    "ValueExists=yes",
                                                    "SectionExists=yes",
                                                    "WriteString=6",
                                                    "WriteInteger=6",
                                                    "DeleteKey=6",
                                                    "EraseSection=6",
                                                    "BeginTransaction=0 or 6",
                                                    "WriteInTransaction=6",
                                                    "EndTransaction=6",
                                                    "ReadStringAfterWrites=0",
                                                    "valueAfterWrites=v"};

constexpr uid_t kUnprivileged = 65534;

// Runs `probe` where permission bits hold: as root, in a child that has
// dropped to an unprivileged user; otherwise in this process.
std::vector<std::string> RunWithoutPrivileges(const std::function<std::vector<std::string>()>& probe) {
    if (geteuid() != 0) return probe();
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t child = fork();
    if (child == -1) return {"fork failed"};
    if (child == 0) {
        close(fds[0]);
        std::string out;
        if (setgroups(0, nullptr) != 0 || setresgid(kUnprivileged, kUnprivileged, kUnprivileged) != 0 ||
            setresuid(kUnprivileged, kUnprivileged, kUnprivileged) != 0) {
            out = "cannot drop privileges\n";
        } else {
            for (const std::string& line : probe()) out += line + "\n";
        }
        const char* data = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t written = write(fds[1], data, left);
            if (written <= 0) _exit(3);
            data += written;
            left -= static_cast<size_t>(written);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        lines.push_back("child ended with status " + std::to_string(status));
    }
    return lines;
}

struct ReadOnlyCase {
    const char* label;
    bool directoryWritable;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.label; }

class StoreReadOnlyFileOnly : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(StoreReadOnlyFileOnly, ReadsItsDataAndRefusesWritesUnchanged) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    Seed(path, kOurData);
    ASSERT_EQ(std::vector<std::string>{"store.db"}, ListDir(dir.path())) << "the closed store left files beside it";
    const std::string before = Snapshot(path);

    const bool root = geteuid() == 0;
    // The unprivileged user must reach the directory; it may write there only
    // when the case says so.
    const mode_t dirMode = GetParam().directoryWritable ? (root ? 0777 : 0700) : 0555;
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    ASSERT_EQ(0, chmod(dir.path().c_str(), dirMode));
    const std::vector<std::string> seen = RunWithoutPrivileges([&path] { return ProbeReadOnly(path); });
    chmod(dir.path().c_str(), 0700);

    EXPECT_EQ(kReadOnlyExpected, seen);
    EXPECT_TRUE(before == Snapshot(path)) << "the read-only file was changed";
    if (!GetParam().directoryWritable) {
        EXPECT_EQ(std::vector<std::string>{"store.db"}, ListDir(dir.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreReadOnlyFileOnly,
                         testing::Values(ReadOnlyCase{"InWritableDirectory", true},
                                         ReadOnlyCase{"InReadOnlyDirectory", false}),
                         [](const testing::TestParamInfo<ReadOnlyCase>& info) {
                             return std::string(info.param.label);
                         });
#endif

// A file of ours whose change count lost its row reads, but has no count to
// give and takes no write: it is damaged, and the store stops there.
TEST(StoreDamagedCountFileOnly, AFileWithoutItsCountRowIsReportedAsDamageAndNeverWritten) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    Seed(path, kOurData);
    {
        store_test::SqliteDb db = OpenSqlite(path);
        Exec(db.get(), "DELETE FROM store_changes");
    }
    const std::string before = Snapshot(path);
    {
        CConfigFile store;
        store.Initialize(path);
        EXPECT_EQ(kOurData, store_test::Dump(store));
        std::int64_t count = -7;
        EXPECT_EQ(CONFIG_FORMAT, store.ReadChangeCount(count));
        EXPECT_EQ(-7, count);
        CConfigFile writer;
        writer.Initialize(path);
        EXPECT_EQ(CONFIG_FORMAT, writer.WriteString("s", "k", "new"));
        EXPECT_EQ(CONFIG_FORMAT, writer.Status());
    }
    EXPECT_TRUE(before == Snapshot(path)) << "the file was changed";
}

}  // namespace

// SQLite lets a row id be 0 or negative, and a file written by another tool
// may hold such ids: they name sections like any other id, in a file of
// either format (the first write upgrades one of format 1).
TEST(StoreRowIdsFileOnly, SectionsWithRowIdZeroOrNegativeReadAndChangeLikeAnyOther) {
    const std::vector<Entry> seed = {{"a", "k", "1"}, {"b", "k", "2"}, {"c", "k", "3"}};
    struct Layout {
        const char* label;
        bool format1;
        const char* sql;  // gives c the id -5 and a the id 0, first in that order
    };
    const Layout layouts[] = {
        {"format 1", true,
         "UPDATE entries SET section = -5 WHERE section = (SELECT id FROM sections WHERE name = CAST('c' AS BLOB));"
         "UPDATE sections SET id = -5 WHERE name = CAST('c' AS BLOB);"
         "UPDATE entries SET section = 0 WHERE section = (SELECT id FROM sections WHERE name = CAST('a' AS BLOB));"
         "UPDATE sections SET id = 0 WHERE name = CAST('a' AS BLOB);"},
        {"format 3", false,
         "UPDATE store_sections SET id = -5, seq = -5 WHERE name = CAST('c' AS BLOB);"
         "UPDATE store_sections SET id = 0, seq = 0 WHERE name = CAST('a' AS BLOB);"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        TempDir dir;
        const std::string path = dir.file("ids.db");
        if (layout.format1) {
            store_test::WriteFormat1File(path, seed);
        } else {
            Seed(path, seed);
        }
        {
            store_test::SqliteDb db = OpenSqlite(path);
            Exec(db.get(), layout.sql);
        }
        for (const bool listFirst : {true, false}) {
            SCOPED_TRACE(listFirst ? "sections listed first" : "section looked up first");
            const std::string copy = dir.file(listFirst ? "listed.db" : "looked-up.db");
            std::filesystem::copy_file(path, copy);
            CConfigFile store;
            store.Initialize(copy);
            std::vector<std::string> sections;
            std::string value;
            if (listFirst) {
                ASSERT_EQ(CONFIG_OK, store.ReadSections(sections));
                EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), sections);
            }
            EXPECT_EQ(CONFIG_OK, store.ReadString("a", "k", "", value));
            EXPECT_EQ("1", value);
            EXPECT_TRUE(store.SectionExists("a"));
            EXPECT_EQ(CONFIG_OK, store.EraseSection("a"));
            EXPECT_FALSE(store.SectionExists("a"));
            EXPECT_EQ(CONFIG_OK, store.WriteString("c", "n", "4"));
            sections.clear();
            ASSERT_EQ(CONFIG_OK, store.ReadSections(sections));
            EXPECT_EQ((std::vector<std::string>{"c", "b"}), sections);
            EXPECT_EQ(CONFIG_OK, store.WriteString("a", "k", "5"));
            sections.clear();
            ASSERT_EQ(CONFIG_OK, store.ReadSections(sections));
            EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), sections);
            EXPECT_EQ((std::vector<Entry>{{"c", "k", "3"}, {"c", "n", "4"}, {"b", "k", "2"}, {"a", "k", "5"}}),
                      DumpFile(copy));
        }
    }
}
