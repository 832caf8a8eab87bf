// The index sections "REPOSITORY" and "FUNCTION" share one set of section
// names with error codes and function names. A record of either name would
// write its keys into an index (and be listed as records or functions named
// after them), and deleting one would erase a whole index: the names are
// reserved for the indexes.
#ifndef TEVO_REPOSITORY_INDEXSECTIONS_H
#define TEVO_REPOSITORY_INDEXSECTIONS_H

#include <string>

#include "TEVORepository.h"

namespace tevo::repository {

// True for the name of one of the two index sections.
inline bool IsIndexSection(const std::string& name) {
    return name == TEVOKEY_REPOSITORY || name == TEVOKEY_FUNCTION;
}

}  // namespace tevo::repository

#endif
