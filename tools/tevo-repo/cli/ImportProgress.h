// ImportProgress.h - the bar on standard error while a large import runs.
#ifndef TEVO_TOOL_CLI_IMPORTPROGRESS_H
#define TEVO_TOOL_CLI_IMPORTPROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tevo::tool {

// Shown only when standard error is a terminal, once the import has read
// more than a thousand records; never when standard error goes elsewhere.
// The import reads its input as it goes, so the bar measures how much of the
// input is read and counts the records; once it has measured for a few
// seconds it also shows the rate (records/s) and the time left. For an input
// of unknown size (a pipe) it shows the count and the rate only.
class ImportProgress {
public:
    using Clock = std::chrono::steady_clock;

    // `inputSize`: the input's size in bytes; 0 when it is not known.
    explicit ImportProgress(std::uint64_t inputSize);
    // Finishes the bar's line, also when the import fails.
    ~ImportProgress();
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    // One record more is done, the input read up to `offset`; redraws the
    // bar when its percentage moved or a second passed since it was last
    // drawn.
    void Step(std::uint64_t offset);

    // The whole input is read: draws the bar a last time, full, and ends
    // its line.
    void Complete();

    // Ends the bar's line, so that what is printed next starts on a line of
    // its own. Call before the summary or any message; does nothing the
    // second time or when no bar was drawn.
    void Finish();

private:
    void Draw(Clock::time_point now);

    std::uint64_t m_size;
    bool m_terminal;
    bool m_drawn = false;
    bool m_finished = false;
    std::size_t m_done = 0;
    std::uint64_t m_offset = 0;
    std::size_t m_percent = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastDrawn;
};

}  // namespace tevo::tool

#endif
