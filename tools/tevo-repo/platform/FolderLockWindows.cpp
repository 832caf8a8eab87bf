/*
 * Implements the folder lock as a file handle opened with no sharing, so that holding the handle
 * is holding the lock. Create and TakeAbandoned both drop any earlier lock before they try for a
 * new one, and store path and handle only on success. A null handle means nothing is held, and
 * Release brings the object back to that state.
 */
#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "ConfigWideText.h"
#include "platform/FolderLock.h"

namespace tevo::tool {

FolderLock::~FolderLock() { Release(); }

// The source is left with a null handle, so its destructor does not close the one taken over.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, nullptr)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    // On self-assignment Release would close the very handle that is to be kept.
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

bool FolderLock::Create(const std::string& path, std::string& error) {
    Release();
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (!wide) {
        error = "the name is not valid UTF-8";
        return false;
    }
    // Made and held in one step: no sharing, so no other process may open
    // or delete it while this one has it open.
    const HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = "cannot create the lock file (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    m_path = path;
    m_handle = handle;
    return true;
}

LockClaim FolderLock::TakeAbandoned(const std::string& path) {
    Release();
    const std::optional<std::wstring> wide = ConfigWideText(path);
    // Nothing can be learned about such a name, so the answer is the one that leaves the folder
    // alone.
    if (!wide) return LockClaim::kHeld;
    const HANDLE handle = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        // Only a missing file gives kMissing; a sharing violation, denied access or a missing
        // parent folder all count as held.
        return failure == ERROR_FILE_NOT_FOUND ? LockClaim::kMissing : LockClaim::kHeld;
    }
    m_path = path;
    m_handle = handle;
    return LockClaim::kTaken;
}

bool FolderLock::Holds() const { return m_handle != nullptr; }

void FolderLock::RemoveAndRelease() {
    if (m_handle == nullptr) return;
    // Release clears m_path, so the name is copied first for the deletion.
    const std::string path = m_path;
    Release();
    const std::optional<std::wstring> wide = ConfigWideText(path);
    if (wide) ::DeleteFileW(wide->c_str());
}

void FolderLock::Release() {
    if (m_handle != nullptr) ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    m_path.clear();
}

}  // namespace tevo::tool
