// MemoryStore.h - the floor of the benchmarks: a store that keeps everything
// in hash maps in memory and persists nothing.
//
// It stands in for our store under the unchanged repository object and does
// the least any store must do: find a section by name, a key in it, keep the
// order in which sections and keys were first written, undo a transaction
// that is rolled back. It reports the same result codes as our store.
//
// A path names an in-memory image shared by every MemoryStore bound to it in
// this process, like a file on a disk that needs no loading: Initialize finds
// the image (reads never create one, the first write does), so "opening a
// file" costs no more than finding its name. Stores bound to one image see
// each other's changes at once, also uncommitted ones; there is no isolation
// and no locking, and an image lives until DiscardImage or the end of the
// process.
#ifndef TEVO_BENCH_MEMORYSTORE_H
#define TEVO_BENCH_MEMORYSTORE_H

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "StoreSupport.h"

namespace tevo::bench {

class MemoryStore : public CCryptConfigFile {
public:
    MemoryStore();
    ~MemoryStore() override;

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

    // Forgets the image of `path`; stores still bound to it keep their copy.
    static void DiscardImage(const std::string& path);

    struct Image;

private:
    struct Undo;

    long Usable() const { return m_status; }
    // The bound image, looked up again while none exists yet; null when the
    // path has no image. `create` makes one (the first write).
    Image* Find(bool create);
    long Write(const std::string& section, const std::string& key, std::string value);
    void Rollback();
    void DropUndo();

    std::string m_path;
    long m_status = CONFIG_NOT_INITIALIZED;
    std::shared_ptr<Image> m_image;
    TransactionState m_transaction;
    std::vector<Undo> m_undo;  // the open transaction's changes, last first on rollback
    struct Removed;
    std::unique_ptr<Removed> m_removed;  // nodes taken out in the open transaction
};

}  // namespace tevo::bench

#endif
