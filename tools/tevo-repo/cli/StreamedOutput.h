// StreamedOutput.h - standard output written a piece at a time, so that a
// command that walks a knowledge base of any size prints as it goes: on a
// terminal the first screenful is held back, and output that outgrows it
// goes through the pager (platform/Pager.h).
#ifndef TEVO_TOOL_CLI_STREAMEDOUTPUT_H
#define TEVO_TOOL_CLI_STREAMEDOUTPUT_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tevo::tool {

class PagerProcess;

class StreamedOutput {
public:
    StreamedOutput();
    // Finishes, unless Finish was called; never throws (a failure to write
    // is reported by Write and Finish only).
    ~StreamedOutput();
    StreamedOutput(const StreamedOutput&) = delete;
    StreamedOutput& operator=(const StreamedOutput&) = delete;

    // Adds `text` to the output. Returns false once nobody reads it any more
    // (the user quit the pager), so that the caller may stop making it.
    // Throws a store failure (exit 4) when standard output cannot be
    // written.
    bool Write(std::string_view text);

    // Prints what is held back and waits for the pager to end. When the
    // pager could not run or failed, the output is printed directly after
    // its word on why, as long as the tool still holds all of it (up to a
    // few MiB; beyond that a pager has shown that it works). Throws as
    // Write does.
    void Finish();

private:
    enum class State { kHolding, kDirect, kPager, kGone, kFinished };
    void WriteDirect(std::string_view text);
    // Leaves the pager that failed for direct output, printing what it kept.
    void PagerFailed();

    State m_state;
    std::size_t m_threshold = 0;  // rows held back before the pager starts
    std::size_t m_rows = 0;       // rows held back so far
    std::string m_held;           // the output held back, or kept for a pager that may fail
    bool m_keeping = true;        // m_held has all the output since the start
    std::unique_ptr<PagerProcess> m_pager;
};

}  // namespace tevo::tool

#endif
