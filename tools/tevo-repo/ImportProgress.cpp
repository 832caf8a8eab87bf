/*
 * Draws the import's bar over itself on one line of standard error, and only when its percentage
 * has changed.
 */
#include "ImportProgress.h"

#include <cstdio>
#include <string>

#include "FileSystem.h"

namespace tevo::tool {

namespace {
constexpr std::size_t kMinimumRecords = 1000;
constexpr std::size_t kBarWidth = 40;
}  // namespace

ImportProgress::ImportProgress(std::size_t total)
    : m_total(total), m_shown(total > kMinimumRecords && StandardErrorIsTerminal()) {}

ImportProgress::~ImportProgress() {
    // The bar ends without a line break, so later messages need one.
    if (m_shown && m_drawn) std::fputc('\n', stderr);
}

void ImportProgress::Step() {
    ++m_done;
    if (!m_shown) return;
    // No division by zero: a shown bar has a total above 1000.
    const std::size_t percent = m_done * 100 / m_total;
    if (m_drawn && percent == m_percent) return;
    m_percent = percent;
    m_drawn = true;
    // Rounded down: 57% fills 22 of 40 places.
    const std::size_t filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\rimporting [%s%s] %3zu%% (%zu/%zu)", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, ' ').c_str(), percent, m_done, m_total);
    std::fflush(stderr);
}

}  // namespace tevo::tool
