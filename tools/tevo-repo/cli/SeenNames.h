// SeenNames.h - the codes and names that an import has read so far, each
// with the place where it was read first, so that a name given twice in the
// input is told with the place of its first time. They are kept in a store
// file of their own in the system's temporary folder (only this user may
// read it; encrypted under a passphrase that only this process holds, in
// memory; removed when the import ends), so that the memory they take does
// not grow with the input: the store keeps only what fits its cache budget.
#ifndef TEVO_TOOL_CLI_SEENNAMES_H
#define TEVO_TOOL_CLI_SEENNAMES_H

#include <memory>
#include <optional>
#include <string>

#include "ConfigFile.h"

namespace tevo::tool {

class SeenNames {
public:
    // Makes the temporary store; throws Failure (exit 4) when it cannot.
    SeenNames();
    // Removes the temporary store and its log.
    ~SeenNames();
    SeenNames(const SeenNames&) = delete;
    SeenNames& operator=(const SeenNames&) = delete;

    // Notes `name` with `place` when it was not seen before and returns
    // nullopt; else returns the place noted with it the first time. Throws
    // Failure (exit 4) when the temporary store fails.
    std::optional<std::string> Claim(const std::string& name, const std::string& place);

private:
    void Check(long result, const char* doing) const;

    std::string m_path;
    std::unique_ptr<CCryptConfigFile> m_store;
    bool m_open = false;  // the transaction that holds every name
};

}  // namespace tevo::tool

#endif
