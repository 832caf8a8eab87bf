// PgLibrary.h - libpq, loaded at run time: the server engine reaches every
// libpq function through one table of pointers that is filled the first time
// a server store is opened, so that a process that only opens files never
// maps libpq and the ~20 libraries it pulls in (TLS, Kerberos, LDAP, ...).
// libpq-fe.h still gives the types and the pointers' signatures.
//
// The server engine is built on Linux only; the loader uses dlopen.
#ifndef TEVO_CONFIG_SERVER_PGLIBRARY_H
#define TEVO_CONFIG_SERVER_PGLIBRARY_H

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace tevo::config {

// Every libpq function that the server engine calls, once each: the table's
// members and the loader's lookups are made from this one list.
#define TEVO_PG_FUNCTIONS(X) \
    X(PQclear)               \
    X(PQconnectdbParams)     \
    X(PQenterPipelineMode)   \
    X(PQerrorMessage)        \
    X(PQexec)                \
    X(PQexecPrepared)        \
    X(PQexitPipelineMode)    \
    X(PQfinish)              \
    X(PQflush)               \
    X(PQgetResult)           \
    X(PQgetisnull)           \
    X(PQgetlength)           \
    X(PQgetvalue)            \
    X(PQnfields)             \
    X(PQntuples)             \
    X(PQpipelineStatus)      \
    X(PQpipelineSync)        \
    X(PQprepare)             \
    X(PQresultErrorField)    \
    X(PQresultErrorMessage)  \
    X(PQresultStatus)        \
    X(PQsendQueryParams)     \
    X(PQsendQueryPrepared)   \
    X(PQsetNoticeProcessor)  \
    X(PQstatus)

// The table: a pointer to each function of the list, named as the function
// (`Pq().PQntuples(result)`), each null until loaded.
struct PgFunctions {
#define TEVO_PG_POINTER(name) decltype(&::name) name = nullptr;
    TEVO_PG_FUNCTIONS(TEVO_PG_POINTER)
#undef TEVO_PG_POINTER
};

// One loaded copy of libpq: the library's handle (closed with the object)
// and its functions.
class PgLibrary {
public:
    // Loads the shared object `soname` (searched as the dynamic loader
    // searches) and looks up every function of the table. Loaded() tells
    // whether all of that worked; Failure() says why not.
    explicit PgLibrary(const char* soname);

    // True when the library is loaded and the table holds every function.
    bool Loaded() const { return m_handle != nullptr; }
    // Why loading failed, on one line ("the server engine needs libpq and
    // could not load it: " and the loader's own words); empty when loaded.
    const std::string& Failure() const { return m_failure; }
    // The functions; every pointer is null unless Loaded().
    const PgFunctions& Functions() const { return m_functions; }

private:
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> m_handle;
    PgFunctions m_functions;
    std::string m_failure;
};

// The process's libpq, by the soname the build names (TEVO_LIBPQ_SONAME,
// libpq.so.5 by default), loaded at the first call, once per process and
// safely from any thread; a failure is kept too. It is never unloaded, so
// that a store in a host's static object may still close its connection
// while the process ends.
const PgLibrary& Libpq();

// The functions of Libpq(). Only for code that holds a connection or a
// result, which exist only once Libpq() is loaded.
inline const PgFunctions& Pq() { return Libpq().Functions(); }

}  // namespace tevo::config

#endif
