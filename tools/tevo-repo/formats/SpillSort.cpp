/*
 * Sorts pairs that may not fit in memory. Add appends each pair to one byte buffer and, at the
 * limit, Spill writes the buffer out as a sorted, numbered run. The first Next calls StartReading,
 * which sorts in memory when nothing was spilled, and otherwise merges runs until few enough are
 * left to read together. Lower run numbers hold earlier pairs among the runs still to merge, and
 * the stable order of equal keys rests on that. Buffer and run files share one layout: two
 * four-byte lengths, key, value.
 */
#include "formats/SpillSort.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cli/Failure.h"
#include "cli/InputOutput.h"

namespace tevo::tool {

namespace {

// Runs merged at once; more runs are merged in rounds.
constexpr std::size_t kFanIn = 32;

// Big-endian, as AppendLength writes it, since Run reads files from both Spill and MergeRuns: 300
// becomes 00 00 01 2C. Write errors are not reported here; MergeRuns checks the stream before it
// closes the file.
void PutLength(std::FILE* file, std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    std::fwrite(bytes, 1, 4, file);
}

bool GetLength(std::FILE* file, std::size_t& length) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) return false;
    length = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) | bytes[3];
    return true;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw Failure(kExitStoreFailure,
                  "cannot " + what + " the scratch file " + Quoted(path) + ": " + std::strerror(errno));
}

}  // namespace

// A run file being read, with its next pair.
class SpillSort::Run {
public:
    explicit Run(const std::string& path) : m_path(path), m_file(OpenFile(path, "rb")) {
        if (!m_file) Fail("read", path);
        // Loads the first pair, so Key and Value can be read at once unless Done is already true.
        Advance();
    }
    bool Done() const { return m_done; }
    const std::string& Key() const { return m_key; }
    const std::string& Value() const { return m_value; }
    void Advance() {
        std::size_t keyLength = 0;
        std::size_t valueLength = 0;
        // The end of the file is accepted only here, before a pair. Once a key length has been
        // read, a short read is a failure.
        if (!GetLength(m_file.get(), keyLength)) {
            if (std::ferror(m_file.get())) Fail("read", m_path);
            m_done = true;
            return;
        }
        if (!GetLength(m_file.get(), valueLength)) Fail("read", m_path);
        m_key.resize(keyLength);
        m_value.resize(valueLength);
        if (std::fread(m_key.data(), 1, keyLength, m_file.get()) != keyLength ||
            std::fread(m_value.data(), 1, valueLength, m_file.get()) != valueLength)
            Fail("read", m_path);
    }

private:
    std::string m_path;
    File m_file;
    std::string m_key;
    std::string m_value;
    bool m_done = false;
};

SpillSort::SpillSort(std::string folder, std::string name, std::size_t memory)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_memory(memory) {}

SpillSort::~SpillSort() = default;

std::string SpillSort::RunPath(std::size_t number) const {
    return m_folder + "/" + m_name + "." + std::to_string(number);
}

namespace {

void AppendLength(std::string& bytes, std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::size_t LengthAt(const std::string& bytes, std::size_t at) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
    return length;
}

}  // namespace

// The view points into m_bytes and holds only until the buffer changes. For the pair ("ab", "xyz")
// at offset 0, the key starts at 8, the value at 10, and the next pair at 13.
std::string_view SpillSort::KeyAt(std::size_t offset) const {
    return std::string_view(m_bytes).substr(offset + 8, LengthAt(m_bytes, offset));
}

std::string_view SpillSort::ValueAt(std::size_t offset) const {
    return std::string_view(m_bytes).substr(offset + 8 + LengthAt(m_bytes, offset), LengthAt(m_bytes, offset + 4));
}

void SpillSort::SortHeld() {
    // Offsets were pushed in the order of adding, so a stable sort keeps equal keys in that order.
    // The comparison is by unsigned bytes, the same as between the string keys in the merges.
    std::stable_sort(m_offsets.begin(), m_offsets.end(),
                     [this](std::size_t a, std::size_t b) { return KeyAt(a) < KeyAt(b); });
}

void SpillSort::Add(std::string_view key, std::string_view value) {
    // Half the limit is reserved at once, which spares the buffer many small steps of growth and
    // copying.
    if (m_bytes.capacity() < m_memory / 2) m_bytes.reserve(m_memory / 2);
    m_offsets.push_back(m_bytes.size());
    AppendLength(m_bytes, key.size());
    AppendLength(m_bytes, value.size());
    m_bytes.append(key);
    m_bytes.append(value);
    ++m_count;
    // Offsets count towards the limit: with 8-byte offsets, ("ab", "xyz") takes 13 + 8 = 21 bytes.
    // The test comes after the append, so a pair larger than the limit is still taken and then
    // spilled at once.
    if (m_bytes.size() + m_offsets.size() * sizeof(std::size_t) >= m_memory) Spill();
}

void SpillSort::Spill() {
    SortHeld();
    const std::string path = RunPath(m_runs);
    File file = OpenFile(path, "wb");
    if (!file) Fail("write", path);
    for (const std::size_t offset : m_offsets) {
        // A held pair already has the layout of the file, so its lengths, key and value go out in
        // one piece.
        const std::size_t length = 8 + LengthAt(m_bytes, offset) + LengthAt(m_bytes, offset + 4);
        std::fwrite(m_bytes.data() + offset, 1, length, file.get());
    }
    // Buffered bytes may reach the disk only in fclose, so its result counts as well. release()
    // gives up ownership first, so that the file is not closed twice.
    if (std::ferror(file.get()) || std::fclose(file.release()) != 0) Fail("write", path);
    ++m_runs;
    m_bytes.clear();
    m_offsets.clear();
}

// Merges runs [first, last) into run `into`, removing them.
void SpillSort::MergeRuns(std::size_t first, std::size_t last, std::size_t into) {
    std::vector<std::unique_ptr<Run>> runs;
    for (std::size_t r = first; r < last; ++r) runs.push_back(std::make_unique<Run>(RunPath(r)));
    const std::string path = RunPath(into);
    File file = OpenFile(path, "wb");
    if (!file) Fail("write", path);
    for (;;) {
        Run* best = nullptr;
        // The strict comparison lets the earliest run win among equal keys, which keeps the order
        // of adding.
        for (const auto& run : runs)
            if (!run->Done() && (best == nullptr || run->Key() < best->Key())) best = run.get();
        if (best == nullptr) break;
        PutLength(file.get(), best->Key().size());
        PutLength(file.get(), best->Value().size());
        std::fwrite(best->Key().data(), 1, best->Key().size(), file.get());
        std::fwrite(best->Value().data(), 1, best->Value().size(), file.get());
        best->Advance();
    }
    if (std::ferror(file.get()) || std::fclose(file.release()) != 0) Fail("write", path);
    // The readers are closed before their files are removed, as Windows may refuse to delete an
    // open file.
    runs.clear();
    for (std::size_t r = first; r < last; ++r) RemoveFile(RunPath(r));
}

std::size_t SpillSort::HeldBytes() const {
    // An empty string's own capacity is inside the string, not allocated.
    const std::size_t inside = std::string().capacity();
    return (m_bytes.capacity() > inside ? m_bytes.capacity() : 0) + m_offsets.capacity() * sizeof(std::size_t);
}

void SpillSort::ReleaseHeld() {
    // Swapping with an empty temporary frees the buffer; clear() would usually keep its capacity.
    std::string().swap(m_bytes);
    std::vector<std::size_t>().swap(m_offsets);
}

void SpillSort::StartReading() {
    m_reading = true;
    if (m_runs == 0) {
        SortHeld();
        return;
    }
    if (!m_offsets.empty()) Spill();
    // Every pair is in a run now: the buffers of the pairs held go back,
    // so that a sort being read (or read to its end) holds only its runs'
    // next pairs while the caller fills the next sort.
    ReleaseHeld();
    // Rounds of merges, each of consecutive runs, so that equal keys keep
    // the order in which they were added.
    while (m_runs - m_first > kFanIn) {
        // The end is fixed before the round because m_runs grows during it. With 70 runs, 0-31
        // merge into 70, 32-63 into 71 and 64-69 into 72; m_first becomes 70 and three runs
        // remain.
        const std::size_t end = m_runs;
        for (std::size_t at = m_first; at < end; at += kFanIn) MergeRuns(at, std::min(at + kFanIn, end), m_runs++);
        m_first = end;
    }
    for (std::size_t r = m_first; r < m_runs; ++r) m_open.push_back(std::make_unique<Run>(RunPath(r)));
}

bool SpillSort::Next(std::string& key, std::string& value) {
    if (!m_reading) StartReading();
    if (m_runs == 0) {
        // Releasing empties m_offsets, so further calls also end here and return false.
        if (m_inMemory >= m_offsets.size()) {
            ReleaseHeld();
            return false;
        }
        key = KeyAt(m_offsets[m_inMemory]);
        value = ValueAt(m_offsets[m_inMemory]);
        ++m_inMemory;
        return true;
    }
    Run* best = nullptr;
    for (const auto& run : m_open)
        if (!run->Done() && (best == nullptr || run->Key() < best->Key())) best = run.get();
    if (best == nullptr) {
        m_open.clear();  // the runs' files and buffers
        return false;
    }
    key = best->Key();
    value = best->Value();
    best->Advance();
    return true;
}

}  // namespace tevo::tool
