/*
 * Holds sections and keys in an in-process image, which stores bound to the same path share
 * through a registry. Writes change the image at once, so a commit has only to forget the undo
 * log, while a rollback walks that log backwards. Nodes removed in a transaction are spliced into
 * m_removed; splicing keeps iterators valid, so those in the log can put the nodes back in their
 * old places. Initialize chooses the path, and Find attaches the image, if need be at a later
 * call.
 */
#include "MemoryStore.h"

#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "config/IntegerText.h"

namespace tevo::bench {

// Sections and keys live in lists, which keep the order of first writing and
// never move a node; hash maps find them by name. The maps' keys view the
// names held in the list nodes.
namespace {

struct Entry {
    // The section's index views this text, so it must not change while the entry is indexed.
    std::string key;
    std::string value;
};
using EntryList = std::list<Entry>;

struct Section {
    explicit Section(std::string sectionName) : name(std::move(sectionName)) {}
    std::string name;
    EntryList entries;
    // An index entry has to go before its list node does, or its key would view freed memory.
    std::unordered_map<std::string_view, EntryList::iterator> index;
};
using SectionList = std::list<Section>;

// Built on first use and kept for the life of the process, so an image outlasts the stores that
// use it.
std::unordered_map<std::string, std::shared_ptr<MemoryStore::Image>>& Registry() {
    static std::unordered_map<std::string, std::shared_ptr<MemoryStore::Image>> images;
    return images;
}

}  // namespace

struct MemoryStore::Image {
    SectionList sections;
    std::unordered_map<std::string_view, SectionList::iterator> index;

    // The pointer stays good while other sections come and go, because list nodes do not move.
    // Null means no such section.
    Section* FindSection(const std::string& name) {
        const auto found = index.find(name);
        return found == index.end() ? nullptr : &*found->second;
    }
};

// One change of the open transaction, enough to take it back. Undone last
// first, every iterator in it points at a node that is back in place by then.
struct MemoryStore::Undo {
    // One call can log two changes: the first key of a new section gives kSectionAdded then
    // kKeyAdded, and deleting a last key gives kKeyRemoved then kSectionRemoved.
    enum class Kind { kSectionAdded, kKeyAdded, kValueChanged, kKeyRemoved, kSectionRemoved };
    Kind kind;
    SectionList::iterator section;
    EntryList::iterator entry{};
    EntryList::iterator nextEntry{};      // kKeyRemoved: where the entry goes back
    SectionList::iterator nextSection{};  // kSectionRemoved: where the section goes back
    std::string oldValue{};               // kValueChanged
};

// Nodes removed in the open transaction, kept until it ends so that a
// rollback can put them back where they were.
struct MemoryStore::Removed {
    // The order in these lists does not matter; the old position is kept in the Undo record.
    EntryList entries;
    SectionList sections;
};

MemoryStore::MemoryStore() : m_removed(std::make_unique<Removed>()) {}

// The image can live on in the registry or in other stores, so uncommitted changes have to be
// taken out of it.
MemoryStore::~MemoryStore() {
    if (m_transaction.Open()) Rollback();
}

// Drops only the registry's reference. A store already attached keeps its image, while one that
// attaches later starts without it.
void MemoryStore::DiscardImage(const std::string& path) { Registry().erase(path); }

void MemoryStore::Initialize(std::string path) {
    // Binding anew ends an open transaction without committing it, as our
    // store does when it closes its file.
    if (m_transaction.Open()) Rollback();
    m_transaction.Reset();
    m_image.reset();
    m_path = std::move(path);
    const bool nameable = !m_path.empty() && m_path.find('\0') == std::string::npos;
    m_status = nameable ? CONFIG_OK : CONFIG_IO_ERROR;
    // Only looks the image up; a path without one is still usable and reads as empty.
    if (nameable) Find(false);
}

// A bad path keeps its CONFIG_IO_ERROR, since the key matters only once the path was accepted.
void MemoryStore::Initialize(std::string path, std::string key) {
    Initialize(std::move(path));
    // No encryption here either: a key makes every call refuse, as ours does.
    if (!key.empty() && m_status == CONFIG_OK) {
        m_status = CONFIG_UNSUPPORTED;
        m_image.reset();
    }
}

// Once attached, the store keeps its image and no longer asks the registry. Without `create` the
// result may be null, and the search is repeated at the next call, so an image made meanwhile by
// another store is found.
MemoryStore::Image* MemoryStore::Find(bool create) {
    if (!m_image) {
        auto& images = Registry();
        const auto found = images.find(m_path);
        if (found != images.end()) {
            m_image = found->second;
        } else if (create) {
            m_image = std::make_shared<Image>();
            images.emplace(m_path, m_image);
        }
    }
    return m_image.get();
}

// CONFIG_NOT_FOUND stays the result unless image, section and key are all there. `value` then gets
// the default, as it does for a refused call.
long MemoryStore::ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) {
    long rc = m_transaction.Blocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc == CONFIG_OK) {
        rc = CONFIG_NOT_FOUND;
        if (Image* image = Find(false)) {
            if (Section* found = image->FindSection(section)) {
                const auto entry = found->index.find(key);
                if (entry != found->index.end()) {
                    value = entry->second->value;
                    return CONFIG_OK;
                }
            }
        }
    }
    value = std::move(defaultValue);
    return m_transaction.Note(rc);
}

int MemoryStore::ReadInteger(std::string section, std::string key, int defaultValue) {
    std::string text;
    if (ReadString(std::move(section), std::move(key), std::string(), text) != CONFIG_OK) return defaultValue;
    int value = defaultValue;
    return tevo::config::ParseInteger(text, value) ? value : defaultValue;
}

// The shared path of both write methods. It creates the image, section and key as needed, and logs
// each section or entry change while a transaction is open.
long MemoryStore::Write(const std::string& section, const std::string& key, std::string value) {
    long rc = m_transaction.WriteBlocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) return m_transaction.Note(rc);
    Image& image = *Find(true);
    const bool logging = m_transaction.Open();

    auto sectionAt = image.index.find(section);
    SectionList::iterator place;
    if (sectionAt == image.index.end()) {
        place = image.sections.emplace(image.sections.end(), section);
        // The index must view the name in the node, not the parameter `section`, which ends with
        // the call.
        image.index.emplace(place->name, place);
        if (logging) m_undo.push_back(Undo{Undo::Kind::kSectionAdded, place});
    } else {
        place = sectionAt->second;
    }

    Section& target = *place;
    const auto entryAt = target.index.find(key);
    if (entryAt == target.index.end()) {
        const auto entry = target.entries.insert(target.entries.end(), Entry{key, std::move(value)});
        // Views the key in the new node for the same reason.
        target.index.emplace(entry->key, entry);
        if (logging) m_undo.push_back(Undo{Undo::Kind::kKeyAdded, place, entry});
    } else if (logging) {
        Undo undo{Undo::Kind::kValueChanged, place, entryAt->second};
        // Moves the old text into the log while the new one takes its place, without copying
        // either. Writing a key twice logs two records, and undoing them last first ends at the
        // oldest value.
        undo.oldValue = std::exchange(entryAt->second->value, std::move(value));
        m_undo.push_back(std::move(undo));
    } else {
        entryAt->second->value = std::move(value);
    }
    return CONFIG_OK;
}

long MemoryStore::WriteString(std::string section, std::string key, std::string value) {
    return Write(section, key, std::move(value));
}

long MemoryStore::WriteInteger(std::string section, std::string key, int value) {
    return Write(section, key, std::to_string(value));
}

long MemoryStore::ReadSection(std::string section, std::vector<std::string>& keys) {
    long rc = m_transaction.Blocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) return m_transaction.Note(rc);
    Image* image = Find(false);
    Section* found = image ? image->FindSection(section) : nullptr;
    // No separate test for an empty section is needed, because a section goes with its last key.
    if (!found) return CONFIG_NOT_FOUND;
    keys.reserve(keys.size() + found->entries.size());
    for (const Entry& entry : found->entries) keys.push_back(entry.key);
    return CONFIG_OK;
}

long MemoryStore::ReadSections(std::vector<std::string>& sections) {
    long rc = m_transaction.Blocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) return m_transaction.Note(rc);
    if (Image* image = Find(false)) {
        sections.reserve(sections.size() + image->sections.size());
        // List order is the order of first writing; the index has no useful order.
        for (const Section& section : image->sections) sections.push_back(section.name);
    }
    return CONFIG_OK;
}

long MemoryStore::ReadSectionValues(std::string section, std::vector<std::string>& values) {
    long rc = m_transaction.Blocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) return m_transaction.Note(rc);
    Image* image = Find(false);
    Section* found = image ? image->FindSection(section) : nullptr;
    if (!found) return CONFIG_NOT_FOUND;
    for (const Entry& entry : found->entries) values.push_back(entry.key + "=" + entry.value);
    return CONFIG_OK;
}

// Inside a transaction the section is moved out with its entries and its own index intact, so one
// Undo record is enough however many keys it holds.
long MemoryStore::EraseSection(std::string section) {
    long rc = m_transaction.WriteBlocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) return m_transaction.Note(rc);
    Image* image = Find(false);
    if (!image) return CONFIG_NOT_FOUND;
    const auto sectionAt = image->index.find(section);
    if (sectionAt == image->index.end()) return CONFIG_NOT_FOUND;
    // Copied out because erasing the index entry on the next line invalidates `sectionAt`.
    const auto place = sectionAt->second;
    image->index.erase(sectionAt);
    if (m_transaction.Open()) {
        // The neighbour must be taken before the splice; afterwards the node's successor is in the
        // removed list. For the last section it is end(), which is a valid place to splice back
        // to.
        const auto next = std::next(place);
        m_removed->sections.splice(m_removed->sections.end(), image->sections, place);
        m_undo.push_back(Undo{Undo::Kind::kSectionRemoved, place, {}, {}, next});
    } else {
        image->sections.erase(place);
    }
    return CONFIG_OK;
}

// Removes the entry, then the section if nothing is left in it. The key is logged before the
// section, so a rollback first restores the section and then puts the key back into it.
long MemoryStore::DeleteKey(std::string section, std::string key) {
    long rc = m_transaction.WriteBlocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) return m_transaction.Note(rc);
    Image* image = Find(false);
    if (!image) return CONFIG_NOT_FOUND;
    const auto sectionAt = image->index.find(section);
    if (sectionAt == image->index.end()) return CONFIG_NOT_FOUND;
    const auto place = sectionAt->second;
    Section& target = *place;
    const auto entryAt = target.index.find(key);
    if (entryAt == target.index.end()) return CONFIG_NOT_FOUND;
    const auto entry = entryAt->second;
    target.index.erase(entryAt);
    const bool logging = m_transaction.Open();
    if (logging) {
        // Taken before the splice, which would change what follows the entry.
        const auto next = std::next(entry);
        m_removed->entries.splice(m_removed->entries.end(), target.entries, entry);
        m_undo.push_back(Undo{Undo::Kind::kKeyRemoved, place, entry, next});
    } else {
        target.entries.erase(entry);
    }
    if (target.entries.empty()) {
        // A section exists while it holds a key: it goes with its last one.
        image->index.erase(target.name);
        if (logging) {
            const auto next = std::next(place);
            m_removed->sections.splice(m_removed->sections.end(), image->sections, place);
            m_undo.push_back(Undo{Undo::Kind::kSectionRemoved, place, {}, {}, next});
        } else {
            image->sections.erase(place);
        }
    }
    return CONFIG_OK;
}

// A refused call also gives false, after ReadString has noted the code in the transaction.
bool MemoryStore::ValueExists(std::string section, std::string key) {
    std::string ignored;
    return ReadString(std::move(section), std::move(key), std::string(), ignored) == CONFIG_OK;
}

bool MemoryStore::SectionExists(std::string section) {
    long rc = m_transaction.Blocked();
    if (rc == CONFIG_OK) rc = Usable();
    if (rc != CONFIG_OK) {
        m_transaction.Note(rc);
        return false;
    }
    Image* image = Find(false);
    return image && image->FindSection(section) != nullptr;
}

// There is nothing to write out; it only reports whether an image exists for the path.
long MemoryStore::UpdateFile() {
    if (long rc = Usable(); rc != CONFIG_OK) return rc;
    if (m_transaction.Open()) return m_transaction.Blocked();
    return Find(false) ? CONFIG_OK : CONFIG_NOT_FOUND;
}

long MemoryStore::BeginTransaction(bool write) { return m_transaction.Begin(Usable(), write); }

long MemoryStore::EndTransaction(bool commit) {
    switch (m_transaction.End(commit)) {
    // The changes are in the image already, so committing just ends the chance to undo them.
    case TransactionState::Outcome::kCommit: DropUndo(); break;
    case TransactionState::Outcome::kRollback: Rollback(); break;
    // The log is kept, so that the outermost end can still undo what was done inside.
    case TransactionState::Outcome::kNested: break;
    }
    return m_transaction.Result();
}

// Frees the parked nodes for good, so it may run only when no log record will be used again.
void MemoryStore::DropUndo() {
    m_undo.clear();
    m_removed->entries.clear();
    m_removed->sections.clear();
}

// Runs from the newest record to the oldest, so each step finds the lists as they were right after
// its change. For a key added and then deleted, the entry is first spliced back and then erased as
// an addition.
void MemoryStore::Rollback() {
    Image* image = m_image.get();
    for (auto undo = m_undo.rbegin(); image && undo != m_undo.rend(); ++undo) {
        // Valid for a removed section too: its node is then in m_removed but has not moved in
        // memory.
        Section& section = *undo->section;
        switch (undo->kind) {
        case Undo::Kind::kSectionAdded:
            // The index goes first because its key views the name inside the node erased next.
            image->index.erase(section.name);
            image->sections.erase(undo->section);
            break;
        case Undo::Kind::kKeyAdded:
            section.index.erase(undo->entry->key);
            section.entries.erase(undo->entry);
            break;
        case Undo::Kind::kValueChanged: undo->entry->value = std::move(undo->oldValue); break;
        case Undo::Kind::kKeyRemoved:
            // Splicing moves the same node back before its old neighbour, so the iterators in
            // older records still fit and the key order is restored.
            section.entries.splice(undo->nextEntry, m_removed->entries, undo->entry);
            section.index.emplace(undo->entry->key, undo->entry);
            break;
        case Undo::Kind::kSectionRemoved:
            // The section returns with the entries and index it had when it was removed; only the
            // image's index needs a new entry.
            image->sections.splice(undo->nextSection, m_removed->sections, undo->section);
            image->index.emplace(section.name, undo->section);
            break;
        }
    }
    // After the loop m_removed holds only nodes whose removal was not undone, and the log is
    // spent, so both can be emptied.
    DropUndo();
}

}  // namespace tevo::bench
