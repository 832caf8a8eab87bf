// The function catalogue: lookup, listing, editing and use counting. Each
// operation is one transaction of the store.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "TEVORepository.h"
#include "repository/IndexWalk.h"
#include "repository/OperationScope.h"

using tevo::repository::OperationScope;
using tevo::repository::WalkIndex;

namespace {

// Fills title, description, type and count of the function `record.strFunctionName`;
// returns the result of the "TITLE" read.
long ReadFunction(CConfigFile& store, OperationScope& scope, _TEVOFUNCTION_INFO& record) {
    const std::string& name = record.strFunctionName;
    const long rc = scope.Check(store.ReadString(name, TEVOKEY_TITLE, "", record.strTitle));
    scope.Check(store.ReadString(name, TEVOKEY_DESCRIPTION, "", record.strDescription));
    record.nFunctionType = store.ReadInteger(name, TEVOKEY_FUNCTIONTYPE, 0);
    record.nUseCount = store.ReadInteger(TEVOKEY_FUNCTION, name, 0);
    return rc;
}

void WriteFunctionSection(CConfigFile& store, OperationScope& scope, const _TEVOFUNCTION_INFO& info,
                          long& titleResult) {
    const std::string& name = info.strFunctionName;
    titleResult = scope.Check(store.WriteString(name, TEVOKEY_TITLE, info.strTitle));
    scope.Check(store.WriteString(name, TEVOKEY_DESCRIPTION, info.strDescription));
    scope.Check(store.WriteInteger(name, TEVOKEY_FUNCTIONTYPE, info.nFunctionType));
}

}  // namespace

long CTEVORepository::GetFunctionInfo(std::vector<_TEVOFUNCTION_INFO>& list) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    std::vector<std::string> names;
    if (!scope.Failed()) scope.Check(store.ReadSection(TEVOKEY_FUNCTION, names));
    const auto before = list.size();
    for (auto& name : names) {
        if (scope.Failed()) break;
        _TEVOFUNCTION_INFO record;
        record.strFunctionName = std::move(name);
        ReadFunction(store, scope, record);
        list.push_back(std::move(record));
    }
    const long rc = scope.Finish(0);
    if (rc != 0) list.resize(before);
    return rc;
}

long CTEVORepository::ForEachFunctionInfo(const std::function<bool(const _TEVOFUNCTION_INFO&)>& visit) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kRead);
    WalkIndex(store, scope, TEVOKEY_FUNCTION, [&](std::string& name) {
        _TEVOFUNCTION_INFO record;
        record.strFunctionName = std::move(name);
        ReadFunction(store, scope, record);
        return !scope.Failed() && visit(record);
    });
    return scope.Finish(0);
}

long CTEVORepository::GetFunctionInfo(std::string name, _TEVOFUNCTION_INFO& info) {
    OperationScope scope(*m_pConfigFile, OperationScope::Mode::kRead);
    info.strFunctionName = std::move(name);
    const long rc = ReadFunction(*m_pConfigFile, scope, info);
    return scope.Finish(rc);
}

long CTEVORepository::AddFunction(const _TEVOFUNCTION_INFO& info) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    if (TEVOIsReservedName(info.strFunctionName)) return scope.Finish(-1);  // taken, as if present
    if (store.SectionExists(info.strFunctionName)) return scope.Finish(-1);
    // The count starts at 0, also over an index key left without a section.
    scope.Check(store.WriteInteger(TEVOKEY_FUNCTION, info.strFunctionName, 0));
    long rc = 0;
    WriteFunctionSection(store, scope, info, rc);
    return scope.Finish(rc);
}

long CTEVORepository::ModifyFunction(const _TEVOFUNCTION_INFO& info) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    if (TEVOIsReservedName(info.strFunctionName)) return scope.Finish(-1);  // would rewrite an index
    // The section is written anew; the index and its count stay as they are.
    scope.Check(store.EraseSection(info.strFunctionName));
    long rc = 0;
    WriteFunctionSection(store, scope, info, rc);
    return scope.Finish(rc);
}

long CTEVORepository::DeleteFunction(std::string name) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    if (TEVOIsReservedName(name)) return scope.Finish(CONFIG_NOT_FOUND);  // no function has that name
    const long rc = scope.Check(store.EraseSection(name));
    scope.Check(store.DeleteKey(TEVOKEY_FUNCTION, name));
    return scope.Finish(rc);
}

long CTEVORepository::FunctionUseAdd(const std::string& name) {
    CConfigFile& store = *m_pConfigFile;
    // Read and write in one write transaction, so that processes counting the
    // same function at once lose no step.
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    const int count = store.ReadInteger(TEVOKEY_FUNCTION, name, 0);
    // The largest count is stored again rather than overflowing.
    const int next = count == std::numeric_limits<std::int32_t>::max() ? count : count + 1;
    scope.Check(store.WriteInteger(TEVOKEY_FUNCTION, name, next));
    return scope.Finish(0);
}

long CTEVORepository::FunctionUseSub(const std::string& name) {
    CConfigFile& store = *m_pConfigFile;
    OperationScope scope(store, OperationScope::Mode::kWrite);
    if (scope.Failed()) return scope.Finish(0);
    const int count = store.ReadInteger(TEVOKEY_FUNCTION, name, 0);
    if (count > 0) scope.Check(store.WriteInteger(TEVOKEY_FUNCTION, name, count - 1));
    return scope.Finish(0);
}
