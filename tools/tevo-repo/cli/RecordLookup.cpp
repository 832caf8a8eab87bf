#include "cli/RecordLookup.h"

#include <vector>

#include "TEVORepository.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "formats/KnowledgeBaseJson.h"
#include "text/Suggestions.h"

namespace tevo::tool {

bool ErrorRecordExists(CConfigFile& store, const std::string& code) {
    if (TEVOIsReservedName(code)) return false;
    if (store.ValueExists(TEVOKEY_REPOSITORY, code)) return true;
    return store.SectionExists(code) && !store.ValueExists(TEVOKEY_FUNCTION, code) &&
           !store.ValueExists(code, TEVOKEY_FUNCTIONTYPE);
}

bool FunctionExists(CConfigFile& store, const std::string& name) {
    if (TEVOIsReservedName(name)) return false;
    if (store.ValueExists(TEVOKEY_FUNCTION, name)) return true;
    return store.SectionExists(name) && !store.ValueExists(TEVOKEY_REPOSITORY, name) &&
           !store.ValueExists(name, TEVOKEY_MODELNAME);
}

void RequireRecord(Session& session, ExistsTest exists, const std::string& name, const std::string& message) {
    Transaction transaction(session, false);
    if (!exists(session.Store(), name)) NotFound(transaction, message);
    transaction.Commit();
}

void NotFound(Transaction& transaction, const std::string& message) {
    transaction.Abandon();
    throw Failure(kExitNotFound, message);
}

void ExistsAlready(Transaction& transaction, const std::string& message) {
    transaction.Abandon();
    throw Failure(kExitExists, message);
}

std::string NoErrorRecord(const std::string& code, const Session& session) {
    return "no error record " + Quoted(code) + " in " + session.Name();
}

std::string NoFunction(const std::string& name, const Session& session) {
    return "no function " + Quoted(name) + " in " + session.Name();
}

void NoSuchFunction(Session& session, Transaction& transaction, const std::string& name) {
    std::vector<std::string> names;
    session.Store().ReadSection(TEVOKEY_FUNCTION, names);
    NotFound(transaction, NoFunction(name, session) + DidYouMean(NearestNames(name, names)));
}

std::string NamedAlready(Session& session, const std::string& name) {
    const char* what = ErrorRecordExists(session.Store(), name) ? "an error record"
                       : FunctionExists(session.Store(), name)  ? "a function"
                                                                : "a record";
    return std::string(what) + " named " + Quoted(name) + " exists already in " + session.Name();
}

void RefuseReserved(const std::string& name) {
    if (TEVOIsReservedName(name))
        throw Failure(kExitUsage, Quoted(name) +
                                      " is the name of an index section; "
                                      "no record may take it");
}

_TEVOREPOSITORY_INFO LoadError(Session& session, const std::string& code) {
    _TEVOREPOSITORY_INFO record;
    session.Check(session.Repository().GetRepositoryofErrorCode(code, record));
    record.nModelType = session.Store().ReadInteger(code, TEVOKEY_MODELTYPE, 0);
    return record;
}

}  // namespace tevo::tool
