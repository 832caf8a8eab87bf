#include "formats/InputStream.h"

#include <cerrno>

namespace tevo::tool {

namespace {
constexpr std::size_t kBlock = 1 << 16;
}  // namespace

InputStream::InputStream(std::FILE* file) : m_file(file), m_buffer(kBlock) { m_begin = m_at = m_end = m_buffer.data(); }

InputStream::InputStream(std::string_view text) {
    m_begin = m_at = text.data();
    m_end = text.data() + text.size();
}

bool InputStream::Fill() {
    if (m_file == nullptr || m_failed) return false;
    m_taken += static_cast<std::uint64_t>(m_end - m_begin);
    m_begin = m_at = m_end = m_buffer.data();
    const std::size_t got = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (got == 0) {
        if (std::ferror(m_file) != 0) {
            m_failed = true;
            m_error = errno;
        }
        return false;
    }
    m_end = m_begin + got;
    return true;
}

}  // namespace tevo::tool
