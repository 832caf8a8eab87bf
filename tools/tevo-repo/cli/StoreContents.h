// StoreContents.h - everything a store holds, read in the store's order, for
// the commands that write a store's whole content elsewhere (rekey, copy)
// and check that it reads back the same.
#ifndef TEVO_TOOL_CLI_STORECONTENTS_H
#define TEVO_TOOL_CLI_STORECONTENTS_H

#include <string>
#include <vector>

#include "ConfigFile.h"

namespace tevo::tool {

// One key of a store with its section and value.
struct StoreValue {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const StoreValue& other) const;
    bool operator!=(const StoreValue& other) const { return !(*this == other); }
};

// Every section and key of `store`, sections in the store's order and the
// keys of each in theirs (a section exists only while it holds a key, so
// nothing is lost). The first failure of the reads goes into `failure`
// (left as it is when every read succeeded); inside a transaction the
// transaction's end reports it too.
std::vector<StoreValue> ReadEverything(CConfigFile& store, long& failure);

// How many sections `values` (as ReadEverything gives them) spans.
std::size_t CountSections(const std::vector<StoreValue>& values);

}  // namespace tevo::tool

#endif
