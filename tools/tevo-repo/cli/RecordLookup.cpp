/*
 * Decides whether a name in the store is an error record or a function, and turns a missing or
 * taken name into a Failure with its exit code and message. The two indexes are asked first, and a
 * section's own keys only after them. For a missing name, GuessOf passes the stored names through
 * a Guesser, whose hint ends the message. RequireErrorRecord and RequireFunction open their own
 * read transaction, while GuessCode, GuessFunction, NamedAlready and LoadError rely on the
 * caller's.
 */
#include "cli/RecordLookup.h"

#include <cstddef>
#include <iostream>
#include <vector>

#include "TEVORepository.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/SearchIndex.h"
#include "formats/KnowledgeBaseJson.h"
#include "text/ForgivingMatch.h"
#include "text/Suggestions.h"

namespace tevo::tool {

namespace {

// Keys of the error index read at a time for a guess: each page of a large
// index costs a pass over it, so pages are large (a few MiB of codes).
constexpr std::size_t kIndexPage = std::size_t{1} << 18;

// The forgiving rules and the nearest names over one walk of stored names.
class Guesser {
public:
    explicit Guesser(const std::string& given) : m_match(given), m_nearest(given) {}

    void Offer(const std::string& stored) {
        m_match.Offer(stored);
        m_nearest.Offer(stored);
    }

    NameGuess Guess() const {
        NameGuess guess;
        const std::vector<std::string>& names = m_match.Names();
        // Count() can exceed the number of names kept, so it is the count that shows whether the
        // match is the only one.
        if (m_match.Count() == 1) guess.only = names.front();
        // The nearest names serve only when the forgiving rules matched nothing.
        if (names.empty()) {
            guess.hint = DidYouMean(m_nearest.Names());
        } else {
            guess.hint = DidYouMean(names);
            // With 5 matches and 3 names kept, the hint ends in " (2 more)".
            if (m_match.Count() > names.size())
                guess.hint += " (" + std::to_string(m_match.Count() - names.size()) + " more)";
        }
        return guess;
    }

private:
    ForgivingMatch m_match;
    NearestNameFinder m_nearest;
};

NameGuess GuessOf(Session& session, const std::string& given, bool function) {
    Guesser guesser(given);
    // Function names are read in one go; only the error codes below are taken in pages.
    if (function) {
        std::vector<std::string> names;
        session.Store().ReadSection(TEVOKEY_FUNCTION, names);
        for (const std::string& name : names) guesser.Offer(name);
        return guesser.Guess();
    }
    // A page at a time, so that a guess takes the same memory for any number
    // of records.
    if (ForEachIndexedCode(session, [&guesser](const std::string& stored) { guesser.Offer(stored); }))
        return guesser.Guess();
    // The index could not be read to its end: afresh from the repository.
    guesser = Guesser(given);
    // The index walk may have offered some codes before it failed, so the fresh Guesser keeps this
    // walk from offering them to the same matchers twice.
    ConfigSectionCursor cursor;
    std::vector<std::string> codes;
    while (!cursor.end) {
        codes.clear();
        // A failed read ends the walk, and the guess is made from the codes offered so far.
        if (session.Store().ReadSectionPage(TEVOKEY_REPOSITORY, cursor, kIndexPage, codes) != CONFIG_OK) break;
        for (const std::string& stored : codes) guesser.Offer(stored);
    }
    return guesser.Guess();
}

}  // namespace

bool ErrorRecordExists(CConfigFile& store, const std::string& code) {
    // An index section is itself a section of the store, so without this test it could pass the
    // shape test below as a record.
    if (TEVOIsReservedName(code)) return false;
    if (store.ValueExists(TEVOKEY_REPOSITORY, code)) return true;
    // A section in neither index counts as an error record unless it holds TEVOKEY_FUNCTIONTYPE.
    // One that has neither this key nor TEVOKEY_MODELNAME passes both this test and that of
    // FunctionExists.
    return store.SectionExists(code) && !store.ValueExists(TEVOKEY_FUNCTION, code) &&
           !store.ValueExists(code, TEVOKEY_FUNCTIONTYPE);
}

bool FunctionExists(CConfigFile& store, const std::string& name) {
    if (TEVOIsReservedName(name)) return false;
    if (store.ValueExists(TEVOKEY_FUNCTION, name)) return true;
    // Mirrors ErrorRecordExists: here TEVOKEY_MODELNAME is the key that rules a section out.
    return store.SectionExists(name) && !store.ValueExists(TEVOKEY_REPOSITORY, name) &&
           !store.ValueExists(name, TEVOKEY_MODELNAME);
}

NameGuess GuessCode(Session& session, const std::string& code) { return GuessOf(session, code, false); }

NameGuess GuessFunction(Session& session, const std::string& name) { return GuessOf(session, name, true); }

void NoteShown(const std::string& name, const std::string& given) {
    std::cerr << "tevo-repo: note: showing " << Quoted(name) << " for " << Quoted(given) << "\n";
}

void RequireErrorRecord(Session& session, const std::string& code) {
    Transaction transaction(session, false);
    // The message, guess included, is built before NotFound rolls back, so the guess still reads
    // inside this transaction. NotFound throws, so Commit is reached only for a record that
    // exists.
    if (!ErrorRecordExists(session.Store(), code))
        NotFound(transaction, NoErrorRecord(code, session) + GuessCode(session, code).hint);
    transaction.Commit();
}

void RequireFunction(Session& session, const std::string& name) {
    Transaction transaction(session, false);
    if (!FunctionExists(session.Store(), name))
        NotFound(transaction, NoFunction(name, session) + GuessFunction(session, name).hint);
    transaction.Commit();
}

void NotFound(Transaction& transaction, const std::string& message) {
    // Rolled back before the throw, so that the transaction is over by the time a handler sees the
    // Failure.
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

std::string NamedAlready(Session& session, const std::string& name) {
    // The error record is asked for first, so a section that passes both tests is called an error
    // record; "a record" is left for a name that passes neither, such as a reserved one.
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
    // Set after the lookup has filled the record, with 0 as the default for a missing key.
    record.nModelType = session.Store().ReadInteger(code, TEVOKEY_MODELTYPE, 0);
    return record;
}

}  // namespace tevo::tool
