// Keys and passphrases in memory: CSecret and WipeSecret (ConfigFile.h), on
// the platform's secret memory (SecretMemory.h).
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "ConfigSecret.h"
#include "config/SecretMemory.h"

namespace {

template <typename Text>
void WipeText(Text& text) {
    // The whole buffer, not just the characters in use: a string moved from,
    // or shortened, still holds the old bytes behind its end.
    text.resize(text.capacity());
    // The size is in bytes, so a wstring's characters are counted at their full width.
    tevo::config::WipeBytes(text.data(), text.size() * sizeof(text[0]));
    text.clear();
}

}  // namespace

void WipeSecret(std::string& text) { WipeText(text); }

void WipeSecret(std::wstring& text) { WipeText(text); }

CSecret::CSecret(std::string& text) : CSecret(text.data(), text.size()) { WipeSecret(text); }

// An empty secret owns no block: m_bytes stays null, and Data() stands in for it.
CSecret::CSecret(const char* bytes, std::size_t size) {
    if (size == 0) return;
    Grow(size);
    std::memcpy(m_bytes, bytes, size);
    m_size = size;
}

// Moves the secret to a larger block. The copy comes before Clear, which wipes and releases the
// old block; Clear also zeroes m_size, hence the local copy of it.
void CSecret::Grow(std::size_t capacity) {
    std::size_t granted = 0;
    void* block = tevo::config::AllocateSecretBlock(capacity, granted);
    if (block == nullptr) throw std::bad_alloc();
    tevo::config::KeepOutOfCoreDumps();
    const std::size_t size = m_size;
    if (size > 0) std::memcpy(block, m_bytes, size);
    Clear();
    m_bytes = static_cast<char*>(block);
    m_size = size;
    m_capacity = granted;
}

CSecret::~CSecret() { Clear(); }

// The source is left empty, so that only one of the two objects releases the block.
CSecret::CSecret(CSecret&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

CSecret& CSecret::operator=(CSecret&& other) noexcept {
    if (this != &other) {
        Clear();
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void CSecret::Append(char byte) {
    // The block is granted in whole pages: with pages of 4096 bytes the first byte asks for 1 and
    // gets 4096, and the next growth, at 4096 bytes, asks for 8192.
    if (m_size == m_capacity) Grow(m_size == 0 ? 1 : 2 * m_size);
    m_bytes[m_size++] = byte;
}

// May be called repeatedly or on an empty secret, since releasing a null block does nothing.
void CSecret::Clear() noexcept {
    tevo::config::ReleaseSecretBlock(m_bytes, m_capacity);
    m_bytes = nullptr;
    m_size = 0;
    m_capacity = 0;
}

// Never null, so memcmp in operator== gets a valid pointer even for an empty secret. The bytes
// carry no terminator; use the size.
const char* CSecret::Data() const noexcept { return m_bytes != nullptr ? m_bytes : ""; }

bool CSecret::operator==(const CSecret& other) const noexcept {
    return m_size == other.m_size && std::memcmp(Data(), other.Data(), m_size) == 0;
}
