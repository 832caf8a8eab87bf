// Baseline.h - the same records in a straightforward SQLite schema, written
// for comparison: one row per error record with its steps in one blob, one
// row per function; prepared statements, WAL, synchronous=FULL, one
// transaction per operation. No section/key store underneath: what the
// records cost in SQLite itself.
#ifndef TEVO_BENCH_BASELINE_H
#define TEVO_BENCH_BASELINE_H

#include <memory>
#include <string>
#include <vector>

#include "Dataset.h"
#include "Records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tevo::bench {

class BaselineRecords : public Records {
public:
    // Opens (creating when missing) the baseline file at `path`.
    explicit BaselineRecords(const std::string& path);
    ~BaselineRecords() override;
    BaselineRecords(const BaselineRecords&) = delete;
    BaselineRecords& operator=(const BaselineRecords&) = delete;

    // Empty when the file is usable, else what went wrong.
    const std::string& Error() const { return m_error; }

    long Get(const std::string& code, _TEVOREPOSITORY_INFO& info) override;
    long ModelName(const std::string& code, std::string& name) override;
    long ListAll(std::vector<_TEVOREPOSITORY_INFO>& list) override;
    long ListKind(tagErrorType kind, std::vector<_TEVOREPOSITORY_INFO>& list) override;
    long Add(const _TEVOREPOSITORY_INFO& info) override;
    long Modify(const _TEVOREPOSITORY_INFO& info) override;
    long Delete(const std::string& code) override;
    long FunctionGet(const std::string& name, _TEVOFUNCTION_INFO& info) override;
    long FunctionUseAdd(const std::string& name) override;
    long Checkpoint() override;

    // Stores the whole dataset in one transaction, as the repository's
    // FillRepository does.
    long Fill(const Dataset& data);

    // Reads the knowledge base in the tool's JSON form from the file at
    // `jsonPath` (each record decoded by the tool's own decoder) and stores
    // its records and functions in one transaction: what an import costs in
    // plain SQLite. The document is read record by record, so one record is
    // held at a time. Returns 0, or a failure with `error` saying what went
    // wrong (the file, a fault of a record, a code given twice); a failure
    // stores nothing.
    long ImportJson(const std::string& jsonPath, std::string& error);

private:
    enum Query {
        kGet,
        kModel,
        kList,
        kListKind,
        kAdd,
        kModify,
        kDelete,
        kFunctionGet,
        kUseAdd,
        kAddFunction,
        kBegin,
        kCommit,
        kRollback,
        kQueryCount
    };
    sqlite3_stmt* Prepared(Query query);
    long Run(Query query);  // steps a statement with no rows wanted
    long InsertError(const _TEVOREPOSITORY_INFO& info);
    long InsertFunction(const _TEVOFUNCTION_INFO& function);
    long List(Query query, std::vector<_TEVOREPOSITORY_INFO>& list);

    struct Handles;
    std::unique_ptr<Handles> m_handles;
    std::string m_error;
};

}  // namespace tevo::bench

#endif
