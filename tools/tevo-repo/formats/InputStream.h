// InputStream.h - the bytes of an input (a file, standard input, a text in
// memory) taken once from the start, one at a time or a block at a time,
// with the place reached, for the readers that decode a knowledge base as
// they read it. A file is read in blocks, so that the memory it takes does
// not grow with the input.
#ifndef TEVO_TOOL_FORMATS_INPUTSTREAM_H
#define TEVO_TOOL_FORMATS_INPUTSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "formats/InputProblems.h"

namespace tevo::tool {

class InputStream {
public:
    // What Peek and Get return at the end of the input.
    static constexpr int kEnd = -1;
    // The size of the blocks in which a file is read.
    static constexpr std::size_t kBlockSize = std::size_t{1} << 18;

    // Reads `file` from where it stands to its end, `blockSize` bytes at a
    // time (at least 1). The file stays open and must outlive this object.
    explicit InputStream(std::FILE* file, std::size_t blockSize = kBlockSize);
    // Reads `text`, which must outlive this object: as one block, or in
    // blocks of `blockSize` bytes (at least 1), as a file would be read.
    explicit InputStream(std::string_view text, std::size_t blockSize = 0);
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // The next byte (0 to 255) without taking it, or kEnd.
    int Peek() { return m_at < m_end || Fill() ? static_cast<unsigned char>(*m_at) : kEnd; }

    // Takes the next byte and returns it (0 to 255), or kEnd.
    int Get() {
        const int c = Peek();
        if (c == kEnd) return c;
        ++m_at;
        if (c == '\n') {
            ++m_line;
            m_lineStart = Offset();
        }
        return c;
    }

    // The bytes of the block in hand that are not taken yet: from Next() to
    // BlockEnd(), none when the block in hand is used up.
    const char* Next() const { return m_at; }
    const char* BlockEnd() const { return m_end; }

    // Takes the bytes from Next() up to `to`, which must be in the block in
    // hand (Next() to BlockEnd()).
    void TakeTo(const char* to);

    // Takes the rest of the block in hand and reads the next one. Returns
    // false at the end of the input or on a failure (Failed()).
    bool NextBlock();

    // How many bytes were taken so far.
    std::uint64_t Offset() const { return m_taken + static_cast<std::uint64_t>(m_at - m_begin); }

    // The place of the byte at `offset`, which must be on the line of the
    // next byte (at or after the last line feed taken).
    TextPosition At(std::uint64_t offset) const {
        return TextPosition{m_line, static_cast<std::size_t>(offset - m_lineStart) + 1};
    }

    // True when reading the file failed (the input then seems to end there);
    // Error() is the errno of that failure.
    bool Failed() const { return m_failed; }
    int Error() const { return m_error; }

private:
    // Reads the next block of the file; false at its end or on a failure.
    bool Fill();

    std::FILE* m_file = nullptr;
    std::vector<char> m_buffer;
    std::string_view m_rest;  // of a text read in blocks: after the block in hand
    std::size_t m_blockSize = 0;
    const char* m_begin = nullptr;  // of the block in hand
    const char* m_at = nullptr;     // the next byte
    const char* m_end = nullptr;
    std::uint64_t m_taken = 0;  // bytes of the blocks before the one in hand
    std::size_t m_line = 1;
    std::uint64_t m_lineStart = 0;
    bool m_failed = false;
    int m_error = 0;
};

}  // namespace tevo::tool

#endif
