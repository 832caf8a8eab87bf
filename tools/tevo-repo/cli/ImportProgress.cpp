#include "cli/ImportProgress.h"

#include <algorithm>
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

ImportProgress::ImportProgress(std::uint64_t inputSize)
    : m_size(inputSize), m_terminal(StandardErrorIsTerminal()), m_start(Clock::now()), m_lastDrawn(m_start) {}

ImportProgress::~ImportProgress() { Finish(); }

void ImportProgress::Finish() {
    if (m_drawn && !m_finished) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    m_finished = true;
}

void ImportProgress::Step(std::uint64_t offset) {
    ++m_done;
    m_offset = offset;
    if (!m_terminal || m_finished || m_done <= kMinimumRecords) return;
    const std::size_t percent =
        m_size > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(offset, m_size) * 100 / m_size) : 0;
    const Clock::time_point now = Clock::now();
    if (m_drawn && percent == m_percent && now - m_lastDrawn < kRedraw) return;
    m_percent = percent;
    Draw(now);
}

void ImportProgress::Complete() {
    if (m_drawn && !m_finished) {
        m_offset = m_size;
        m_percent = 100;
        Draw(Clock::now());
    }
    Finish();
}

void ImportProgress::Draw(Clock::time_point now) {
    m_drawn = true;
    m_lastDrawn = now;
    std::string rate;
    const std::chrono::duration<double> elapsed = now - m_start;
    if (now - m_start >= kMeasuring && m_done > 0) {
        rate =
            ", " + std::to_string(static_cast<long long>(static_cast<double>(m_done) / elapsed.count())) + " records/s";
        if (m_size > 0 && m_offset > 0 && m_offset < m_size) {
            const double perByte = elapsed.count() / static_cast<double>(m_offset);
            rate += ", " + Duration(static_cast<long long>(perByte * static_cast<double>(m_size - m_offset))) + " left";
        }
    }
    // The trailing blanks clear what a longer line drawn before left behind.
    if (m_size > 0) {
        const std::size_t filled = m_percent * kBarWidth / 100;
        std::fprintf(stderr, "\rimporting [%s%s] %3zu%% (%zu records)%s  ", std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, ' ').c_str(), m_percent, m_done, rate.c_str());
    } else {
        std::fprintf(stderr, "\rimporting %zu records%s  ", m_done, rate.c_str());
    }
    std::fflush(stderr);
}

}  // namespace tevo::tool
