// TEVORepository.h - a troubleshooting knowledge base kept in one repository
// file: error records, looked up by error code, and a catalogue of named
// functions with use counts.
//
// Result codes. Every record operation returns a `long`:
//   -1  the record to be added exists already (a section of that name is
//       present); nothing was written;
//    0  done; a lookup found its record;
//    1  not found (CONFIG_NOT_FOUND): a lookup used defaults, a deletion found
//       nothing to remove;
//   2+  a failure of the store (CONFIG_NOT_INITIALIZED, CONFIG_IO_ERROR,
//       CONFIG_FORMAT, CONFIG_BUSY, CONFIG_READ_ONLY, CONFIG_UNSUPPORTED in
//       ConfigFile.h). A failed operation has changed nothing in the file.
// Every operation is atomic: after it returns, or after a crash at any
// moment, the records it touched are either as they were or as it left them.
//
// Stored form. Error codes and function names are used verbatim as section
// names, in one set with the index sections "REPOSITORY" and "FUNCTION":
//   "REPOSITORY"   one key per error code, empty value
//   <error code>   "TITLE" "MODELNAME" "DESCRIPTION" "ERRORKIND" "MODELTYPE"
//                  RESOLVE1..RESOLVEn "RESOLVENUM" (n as text, empty for 0)
//   "FUNCTION"     one key per function name, holding its use count
//   <function>     "TITLE" "DESCRIPTION" "FUNCTIONTYPE"
//
// Calls on one object, or on copies that share its store, must not overlap.
#ifndef TEVO_TEVOREPOSITORY_H
#define TEVO_TEVOREPOSITORY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ConfigFile.h"

#if defined(_WIN32)
#if defined(TEVO_REPOSITORY_STATIC)
#define TEVO_REPOSITORY_API
#elif defined(TEVO_REPOSITORY_BUILDING)
#define TEVO_REPOSITORY_API __declspec(dllexport)
#else
#define TEVO_REPOSITORY_API __declspec(dllimport)
#endif
#else
#define TEVO_REPOSITORY_API __attribute__((visibility("default")))
#endif

// The names of the repository file's index sections and keys.
TEVO_REPOSITORY_API extern const std::string TEVOKEY_REPOSITORY;     // "REPOSITORY"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_MODELNAME;      // "MODELNAME"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_TITLE;          // "TITLE"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_DESCRIPTION;    // "DESCRIPTION"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_ERRORKIND;      // "ERRORKIND"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_MODELTYPE;      // "MODELTYPE"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_RESOLVE;        // "RESOLVE"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_RESOLVENUM;     // "RESOLVENUM"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_FUNCTIONTYPE;   // "FUNCTIONTYPE"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_FUNCTION;       // "FUNCTION"
TEVO_REPOSITORY_API extern const std::string TEVOKEY_FUNCTIONCOUNT;  // "FUNCTIONCOUNT", used by no operation

// True for a name that no error record and no function may take: the names
// of the two index sections, "REPOSITORY" and "FUNCTION". They share one set
// of section names with error codes and function names, so a record of
// either name would write its keys into an index (and be listed as records
// or functions named after them), and deleting one would erase a whole
// index. Adding or modifying such a record returns -1 (as if it existed);
// deleting one returns CONFIG_NOT_FOUND.
TEVO_REPOSITORY_API bool TEVOIsReservedName(const std::string& name);

// The kind of an error. The library gives no value a meaning: any 32-bit
// value, also one outside these enumerators, is stored and returned unchanged.
enum tagErrorType : std::int32_t {
    TEVO_ERROR_UNSPECIFIED = 0,
    TEVO_ERROR_HARDWARE = 1,
    TEVO_ERROR_SOFTWARE = 2,
    TEVO_ERROR_COMMUNICATION = 3,
    TEVO_ERROR_OPERATION = 4,
    TEVO_ERROR_MAINTENANCE = 5,
};

// One error record.
struct _TEVOREPOSITORY_INFO {
    tagErrorType eErrorKind = TEVO_ERROR_UNSPECIFIED;
    std::string strErrorCode;  // names the record's section and index key
    std::string strTitle;
    std::string strModelName;
    std::string strDescription;
    std::int32_t nModelType = 0;
    std::vector<std::string> vecResolve;  // resolution steps, first to last
};

// The fields of an error record that a listing of codes shows, as views of
// bytes that the repository holds while the visit that is given them runs
// (CTEVORepository::ForEachRepositoryListing).
struct _TEVOREPOSITORY_LISTED_INFO {
    tagErrorType eErrorKind = TEVO_ERROR_UNSPECIFIED;
    std::string_view strErrorCode;
    std::string_view strTitle;
    std::string_view strModelName;
};

// One function of the catalogue.
struct _TEVOFUNCTION_INFO {
    std::int32_t nFunctionType = 0;
    std::string strFunctionName;  // names the function's section and index key
    std::string strTitle;
    std::string strDescription;
    std::int32_t nUseCount = 0;  // filled by the lookups only; never stored by the writers
};

class TEVO_REPOSITORY_API CTEVORepository {
public:
    // Creates an object with its own store, not bound to a file yet.
    CTEVORepository();

    // Takes over `store` (which may be bound already or not); the object and
    // its copies destroy it with the last of them. A null store is replaced by
    // a new CCryptConfigFile.
    explicit CTEVORepository(std::unique_ptr<CCryptConfigFile> store);

    // A copy works on the same store as its source and sees its writes.
    CTEVORepository(const CTEVORepository& other);

    // Takes the source's path and store; the previous store is destroyed when
    // no other object uses it. Self-assignment changes nothing.
    CTEVORepository& operator=(const CTEVORepository& other);

    // Destroys the store when no copy uses it any more.
    virtual ~CTEVORepository();

    // Remembers `path` (UTF-8 on every platform, as in ConfigFile.h) and
    // binds the store to it with the repository's key:
    // the first line of the file named by the environment variable
    // TEVO_REPOSITORY_KEY_FILE, or, when that is unset or empty, the empty key
    // of an unencrypted file. When the key file cannot be read or gives an
    // empty line, the file is not opened and every operation reports
    // CONFIG_KEY. Reports nothing: a missing file is an empty repository
    // created by the first write; any other trouble shows in the results of
    // later operations.
    void Initialize(std::string path);

    // Puts the model name stored for `code` into `name` (empty when there is
    // none). Returns 0, 1 when the record has no model name, or a failure.
    long GetModelNameofErrorCode(std::string code, std::string& name);

    // Fills `info` with the record of `code`: title, model name, description
    // and kind are replaced, the resolution steps are appended to
    // `info.vecResolve`, `info.strErrorCode` becomes `code`, and
    // `info.nModelType` is left as it was. Returns 0, 1 when the record has no
    // model name (for instance, when there is no such record), or a failure.
    long GetRepositoryofErrorCode(std::string code, _TEVOREPOSITORY_INFO& info);

    // Appends every error record of the index to `list`, in the order the
    // codes were added. Returns 0 or a failure (then `list` is unchanged).
    long GetRepositoryInfo(std::vector<_TEVOREPOSITORY_INFO>& list);

    // Calls `visit` with every error record of the index, in the order and
    // with the contents GetRepositoryInfo(list) gives, and stops after the
    // record for which `visit` returns false. The index is read a page at a
    // time, so the memory the walk takes does not grow with the number of
    // records. The walk is one read transaction: every record comes from one
    // state of the file. `visit` must not call this object or its store. An
    // exception from `visit` ends the walk and leaves the call. Returns 0
    // (also when `visit` stopped the walk) or a failure, after which no more
    // records are visited.
    long ForEachRepositoryInfo(const std::function<bool(const _TEVOREPOSITORY_INFO&)>& visit);

    // ForEachRepositoryInfo(visit) for a listing that shows only the code,
    // the title, the model name and the kind: `visit` is given those of each
    // record, the same as ForEachRepositoryInfo(visit) gives, in the same
    // order, as views that stay valid until `visit` returns; the other
    // fields are not read where the store can leave them. One read
    // transaction; `visit` must not call this object or its store.
    // Exceptions and results as ForEachRepositoryInfo(visit).
    long ForEachRepositoryListing(const std::function<bool(const _TEVOREPOSITORY_LISTED_INFO&)>& visit);

    // Calls `visit` with the error record of each code of `codes` that the
    // index holds, in the order of `codes` (codes it does not hold are
    // passed over), with the contents ForEachRepositoryInfo(visit) gives for
    // it, and stops after the record for which `visit` returns false: for a
    // caller that knows which records it wants, as a search index does. The
    // calls form one read transaction. Exceptions and results as
    // ForEachRepositoryInfo(visit).
    long ForEachRepositoryInfo(const std::vector<std::string>& codes,
                               const std::function<bool(const _TEVOREPOSITORY_INFO&)>& visit);

    // Appends to `list` every section of the file whose "ERRORKIND" equals
    // `kind`. Sections without that key read as kind 0, so kind 0 also lists
    // the index sections and function sections. Returns 0 or a failure (then
    // `list` is unchanged).
    long GetRepositoryInfo(tagErrorType kind, std::vector<_TEVOREPOSITORY_INFO>& list);

    // Calls `visit` with every section of the file whose "ERRORKIND" equals
    // `kind`, in the order and with the contents GetRepositoryInfo(kind,
    // list) gives, and stops after the record for which `visit` returns
    // false. The sections are read a page of names at a time, so the memory
    // the walk takes does not grow with the size of the file. The walk is
    // one read transaction; `visit` may read the store (its reads see the
    // same state) but must not write it or call this object. Exceptions and
    // results as ForEachRepositoryInfo(visit).
    long ForEachRepositoryInfo(tagErrorType kind, const std::function<bool(const _TEVOREPOSITORY_INFO&)>& visit);

    // Adds the record `info`. Returns -1 when a section named by its code
    // exists already, or the code is "REPOSITORY" or "FUNCTION" (names
    // reserved for the indexes), with nothing written; else 0 or a failure.
    long AddRepository(const _TEVOREPOSITORY_INFO& info);

    // Replaces the record of `info.strErrorCode` by `info`, or adds it.
    // Returns 0, -1 when the old section could not be removed or the code is
    // a reserved index name (nothing written), or a failure (then the old
    // record is kept).
    long ModifyRepository(const _TEVOREPOSITORY_INFO& info);

    // Removes the record of `code`. Returns 0, 1 when there was no record
    // section or the code is a reserved index name (nothing removed), or a
    // failure.
    long DeleteRepository(std::string code);

    // Appends every function of the catalogue to `list`, in the order of the
    // index. Returns 0 or a failure (then `list` is unchanged).
    long GetFunctionInfo(std::vector<_TEVOFUNCTION_INFO>& list);

    // Calls `visit` with every function of the catalogue, in the order and
    // with the contents GetFunctionInfo(list) gives, as ForEachRepositoryInfo
    // does for error records.
    long ForEachFunctionInfo(const std::function<bool(const _TEVOFUNCTION_INFO&)>& visit);

    // Fills every field of `info` with the function `name`; a name never
    // stored gives empty texts, type 0 and count 0. Returns 0, 1 when the
    // function has no title key (for instance, when it has no section), or a
    // failure.
    long GetFunctionInfo(std::string name, _TEVOFUNCTION_INFO& info);

    // Adds a function with the use count 0 (`info.nUseCount` is not stored).
    // Returns -1 when a section named by the function exists already, or the
    // name is "REPOSITORY" or "FUNCTION" (names reserved for the indexes),
    // with nothing written; else 0 or a failure.
    long AddFunction(const _TEVOFUNCTION_INFO& info);

    // Rewrites the function's section with the record's title, description
    // and type; its use count and index key stay as they were. Returns 0, -1
    // for a reserved index name (nothing written), or a failure.
    long ModifyFunction(const _TEVOFUNCTION_INFO& info);

    // Removes the function's section and index key. Returns 0, 1 when there
    // was no section or the name is a reserved index name (nothing removed),
    // or a failure.
    long DeleteFunction(std::string name);

    // Raises the use count of `name` by one (a name without a count starts at
    // 0); the largest 32-bit count stays as it is. Returns 0 or a failure.
    long FunctionUseAdd(const std::string& name);

    // Lowers a use count above 0 by one; a count of 0 or below, or none, is
    // left alone. Returns 0 or a failure.
    long FunctionUseSub(const std::string& name);

private:
    std::string m_strRepositoryFile;
    std::shared_ptr<CCryptConfigFile> m_pConfigFile;
};

#endif
