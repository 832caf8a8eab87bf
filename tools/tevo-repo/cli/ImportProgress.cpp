#include "cli/ImportProgress.h"

#include <cstdio>
#include <string>

#include "platform/FileSystem.h"

namespace tevo::tool {

namespace {
constexpr std::size_t kMinimumRecords = 1000;
// Narrow enough that the line with the rate and the time left fits 80 columns.
constexpr std::size_t kBarWidth = 16;
// The rate and the time left appear once the import has run this long, so
// that the first slow records (the file being opened, the cache filling)
// do not make a wild guess.
constexpr std::chrono::seconds kMeasuring{3};
constexpr std::chrono::seconds kRedraw{1};

// "1:05" or "1:02:05".
std::string Duration(long long seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}
}  // namespace

ImportProgress::ImportProgress(std::size_t total)
    : m_total(total),
      m_shown(total > kMinimumRecords && StandardErrorIsTerminal()),
      m_start(Clock::now()),
      m_lastDrawn(m_start) {}

ImportProgress::~ImportProgress() { Finish(); }

void ImportProgress::Finish() {
    if (m_shown && m_drawn && !m_finished) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    m_finished = true;
}

void ImportProgress::Step() {
    ++m_done;
    if (!m_shown || m_finished) return;
    const std::size_t percent = m_done * 100 / m_total;
    const Clock::time_point now = Clock::now();
    if (m_drawn && percent == m_percent && now - m_lastDrawn < kRedraw) return;
    m_percent = percent;
    Draw(now);
}

void ImportProgress::Draw(Clock::time_point now) {
    m_drawn = true;
    m_lastDrawn = now;
    const std::size_t filled = m_percent * kBarWidth / 100;
    std::string rate;
    const std::chrono::duration<double> elapsed = now - m_start;
    if (now - m_start >= kMeasuring && m_done > 0) {
        const double perSecond = static_cast<double>(m_done) / elapsed.count();
        const auto left = static_cast<long long>(static_cast<double>(m_total - m_done) / perSecond);
        rate = ", " + std::to_string(static_cast<long long>(perSecond)) + " records/s, " + Duration(left) + " left";
    }
    // The trailing blanks clear what a longer line drawn before left behind.
    std::fprintf(stderr, "\rimporting [%s%s] %3zu%% (%zu/%zu)%s  ", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, ' ').c_str(), m_percent, m_done, m_total, rate.c_str());
    std::fflush(stderr);
}

}  // namespace tevo::tool
