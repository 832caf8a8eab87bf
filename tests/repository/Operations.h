// Operations.h - a standard repository file and every record operation as a
// named callable on it, for the suites that run each operation in turn.
#ifndef TEVO_TESTS_OPERATIONS_H
#define TEVO_TESTS_OPERATIONS_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TEVORepository.h"

// Writes the standard file: error records "E1" (kind 2, three resolution
// texts) and "E2" (kind 0, one text), functions "F1" (count 3) and "F2"
// (count 0).
void WriteStandardFile(const std::string& path);

struct Operation {
    std::string name;
    bool writes;  // an operation that may change the file
    // Runs the operation on the standard file. Operations with a list output
    // pass a list that holds one record already and set `listKept` to whether
    // the list still holds exactly that record afterwards; the others leave
    // it alone.
    std::function<long(CTEVORepository&, bool& listKept)> run;
};

// gtest names a parameter by its operation.
inline void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

// Every record operation, the writers in their adding, replacing and removing
// forms, each aimed at a record of the standard file (or a new one).
const std::vector<Operation>& StandardOperations();

#endif
