/*
 * Keeps sections, keys and values in a SimpleIni document in memory and mirrors them to one file
 * on disk. Initialize loads the file and sets m_status; reads and writes then pass Gate, which
 * asks the transaction state first and m_status second. A successful change goes on to Changed,
 * which saves at once or, inside a transaction, only sets m_dirty, so that EndTransaction saves
 * once on commit or reloads the file on rollback. Until Initialize has run, m_status makes Gate
 * refuse.
 */
#include "IniStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Bytes pass through unconverted and unchecked, as in our store; this also
// needs none of SimpleIni's conversion code.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "config/IntegerText.h"

namespace tevo::bench {

// Not multi-key, not multi-line: one value per key on one line, the plain
// INI form.
class IniStore::Document {
public:
    // The flags are, in order, UTF-8, multi-key and multi-line.
    CSimpleIniCaseA ini{false, false, false};
};

namespace {

using Ini = CSimpleIniCaseA;

// A file descriptor closed when it goes.
class Descriptor {
public:
    // Takes ownership of `fd`, which may be negative after a failed open; the caller checks get().
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now and says whether the close went well (it can report a
    // delayed write failure).
    bool Close() {
        // The member becomes -1 first, so the destructor cannot close the same number again after
        // the system has given it to another file.
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The count is passed because the byte lists hold a NUL, at which a search for a plain C string
// would stop.
bool FreeOf(const std::string& text, const char* bytes, std::size_t count) {
    return text.find_first_of(bytes, 0, count) == std::string::npos;
}

// What the INI form can hold as a section or key name and read back unchanged.
bool StorableName(const std::string& name) {
    // An array of single characters, not a string literal, so sizeof counts exactly the listed
    // bytes and the final NUL is one of them.
    static const char kForbidden[] = {'[', ']', '=', '\r', '\n', '\0'};
    // The empty test comes first because front() and back() need a character. "a b" passes; " a",
    // "#a" and "a=b" do not.
    return !name.empty() && FreeOf(name, kForbidden, sizeof kForbidden) && name[0] != ';' && name[0] != '#' &&
           !Blank(name.front()) && !Blank(name.back());
}

// What the INI form can hold as a value and read back unchanged.
bool StorableValue(const std::string& value) {
    static const char kForbidden[] = {'\r', '\n', '\0'};
    // An empty value is storable, and testing for it first keeps front() and back() off an empty
    // string.
    return FreeOf(value, kForbidden, sizeof kForbidden) &&
           (value.empty() || (!Blank(value.front()) && !Blank(value.back())));
}

// Names in the order in which they were first written.
void SortByLoadOrder(Ini::TNamesDepend& names) { names.sort(Ini::Entry::LoadOrder()); }

// Loops because write may take only part of the text: if it takes 4 of 10 bytes, `data` moves on
// by 4 and 6 are left. A call interrupted by a signal is repeated, and an empty text succeeds
// without a write.
bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

IniStore::IniStore() : m_document(std::make_unique<Document>()) {}

// Defined here, where Document is a complete type, as the unique_ptr needs. Changes of a
// transaction still open are lost, since they exist only in memory.
IniStore::~IniStore() = default;

void IniStore::Initialize(std::string path) {
    // Binding anew drops what an open transaction changed, as our store does
    // when it closes its file.
    m_transaction.Reset();
    m_dirty = false;
    m_path = std::move(path);
    m_fileExists = false;
    m_document->ini.Reset();
    // A NUL inside the path would cut it short in the system calls, which would then reach a
    // different file.
    const bool nameable = !m_path.empty() && m_path.find('\0') == std::string::npos;
    m_status = nameable ? Load() : CONFIG_IO_ERROR;
    if (m_status != CONFIG_OK) m_document->ini.Reset();
}

void IniStore::Initialize(std::string path, std::string key) {
    // Loads first, so a load failure keeps its own code and is not replaced by CONFIG_UNSUPPORTED.
    // An empty key acts like no key.
    Initialize(std::move(path));
    // No encryption here either: a key makes every call refuse, as ours does.
    if (!key.empty() && m_status == CONFIG_OK) {
        m_status = CONFIG_UNSUPPORTED;
        m_document->ini.Reset();
    }
}

// Clears the document before reading, so what was in memory never mixes with the file's content.
// Rollbacks and failed saves use it too, to return to what is on disk.
long IniStore::Load() {
    m_document->ini.Reset();
    m_fileExists = false;
    std::error_code ec;
    const auto status = std::filesystem::status(m_path, ec);
    if (!std::filesystem::exists(status)) return CONFIG_OK;  // an empty store
    if (std::filesystem::is_directory(status)) return CONFIG_IO_ERROR;
    // SimpleIni reports failures as negative codes; the second Reset drops whatever was parsed
    // before the failure.
    if (m_document->ini.LoadFile(m_path.c_str()) < 0) {
        m_document->ini.Reset();
        return CONFIG_IO_ERROR;
    }
    m_fileExists = true;
    return CONFIG_OK;
}

// The text is built in memory first, so a failure to format it leaves the disk untouched.
long IniStore::Save() {
    std::string text;
    if (m_document->ini.Save(text) < 0) return CONFIG_IO_ERROR;

    const std::filesystem::path target(m_path);
    // Being in the same folder puts it on the same file system, which rename needs to replace the
    // target in one step.
    const std::string temporary = m_path + ".tmp";
    {
        Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.get() < 0) return CONFIG_IO_ERROR;
        // The data must be on disk before the rename; otherwise a crash could leave the final name
        // on an incomplete file.
        const bool written = WriteAll(file.get(), text) && ::fsync(file.get()) == 0;
        // Close stands first in the condition so that it runs even when writing failed, and its
        // own result counts as well.
        if (!file.Close() || !written) {
            ::unlink(temporary.c_str());
            return CONFIG_IO_ERROR;
        }
    }
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return CONFIG_IO_ERROR;
    }
    // The rename itself is durable once the folder is.
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) return CONFIG_IO_ERROR;
    m_fileExists = true;
    return CONFIG_OK;
}

// A refusal by the transaction takes precedence over the store's own status.
long IniStore::Gate(bool write) {
    long rc = write ? m_transaction.WriteBlocked() : m_transaction.Blocked();
    if (rc == CONFIG_OK) rc = m_status;
    return m_transaction.Note(rc);
}

long IniStore::Changed() {
    // Only the flag is set here, so a transaction with a hundred writes rewrites the file once,
    // not a hundred times.
    if (m_transaction.Open()) {
        m_dirty = true;
        return CONFIG_OK;
    }
    const long rc = Save();
    if (rc != CONFIG_OK) {
        // The file keeps the last state that was saved; so does the memory.
        const long reloaded = Load();
        // If the reload fails too, its code becomes the store's status and blocks later calls
        // until the next Initialize. The caller still gets the code of the failed save.
        if (reloaded != CONFIG_OK) m_status = reloaded;
    }
    return rc;
}

// `value` receives the default both when the key is absent and when the call is refused; only the
// result code tells the two apart.
long IniStore::ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) {
    const long rc = Gate(false);
    if (rc == CONFIG_OK) {
        // The null default separates an absent key from one whose value is empty, which is
        // returned as found.
        if (const char* found = m_document->ini.GetValue(section.c_str(), key.c_str(), nullptr)) {
            value = found;
            return CONFIG_OK;
        }
    }
    value = std::move(defaultValue);
    return rc == CONFIG_OK ? CONFIG_NOT_FOUND : rc;
}

// The default stands in for an absent key, a refused call and a text that ParseInteger rejects.
int IniStore::ReadInteger(std::string section, std::string key, int defaultValue) {
    std::string text;
    if (ReadString(std::move(section), std::move(key), std::string(), text) != CONFIG_OK) return defaultValue;
    int value = defaultValue;
    return tevo::config::ParseInteger(text, value) ? value : defaultValue;
}

// Names and value are checked before SetValue, so a refused write leaves the document as it was.
// Writing the value a key already has still counts as a change and is saved.
long IniStore::WriteString(std::string section, std::string key, std::string value) {
    if (const long rc = Gate(true); rc != CONFIG_OK) return rc;
    if (!StorableName(section) || !StorableName(key) || !StorableValue(value))
        return m_transaction.Note(CONFIG_UNSUPPORTED);
    if (m_document->ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0)
        return m_transaction.Note(CONFIG_IO_ERROR);
    return m_transaction.Note(Changed());
}

long IniStore::WriteInteger(std::string section, std::string key, int value) {
    return WriteString(std::move(section), std::move(key), std::to_string(value));
}

// Appends to `keys` and leaves what the caller had in it.
long IniStore::ReadSection(std::string section, std::vector<std::string>& keys) {
    if (const long rc = Gate(false); rc != CONFIG_OK) return rc;
    Ini::TNamesDepend names;
    if (!m_document->ini.GetAllKeys(section.c_str(), names) || names.empty()) return CONFIG_NOT_FOUND;
    SortByLoadOrder(names);
    keys.reserve(keys.size() + names.size());
    for (const auto& name : names) keys.emplace_back(name.pItem);
    return CONFIG_OK;
}

long IniStore::ReadSections(std::vector<std::string>& sections) {
    if (const long rc = Gate(false); rc != CONFIG_OK) return rc;
    Ini::TNamesDepend names;
    m_document->ini.GetAllSections(names);
    SortByLoadOrder(names);
    sections.reserve(sections.size() + names.size());
    for (const auto& name : names) {
        // The size is the number of keys, so this skips a bare "[name]" header. A store without
        // sections still gives CONFIG_OK.
        if (m_document->ini.GetSectionSize(name.pItem) > 0) sections.emplace_back(name.pItem);
    }
    return CONFIG_OK;
}

long IniStore::ReadSectionValues(std::string section, std::vector<std::string>& values) {
    if (const long rc = Gate(false); rc != CONFIG_OK) return rc;
    const Ini::TKeyVal* found = m_document->ini.GetSection(section.c_str());
    if (!found || found->empty()) return CONFIG_NOT_FOUND;
    // The map iterates by key name, so the entries are sorted by load order: with "b=1" written
    // before "a=2", the map visits a first, but the result starts with "b=1". The pointers stay
    // valid because the document does not change meanwhile.
    std::vector<std::tuple<int, const char*, const char*>> ordered;
    ordered.reserve(found->size());
    for (const auto& [entry, value] : *found) ordered.emplace_back(entry.nOrder, entry.pItem, value);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& [order, key, value] : ordered) values.push_back(std::string(key) + "=" + value);
    return CONFIG_OK;
}

long IniStore::EraseSection(std::string section) {
    if (const long rc = Gate(true); rc != CONFIG_OK) return rc;
    // SimpleIni gives -1 for an absent section and 0 for one without keys; both count as not
    // found.
    if (m_document->ini.GetSectionSize(section.c_str()) <= 0) return CONFIG_NOT_FOUND;
    // A null key deletes the whole section.
    m_document->ini.Delete(section.c_str(), nullptr);
    return m_transaction.Note(Changed());
}

long IniStore::DeleteKey(std::string section, std::string key) {
    if (const long rc = Gate(true); rc != CONFIG_OK) return rc;
    // The section goes with its last key, as in our store.
    if (!m_document->ini.Delete(section.c_str(), key.c_str(), true)) return CONFIG_NOT_FOUND;
    return m_transaction.Note(Changed());
}

// False also when the call is refused, so it does not prove that the key is absent.
bool IniStore::ValueExists(std::string section, std::string key) {
    if (Gate(false) != CONFIG_OK) return false;
    return m_document->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

bool IniStore::SectionExists(std::string section) {
    if (Gate(false) != CONFIG_OK) return false;
    return m_document->ini.GetSectionSize(section.c_str()) > 0;
}

// Writes nothing. A store bound to a missing file gives CONFIG_NOT_FOUND until its first
// successful save.
long IniStore::UpdateFile() {
    if (m_status != CONFIG_OK) return m_status;
    if (m_transaction.Open()) return m_transaction.Blocked();
    // Every change is saved already.
    return m_fileExists ? CONFIG_OK : CONFIG_NOT_FOUND;
}

long IniStore::BeginTransaction(bool write) { return m_transaction.Begin(m_status, write); }

long IniStore::EndTransaction(bool commit) {
    long commitResult = CONFIG_OK;
    switch (m_transaction.End(commit)) {
    // An inner end neither saves nor clears m_dirty, so the outermost one still sees the changes
    // made inside.
    case TransactionState::Outcome::kNested: return m_transaction.Result();
    case TransactionState::Outcome::kCommit:
        // A commit that changed nothing leaves the file alone.
        if (m_dirty) {
            commitResult = Save();
            if (commitResult != CONFIG_OK) {
                const long reloaded = Load();
                if (reloaded != CONFIG_OK) m_status = reloaded;
            }
        }
        break;
    case TransactionState::Outcome::kRollback:
        // Nothing was saved during the transaction, so the file still holds the state to return
        // to.
        if (m_dirty) {
            const long reloaded = Load();
            if (reloaded != CONFIG_OK) m_status = reloaded;
        }
        break;
    }
    m_dirty = false;
    return m_transaction.Result(commitResult);
}

}  // namespace tevo::bench
