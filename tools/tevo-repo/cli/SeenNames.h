// SeenNames.h - the codes and names that an import has read so far, each
// with the place where it was read first, so that a name given twice in the
// input is told with the place of its first time.
//
// The memory they take does not grow with the input: a filter of fixed size
// (NameFilter.h) tells at once that most names are new, and only a name
// that the filter may have seen is looked up. The names and their places are
// gathered in memory in batches, spread over groups by their hash; a full
// batch goes to a store file of its own in the system's temporary folder
// (only this user may read it; encrypted under a passphrase that only this
// process holds, in memory; removed when the import ends) as one value per
// group, so that the file takes a write per group and batch rather than per
// name, and a look-up reads one value per batch.
#ifndef TEVO_TOOL_CLI_SEENNAMES_H
#define TEVO_TOOL_CLI_SEENNAMES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConfigFile.h"
#include "cli/NameFilter.h"

namespace tevo::tool {

class SeenNames {
public:
    // How many names and places a batch gathers, in bytes, and into how
    // many groups it spreads them.
    struct Limits {
        std::size_t batchBytes = std::size_t{1} << 20;
        std::uint32_t groups = 4096;
        unsigned filterBitsLog2 = 25;
    };

    // Makes the temporary store; throws Failure (exit 4) when it cannot.
    SeenNames() : SeenNames(Limits{}) {}
    explicit SeenNames(const Limits& limits);
    // Removes the temporary store and its log.
    ~SeenNames();
    SeenNames(const SeenNames&) = delete;
    SeenNames& operator=(const SeenNames&) = delete;

    // Notes `name` with `place` when it was not seen before and returns
    // nullopt; else returns the place noted with it the first time. Throws
    // Failure (exit 4) when the temporary store fails.
    std::optional<std::string> Claim(const std::string& name, const std::string& place);

    // How many batches went to the temporary store so far (for tests).
    std::size_t Batches() const { return m_batches; }

private:
    // The place noted with `name` in the packed pairs of one group, if any.
    std::optional<std::string> Search(std::string_view packed, const std::string& name) const;
    // The place noted with `name` of group `group`, if any.
    std::optional<std::string> Find(const std::string& name, std::uint32_t group);
    // Writes the batch in memory to the store, one value per group.
    void WriteBatch();
    // The store's key of a group: eight hex digits, so that the keys sort
    // as their numbers.
    static std::string GroupKey(std::uint32_t group);
    void Check(long result, const char* doing) const;

    Limits m_limits;
    NameFilter m_filter;
    std::vector<std::string> m_batch;  // per group: its names and places, packed
    std::size_t m_batchBytes = 0;
    std::size_t m_batches = 0;  // batch n is the section "n" of the store
    std::string m_path;
    std::unique_ptr<CCryptConfigFile> m_store;
    bool m_open = false;  // the transaction that holds every name
};

}  // namespace tevo::tool

#endif
