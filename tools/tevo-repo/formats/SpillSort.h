// SpillSort.h - a stable sort of (key, value) pairs of byte strings in
// bounded memory: pairs are kept in memory up to a limit, then written as a
// sorted run into a scratch folder; reading merges the runs. The HTML export
// uses it for what it needs to know across records (the codes of a model,
// the codes whose page names differ only in case, the word index) without
// holding a line per record in memory.
#ifndef TEVO_TOOL_FORMATS_SPILLSORT_H
#define TEVO_TOOL_FORMATS_SPILLSORT_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tevo::tool {

class SpillSort {
public:
    // Runs go to files `folder`/`name`.N (the folder must exist and is the
    // caller's to remove); at most about `memory` bytes of pairs are held.
    SpillSort(std::string folder, std::string name, std::size_t memory = std::size_t{6} << 20);
    ~SpillSort();
    SpillSort(const SpillSort&) = delete;
    SpillSort& operator=(const SpillSort&) = delete;

    // Adds a pair. Throws Failure (exit 4) when a run cannot be written.
    void Add(std::string_view key, std::string_view value);

    // The pairs in order of their keys (byte by byte); pairs of equal keys
    // in the order they were added. Call after the last Add; returns false
    // after the last pair. Throws Failure (exit 4) when a run cannot be read.
    bool Next(std::string& key, std::string& value);

    // How many pairs were added.
    std::size_t Count() const { return m_count; }

    // The bytes of memory held for pairs that are not in a run: at most
    // about `memory` while pairs are added; none once every pair is in a
    // run and reading has begun, or once the last pair has been read.
    std::size_t HeldBytes() const;

private:
    class Run;

    // The pairs held: their bytes one after the other (key length, value
    // length, key, value) and where each starts, so that sorting moves
    // only offsets.
    std::string_view KeyAt(std::size_t offset) const;
    std::string_view ValueAt(std::size_t offset) const;
    void SortHeld();
    void ReleaseHeld();

    void Spill();
    std::string RunPath(std::size_t number) const;
    void MergeRuns(std::size_t first, std::size_t last, std::size_t into);
    void StartReading();

    std::string m_folder;
    std::string m_name;
    std::size_t m_memory;
    std::size_t m_count = 0;
    std::string m_bytes;
    std::vector<std::size_t> m_offsets;
    std::size_t m_runs = 0;   // runs written so far, numbered from 0
    std::size_t m_first = 0;  // the first run still to merge
    bool m_reading = false;
    std::size_t m_inMemory = 0;  // next pair of m_offsets, when nothing was spilled
    std::vector<std::unique_ptr<Run>> m_open;
};

}  // namespace tevo::tool

#endif
