#include "cli/StreamedOutput.h"

#include <iostream>

#include "cli/Failure.h"
#include "platform/CharacterWidth.h"
#include "platform/Pager.h"
#include "text/DisplayWidth.h"
#include "text/OutputLayout.h"

namespace tevo::tool {

namespace {

// How much output is kept while a pager runs, to print it directly should
// the pager turn out not to work.
constexpr std::size_t kKeptForPager = std::size_t{4} << 20;

}  // namespace

StreamedOutput::StreamedOutput() : m_threshold(PagerThreshold()) {
    m_state = m_threshold > 0 ? State::kHolding : State::kDirect;
}

StreamedOutput::~StreamedOutput() {
    try {
        if (m_state != State::kFinished) Finish();
    } catch (...) {
        // Reported by Write and Finish; a destructor must not throw.
    }
}

void StreamedOutput::WriteDirect(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!std::cout) throw Failure(kExitStoreFailure, "cannot write to standard output");
}

void StreamedOutput::PagerFailed() {
    m_pager.reset();
    if (!m_keeping) {
        // What the pager took cannot be printed again: the rest is dropped
        // rather than printed without its beginning.
        m_state = State::kGone;
        m_held.clear();
        return;
    }
    m_state = State::kDirect;
    WriteDirect(m_held);
    m_held.clear();
}

bool StreamedOutput::Write(std::string_view text) {
    switch (m_state) {
    case State::kDirect: WriteDirect(text); return true;
    case State::kGone:
    case State::kFinished: return false;
    case State::kHolding:
        m_held.append(text);
        m_rows += TerminalRows(text, OutputWidth(), CharacterWidth);
        if (m_rows <= m_threshold) return true;
        m_pager = PagerProcess::Start();
        if (!m_pager) {
            m_state = State::kDirect;
            WriteDirect(m_held);
            m_held.clear();
            return true;
        }
        m_state = State::kPager;
        if (m_pager->Write(m_held)) return true;
        break;
    case State::kPager:
        if (m_keeping && m_held.size() + text.size() <= kKeptForPager) {
            m_held.append(text);
        } else {
            m_keeping = false;
            m_held.clear();
            m_held.shrink_to_fit();
        }
        if (m_pager->Write(text)) return true;
        break;
    }
    // The pager reads no more: quit by the user, or failed.
    if (m_pager->Finish()) {
        m_pager.reset();
        m_state = State::kGone;
        return false;
    }
    PagerFailed();
    return m_state == State::kDirect;
}

void StreamedOutput::Finish() {
    const State state = m_state;
    m_state = State::kFinished;
    if (state == State::kHolding) WriteDirect(m_held);
    if (state == State::kPager && !m_pager->Finish()) {
        PagerFailed();
        m_state = State::kFinished;
    }
    m_pager.reset();
    m_held.clear();
    std::cout.flush();
    if (!std::cout) throw Failure(kExitStoreFailure, "cannot write to standard output");
}

}  // namespace tevo::tool
