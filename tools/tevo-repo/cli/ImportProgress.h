// ImportProgress.h - the bar on standard error while a large import runs.
#ifndef TEVO_TOOL_CLI_IMPORTPROGRESS_H
#define TEVO_TOOL_CLI_IMPORTPROGRESS_H

#include <chrono>
#include <cstddef>

namespace tevo::tool {

// Shown only when standard error is a terminal and the import holds more
// than a thousand records; never when standard error goes elsewhere. Once
// it has measured for a few seconds it also shows the rate (records/s) and
// the time left.
class ImportProgress {
public:
    using Clock = std::chrono::steady_clock;

    explicit ImportProgress(std::size_t total);
    // Finishes the bar's line, also when the import fails.
    ~ImportProgress();
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    // One record more is done; redraws the bar when its percentage moved or
    // a second passed since it was last drawn.
    void Step();

    // Ends the bar's line, so that what is printed next starts on a line of
    // its own. Call before the summary or any message; does nothing the
    // second time or when no bar was drawn.
    void Finish();

private:
    void Draw(Clock::time_point now);

    std::size_t m_total;
    bool m_shown;
    bool m_drawn = false;
    bool m_finished = false;
    std::size_t m_done = 0;
    std::size_t m_percent = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastDrawn;
};

}  // namespace tevo::tool

#endif
