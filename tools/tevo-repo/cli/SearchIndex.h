// SearchIndex.h - the search index of a repository file: which records hold
// which words, kept in a store file of its own beside the repository
// (PATH.search), so that a search reads the records that may match instead
// of every record.
//
// It is derived data, never the authority. It names the repository's change
// count (CConfigFile::ReadChangeCount) that it was made from and is used only
// while that is the count the caller's read transaction sees; a missing,
// stale or damaged index, or one under another key, is made anew from that
// transaction's records before it is used. Mostly the records it names are
// read from the repository and matched there, so that it only narrows a
// search. For a query whose ranking follows from its lists alone, a piped
// listing of the results comes from the index's copy of the listing's
// columns; as the results then rest on the index alone, each of its values
// carries a CRC-32, and one that does not match it makes the index anew.
// Where no index can be had (a store on a server, a file in an earlier
// format until this version first writes it, a folder this user may not
// write) the caller reads every record. The index of an
// encrypted repository is encrypted under the same key; that of a plain one
// takes the repository file's owner and permissions.
#ifndef TEVO_TOOL_CLI_SEARCHINDEX_H
#define TEVO_TOOL_CLI_SEARCHINDEX_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Session.h"
#include "index/RankedListing.h"
#include "index/SearchVocabulary.h"
#include "text/RankedSearch.h"
#include "text/TextSearch.h"

namespace tevo::tool {

// The path of the index of the repository file at `repository`.
std::string SearchIndexPath(const std::string& repository);

// Inside a read transaction of `session`: the codes of the records that may
// match `query`, in the order of the repository's index (the order of
// ForEachRepositoryInfo); every record that matches is among them. Makes the
// index first when it is missing or stale. nullopt when no index can be
// used, and when so many records may match that reading all of them in
// order costs less: the caller then reads every record. Throws Failure only
// for a failure of the repository itself; one of the index file leaves the
// search to read every record.
std::optional<std::vector<std::string>> IndexedCandidates(Session& session, const SearchQuery& query);

// Inside a read transaction of `session`: when the index ranks `query` by
// itself (every term one word, and no record that matches holds the terms'
// words in a row), calls `visit` with the listing's part of each result
// (code, title, model, kind), in the order ForEachRankedMatch gives, until
// it returns false, and returns the number of records that match; no
// record of the repository is read. The pages of rows kept in memory take
// at most `budget` bytes. nullopt, with nothing visited, when the index
// cannot answer (IndexedCandidates' cases, a query it cannot rank, an index
// found damaged, which the next search makes anew): the caller then
// searches by SearchWalk. Throws Failure for a failure of the repository,
// and for damage found after results went out.
std::optional<std::size_t> ListFromIndex(Session& session, const SearchQuery& query, const ListingVisit& visit,
                                         std::size_t budget = kRankedSearchBudget);

// Inside a read transaction of `session`: gives each one-word term of
// `query` its other forms (QueryTerm::stems) from the knowledge base's
// vocabulary, that of the index (made first when it is missing or stale),
// else that of a walk of every record; returns that vocabulary (empty for a
// query without a one-word term). Throws Failure for a failure of the
// repository, and a usage Failure when no stemmer knows the search
// language.
SearchVocabulary AddQueryForms(Session& session, SearchQuery& query);

// Inside a read transaction of `session`: calls `visit` with the code of
// every record, in the order of the repository's index, as the search index
// holds them, when it was made from the state that transaction sees. Never
// makes, mends or removes the index. False when no such index can be read
// (none, stale, damaged, in use by a search that makes it, a store on a
// server); `visit` may have seen some of the codes before damage showed, so
// the caller starts afresh from the repository's own index.
bool ForEachIndexedCode(Session& session, const std::function<void(const std::string&)>& visit);

// Inside a read transaction of `session`: appends to `models` the model
// names of the records from `from` on and before `to` (unless empty), in the
// order of their bytes, at most `limit`, as the search index holds them,
// when it was made from the state that transaction sees. Never makes the
// index; false, as ForEachIndexedCode, when no such index can be read.
bool IndexedModels(Session& session, const std::string& from, const std::string& to, std::size_t limit,
                   std::vector<std::string>& models);

// The walk that a search of `query` takes, inside a read transaction of
// `session`: over the records IndexedCandidates names, each read by its
// code, or over every record of the repository.
RecordWalk SearchWalk(Session& session, const SearchQuery& query);

// Removes the index of the repository file at `repository` and its log, for
// a command that changes the repository's key: an index made under the old
// key (or in the clear) must not outlive it.
void RemoveSearchIndex(const std::string& repository);

}  // namespace tevo::tool

#endif
