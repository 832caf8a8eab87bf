/*
 * Supplies the helpers with which the repository suites build, compare, print and inspect records.
 * Readers such as ReadAll, KeysOf and StoredValue open a new plain store for each call, so they
 * report what the file holds and not what a repository remembers. Two factories return bound
 * repositories, one of them on a store that logs its calls. The last two functions spell out the
 * store calls that reading a record should cost, for comparison with such a log.
 */
#include "repository/RepositoryTestSupport.h"

#include <utility>

// A field added to the record has to be added here too, or tests would pass while it differs. The
// resolution texts must agree in number and order.
bool operator==(const _TEVOREPOSITORY_INFO& a, const _TEVOREPOSITORY_INFO& b) {
    return a.eErrorKind == b.eErrorKind && a.strErrorCode == b.strErrorCode && a.strTitle == b.strTitle &&
           a.strModelName == b.strModelName && a.strDescription == b.strDescription && a.nModelType == b.nModelType &&
           a.vecResolve == b.vecResolve;
}
bool operator!=(const _TEVOREPOSITORY_INFO& a, const _TEVOREPOSITORY_INFO& b) { return !(a == b); }

// The use count takes part, so an expected record must carry the count held in the index and not
// the one passed to AddFunction.
bool operator==(const _TEVOFUNCTION_INFO& a, const _TEVOFUNCTION_INFO& b) {
    return a.nFunctionType == b.nFunctionType && a.strFunctionName == b.strFunctionName && a.strTitle == b.strTitle &&
           a.strDescription == b.strDescription && a.nUseCount == b.nUseCount;
}
bool operator!=(const _TEVOFUNCTION_INFO& a, const _TEVOFUNCTION_INFO& b) { return !(a == b); }

// Printable ASCII stays as it is and other bytes become \x and two hex digits, so a newline shows
// as \x0a. The backslash is escaped too, as \x5c, which keeps a real newline apart from the text
// "\x0a". The limit counts input bytes: 61 bytes with a limit of 60 show the first 60 and then
// "...(61 bytes)".
std::string Shown(const std::string& bytes, std::size_t limit) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // char may be signed, and a byte such as 0xff would then be negative and index outside
        // digits. As unsigned char it gives 15 and 15, hence "ff".
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u >= 0x20 && u < 0x7f && u != '\\') {
            out += bytes[i];
        } else {
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0xf];
        }
    }
    if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

void PrintTo(const _TEVOREPOSITORY_INFO& r, std::ostream* os) {
    *os << "{code \"" << Shown(r.strErrorCode) << "\", kind " << static_cast<std::int32_t>(r.eErrorKind) << ", title \""
        << Shown(r.strTitle) << "\", model \"" << Shown(r.strModelName) << "\", description \""
        << Shown(r.strDescription) << "\", model type " << r.nModelType << ", resolve [";
    for (std::size_t i = 0; i < r.vecResolve.size(); ++i) {
        *os << (i ? ", " : "") << "\"" << Shown(r.vecResolve[i]) << "\"";
    }
    *os << "]}";
}

void PrintTo(const _TEVOFUNCTION_INFO& r, std::ostream* os) {
    *os << "{name \"" << Shown(r.strFunctionName) << "\", type " << r.nFunctionType << ", title \"" << Shown(r.strTitle)
        << "\", description \"" << Shown(r.strDescription) << "\", count " << r.nUseCount << "}";
}

_TEVOREPOSITORY_INFO ErrorRecord(std::string code, std::int32_t kind, std::string title, std::string model,
                                 std::string description, std::int32_t modelType, std::vector<std::string> resolve) {
    _TEVOREPOSITORY_INFO r;
    // The kind arrives as a plain number, so tests can also store values that no enumerator names.
    r.eErrorKind = static_cast<tagErrorType>(kind);
    r.strErrorCode = std::move(code);
    r.strTitle = std::move(title);
    r.strModelName = std::move(model);
    r.strDescription = std::move(description);
    r.nModelType = modelType;
    r.vecResolve = std::move(resolve);
    return r;
}

_TEVOFUNCTION_INFO FunctionRecord(std::string name, std::int32_t type, std::string title, std::string description,
                                  std::int32_t useCount) {
    _TEVOFUNCTION_INFO f;
    f.nFunctionType = type;
    f.strFunctionName = std::move(name);
    f.strTitle = std::move(title);
    f.strDescription = std::move(description);
    f.nUseCount = useCount;
    return f;
}

std::unique_ptr<CConfigFile> OpenPlain(const std::string& path) {
    auto store = std::make_unique<CConfigFile>();
    store->Initialize(path);
    return store;
}

// Values are read as text whatever type they were written with, so an integer 4 appears as "4".
// The order is that of the store's own listings, and two snapshots are equal only if the order is
// too.
Snapshot ReadAll(const std::string& path) {
    auto store = OpenPlain(path);
    Snapshot out;
    std::vector<std::string> sections;
    store->ReadSections(sections);
    for (const auto& s : sections) {
        std::vector<std::string> keys;
        store->ReadSection(s, keys);
        for (const auto& k : keys) {
            Entry e{s, k, {}};
            store->ReadString(s, k, "", e.value);
            out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<std::string> KeysOf(const std::string& path, const std::string& section) {
    std::vector<std::string> keys;
    // The temporary store lives until the end of this statement, so the names are copied out
    // before it is destroyed.
    OpenPlain(path)->ReadSection(section, keys);
    return keys;
}

std::vector<std::string> SectionsOf(const std::string& path) {
    std::vector<std::string> sections;
    OpenPlain(path)->ReadSections(sections);
    return sections;
}

Stored StoredValue(const std::string& path, const std::string& section, const std::string& key) {
    Stored s;
    // A missing key yields the default "", just like a key stored with an empty value, so presence
    // is taken from the result code and not from the text.
    s.present = OpenPlain(path)->ReadString(section, key, "", s.value) == CONFIG_OK;
    return s;
}

CTEVORepository RecordedRepository(const std::string& path, RecordingStore** store) {
    auto owned = std::make_unique<RecordingStore>();
    // The address has to be taken before ownership moves into the repository. It stays valid while
    // that repository, or a copy sharing its store, is alive.
    RecordingStore* raw = owned.get();
    CTEVORepository repo(std::move(owned));
    repo.Initialize(path);
    // Drops the Initialize call from the log, so that tests compare only the calls of the
    // operation they run.
    raw->Log()->Clear();
    if (store != nullptr) *store = raw;
    return repo;
}

CTEVORepository BoundRepository(const std::string& path) {
    CTEVORepository repo;
    repo.Initialize(path);
    return repo;
}

// The numbered texts start at 1: n = 2 gives the six fixed reads followed by RESOLVE1 and
// RESOLVE2, and n = 0 the six alone. The "0" in the integer reads is the default handed to the
// store.
std::vector<StoreCall> ListedRecordReads(const std::string& name, int n) {
    std::vector<StoreCall> calls = {
        Call("ReadString", name, "TITLE"),           Call("ReadString", name, "MODELNAME"),
        Call("ReadString", name, "DESCRIPTION"),     Call("ReadInteger", name, "ERRORKIND", "0"),
        Call("ReadInteger", name, "MODELTYPE", "0"), Call("ReadInteger", name, "RESOLVENUM", "0"),
    };
    for (int i = 1; i <= n; ++i) calls.push_back(Call("ReadString", name, "RESOLVE" + std::to_string(i)));
    return calls;
}

// The first three reads go to the function's own section. The use count is kept apart, in the
// index section under the function's name, and is read last.
std::vector<StoreCall> FunctionReads(const std::string& name) {
    return {
        Call("ReadString", name, "TITLE"),
        Call("ReadString", name, "DESCRIPTION"),
        Call("ReadInteger", name, "FUNCTIONTYPE", "0"),
        Call("ReadInteger", "FUNCTION", name, "0"),
    };
}
