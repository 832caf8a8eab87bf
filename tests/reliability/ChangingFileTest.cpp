// A repository file that changes under a live object: moved, replaced or
// deleted by the people who deploy it, made foreign or damaged by other
// tools, written by its owner while a process that may only read it has it
// open. The object works on the file at the path, never writes into a file
// that is not ours, and never reads a file as it was before its owner's
// commits.
#include <gtest/gtest.h>

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "TEVORepository.h"
#include "reliability/ReliabilitySupport.h"
#include "support/TempDir.h"

namespace {

using namespace reliability;

// Runs the SQL of a request "PATH\nSQL" on the file through SQLite's C API,
// as another tool would; answers "ok:" and the first column of every row,
// comma-separated, or "error:" and SQLite's message.
std::string RunSql(const std::string& request) {
    const std::size_t newline = request.find('\n');
    const std::string path = request.substr(0, newline);
    const std::string sql = request.substr(newline + 1);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "error:cannot open";
    }
    sqlite3_busy_timeout(db, 5000);
    std::string rows;
    auto collect = [](void* out, int columns, char** values, char**) {
        auto& text = *static_cast<std::string*>(out);
        if (!text.empty()) text += ",";
        text += columns > 0 && values[0] != nullptr ? values[0] : "NULL";
        return 0;
    };
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), collect, &rows, &message);
    std::string answer = rc == SQLITE_OK ? "ok:" + rows : "error:" + std::string(message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(db);
    return answer;
}

std::optional<std::string> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The repository file's records, sorted, as a listing gives them.
std::vector<std::string> RecordCodes(const std::string& path) {
    CTEVORepository repo;
    repo.Initialize(path);
    std::vector<_TEVOREPOSITORY_INFO> records;
    EXPECT_EQ(0, repo.GetRepositoryInfo(records)) << path;
    std::vector<std::string> codes;
    for (const auto& record : records) codes.push_back(record.strErrorCode);
    std::sort(codes.begin(), codes.end());
    return codes;
}

// A live object has written records OLD1 and OLD2 (and keeps the log and its
// index open) when the file at its path is moved away, replaced by another
// repository file through a rename, or deleted with its log and index. Its
// next operations run on what is at the path now, and no record of the old
// file reaches it; a file moved away keeps its records.
TEST(ChangingFileTest, AMovedReplacedOrDeletedFileIsLetGoAndThePathOpenedAnew) {
    struct Case {
        const char* label;
        std::function<void(const std::string& path, const std::string& dir)> change;
        std::vector<std::string> atPathAfterwards;  // record codes
        bool movedAwayKeepsOld;
    };
    const std::vector<Case> cases = {
        {"replaced by a rename",
         [](const std::string& path, const std::string& dir) {
             const std::string next = dir + "/next.db";
             {
                 CTEVORepository other;
                 other.Initialize(next);
                 ASSERT_EQ(0, other.AddRepository(VersionedRecord("NEXT1", 7)));
             }
             ASSERT_EQ(0, std::rename(next.c_str(), path.c_str()));
         },
         {"NEXT1", "THEN1"},
         false},
        {"deleted with its log and index",
         [](const std::string& path, const std::string&) {
             for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
         },
         {"THEN1"},
         false},
        {"moved away",
         [](const std::string& path, const std::string& dir) {
             ASSERT_EQ(0, std::rename(path.c_str(), (dir + "/moved.db").c_str()));
         },
         {"THEN1"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("repository.db");
        {
            CTEVORepository live;
            live.Initialize(path);
            ASSERT_EQ(0, live.AddRepository(VersionedRecord("OLD1", 1)));
            ASSERT_EQ(0, live.AddRepository(VersionedRecord("OLD2", 1)));
            std::vector<_TEVOREPOSITORY_INFO> all;
            ASSERT_EQ(0, live.GetRepositoryInfo(all));  // everything in memory
            ASSERT_TRUE(Exists(path + "-wal"));

            c.change(path, dir.path());

            _TEVOREPOSITORY_INFO found;
            EXPECT_EQ(1, live.GetRepositoryofErrorCode("OLD1", found)) << "a record of the old file was read";
            EXPECT_EQ(0, live.AddRepository(VersionedRecord("THEN1", 2)));
            all.clear();
            ASSERT_EQ(0, live.GetRepositoryInfo(all));
            std::vector<std::string> listed;
            for (const auto& record : all) listed.push_back(record.strErrorCode);
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(c.atPathAfterwards, listed);
        }
        // Once the object is gone too: nothing of the old log was replayed
        // into the file at the path.
        EXPECT_EQ("ok", IntegrityCheck(path));
        EXPECT_EQ(c.atPathAfterwards, RecordCodes(path));
        if (c.movedAwayKeepsOld) {
            const std::string moved = dir.file("moved.db");
            EXPECT_EQ("ok", IntegrityCheck(moved));
            EXPECT_EQ((std::vector<std::string>{"OLD1", "OLD2"}), RecordCodes(moved));
        }
    }
}

// A host program in a process of its own, holding one repository object
// open on `path` between requests: "add CODE" adds a record, "get CODE" looks
// one up; each answers the operation's result.
class LiveHost {
public:
    explicit LiveHost(const std::string& path)
        : m_worker([this, path](const std::string& request) {
              if (!m_repo) {
                  m_repo = std::make_unique<CTEVORepository>();
                  m_repo->Initialize(path);
              }
              const std::string code = request.substr(request.find(' ') + 1);
              if (request.rfind("add ", 0) == 0) {
                  return std::to_string(m_repo->AddRepository(VersionedRecord(code, 1)));
              }
              _TEVOREPOSITORY_INFO found;
              return std::to_string(m_repo->GetRepositoryofErrorCode(code, found));
          }) {}

    std::string Add(const std::string& code) { return m_worker.Ask("add " + code); }
    std::string Get(const std::string& code) { return m_worker.Ask("get " + code); }

private:
    std::unique_ptr<CTEVORepository> m_repo;  // lives in the child only
    Worker m_worker;
};

// Hosts in other processes keep the file open and have written to it when an
// operator replaces it by a rename, moves it away or deletes it. The log and
// its index are named after the path, so they stay behind for whatever file
// comes there next: no acknowledged record may be lost or land in another
// file, and a program that opens the path while the hosts live (as the tool
// does) must see the file that is there, not the old one through its log.
TEST(ChangingFileTest, LiveHostsInOtherProcessesLoseNothingWhenTheFileIsReplacedMovedOrDeleted) {
    enum class Change { kRenameOver, kMoveAway, kDelete, kDeleteWithLog };
    struct Case {
        const char* label;
        Change change;
        int hosts;
        std::size_t newPadding;  // filler in the new file's record: a file of more pages than the old
    };
    const Case cases[] = {
        {"rename over, two hosts", Change::kRenameOver, 2, 0},
        {"rename over by a larger file, two hosts", Change::kRenameOver, 2, 100000},
        {"rename over, one host", Change::kRenameOver, 1, 0},
        {"rename over by a larger file, one host", Change::kRenameOver, 1, 100000},
        {"move away, two hosts", Change::kMoveAway, 2, 0},
        {"move away, one host", Change::kMoveAway, 1, 0},
        {"delete, two hosts", Change::kDelete, 2, 0},
        {"delete with log and index, two hosts", Change::kDeleteWithLog, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("kb.db");
        const std::string old = dir.file("old.db");
        std::vector<std::unique_ptr<LiveHost>> hosts;
        for (int i = 0; i < c.hosts; ++i) hosts.push_back(std::make_unique<LiveHost>(path));
        std::vector<std::string> written;
        for (int i = 0; i < c.hosts; ++i) {
            for (int n = 1; n <= 3; ++n) {
                const std::string code = std::string(1, static_cast<char>('A' + i)) + std::to_string(n);
                ASSERT_EQ("0", hosts[i]->Add(code));
                written.push_back(code);
            }
        }
        // Every host has read the file since the last write, so its cache
        // and its view of the log are current.
        for (auto& host : hosts) ASSERT_EQ("0", host->Get("A1"));

        std::vector<std::string> atPath;  // what the path must hold once the change is made
        switch (c.change) {
        case Change::kRenameOver: {
            const std::string next = dir.file("new.db");
            {
                CTEVORepository tool;
                tool.Initialize(next);
                ASSERT_EQ(0, tool.AddRepository(VersionedRecord("NEW1", 2, c.newPadding)));
            }
            ASSERT_EQ(0, std::rename(path.c_str(), old.c_str()));
            ASSERT_EQ(0, std::rename(next.c_str(), path.c_str()));
            atPath = {"NEW1"};
            // A program that opens the path now sees the new file only.
            EXPECT_EQ(atPath, RecordCodes(path)) << "the old file's log was read into the new file";
            break;
        }
        case Change::kMoveAway: ASSERT_EQ(0, std::rename(path.c_str(), old.c_str())); break;
        case Change::kDelete: ASSERT_EQ(0, ::unlink(path.c_str())); break;
        case Change::kDeleteWithLog:
            for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
            break;
        }

        // The first host writes, every host reads what it wrote.
        EXPECT_EQ("0", hosts[0]->Add("APOST"));
        for (auto& host : hosts) EXPECT_EQ("0", host->Get("APOST"));
        for (auto& host : hosts) EXPECT_EQ("1", host->Get("A1")) << "a record of the old file was read";
        if (c.hosts > 1) {
            EXPECT_EQ("0", hosts[1]->Add("BPOST"));
            EXPECT_EQ("0", hosts[0]->Get("BPOST"));
        }
        // The hosts close, the last forked first: it holds a copy of the
        // request pipes of those forked before it, whose ends it must let go.
        while (!hosts.empty()) hosts.pop_back();

        atPath.push_back("APOST");
        if (c.hosts > 1) atPath.push_back("BPOST");
        std::sort(atPath.begin(), atPath.end());
        EXPECT_EQ("ok", IntegrityCheck(path));
        EXPECT_EQ(atPath, RecordCodes(path));
        if (c.change == Change::kRenameOver || c.change == Change::kMoveAway) {
            // The file moved away keeps every record written to it, and only those.
            EXPECT_EQ("ok", IntegrityCheck(old));
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, RecordCodes(old));
        }
    }
}

// No frame of the log outlives the write that made it, so that no other file
// that comes to the path can be read through it: each write folds the log
// into the file and voids it. A reader whose snapshot keeps the writer
// from folding does it as its own transaction ends.
TEST(ChangingFileTest, NoFrameOfTheLogOutlivesTheWriteThatMadeIt) {
    TempDir dir;
    const std::string path = dir.file("kb.db");
    CTEVORepository writer;
    writer.Initialize(path);
    ASSERT_EQ(0, writer.AddRepository(VersionedRecord("E1", 1, 20000)));
    EXPECT_FALSE(ConfigLogHoldsFrames(path)) << "after an add";
    ASSERT_EQ(0, writer.FunctionUseAdd("F"));
    EXPECT_FALSE(ConfigLogHoldsFrames(path)) << "after a use counted";

    CConfigFile reader;
    reader.Initialize(path);
    ASSERT_EQ(CONFIG_OK, reader.BeginTransaction(false));
    std::string value;
    ASSERT_EQ(CONFIG_OK, reader.ReadString("E1", "TITLE", "", value));
    ASSERT_EQ(0, writer.AddRepository(VersionedRecord("E2", 1)));
    EXPECT_TRUE(ConfigLogHoldsFrames(path)) << "the reader's snapshot did not keep the log from being folded";
    ASSERT_EQ(CONFIG_OK, reader.EndTransaction(true));
    EXPECT_FALSE(ConfigLogHoldsFrames(path)) << "after the reader that held the log ended";
    EXPECT_EQ((std::vector<std::string>{"E1", "E2"}), RecordCodes(path));
}

// The file is moved away or replaced while a write transaction runs, after
// its writes and before its commit: committed, they would land in a file no
// longer at the path. The transaction fails whole, and the next one runs on
// what is at the path.
TEST(ChangingFileTest, AWriteWhoseFileIsMovedBeforeItsCommitFailsWhole) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a rename" : "moved away");
        TempDir dir;
        const std::string path = dir.file("kb.db");
        const std::string moved = dir.file("moved.db");
        {
            CConfigFile seed;
            seed.Initialize(dir.file("next.db"));
            ASSERT_EQ(CONFIG_OK, seed.WriteString("next", "k", "v"));
        }
        CConfigFile store;
        store.Initialize(path);
        ASSERT_EQ(CONFIG_OK, store.WriteString("old", "k", "v"));
        ASSERT_EQ(CONFIG_OK, store.BeginTransaction(true));
        ASSERT_EQ(CONFIG_OK, store.WriteString("during", "k", "v"));
        ASSERT_EQ(0, std::rename(path.c_str(), moved.c_str()));
        if (replaced) {
            ASSERT_EQ(0, std::rename(dir.file("next.db").c_str(), path.c_str()));
        }
        EXPECT_EQ(CONFIG_IO_ERROR, store.EndTransaction(true));
        EXPECT_NE(std::string::npos, store.LastFailure().find("was moved, replaced or deleted")) << store.LastFailure();

        std::vector<std::string> sections;
        EXPECT_EQ(CONFIG_OK, store.ReadSections(sections));
        EXPECT_EQ(replaced ? std::vector<std::string>{"next"} : std::vector<std::string>{}, sections);
        EXPECT_EQ(CONFIG_OK, store.WriteString("after", "k", "v"));
        CConfigFile old;
        old.Initialize(moved);
        sections.clear();
        EXPECT_EQ(CONFIG_OK, old.ReadSections(sections));
        EXPECT_EQ(std::vector<std::string>{"old"}, sections) << "the moved file took writes";
    }
}

// A folder on the path is replaced, moved away or deleted under a live object
// that has read everything into memory: the folder holding the file, or one
// above it, by a rename of another folder (holding another repository file of
// the same name) or by a symbolic link to one. The object's next read runs on
// what the path names now.
TEST(ChangingFileTest, AFolderOnThePathReplacedMovedOrDeletedIsNoticedAtTheNextRead) {
    struct Case {
        const char* label;
        const char* folder;   // the folder that changes, under the test's folder
        const char* file;     // the repository file, under the same
        const char* change;   // "rename", "symlink", "move away" or "delete"
        bool replacedByNext;  // the path then names a file holding NEXT1
    };
    const Case cases[] = {
        {"the file's folder replaced by a rename", "sub", "sub/kb.db", "rename", true},
        {"a folder two above replaced by a rename", "a", "a/b/c/kb.db", "rename", true},
        {"the file's folder replaced by a symbolic link", "sub", "sub/kb.db", "symlink", true},
        {"a folder above replaced by a symbolic link", "a", "a/b/kb.db", "symlink", true},
        {"the file's folder moved away", "sub", "sub/kb.db", "move away", false},
        {"a folder above moved away", "a", "a/b/kb.db", "move away", false},
        {"the file's folder deleted", "sub", "sub/kb.db", "delete", false},
    };
    namespace fs = std::filesystem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path top(dir.path());
        const std::string path = (top / c.file).string();
        // The same tree under "next", with another repository file in it.
        const fs::path next = top / "next";
        const std::string nextFile = (next / c.file).string();
        fs::create_directories(fs::path(path).parent_path());
        fs::create_directories(fs::path(nextFile).parent_path());
        {
            CTEVORepository other;
            other.Initialize(nextFile);
            ASSERT_EQ(0, other.AddRepository(VersionedRecord("NEXT1", 1)));
        }
        CTEVORepository live;
        live.Initialize(path);
        ASSERT_EQ(0, live.AddRepository(VersionedRecord("OLD1", 1)));
        _TEVOREPOSITORY_INFO found;
        ASSERT_EQ(0, live.GetRepositoryofErrorCode("OLD1", found));
        ASSERT_EQ(0, live.GetRepositoryofErrorCode("OLD1", found));  // from memory

        const fs::path folder = top / c.folder;
        const fs::path moved = top / "moved";
        const std::string change = c.change;
        if (change == "delete") {
            fs::remove_all(folder);
        } else {
            fs::rename(folder, moved);
            if (change == "rename") fs::rename(next / c.folder, folder);
            if (change == "symlink") fs::create_directory_symlink(next / c.folder, folder);
        }

        EXPECT_EQ(1, live.GetRepositoryofErrorCode("OLD1", found)) << "a record of the file no longer at the path";
        EXPECT_EQ(c.replacedByNext ? 0 : 1, live.GetRepositoryofErrorCode("NEXT1", found));
        if (c.replacedByNext) {
            EXPECT_EQ(0, live.AddRepository(VersionedRecord("THEN1", 2)));
            EXPECT_EQ((std::vector<std::string>{"NEXT1", "THEN1"}), RecordCodes(path));
        }
        if (change == "move away" || change == "rename" || change == "symlink") {
            const std::string movedFile = (moved / fs::path(c.file).lexically_relative(c.folder)).string();
            EXPECT_EQ(std::vector<std::string>{"OLD1"}, RecordCodes(movedFile)) << "the file moved away took writes";
        }
    }
}

// Two folders side by side: "sub" with the live file kb.db, "twin" with
// another repository next.db (holding NEXT1), for the cases where the file's
// folder is swapped for another.
struct TwinFolders {
    TempDir dir;
    std::filesystem::path top{dir.path()};
    std::string path = (top / "sub" / "kb.db").string();
    std::string next = (top / "twin" / "next.db").string();

    TwinFolders() {
        std::filesystem::create_directories(top / "sub");
        std::filesystem::create_directories(top / "twin");
        CTEVORepository other;
        other.Initialize(next);
        EXPECT_EQ(0, other.AddRepository(VersionedRecord("NEXT1", 1)));
    }

    // Opens `live` on kb.db with OLD1 in it, read twice so that the second
    // read comes from memory.
    void OpenLive(CTEVORepository& live, _TEVOREPOSITORY_INFO& found) const {
        live.Initialize(path);
        ASSERT_EQ(0, live.AddRepository(VersionedRecord("OLD1", 1)));
        ASSERT_EQ(0, live.GetRepositoryofErrorCode("OLD1", found));
        ASSERT_EQ(0, live.GetRepositoryofErrorCode("OLD1", found));  // from memory
    }

    // Swaps "sub" for "twin" holding a hard link of the same file (the path
    // still names the file open, which the live object still reads), then
    // renames next.db over the path inside the folder now there.
    void SwapFolderAndReplaceFile(CTEVORepository& live, _TEVOREPOSITORY_INFO& found) const {
        namespace fs = std::filesystem;
        fs::create_hard_link(path, top / "twin" / "kb.db");
        fs::rename(top / "sub", top / "old");
        fs::rename(top / "twin", top / "sub");
        ASSERT_EQ(0, live.GetRepositoryofErrorCode("OLD1", found)) << "the same file is at the path";
        fs::rename(top / "sub" / "next.db", path);
    }

    // The live object reads the file that replaced its own.
    static void ExpectReplacementSeen(CTEVORepository& live, _TEVOREPOSITORY_INFO& found) {
        EXPECT_EQ(1, live.GetRepositoryofErrorCode("OLD1", found)) << "the replacement went unnoticed";
        EXPECT_EQ(0, live.GetRepositoryofErrorCode("NEXT1", found));
    }
};

// The file's folder is replaced by another folder that holds a hard link of
// the same file, so the path still names the file open; then the file is
// replaced by a rename inside the folder now at the path. The watch has to
// follow the folder that took the place of the old one.
TEST(ChangingFileTest, AFileReplacedInAFolderThatTookThePlaceOfItsOwnIsNoticed) {
    TwinFolders twins;
    CTEVORepository live;
    _TEVOREPOSITORY_INFO found;
    ASSERT_NO_FATAL_FAILURE(twins.OpenLive(live, found));
    ASSERT_NO_FATAL_FAILURE(twins.SwapFolderAndReplaceFile(live, found));
    twins.ExpectReplacementSeen(live, found);
}

// Under a live object that has everything in memory, so many names are made
// and removed in the file's folder that events are lost. Then the file is
// replaced by a rename; or first its folder is swapped for another that holds
// a hard link of the same file (the path still names the file open), and the
// file is replaced in that one. The lost events count as a change, after
// which the watch follows the folders now on the path: the next read sees
// the new file.
TEST(ChangingFileTest, AReplacementAmongMoreChangesThanCanBeQueuedIsNoticed) {
    long queued = 16384;  // the kernel's default, when its setting cannot be read
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued <= 0 || queued > 1000000) GTEST_SKIP() << "a queue of " << queued << " events is not filled here";
    for (const bool swapFolder : {false, true}) {
        SCOPED_TRACE(swapFolder ? "the folder swapped among the lost events" : "the file replaced after them");
        TwinFolders twins;
        CTEVORepository live;
        _TEVOREPOSITORY_INFO found;
        ASSERT_NO_FATAL_FAILURE(twins.OpenLive(live, found));
        // Each name made and removed is two events.
        const std::string filler = (twins.top / "sub" / "filler").string();
        for (long i = 0; i < queued / 2 + 64; ++i) {
            std::ofstream{filler};
            ASSERT_EQ(0, ::unlink(filler.c_str()));
        }
        if (swapFolder) {
            ASSERT_NO_FATAL_FAILURE(twins.SwapFolderAndReplaceFile(live, found));
        } else {
            std::filesystem::rename(twins.next, twins.path);
        }
        twins.ExpectReplacementSeen(live, found);
    }
}

// A file system is mounted over the file's folder under a live object that
// has everything in memory: no name on the path changes, yet the path no
// longer names the file. The next read finds nothing there. Mounting takes a
// mount namespace of the child's own (root, or a system that lets users make
// one); without it the test is skipped.
TEST(ChangingFileTest, AFileSystemMountedOverTheFilesFolderIsNoticed) {
    TempDir dir;
    const std::string folder = dir.file("sub");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const std::string path = folder + "/kb.db";
    enum Outcome { kNoticed = 0, kNoNamespace = 10, kSetupFailed = 11, kMissed = 12 };
    Child child([&] {
        if (::unshare(CLONE_NEWNS) != 0) return int{kNoNamespace};
        // Mounts made here stay in this namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return int{kNoNamespace};
        CTEVORepository live;
        live.Initialize(path);
        _TEVOREPOSITORY_INFO found;
        if (live.AddRepository(VersionedRecord("OLD1", 1)) != 0 || live.GetRepositoryofErrorCode("OLD1", found) != 0 ||
            live.GetRepositoryofErrorCode("OLD1", found) != 0) {
            return int{kSetupFailed};
        }
        if (::mount("tevo-test", folder.c_str(), "tmpfs", 0, nullptr) != 0) return int{kNoNamespace};
        const long after = live.GetRepositoryofErrorCode("OLD1", found);
        ::umount(folder.c_str());
        return int{after == 1 ? kNoticed : kMissed};
    });
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace of its own for the child";
    EXPECT_EQ(kNoticed, WEXITSTATUS(status)) << "12: the read still served the file under the mount";
}

// Another tool changes the header or the schema of a file that live objects
// have open and have classified as ours. The change is noticed at the next
// read (which sees another connection's commit) and at the next write; from
// then on every call reports CONFIG_FORMAT and nothing is written, nor does a
// foreign trigger fire.
TEST(ChangingFileTest, AFileMadeForeignUnderALiveObjectIsNeverWrittenAgain) {
    struct Case {
        const char* label;
        const char* sql;
    };
    const Case cases[] = {
        {"newer format version", "PRAGMA user_version = 4"},
        {"another application's id", "PRAGMA application_id = 7"},
        {"a trigger",
         "CREATE TABLE log(x); CREATE TRIGGER t AFTER INSERT ON store_sections BEGIN"
         " INSERT INTO log VALUES(new.name); END"},
        {"a view", "CREATE VIEW v AS SELECT name FROM store_sections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("repository.db");
        Worker outside(RunSql);
        CTEVORepository reader;
        CTEVORepository writer;
        reader.Initialize(path);
        writer.Initialize(path);
        ASSERT_EQ(0, writer.AddRepository(VersionedRecord("E1", 1)));
        _TEVOREPOSITORY_INFO found;
        ASSERT_EQ(0, reader.GetRepositoryofErrorCode("E1", found));

        ASSERT_EQ("ok:", outside.Ask(path + "\n" + c.sql));
        const std::string sections = outside.Ask(path + "\nSELECT count(*) FROM store_sections");

        found = {};
        EXPECT_EQ(CONFIG_FORMAT, reader.GetRepositoryofErrorCode("E1", found)) << "read first";
        EXPECT_EQ(CONFIG_FORMAT, writer.AddRepository(VersionedRecord("E2", 1))) << "write first";
        for (CTEVORepository* repo : {&reader, &writer}) {
            EXPECT_EQ(CONFIG_FORMAT, repo->AddRepository(VersionedRecord("E3", 1)));
            EXPECT_EQ(CONFIG_FORMAT, repo->DeleteRepository("E1"));
            EXPECT_EQ(CONFIG_FORMAT, repo->FunctionUseAdd("F"));
            EXPECT_EQ(CONFIG_FORMAT, repo->GetRepositoryofErrorCode("E1", found));
        }
        EXPECT_EQ(sections, outside.Ask(path + "\nSELECT count(*) FROM store_sections"));
        if (std::string(c.label) == "a trigger") {
            EXPECT_EQ("ok:0", outside.Ask(path + "\nSELECT count(*) FROM log"));
        }
    }
}

// A damaged page met by a lookup makes the object report CONFIG_FORMAT from
// then on, also for writes that would touch only sound pages, until the next
// Initialize.
TEST(ChangingFileTest, DamageMetOnceIsRememberedAndNothingIsWrittenAfterIt) {
    TempDir dir;
    const std::string path = dir.file("repository.db");
    {
        CTEVORepository repo;
        repo.Initialize(path);
        ASSERT_EQ(0, repo.AddRepository(VersionedRecord("SMALL", 1)));
        // A description of many pages: a chain of overflow pages through the
        // middle of the file.
        ASSERT_EQ(0, repo.AddRepository(VersionedRecord("BIG", 2, 200000)));
    }
    ASSERT_FALSE(Exists(path + "-wal")) << "the log was not folded in on closing";
    std::string bytes = *FileBytes(path);
    constexpr std::size_t kPage = 4096;
    const std::size_t middle = bytes.size() / kPage / 2 * kPage;
    bytes.replace(middle, kPage, std::string(kPage, '\0'));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    {
        CTEVORepository repo;
        repo.Initialize(path);
        _TEVOREPOSITORY_INFO found;
        ASSERT_EQ(0, repo.GetRepositoryofErrorCode("SMALL", found));
        ASSERT_EQ(CONFIG_FORMAT, repo.GetRepositoryofErrorCode("BIG", found)) << "the damage was not met";
        EXPECT_EQ(CONFIG_FORMAT, repo.AddRepository(VersionedRecord("NEW", 3)));
        EXPECT_EQ(CONFIG_FORMAT, repo.FunctionUseAdd("F"));
        EXPECT_EQ(CONFIG_FORMAT, repo.GetRepositoryofErrorCode("SMALL", found));
        EXPECT_EQ(CONFIG_FORMAT, repo.DeleteRepository("SMALL"));
    }
    EXPECT_TRUE(FileBytes(path) == bytes) << "the damaged file was written";
}

constexpr uid_t kUnprivileged = 65534;

// A store in a process that may read the file but not write it, nor make its
// log index beside it: opened as an immutable file at first. Requests:
// "open" (Initialize again), "read" (the value of s/k as "RESULT:VALUE").
class ReadOnlyReader {
public:
    explicit ReadOnlyReader(const std::string& path)
        : m_worker(
              [this, path](const std::string& request) {
                  if (request == "open" || !m_store) {
                      m_store = std::make_unique<CConfigFile>();
                      m_store->Initialize(path);
                      if (request == "open") return std::string("opened");
                  }
                  std::string value;
                  const long rc = m_store->ReadString("s", "k", "", value);
                  return std::to_string(rc) + ":" + value;
              },
              [] {
                  return setgroups(0, nullptr) == 0 && setresgid(kUnprivileged, kUnprivileged, kUnprivileged) == 0 &&
                         setresuid(kUnprivileged, kUnprivileged, kUnprivileged) == 0;
              }) {}

    std::string Read() { return m_worker.Ask("read"); }
    std::string Open() { return m_worker.Ask("open"); }

private:
    std::unique_ptr<CConfigFile> m_store;  // lives in the child only
    Worker m_worker;
};

// The owner writes a file that a reader without write access has open. The
// reader sees each commit at its next operation, whether the owner's log is
// still there or was folded in when the owner closed; and a reader that
// finds committed frames in a log it cannot index does not read the file as
// it was before them.
TEST(ChangingFileTest, AReadOnlyReaderSeesTheOwnersCommitsAndNeverAFileOlderThanItsLog) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be the owner beside an unprivileged reader";
    TempDir dir;
    const std::string path = dir.file("repository.db");
    {
        CConfigFile owner;
        owner.Initialize(path);
        ASSERT_EQ(CONFIG_OK, owner.WriteString("s", "k", "v1"));
    }
    ASSERT_FALSE(Exists(path + "-wal"));
    // Others may read the file and the folder, and create nothing there.
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));

    ReadOnlyReader reader(path);
    ASSERT_EQ("0:v1", reader.Read());
    {
        CConfigFile owner;
        owner.Initialize(path);
        ASSERT_EQ(CONFIG_OK, owner.WriteString("s", "k", "v2"));
        EXPECT_EQ("0:v2", reader.Read()) << "while the owner's log holds the commit";
        ASSERT_EQ(CONFIG_OK, owner.WriteString("s", "k", "v3"));
        EXPECT_EQ("0:v3", reader.Read());
    }
    EXPECT_EQ("0:v3", reader.Read()) << "after the owner closed";
    {
        CConfigFile owner;
        owner.Initialize(path);
        ASSERT_EQ(CONFIG_OK, owner.WriteString("s", "k", "v4"));
        EXPECT_EQ("0:v4", reader.Read());
    }

    // A writer that dies leaves its log with committed frames; without its
    // index, which was removed, the reader cannot read them.
    Child writer([&path] {
        CConfigFile store;
        store.Initialize(path);
        if (store.WriteString("s", "k", "v5") != CONFIG_OK) return 1;
        _exit(0);  // no close: the frames stay in the log
    });
    ASSERT_EQ(0, writer.Wait());
    ASSERT_TRUE(Exists(path + "-wal"));
    ::unlink((path + "-shm").c_str());
    ASSERT_EQ("opened", reader.Open());
    const std::string seen = reader.Read();
    EXPECT_TRUE(seen == "0:v5" || seen.rfind(std::to_string(CONFIG_IO_ERROR) + ":", 0) == 0)
        << "read " << seen << " past the log's committed frames";
}

}  // namespace
