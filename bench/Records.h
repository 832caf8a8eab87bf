// Records.h - the record operations the benchmarks time, on either side of a
// comparison: the repository on one of the stores (RepositoryRecords), or the
// plain SQLite schema written for comparison (BaselineRecords, Baseline.h).
// Results follow the repository's: 0 done, 1 not found, -1 exists already,
// 2 and above a failure.
#ifndef TEVO_BENCH_RECORDS_H
#define TEVO_BENCH_RECORDS_H

#include <memory>
#include <string>
#include <vector>

#include "TEVORepository.h"

namespace tevo::bench {

class Records {
public:
    virtual ~Records() = default;
    virtual long Get(const std::string& code, _TEVOREPOSITORY_INFO& info) = 0;
    virtual long ModelName(const std::string& code, std::string& name) = 0;
    virtual long ListAll(std::vector<_TEVOREPOSITORY_INFO>& list) = 0;
    virtual long ListKind(tagErrorType kind, std::vector<_TEVOREPOSITORY_INFO>& list) = 0;
    virtual long Add(const _TEVOREPOSITORY_INFO& info) = 0;
    virtual long Modify(const _TEVOREPOSITORY_INFO& info) = 0;
    virtual long Delete(const std::string& code) = 0;
    virtual long FunctionGet(const std::string& name, _TEVOFUNCTION_INFO& info) = 0;
    virtual long FunctionUseAdd(const std::string& name) = 0;
    // Folds the write-ahead log into the file and empties it (where there is
    // one), so that the log's growth can be measured from zero.
    virtual long Checkpoint() = 0;
};

// The repository on a store of its own (owned).
class RepositoryRecords : public Records {
public:
    explicit RepositoryRecords(std::unique_ptr<CCryptConfigFile> store);
    CTEVORepository& Repository() { return m_repository; }
    CCryptConfigFile& Store() { return *m_store; }

    long Get(const std::string& code, _TEVOREPOSITORY_INFO& info) override {
        return m_repository.GetRepositoryofErrorCode(code, info);
    }
    long ModelName(const std::string& code, std::string& name) override {
        return m_repository.GetModelNameofErrorCode(code, name);
    }
    long ListAll(std::vector<_TEVOREPOSITORY_INFO>& list) override { return m_repository.GetRepositoryInfo(list); }
    long ListKind(tagErrorType kind, std::vector<_TEVOREPOSITORY_INFO>& list) override {
        return m_repository.GetRepositoryInfo(kind, list);
    }
    long Add(const _TEVOREPOSITORY_INFO& info) override { return m_repository.AddRepository(info); }
    long Modify(const _TEVOREPOSITORY_INFO& info) override { return m_repository.ModifyRepository(info); }
    long Delete(const std::string& code) override { return m_repository.DeleteRepository(code); }
    long FunctionGet(const std::string& name, _TEVOFUNCTION_INFO& info) override {
        return m_repository.GetFunctionInfo(name, info);
    }
    long FunctionUseAdd(const std::string& name) override { return m_repository.FunctionUseAdd(name); }
    long Checkpoint() override;

private:
    CCryptConfigFile* m_store;  // owned by m_repository
    CTEVORepository m_repository;
};

}  // namespace tevo::bench

#endif
