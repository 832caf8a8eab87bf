// ImportProgress.h - the bar on standard error while a large import runs.
#ifndef TEVO_TOOL_IMPORTPROGRESS_H
#define TEVO_TOOL_IMPORTPROGRESS_H

#include <cstddef>

namespace tevo::tool {

// Shown only when standard error is a terminal and the import holds more
// than a thousand records. Ends its line when it goes, also when the import
// fails.
class ImportProgress {
public:
    explicit ImportProgress(std::size_t total);
    ~ImportProgress();
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    // One record more is done; redraws the bar when its percentage moved.
    void Step();

private:
    std::size_t m_total;
    bool m_shown;
    bool m_drawn = false;
    std::size_t m_done = 0;
    std::size_t m_percent = 0;
};

}  // namespace tevo::tool

#endif
