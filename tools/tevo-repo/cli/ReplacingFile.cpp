#include "cli/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "cli/Failure.h"
#include "cli/InputOutput.h"

namespace tevo::tool {

namespace {

Failure Exists(const std::string& file) {
    return Failure(kExitExists, Quoted(file) + " exists already; give --force to replace it");
}

Failure Cannot(const std::string& file, const std::string& why) {
    return Failure(kExitStoreFailure, "cannot write " + Quoted(file) + ": " + why);
}

// A new file of a name of its own beside `file`, so that the move stays
// within one file system; made only when nothing has that name.
std::string CreateBeside(const std::string& file, File& stream) {
    std::random_device random;
    std::string name;
    for (int attempt = 0; !stream && attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        name = file + ".tmp-" + std::to_string(ProcessId()) + "-" + suffix;
        stream = CreateNewFile(name);
        if (!stream && errno != EEXIST) throw Cannot(file, std::strerror(errno));
    }
    if (!stream) throw Cannot(file, "no unused name for a temporary file beside it");
    return name;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string file, bool force) : m_file(std::move(file)), m_force(force) {
    if (!m_force && PathExists(m_file)) throw Exists(m_file);
    m_temporary.emplace(CreateBeside(m_file, m_stream));
    if (m_force) {
        const std::string kept = KeepOwnerAndPermissions(m_file, m_temporary->Path());
        if (!kept.empty()) throw Cannot(m_file, kept + "; it is left as it was");
    }
}

bool ReplacingFile::Write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), m_stream.get()) != text.size())
        throw Cannot(m_file, std::strerror(errno));
    return true;
}

void ReplacingFile::Commit() {
    const bool written = FlushToDisk(m_stream.get());
    const int error = errno;
    const bool closed = std::fclose(m_stream.release()) == 0;
    if (!written || !closed) throw Cannot(m_file, std::strerror(written ? errno : error));

    const std::string& name = m_temporary->Path();
    std::string why;
    if (m_force) {
        why = MoveIntoPlace(name, m_file);
        if (!why.empty()) throw Cannot(m_file, why);
    } else {
        switch (MoveIntoNewPlace(name, m_file, why)) {
        case Placing::kDone: break;
        case Placing::kTargetExists: throw Exists(m_file);
        case Placing::kFailed: throw Cannot(m_file, why);
        }
    }
    m_temporary->Release();
}

void WriteFileReplacing(const std::string& file, const std::string& text, bool force) {
    ReplacingFile replacing(file, force);
    replacing.Write(text);
    replacing.Commit();
}

}  // namespace tevo::tool
