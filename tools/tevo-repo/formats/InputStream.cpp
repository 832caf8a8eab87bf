/*
 * Hands out an input block by block while tracking the byte offset and line. The block in hand
 * lies between m_begin and m_end, with m_at moving through it; Fill replaces it once used up. File
 * blocks share one buffer, so pointers from Next() go stale when the next block is read.
 */
#include "formats/InputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tevo::tool {

InputStream::InputStream(std::FILE* file, std::size_t blockSize)
    : m_file(file), m_buffer(std::max<std::size_t>(blockSize, 1)) {
    m_begin = m_at = m_end = m_buffer.data();
}

InputStream::InputStream(std::string_view text, std::size_t blockSize) {
    m_begin = m_at = m_end = text.data();
    if (blockSize == 0) {
        m_end = text.data() + text.size();
    } else {
        m_rest = text;
        m_blockSize = blockSize;
    }
}

void InputStream::TakeTo(const char* to) {
    // The line feeds between, found a block of bytes at a time.
    while (m_at < to) {
        const void* found = std::memchr(m_at, '\n', static_cast<std::size_t>(to - m_at));
        if (found == nullptr) {
            m_at = to;
            break;
        }
        m_at = static_cast<const char*>(found) + 1;
        ++m_line;
        m_lineStart = Offset();
    }
}

bool InputStream::NextBlock() {
    TakeTo(m_end);
    return Fill();
}

bool InputStream::Fill() {
    // Counts the whole old block as taken, so callers must have used it up first. At the end the
    // block is empty, and repeated calls add nothing.
    m_taken += static_cast<std::uint64_t>(m_end - m_begin);
    if (m_file == nullptr) {
        // Blocks of a text in memory are adjacent, so the next begins where this one ended.
        m_begin = m_at = m_end;
        if (m_rest.empty()) return false;
        const std::size_t size = std::min(m_blockSize, m_rest.size());
        m_end = m_begin + size;
        m_rest.remove_prefix(size);
        return true;
    }
    m_begin = m_at = m_end = m_buffer.data();
    if (m_failed) return false;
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
