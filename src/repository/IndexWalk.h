// The walks of an index section (the codes, the functions) and of the
// section names page by page, for the listings that must not hold a whole
// index, or every name of the file, in memory.
#ifndef TEVO_REPOSITORY_INDEXWALK_H
#define TEVO_REPOSITORY_INDEXWALK_H

#include <cstddef>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "repository/OperationScope.h"

namespace tevo::repository {

// How many keys of an index, or section names, a walk reads at a time. Each
// page of an index in a file costs a pass over the index, so a walk whose
// visits hold little (the listing of codes) reads large pages: about 48 MiB
// while a page of short codes is read and put in order, 32 MiB held while it
// is walked (less on a 32-bit build), and a million records take one pass.
constexpr std::size_t kWalkPage = std::size_t{1} << 20;

// The page of a walk that hands whole records to visits that hold much of
// their own (the web site's sorts, an export's output, the search index
// being built): half of kWalkPage, about 24 MiB while read and 16 MiB held.
// A million records take two passes over the index, a few per cent of the
// time of an export of them. (A quarter of kWalkPage, four passes, cost an
// export to CSV about a third more time.)
constexpr std::size_t kRecordWalkPage = kWalkPage / 2;

// Calls `visit(key)` for every key of the section `index` in its order,
// until `visit` returns false or a call in `scope` fails; reads `page` keys
// at a time.
template <typename Visit>
void WalkIndex(CConfigFile& store, OperationScope& scope, const std::string& index, Visit visit,
               std::size_t page = kWalkPage) {
    ConfigSectionCursor cursor;
    std::vector<std::string> keys;
    while (!scope.Failed() && !cursor.end) {
        keys.clear();
        if (scope.Check(store.ReadSectionPage(index, cursor, page, keys)) != CONFIG_OK) return;
        for (auto& key : keys) {
            if (scope.Failed() || !visit(key)) return;
        }
    }
}

// Calls `visit(name)` for every section of the store in its order, until
// `visit` returns false or a call in `scope` fails.
template <typename Visit>
void WalkSections(CConfigFile& store, OperationScope& scope, Visit visit) {
    ConfigSectionCursor cursor;
    std::vector<std::string> names;
    while (!scope.Failed() && !cursor.end) {
        names.clear();
        if (scope.Check(store.ReadSectionsPage(cursor, kWalkPage, names)) != CONFIG_OK) return;
        for (auto& name : names) {
            if (scope.Failed() || !visit(name)) return;
        }
    }
}

}  // namespace tevo::repository

#endif
