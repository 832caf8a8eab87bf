/*
 * Carries out the command-line operations on a catalogue of error records and functions held in
 * one sectioned repository file. A command checks its input first, then opens a Session and a
 * Transaction (true for writing, false for reading), works through the repository or the raw
 * store, commits, and only then prints. Faults leave as a Failure with an exit code, and the
 * repository's result codes go through Session::Check. Commands that change an existing record
 * look for it in a read transaction and again inside the write one. Error codes and function names
 * share the file's section names, so the two existence tests have to tell them apart.
 */
#include "Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>

#include "ConfigFile.h"
#include "FileSystem.h"
#include "KnowledgeBaseJson.h"
#include "Output.h"
#include "Session.h"
#include "TEVORepository.h"

namespace tevo::tool {

namespace {

// The name of a text in a message, safe for a terminal.
std::string Quoted(const std::string& text) { return "'" + Printable(text) + "'"; }

// Follows ReadInput, where "-" means standard input, so messages about "-" don't speak of a file
// of that name.
std::string InputName(const std::string& file) {
    return file == "-" ? std::string("standard input") : Quoted(file);
}


// Abandons the transaction before the throw unwinds it. As it does not return, callers go straight
// on to use the record after their existence test.
[[noreturn]] void NotFound(Transaction& transaction, const std::string& message) {
    transaction.Abandon();
    throw Failure(kExitNotFound, message);
}

// The counterpart for a name that is taken. Callers test for a result of -1 and come here before
// Session::Check sees that result.
[[noreturn]] void ExistsAlready(Transaction& transaction, const std::string& message) {
    transaction.Abandon();
    throw Failure(kExitExists, message);
}

// The flush makes a write error, such as a full disk, show up here as an exit code and not go
// unnoticed at exit. Callers commit before they print, so a failure here does not undo a change
// already made.
void Emit(const std::string& text) {
    std::cout << text;
    std::cout.flush();
    if (!std::cout) throw Failure(kExitStoreFailure, "cannot write to standard output");
}

// Reads the whole input as bytes, in blocks of 64 KiB, so embedded zero bytes are kept.
std::string ReadInput(const std::string& file) {
    File opened;
    if (file != "-") {
        opened = OpenFile(file, "rb");
        if (!opened)
            throw Failure(kExitStoreFailure,
                          "cannot read " + InputName(file) + ": " + std::strerror(errno));
    }
    // `opened` is empty here only for "-", since a failed open has thrown. Standard input is thus
    // borrowed and not closed when `opened` goes out of scope.
    std::FILE* stream = opened ? opened.get() : stdin;
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // text from a cut one.
    if (std::ferror(stream) != 0)
        throw Failure(kExitStoreFailure,
                      "cannot read " + InputName(file) + ": " + std::strerror(errno));
    return text;
}

// The mode "wb" empties an existing file at once, so callers should have the full text ready
// before they call.
void WriteOutput(const std::string& file, const std::string& text) {
    File stream = OpenFile(file, "wb");
    if (!stream)
        throw Failure(kExitStoreFailure, "cannot write " + Quoted(file) + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size();
    // Saved at once because fclose may overwrite errno.
    const int error = errno;
    // Buffered bytes may reach the disk only in fclose, so its result counts as much as that of
    // fwrite. release() gives up ownership first; otherwise the stream would be closed a second
    // time.
    const bool closed = std::fclose(stream.release()) == 0;
    // If the write failed, the saved error is the cause; if only the close failed, errno still
    // holds the reason fclose left.
    if (!written || !closed)
        throw Failure(kExitStoreFailure,
                      "cannot write " + Quoted(file) + ": " + std::strerror(written ? errno : error));
}

// The JSON document in `file`; bad input throws a usage failure that names
// the file and the place.
nlohmann::json ReadJson(const std::string& file) {
    // Stays outside the try block: an unreadable file keeps its store-failure exit code, and only
    // text that does not parse becomes a usage failure.
    const std::string text = ReadInput(file);
    try {
        return ParseJson(text);
    } catch (const InputError& e) {
        throw Failure(kExitUsage, InputName(file) + ": " + e.what());
    }
}

// A record lives in a section under its own name, so one named like an index section would mix its
// keys with the index. The add and modify commands call this before they open a session.
void RefuseReserved(const std::string& name) {
    if (IsReservedName(name))
        throw Failure(kExitUsage, Quoted(name) + " is the name of an index section; "
                                  "no record may take it");
}

// Error codes and function names share one set of section names with the
// two index sections. An error record is a code in the error index, or a
// section outside both indexes that is not shaped like a function.
bool ErrorRecordExists(CConfigFile& store, const std::string& code) {
    // Without this test an index section would pass the section test below and be taken for a
    // record.
    if (IsReservedName(code)) return false;
    // An index key is enough, even when the record's section is missing; DeleteError can then
    // still remove such a key.
    if (store.ValueExists(TEVOKEY_REPOSITORY, code)) return true;
    // For a section that the error index does not list: it counts unless the function index lists
    // it or it holds a function type.
    return store.SectionExists(code) && !store.ValueExists(TEVOKEY_FUNCTION, code) &&
           !store.ValueExists(code, TEVOKEY_FUNCTIONTYPE);
}

// The mirror image of ErrorRecordExists: here a section outside the function index is ruled out by
// the error index or by a model name. A section in neither index that holds neither telling key
// passes both tests.
bool FunctionExists(CConfigFile& store, const std::string& name) {
    if (IsReservedName(name)) return false;
    if (store.ValueExists(TEVOKEY_FUNCTION, name)) return true;
    return store.SectionExists(name) && !store.ValueExists(TEVOKEY_REPOSITORY, name) &&
           !store.ValueExists(name, TEVOKEY_MODELNAME);
}

using ExistsTest = bool (*)(CConfigFile&, const std::string&);

// For a command that changes an existing record: tells a missing record in
// a read transaction, before any write transaction is opened, so that such a
// command on a missing file leaves no file behind.
void RequireRecord(Session& session, ExistsTest exists, const std::string& name,
                   const std::string& message) {
    // The answer holds only until this transaction ends, which is why callers repeat the test in
    // their write transaction.
    Transaction transaction(session, false);
    if (!exists(session.Store(), name)) NotFound(transaction, message);
    transaction.Commit();
}

std::string NoErrorRecord(const std::string& code, const Session& session) {
    return "no error record " + Quoted(code) + " in " + session.Name();
}

std::string NoFunction(const std::string& name, const Session& session) {
    return "no function " + Quoted(name) + " in " + session.Name();
}

// The whole stored record of `code`, with its model type, which the lookup
// by code does not read.
_TEVOREPOSITORY_INFO LoadError(Session& session, const std::string& code) {
    // Needs an open transaction and a code that ErrorRecordExists has accepted. The model type is
    // read straight from the record's section, with 0 as the default.
    _TEVOREPOSITORY_INFO record;
    session.Check(session.Repository().GetRepositoryofErrorCode(code, record));
    record.nModelType = session.Store().ReadInteger(code, TEVOKEY_MODELTYPE, 0);
    return record;
}

// Two kinds of bad input end as the same usage failure: ReadJson reports text that is not JSON,
// and the try block here reports valid JSON that does not have the shape of a record.
_TEVOREPOSITORY_INFO ErrorFromJson(const std::string& file) {
    const nlohmann::json document = ReadJson(file);
    try {
        return DecodeError(document, "the record");
    } catch (const InputError& e) {
        throw Failure(kExitUsage, InputName(file) + ": " + e.what());
    }
}

_TEVOFUNCTION_INFO FunctionFromJson(const std::string& file) {
    const nlohmann::json document = ReadJson(file);
    try {
        return DecodeFunction(document, "the function");
    } catch (const InputError& e) {
        throw Failure(kExitUsage, InputName(file) + ": " + e.what());
    }
}

// Copies only the fields that are set, so the result depends on what `record` held before:
// defaults in GivenError, the stored record in ModifyError. Steps replace the whole list; they are
// not appended.
void Overlay(const ErrorFields& fields, _TEVOREPOSITORY_INFO& record) {
    if (fields.code) record.strErrorCode = *fields.code;
    if (fields.title) record.strTitle = *fields.title;
    if (fields.model) record.strModelName = *fields.model;
    if (fields.description) record.strDescription = *fields.description;
    if (fields.kind) record.eErrorKind = static_cast<tagErrorType>(*fields.kind);
    if (fields.modelType) record.nModelType = *fields.modelType;
    if (fields.steps) record.vecResolve = *fields.steps;
}

void Overlay(const FunctionFields& fields, _TEVOFUNCTION_INFO& function) {
    if (fields.name) function.strFunctionName = *fields.name;
    if (fields.title) function.strTitle = *fields.title;
    if (fields.description) function.strDescription = *fields.description;
    if (fields.type) function.nFunctionType = *fields.type;
}

// The record a command is given: from --json, or from the options.
_TEVOREPOSITORY_INFO GivenError(const ErrorFields& fields, const char* command) {
    // The file takes precedence, and the other options are not looked at.
    if (fields.jsonFile) return ErrorFromJson(*fields.jsonFile);
    // The code is the only option required, since it names the section. For a modify, the partly
    // filled record returned here serves only to find the stored one.
    if (!fields.code)
        throw Failure(kExitUsage, std::string(command) + ": give --code CODE or --json FILE");
    _TEVOREPOSITORY_INFO record;
    Overlay(fields, record);
    return record;
}

// Works as GivenError does, with the name as the one required option.
_TEVOFUNCTION_INFO GivenFunction(const FunctionFields& fields, const char* command) {
    if (fields.jsonFile) return FunctionFromJson(*fields.jsonFile);
    if (!fields.name)
        throw Failure(kExitUsage,
                      std::string("function ") + command + ": give --name NAME or --json FILE");
    _TEVOFUNCTION_INFO function;
    Overlay(fields, function);
    return function;
}

// Changes only A to Z and leaves other bytes alone, so UTF-8 text stays intact and the locale
// plays no part. An accented capital therefore matches only itself, not its small form.
std::string AsciiLower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// Both arguments must have been through AsciiLower already; the comparison itself is exact.
bool Contains(const std::string& lowerText, const std::string& lowerWord) {
    return lowerText.find(lowerWord) != std::string::npos;
}

// A bar on standard error while a large import runs, when standard error is
// a terminal. Ends its line when it goes, also when the import fails.
class Progress {
public:
    // The bar needs more than 1000 records: an import of 1000 shows none, one of 1001 does. A
    // total of 0 is thereby never shown, which keeps Step from dividing by zero.
    explicit Progress(std::size_t total)
        : m_total(total), m_shown(total > kMinimumRecords && StandardErrorIsTerminal()) {}
    ~Progress() {
        // The bar is redrawn with a carriage return and no newline, so the cursor still stands on
        // its line. If nothing was drawn, no empty line is printed.
        if (m_shown && m_drawn) std::fputc('\n', stderr);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Must run at most m_total times: beyond 100 percent, `filled` would exceed the bar's width
    // and the unsigned subtraction for the blanks would wrap round. The import calls it once for
    // each record.
    void Step() {
        ++m_done;
        if (!m_shown) return;
        const std::size_t percent = m_done * 100 / m_total;
        // Redraws only when the whole percentage changes. With 5000 records that is once every 50
        // steps, 101 drawings in all, counting the first at 0 percent.
        if (m_drawn && percent == m_percent) return;
        m_percent = percent;
        m_drawn = true;
        // Rounds down: 37 percent gives 37 * 40 / 100 = 14 marks and 26 blanks.
        const std::size_t filled = percent * kBarWidth / 100;
        std::fprintf(stderr, "\rimporting [%s%s] %3zu%% (%zu/%zu)",
                     std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, ' ').c_str(), percent, m_done, m_total);
        std::fflush(stderr);
    }

private:
    static constexpr std::size_t kMinimumRecords = 1000;
    static constexpr std::size_t kBarWidth = 40;
    std::size_t m_total;
    bool m_shown;
    bool m_drawn = false;
    std::size_t m_done = 0;
    std::size_t m_percent = 0;
};

}  // namespace

int GetError(const std::string& repository, const std::string& code, bool json) {
    Session session(repository);
    Transaction transaction(session, false);
    // Tested before the lookup so that a missing record ends with the not-found exit code,
    // whatever the lookup itself would report.
    if (!ErrorRecordExists(session.Store(), code))
        NotFound(transaction, NoErrorRecord(code, session));
    const _TEVOREPOSITORY_INFO record = LoadError(session, code);
    // The record is a copy by now, so formatting and printing need no open transaction.
    transaction.Commit();
    Emit(json ? ToText(EncodeError(record)) : FormatError(record));
    return kExitOk;
}

int GetModel(const std::string& repository, const std::string& code, bool json) {
    Session session(repository);
    Transaction transaction(session, false);
    if (!ErrorRecordExists(session.Store(), code))
        NotFound(transaction, NoErrorRecord(code, session));
    std::string model;
    session.Check(session.Repository().GetModelNameofErrorCode(code, model));
    transaction.Commit();
    if (json) {
        // ordered_json keeps keys in the order they are inserted, so the code is printed ahead of
        // the model.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["code"] = EncodeText(code);
        object["model"] = EncodeText(model);
        Emit(ToText(object));
    } else {
        Emit(Printable(model) + "\n");
    }
    return kExitOk;
}

// Without a kind, the repository's own listing is used as it stands; with one, its result has to
// be filtered here. Finding nothing is no fault: the JSON form is then an empty array, the text
// form prints nothing, and the exit code is 0.
int ListErrors(const std::string& repository, std::optional<std::int32_t> kind, bool json) {
    Session session(repository);
    Transaction transaction(session, false);
    std::vector<_TEVOREPOSITORY_INFO> records;
    if (!kind) {
        session.Check(session.Repository().GetRepositoryInfo(records));
    } else {
        std::vector<_TEVOREPOSITORY_INFO> listed;
        session.Check(
            session.Repository().GetRepositoryInfo(static_cast<tagErrorType>(*kind), listed));
        // The listing of one kind reads every section of the file; the index
        // sections and the functions are not error records.
        std::vector<std::string> functionNames;
        session.Check(session.Store().ReadSection(TEVOKEY_FUNCTION, functionNames));
        // A set, because each listed record is looked up in it.
        const std::set<std::string> functions(functionNames.begin(), functionNames.end());
        for (auto& record : listed) {
            // A reference into `record`, so it must not be used after the move below.
            const std::string& code = record.strErrorCode;
            // The function index catches the listed functions; the type key catches a function's
            // section that the index does not list.
            if (IsReservedName(code) || functions.count(code) != 0 ||
                session.Store().ValueExists(code, TEVOKEY_FUNCTIONTYPE))
                continue;
            records.push_back(std::move(record));
        }
    }
    transaction.Commit();
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& record : records) array.push_back(EncodeError(record));
        Emit(ToText(array));
    } else if (!records.empty()) {
        Emit(FormatErrorListing(records));
    }
    return kExitOk;
}

// Finds the records that contain every word, ignoring ASCII case. Arguments are split at white
// space, so "Disk full" and E4 given as two arguments become the three words disk, full and e4.
// Unlike ListErrors, an empty result is a failure with the not-found exit code.
int SearchErrors(const std::string& repository, const std::vector<std::string>& texts, bool json) {
    std::vector<std::string> words;
    for (const std::string& text : texts) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t start = text.find_first_not_of(" \t\n\r\f\v", pos);
            // Only white space is left in this argument.
            if (start == std::string::npos) break;
            // The last word has no blank after it, so find_first_of returns npos and min brings it
            // back to the end of the text. In "disk full" the second word starts at 5 and ends at
            // 9.
            const std::size_t end = std::min(text.find_first_of(" \t\n\r\f\v", start), text.size());
            words.push_back(AsciiLower(text.substr(start, end - start)));
            pos = end;
        }
    }
    // all_of is true for an empty range, so with no words every record would match.
    if (words.empty()) throw Failure(kExitUsage, "search: give at least one word to look for");

    Session session(repository);
    Transaction transaction(session, false);
    std::vector<_TEVOREPOSITORY_INFO> records;
    session.Check(session.Repository().GetRepositoryInfo(records));
    // The search below works on copies in memory and no longer needs the file.
    transaction.Commit();

    // Records whose code or title hold every word come first, then those
    // that hold every word somewhere; each group in the order of the listing.
    std::vector<_TEVOREPOSITORY_INFO> first;
    std::vector<_TEVOREPOSITORY_INFO> second;
    for (auto& record : records) {
        // Positions 0 and 1 must stay code and title, because inHeadline reads them by index. Both
        // lambdas hold `fields` by reference, so `anywhere` also sees what is appended later.
        std::vector<std::string> fields = {AsciiLower(record.strErrorCode),
                                           AsciiLower(record.strTitle)};
        const auto inHeadline = [&](const std::string& word) {
            return Contains(fields[0], word) || Contains(fields[1], word);
        };
        // Words may be spread over both fields: e4 and disk match code E42 with title "Disk full".
        if (std::all_of(words.begin(), words.end(), inHeadline)) {
            first.push_back(std::move(record));
            continue;
        }
        // The longer fields are lowered only for records that the headline test did not settle.
        fields.push_back(AsciiLower(record.strModelName));
        fields.push_back(AsciiLower(record.strDescription));
        for (const std::string& step : record.vecResolve) fields.push_back(AsciiLower(step));
        const auto anywhere = [&](const std::string& word) {
            return std::any_of(fields.begin(), fields.end(),
                               [&](const std::string& field) { return Contains(field, word); });
        };
        if (std::all_of(words.begin(), words.end(), anywhere)) second.push_back(std::move(record));
    }
    // Appending the second group keeps the order inside each group.
    first.insert(first.end(), std::make_move_iterator(second.begin()),
                 std::make_move_iterator(second.end()));

    // The JSON form prints its array even when it is empty; the failure below still follows.
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& record : first) array.push_back(EncodeError(record));
        Emit(ToText(array));
    } else if (!first.empty()) {
        Emit(FormatErrorListing(first));
    }
    if (first.empty()) {
        std::string query;
        // Built from the arguments as typed, not from the lowered words, so the message shows the
        // user's own spelling.
        for (const std::string& text : texts) query += (query.empty() ? "" : " ") + text;
        throw Failure(kExitNotFound,
                      "no error record in " + session.Name() + " matches " + Quoted(query));
    }
    return kExitOk;
}

int AddError(const std::string& repository, const ErrorFields& fields) {
    const _TEVOREPOSITORY_INFO record = GivenError(fields, "add");
    RefuseReserved(record.strErrorCode);
    Session session(repository);
    Transaction transaction(session, true);
    const long result = session.Repository().AddRepository(record);
    // A result of -1 means here that the name is taken. It must be caught before Check, which
    // would not give the exit code for an existing record.
    if (result == -1)
        ExistsAlready(transaction, "a record named " + Quoted(record.strErrorCode) +
                                       " exists already in " + session.Name());
    session.Check(result);
    transaction.Commit();
    return kExitOk;
}

// Checks the input, then the record's presence, and only then opens the write transaction. With
// --json the given record is written whole; with options it is first merged with the stored one.
int ModifyError(const std::string& repository, const ErrorFields& fields) {
    _TEVOREPOSITORY_INFO record = GivenError(fields, "modify");
    RefuseReserved(record.strErrorCode);
    Session session(repository);
    RequireRecord(session, ErrorRecordExists, record.strErrorCode,
                  NoErrorRecord(record.strErrorCode, session));
    Transaction transaction(session, true);
    // Checked again: another process may have deleted it since.
    if (!ErrorRecordExists(session.Store(), record.strErrorCode))
        NotFound(transaction, NoErrorRecord(record.strErrorCode, session));
    // The stored record is read inside the write transaction, so the merge starts from the state
    // that is about to be replaced. The code in `fields` is the one used for the lookup, so this
    // command cannot rename a record.
    if (!fields.jsonFile) {
        record = LoadError(session, record.strErrorCode);
        Overlay(fields, record);
    }
    const long result = session.Repository().ModifyRepository(record);
    if (result == -1)
        ExistsAlready(transaction, "the record " + Quoted(record.strErrorCode) + " in " +
                                       session.Name() + " could not be replaced");
    session.Check(result);
    transaction.Commit();
    return kExitOk;
}

int DeleteError(const std::string& repository, const std::string& code) {
    Session session(repository);
    RequireRecord(session, ErrorRecordExists, code, NoErrorRecord(code, session));
    Transaction transaction(session, true);
    if (!ErrorRecordExists(session.Store(), code))
        NotFound(transaction, NoErrorRecord(code, session));
    // 1 means the index key had no section; the key is gone all the same.
    session.Check(session.Repository().DeleteRepository(code));
    transaction.Commit();
    return kExitOk;
}

// An empty catalogue gives an empty JSON array, or no text at all, and still exits with 0.
int ListFunctions(const std::string& repository, bool json) {
    Session session(repository);
    Transaction transaction(session, false);
    std::vector<_TEVOFUNCTION_INFO> functions;
    session.Check(session.Repository().GetFunctionInfo(functions));
    transaction.Commit();
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& function : functions) array.push_back(EncodeFunction(function));
        Emit(ToText(array));
    } else if (!functions.empty()) {
        Emit(FormatFunctionListing(functions));
    }
    return kExitOk;
}

int GetFunction(const std::string& repository, const std::string& name, bool json) {
    Session session(repository);
    Transaction transaction(session, false);
    if (!FunctionExists(session.Store(), name)) NotFound(transaction, NoFunction(name, session));
    _TEVOFUNCTION_INFO function;
    session.Check(session.Repository().GetFunctionInfo(name, function));
    transaction.Commit();
    Emit(json ? ToText(EncodeFunction(function)) : FormatFunction(function));
    return kExitOk;
}

// Opens the write transaction directly, as there is no existing record to require first.
int AddFunction(const std::string& repository, const FunctionFields& fields) {
    const _TEVOFUNCTION_INFO function = GivenFunction(fields, "add");
    RefuseReserved(function.strFunctionName);
    Session session(repository);
    Transaction transaction(session, true);
    const long result = session.Repository().AddFunction(function);
    if (result == -1)
        ExistsAlready(transaction, "a record named " + Quoted(function.strFunctionName) +
                                       " exists already in " + session.Name());
    session.Check(result);
    transaction.Commit();
    return kExitOk;
}

int ModifyFunction(const std::string& repository, const FunctionFields& fields) {
    _TEVOFUNCTION_INFO function = GivenFunction(fields, "modify");
    RefuseReserved(function.strFunctionName);
    Session session(repository);
    RequireRecord(session, FunctionExists, function.strFunctionName,
                  NoFunction(function.strFunctionName, session));
    Transaction transaction(session, true);
    if (!FunctionExists(session.Store(), function.strFunctionName))
        NotFound(transaction, NoFunction(function.strFunctionName, session));
    // As in ModifyError, the stored function is the base and the given options go over it; a
    // function from --json is written as given.
    if (!fields.jsonFile) {
        session.Check(session.Repository().GetFunctionInfo(function.strFunctionName, function));
        Overlay(fields, function);
    }
    session.Check(session.Repository().ModifyFunction(function));
    transaction.Commit();
    return kExitOk;
}

int DeleteFunction(const std::string& repository, const std::string& name) {
    Session session(repository);
    RequireRecord(session, FunctionExists, name, NoFunction(name, session));
    Transaction transaction(session, true);
    if (!FunctionExists(session.Store(), name)) NotFound(transaction, NoFunction(name, session));
    session.Check(session.Repository().DeleteFunction(name));
    transaction.Commit();
    return kExitOk;
}

// Changes the count through the repository and then reads it back from the store.
int CountFunctionUse(const std::string& repository, const std::string& name, bool up, bool json) {
    Session session(repository);
    RequireRecord(session, FunctionExists, name, NoFunction(name, session));
    Transaction transaction(session, true);
    if (!FunctionExists(session.Store(), name)) NotFound(transaction, NoFunction(name, session));
    session.Check(up ? session.Repository().FunctionUseAdd(name)
                     : session.Repository().FunctionUseSub(name));
    // The count is the value of the function's key in the function index. It is read before the
    // commit, so the number printed is the one this call produced.
    const int count = session.Store().ReadInteger(TEVOKEY_FUNCTION, name, 0);
    transaction.Commit();
    if (json) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["name"] = EncodeText(name);
        object["use_count"] = count;
        Emit(ToText(object));
    } else {
        Emit(std::to_string(count) + "\n");
    }
    return kExitOk;
}

// Decodes the whole document before the session opens, so malformed input does not reach the
// repository. All records then go into one write transaction, and a name clash abandons that
// transaction as a whole.
int ImportKnowledgeBase(const std::string& repository, const std::string& file, bool replace) {
    const nlohmann::json document = ReadJson(file);
    KnowledgeBase base;
    try {
        base = DecodeKnowledgeBase(document);
    } catch (const InputError& e) {
        throw Failure(kExitUsage, InputName(file) + ": " + e.what());
    }

    Session session(repository);
    CTEVORepository& repo = session.Repository();
    CCryptConfigFile& store = session.Store();
    Transaction transaction(session, true);
    Progress progress(base.errors.size() + base.functions.size());
    // Reads like a plain call below but does not return: it throws through ExistsAlready, so Check
    // is not given -1. The place counts from zero, so errors[3] is the fourth entry of the list.
    const auto exists = [&](const std::string& place, const std::string& name) {
        ExistsAlready(transaction, InputName(file) + ": " + place + ": a record named " +
                                       Quoted(name) + " exists already in " + session.Name() +
                                       (replace ? "" : " (--replace replaces records)"));
    };
    for (std::size_t i = 0; i < base.errors.size(); ++i) {
        const _TEVOREPOSITORY_INFO& record = base.errors[i];
        // Tested for each record just before it is written. Even with --replace, a code that
        // belongs to a function fails ErrorRecordExists and so goes to AddRepository; it does not
        // replace the function.
        const long result = replace && ErrorRecordExists(store, record.strErrorCode)
                                ? repo.ModifyRepository(record)
                                : repo.AddRepository(record);
        if (result == -1) exists("errors[" + std::to_string(i) + "]", record.strErrorCode);
        session.Check(result);
        progress.Step();
    }
    for (std::size_t i = 0; i < base.functions.size(); ++i) {
        const _TEVOFUNCTION_INFO& function = base.functions[i];
        const long result = replace && FunctionExists(store, function.strFunctionName)
                                ? repo.ModifyFunction(function)
                                : repo.AddFunction(function);
        if (result == -1) exists("functions[" + std::to_string(i) + "]", function.strFunctionName);
        session.Check(result);
        // The catalogue keeps the use count as the value of the function's
        // index key; the repository's writers never store it.
        session.Check(store.WriteInteger(TEVOKEY_FUNCTION, function.strFunctionName,
                                         function.nUseCount));
        progress.Step();
    }
    transaction.Commit();
    // Adds an s unless the number is 1: "1 function", but "0 functions".
    const auto count = [](std::size_t n, const char* noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    Emit("imported " + count(base.errors.size(), "error record") + " and " +
         count(base.functions.size(), "function") + " into " + session.Name() + "\n");
    return kExitOk;
}

int ExportKnowledgeBase(const std::string& repository, const std::string& file) {
    Session session(repository);
    KnowledgeBase base;
    // Both lists are read in one transaction, so they describe the same state of the file.
    Transaction transaction(session, false);
    session.Check(session.Repository().GetRepositoryInfo(base.errors));
    session.Check(session.Repository().GetFunctionInfo(base.functions));
    transaction.Commit();
    // The text is complete before WriteOutput empties the target, so a failed read or encoding
    // leaves an earlier export as it was.
    const std::string text = ToText(EncodeKnowledgeBase(base));
    if (file.empty() || file == "-")
        Emit(text);
    else
        WriteOutput(file, text);
    return kExitOk;
}

// Goes to the store and not through the repository's record lookups, so index sections and
// leftover keys show up as they are stored. The output is gathered first; if a read fails, nothing
// is printed.
int DumpRepository(const std::string& repository) {
    Session session(repository);
    CCryptConfigFile& store = session.Store();
    Transaction transaction(session, false);
    std::vector<std::string> sections;
    session.Check(store.ReadSections(sections));
    std::string out;
    for (const std::string& section : sections) {
        // Puts a blank line between sections, but none before the first.
        if (!out.empty()) out += "\n";
        out += "[" + EscapeBytes(section) + "]\n";
        std::vector<std::string> keys;
        session.Check(store.ReadSection(section, keys));
        for (const std::string& key : keys) {
            std::string value;
            session.Check(store.ReadString(section, key, "", value));
            out += EscapeBytes(key) + " = " + EscapeBytes(value) + "\n";
        }
    }
    transaction.Commit();
    Emit(out);
    return kExitOk;
}

}  // namespace tevo::tool
