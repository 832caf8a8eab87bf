// TempDir.h - a fresh temporary directory for one test, removed with
// everything in it when the object goes. Shared by the test suites and the
// fuzz targets.
#ifndef TEVO_TESTS_TEMPDIR_H
#define TEVO_TESTS_TEMPDIR_H

#include <stdlib.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

class TempDir {
public:
    enum class Medium {
        kDisk,      // the system's temporary folder
        kInMemory,  // a memory file system (/dev/shm) when the system has one:
                    // for suites whose thousands of runs need no real syncs
    };

    explicit TempDir(Medium medium = Medium::kDisk) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
#if defined(_WIN32)
        (void)medium;
        // A new folder of a random name; create_directory tells whether this
        // call made it.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("tevo-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, ec)) m_path = candidate.u8string();
        }
        if (m_path.empty()) throw std::runtime_error("cannot create a temporary directory under " + base.u8string());
#else
        if (ec) base = "/tmp";
        if (medium == Medium::kInMemory && std::filesystem::is_directory("/dev/shm", ec) &&
            access("/dev/shm", W_OK) == 0) {
            base = "/dev/shm";
        }
        std::string pattern = (base / "tevo-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory under " + base.string());
        }
        m_path = buffer.data();
#endif
    }

    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::u8path(m_path), ec);
    }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory itself, as UTF-8.
    const std::string& path() const { return m_path; }

    // The path of `name` inside the directory; nothing is created.
    std::string file(const std::string& name) const {
        return (std::filesystem::u8path(m_path) / std::filesystem::u8path(name)).u8string();
    }

private:
    std::string m_path;
};

#endif
