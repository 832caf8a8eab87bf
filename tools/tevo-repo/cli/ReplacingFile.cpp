/*
 * Collects the content in the working file m_new and moves it onto m_file only in Commit, once
 * CloseDurably has returned, so a failure before the move leaves the old file as it was. Commit
 * comes last, after any calls of Write, Append and StartAgain, because it closes and releases
 * m_new.
 */
#include "cli/ReplacingFile.h"

#include <utility>

#include "cli/Failure.h"
#include "cli/InputOutput.h"

namespace tevo::tool {

namespace {

Failure Exists(const std::string& file) {
    return Failure(kExitExists, Quoted(file) + " exists already; give --force to replace it");
}

}  // namespace

ReplacingFile::ReplacingFile(std::string file, bool force) : m_file(std::move(file)), m_force(force) {
    // Fails before anything is written; a file made after this test is caught by MoveIntoNewPlace
    // in Commit.
    if (!m_force && PathExists(m_file)) throw Exists(m_file);
    RemoveAbandonedWorkingFiles(m_file);
    MakeNewFile();
}

void ReplacingFile::MakeNewFile() {
    m_new = std::make_unique<WorkingFile>(m_file);
    if (m_force) {
        const std::string kept = KeepOwnerAndPermissions(m_file, m_new->Path());
        if (!kept.empty()) throw CannotWrite(m_file, kept + "; it is left as it was");
    }
}

std::unique_ptr<WorkingFile> ReplacingFile::StartAgain() {
    // Moved out first, since MakeNewFile assigns m_new and would otherwise destroy the file
    // written so far.
    std::unique_ptr<WorkingFile> written = std::move(m_new);
    MakeNewFile();
    return written;
}

bool ReplacingFile::Write(std::string_view text) {
    m_new->Write(text);
    return true;
}

void ReplacingFile::Append(const WorkingFile& from, std::uint64_t offset, std::uint64_t length) {
    m_new->Append(from, offset, length);
}

void ReplacingFile::Commit() {
    m_new->CloseDurably();
    const std::string& name = m_new->Path();
    std::string why;
    if (m_force) {
        why = MoveIntoPlace(name, m_file);
        if (!why.empty()) throw CannotWrite(m_file, why);
    } else {
        switch (MoveIntoNewPlace(name, m_file, why)) {
        case Placing::kDone: break;
        case Placing::kTargetExists: throw Exists(m_file);
        case Placing::kFailed: throw CannotWrite(m_file, why);
        }
    }
    // Reached only after a successful move; on a throw above, m_new still owns the temporary file
    // and removes it when destroyed.
    m_new->Release();
}

void WriteFileReplacing(const std::string& file, const std::string& text, bool force) {
    ReplacingFile replacing(file, force);
    replacing.Write(text);
    replacing.Commit();
}

}  // namespace tevo::tool
