// The stored form of error records, read back through a plain store on the
// same file: keys and their order, values as text, the index key, and what
// adding, modifying and deleting leave from each state of a code.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "repository/RepositoryTestSupport.h"
#include "support/TempDir.h"
#include "support/TestStore.h"

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The keys and values a record's section holds after it was added.
KeyValues FormOf(const _TEVOREPOSITORY_INFO& r) {
    // Vector comparison is sensitive to order, so this list also fixes the order in which the keys
    // must appear in the section.
    KeyValues kv = {
        {"TITLE", r.strTitle},
        {"MODELNAME", r.strModelName},
        {"DESCRIPTION", r.strDescription},
        {"ERRORKIND", std::to_string(static_cast<int>(r.eErrorKind))},
        {"MODELTYPE", std::to_string(r.nModelType)},
    };
    // Key numbers start at 1, so index 11 gives RESOLVE12. An empty text still gets its key, which
    // keeps the numbering free of gaps.
    for (std::size_t i = 0; i < r.vecResolve.size(); ++i) {
        kv.emplace_back("RESOLVE" + std::to_string(i + 1), r.vecResolve[i]);
    }
    // An empty list is stored as an empty value, not as "0".
    kv.emplace_back("RESOLVENUM", r.vecResolve.empty() ? "" : std::to_string(r.vecResolve.size()));
    return kv;
}

// Keeps the snapshot's order, so a comparison with FormOf checks sequence as well as content. A
// section without entries gives an empty list.
KeyValues SectionOf(const Snapshot& s, const std::string& section) {
    KeyValues kv;
    for (const auto& e : s) {
        if (e.section == section) kv.emplace_back(e.key, e.value);
    }
    return kv;
}

// Everything but the code's section and its index key.
Snapshot Rest(const Snapshot& s, const std::string& code) {
    Snapshot out;
    for (const auto& e : s) {
        // The index key sits in the shared REPOSITORY section, so only the key named after the
        // code is dropped there. The index keys of other records stay in the comparison.
        if (e.section == code || (e.section == "REPOSITORY" && e.key == code)) continue;
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> Texts(int n) {
    std::vector<std::string> texts;
    for (int i = 1; i <= n; ++i) texts.push_back("step " + std::to_string(i));
    return texts;
}

// Constants in one file are initialized from top to bottom, so this one must stay above the
// records built from it.
const std::string kCode = "E-100";
// Twelve texts reach two-digit key numbers, where sorting by text would put RESOLVE10 before
// RESOLVE2.
const _TEVOREPOSITORY_INFO kTwelve = ErrorRecord(kCode, 3, "Jam", "M-1", "Stuck", -7, Texts(12));
const _TEVOREPOSITORY_INFO kNone = ErrorRecord(kCode, 0, "", "", "", 0, {});
// Empty texts at both ends show that neither is trimmed: the expected count is 3, not 1.
const _TEVOREPOSITORY_INFO kEmptyTexts = ErrorRecord(kCode, 1, "t", "m", "d", 1, {"", "middle", ""});
const _TEVOREPOSITORY_INFO kFive = ErrorRecord(kCode, 2, "old", "old", "old", 2, Texts(5));
// Shorter than kFive, so RESOLVE3 to RESOLVE5 would remain visible if a modification only
// overwrote keys.
const _TEVOREPOSITORY_INFO kTwo = ErrorRecord(kCode, 4, "new", "new", "new", 9, {"first", "second"});

// A record has two parts, its own section and a key in REPOSITORY. These are the four combinations
// of the two.
enum class Before { Absent, Complete, SectionOnly, IndexKeyOnly };

struct FormCase {
    const char* label;
    Before before;
    std::function<long(CTEVORepository&)> action;
    long result;
    KeyValues section;  // the code's section afterwards; empty for none
    bool indexKey;      // the index key afterwards (always with the empty value)
};

// Writes the code in state `before` (holding kFive plus a key of a foreign
// writer), beside a record of another code.
void Prepare(const std::string& path, Before before) {
    CTEVORepository repo = BoundRepository(path);
    repo.AddRepository(ErrorRecord("OTHER", 1, "o", "o", "o", 1, {"o"}));
    auto plain = OpenPlain(path);
    switch (before) {
    case Before::Absent: break;
    case Before::Complete:
    case Before::SectionOnly:
        repo.AddRepository(kFive);
        // Written after the record, so it comes last in the section, where FiveWithExtra expects
        // it.
        plain->WriteString(kCode, "EXTRA", "written by someone else");
        if (before == Before::SectionOnly) plain->DeleteKey("REPOSITORY", kCode);
        break;
    // The value is deliberately not empty: an operation that left the old key untouched would fail
    // the later check for an empty value.
    case Before::IndexKeyOnly: plain->WriteString("REPOSITORY", kCode, "not empty"); break;
    }
}

KeyValues FiveWithExtra() {
    KeyValues kv = FormOf(kFive);
    kv.emplace_back("EXTRA", "written by someone else");
    return kv;
}

TEST(ErrorStoredFormTest, EditingLeavesTheStoredForm) {
    auto add = [](const _TEVOREPOSITORY_INFO& r) {
        // The record is captured by value because the returned lambda outlives this call and its
        // reference parameter.
        return [r](CTEVORepository& repo) { return repo.AddRepository(r); };
    };
    auto modify = [](const _TEVOREPOSITORY_INFO& r) {
        return [r](CTEVORepository& repo) { return repo.ModifyRepository(r); };
    };
    auto erase = [](CTEVORepository& repo) { return repo.DeleteRepository(kCode); };

    const std::vector<FormCase> cases = {
        {"twelve texts: RESOLVE1..RESOLVE12 in order, RESOLVENUM \"12\"", Before::Absent, add(kTwelve), 0,
         FormOf(kTwelve), true},
        {"no texts: RESOLVENUM empty, no RESOLVE key", Before::Absent, add(kNone), 0, FormOf(kNone), true},
        {"empty texts in the list are written and counted", Before::Absent, add(kEmptyTexts), 0, FormOf(kEmptyTexts),
         true},
        {"adding over an index key alone writes it again, empty", Before::IndexKeyOnly, add(kTwo), 0, FormOf(kTwo),
         true},
        {"adding over a complete record is refused", Before::Complete, add(kTwo), -1, FiveWithExtra(), true},
        {"adding over a section alone is refused, no index key made", Before::SectionOnly, add(kTwo), -1,
         FiveWithExtra(), false},
        {"modifying five texts to two drops RESOLVE3..5 and foreign keys", Before::Complete, modify(kTwo), 0,
         FormOf(kTwo), true},
        {"modifying a section alone makes it complete", Before::SectionOnly, modify(kTwo), 0, FormOf(kTwo), true},
        {"modifying an index key alone makes it complete", Before::IndexKeyOnly, modify(kTwo), 0, FormOf(kTwo), true},
        {"modifying an unknown code adds it", Before::Absent, modify(kTwo), 0, FormOf(kTwo), true},
        {"deleting a complete record removes section and index key", Before::Complete, erase, 0, {}, false},
        {"deleting a section alone", Before::SectionOnly, erase, 0, {}, false},
        {"deleting an index key alone reports no section", Before::IndexKeyOnly, erase, 1, {}, false},
        {"deleting an unknown code", Before::Absent, erase, 1, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own directory and store, so no state carries over from one row to the
        // next.
        TempDir dir;
        const std::string path = tevo::test::StoreAt(dir, "repo.db");
        Prepare(path, c.before);
        // Taken after Prepare and before the action, so any difference found later comes from the
        // action alone.
        const Snapshot before = ReadAll(path);

        CTEVORepository repo = BoundRepository(path);
        EXPECT_EQ(c.action(repo), c.result);

        const Snapshot after = ReadAll(path);
        EXPECT_EQ(SectionOf(after, kCode), c.section);
        // Presence is checked apart from the value, since an empty value alone could not tell a
        // missing key from one stored empty.
        const Stored index = StoredValue(path, "REPOSITORY", kCode);
        EXPECT_EQ(index.present, c.indexKey);
        if (c.indexKey) {
            EXPECT_EQ(index.value, "");
        }
        // Both snapshots lose the edited code's entries, so what remains, including the OTHER
        // record and its index key, must match in content and order.
        EXPECT_EQ(Rest(after, kCode), Rest(before, kCode)) << "another record changed";
    }
}

}  // namespace
