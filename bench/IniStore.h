// IniStore.h - the peer of the benchmarks: the store kept as an INI file, the
// way many programs keep such data, on SimpleIni.
//
// The whole file is held in memory. Every write outside a transaction, and
// every outermost write transaction that wrote anything (one per repository
// operation), brings the file up to date the only safe way an INI file
// allows: the whole text is written to a temporary file beside it, which is
// fsync'ed and renamed over the old one, and the folder is fsync'ed. A
// rollback reads the file back, which holds the last committed state. It
// reports the same result codes as our store for the data the benchmarks use.
//
// Limits of the format, which the benchmarks' plain ASCII data stays within:
// unlike our store, it cannot hold arbitrary bytes. A section or key name
// must be non-empty and free of "[", "]", "=", line breaks and NUL, must not
// start with ";" or "#" and must not start or end with a blank; a value must
// be free of line breaks and NUL and must not start or end with a blank (the
// file would read back differently). A write of anything else is refused with
// CONFIG_UNSUPPORTED. An empty section in a file written elsewhere reads as
// absent. Names compare byte for byte (the case-sensitive variant of
// SimpleIni), as in our store. There is no locking: one object per file.
#ifndef TEVO_BENCH_INISTORE_H
#define TEVO_BENCH_INISTORE_H

#include <memory>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "StoreSupport.h"

namespace tevo::bench {

class IniStore : public CCryptConfigFile {
public:
    IniStore();
    ~IniStore() override;

    void Initialize(std::string path) override;
    void Initialize(std::string path, std::string key) override;

    long ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) override;
    int ReadInteger(std::string section, std::string key, int defaultValue) override;
    long WriteString(std::string section, std::string key, std::string value) override;
    long WriteInteger(std::string section, std::string key, int value) override;
    long ReadSection(std::string section, std::vector<std::string>& keys) override;
    long ReadSections(std::vector<std::string>& sections) override;
    long ReadSectionValues(std::string section, std::vector<std::string>& values) override;
    long EraseSection(std::string section) override;
    long DeleteKey(std::string section, std::string key) override;
    bool ValueExists(std::string section, std::string key) override;
    bool SectionExists(std::string section) override;
    long UpdateFile() override;
    long BeginTransaction(bool write) override;
    long EndTransaction(bool commit) override;

private:
    class Document;

    // The failure that stops a call (a `write` inside a read transaction
    // included), noted in the transaction.
    long Gate(bool write);
    long Changed();  // saves now outside a transaction, at the end inside one
    long Load();     // reads the file into memory; a missing file is empty
    long Save();     // replaces the file by the text in memory, durably

    std::string m_path;
    long m_status = CONFIG_NOT_INITIALIZED;
    bool m_fileExists = false;
    bool m_dirty = false;  // the open transaction changed something
    std::unique_ptr<Document> m_document;
    TransactionState m_transaction;
};

}  // namespace tevo::bench

#endif
