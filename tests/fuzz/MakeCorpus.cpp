// Writes the seed corpora of the fuzz targets: repository files made by the
// library (on small pages, so that the fuzzer works on a few kilobytes),
// files that are not ours, and knowledge-base documents made by the tool's
// encoder. Run once and commit the output:
//   build/fuzz/tests/fuzz/tevo_fuzz_make_corpus tests/fuzz/corpus
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "FuzzSupport.h"
#include "TEVORepository.h"
#include "formats/KnowledgeBaseCsv.h"
#include "formats/KnowledgeBaseJson.h"
#include "support/Format1File.h"

namespace {

namespace fs = std::filesystem;

void Exec(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}

_TEVOREPOSITORY_INFO Record(const std::string& code, int kind, std::vector<std::string> steps) {
    _TEVOREPOSITORY_INFO r;
    r.strErrorCode = code;
    r.strTitle = "Paper jam in tray " + code;
    r.strModelName = "TX-" + code;
    r.strDescription = "The sheet stops at the fuser.\nOpen the cover.";
    r.eErrorKind = static_cast<tagErrorType>(kind);
    r.nModelType = kind * 10;
    r.vecResolve = std::move(steps);
    return r;
}

_TEVOFUNCTION_INFO Function(const std::string& name, int type) {
    _TEVOFUNCTION_INFO f;
    f.strFunctionName = name;
    f.strTitle = "Run " + name;
    f.strDescription = "Starts " + name + " on the device.";
    f.nFunctionType = type;
    return f;
}

// A repository file on 512-byte pages, its log folded in.
void MakeRepository(const std::string& path, int records, int functions) {
    Exec(path, "PRAGMA page_size = 512; VACUUM;");
    {
        auto owned = std::make_unique<CCryptConfigFile>();
        CCryptConfigFile* store = owned.get();
        CTEVORepository repo(std::move(owned));
        repo.Initialize(path);
        for (int i = 0; i < records; ++i) {
            std::vector<std::string> steps;
            for (int s = 0; s < i % 4; ++s) steps.push_back("step " + std::to_string(s + 1));
            repo.AddRepository(Record("E" + std::to_string(100 + i), i % 6, steps));
        }
        for (int i = 0; i < functions; ++i) {
            repo.AddFunction(Function("fn" + std::to_string(i), i));
            for (int u = 0; u < i + 1; ++u) repo.FunctionUseAdd("fn" + std::to_string(i));
        }
        if (records == 0 && functions == 0) store->WriteString("REPOSITORY", "E0", "");
        store->UpdateFile();
    }
}

// A repository file of format 1 (the layout of the library's first version)
// on 512-byte pages: records as that version wrote them, and an index
// section too large to be packed when the first write upgrades the file.
void MakeFormat1Repository(const std::string& path, int records) {
    std::vector<test_support::Format1Entry> entries;
    for (int i = 0; i < records; ++i) entries.push_back({"REPOSITORY", "E" + std::to_string(100 + i), ""});
    for (int i = 0; i < records; ++i) {
        const std::string code = "E" + std::to_string(100 + i);
        entries.push_back({code, "TITLE", "Paper jam in tray " + code});
        entries.push_back({code, "MODELNAME", "TX-" + code});
        entries.push_back({code, "DESCRIPTION", "The sheet stops at the fuser."});
        entries.push_back({code, "ERRORKIND", std::to_string(i % 6)});
        entries.push_back({code, "MODELTYPE", "0"});
        entries.push_back({code, "RESOLVE1", "Open the cover"});
        entries.push_back({code, "RESOLVENUM", "1"});
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA page_size = 512; VACUUM;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    test_support::WriteFormat1(db, entries);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path files = root / "repository_file";
    const fs::path json = root / "knowledge_base_json";
    fs::create_directories(files);
    fs::create_directories(json);

    MakeRepository((files / "one-index-key.tevo").string(), 0, 0);
    MakeRepository((files / "records.tevo").string(), 3, 0);
    MakeRepository((files / "records-and-functions.tevo").string(), 5, 3);
    // An index section of one row per key.
    MakeRepository((files / "large-index.tevo").string(), 34, 0);
    // Files of format 1, which the first write upgrades.
    MakeFormat1Repository((files / "format1-records.tevo").string(), 3);
    MakeFormat1Repository((files / "format1-large-index.tevo").string(), 34);
    // A file of format 2, which has no change count until the first write.
    MakeRepository((files / "format2-records.tevo").string(), 3, 1);
    Exec((files / "format2-records.tevo").string(), "DROP TABLE store_changes; PRAGMA user_version = 2;");
    // Ours but a newer layout version, a blank database, another
    // application's database, text and nothing.
    MakeRepository((files / "newer-version.tevo").string(), 1, 1);
    Exec((files / "newer-version.tevo").string(), "PRAGMA user_version = 4;");
    Exec((files / "blank.sqlite").string(), "PRAGMA page_size = 512; VACUUM;");
    Exec((files / "other-application.sqlite").string(),
         "PRAGMA page_size = 512; CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
         " INSERT INTO notes(text) VALUES('not a repository');");
    fuzz::WriteWhole((files / "text.txt").string(), "[REPOSITORY]\nE100=\n[E100]\nTITLE=Paper jam\n");
    fuzz::WriteWhole((files / "empty").string(), "");
    // Closing the last connection folds the log in; no log or index stays.
    for (const auto& entry : fs::directory_iterator(files)) {
        const std::string name = entry.path().filename().string();
        const std::string tail = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
        if (tail == "-wal" || tail == "-shm") fs::remove(entry.path());
    }

    using namespace tevo::tool;
    KnowledgeBase base;
    base.errors = {Record("E100", 1, {"Open the cover", "Take the sheet out"}), Record("E200", 4, {})};
    base.errors[1].strDescription = "bytes \xff\xfe not UTF-8";
    base.functions = {Function("cleaning", 2), Function("calibration", 0)};
    base.functions[0].nUseCount = 7;
    fuzz::WriteWhole((json / "knowledge-base.json").string(), ToText(EncodeKnowledgeBase(base)));
    fuzz::WriteWhole((json / "empty-knowledge-base.json").string(), ToText(EncodeKnowledgeBase(KnowledgeBase{})));
    fuzz::WriteWhole((json / "unknown-field.json").string(),
                     "{\"format\": \"tevo-knowledge-base\", \"version\": 1, \"errors\": [{\"code\": \"E1\", "
                     "\"colour\": \"red\"}]}\n");
    fuzz::WriteWhole((json / "same-code-twice.json").string(),
                     "{\"format\": \"tevo-knowledge-base\", \"version\": 1, \"errors\": [{\"code\": \"E1\"}],"
                     " \"functions\": [{\"name\": \"E1\", \"use_count\": 2147483647}]}\n");
    fuzz::WriteWhole((json / "syntax-error.json").string(), "{\"format\": \"tevo-knowledge-base\", \"version\": 1,");
    fuzz::WriteWhole((json / "empty.json").string(), "");
    // The CSV form, which the target reads too: quoted commas, quotes and a
    // line break, and rows of different step counts.
    KnowledgeBase sheet;
    sheet.errors = {Record("E100", 1, {"Open the cover, then wait", "Say \"go\""}), Record("E200", 4, {})};
    sheet.errors[1].strTitle = "two\nlines";
    fuzz::WriteWhole((json / "records.csv").string(), EncodeKnowledgeBaseCsv(sheet));
    return 0;
}
