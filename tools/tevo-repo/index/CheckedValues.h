// CheckedValues.h - the values of a search index file, each stored with the
// CRC-32 of its section, key and bytes, so that a value that was changed,
// cut short or moved to another key is told from a sound one and the index
// is then made anew rather than trusted.
#ifndef TEVO_TOOL_INDEX_CHECKEDVALUES_H
#define TEVO_TOOL_INDEX_CHECKEDVALUES_H

#include <string>

#include "ConfigFile.h"

namespace tevo::tool {

// What reading a checked value found.
enum class Checked {
    kSound,    // the value, its check matched
    kMissing,  // no such key
    kDamaged,  // a check that does not match, or the store failed to read
};

// Writes `value` under `section` / `key`, with its check; the store's
// result.
long WriteChecked(CConfigFile& store, const std::string& section, const std::string& key, const std::string& value);

// Reads the value under `section` / `key` into `value` without its check
// (empty when missing).
Checked ReadChecked(CConfigFile& store, const std::string& section, const std::string& key, std::string& value);

}  // namespace tevo::tool

#endif
