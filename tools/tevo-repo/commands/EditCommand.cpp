// tevo-repo edit CODE: the error record of CODE as JSON in the user's
// editor, saved when the user leaves the editor with a changed, valid record.
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/RecordLookup.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "formats/KnowledgeBaseJson.h"
#include "platform/Editor.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"

namespace tevo::tool {

namespace {

// The stored record of `code` as the editor shows it (the form of get
// --json); nullopt when there is none. Inside a transaction of the caller's.
std::optional<std::string> StoredText(Session& session, const std::string& code) {
    if (!ErrorRecordExists(session.Store(), code)) return std::nullopt;
    return ToText(EncodeError(LoadError(session, code)));
}

// The record in the edited text, or what is wrong with it.
struct EditedRecord {
    std::optional<_TEVOREPOSITORY_INFO> record;
    std::string problem;
};

EditedRecord ReadEdited(const std::string& text, const std::string& code) {
    EditedRecord edited;
    try {
        edited.record = DecodeError(ParseJson(text), "the record");
    } catch (const InputError& e) {
        edited.problem = "your edit of " + Quoted(code) + ": " + e.what();
        return edited;
    }
    if (edited.record->strErrorCode != code) {
        edited.problem = "the code was changed from " + Quoted(code) + " to " + Quoted(edited.record->strErrorCode) +
                         "; edit does not rename records (delete the record and add it anew)";
        edited.record.reset();
    }
    return edited;
}

// Asks on the terminal whether to edit again; yes unless the answer starts
// with n. No when there is no terminal to answer on.
bool AskToEditAgain() {
    const std::optional<std::string> answer = ReadTerminalLine("tevo-repo: edit again? [Y/n] ");
    if (!answer) return false;
    return answer->empty() || ((*answer)[0] != 'n' && (*answer)[0] != 'N');
}

// Replaces the record with `record`, unless another process changed or
// deleted it since it read as `original`.
void Save(Session& session, const _TEVOREPOSITORY_INFO& record, const std::string& original) {
    const std::string& code = record.strErrorCode;
    Transaction transaction(session, true);
    const std::optional<std::string> stored = StoredText(session, code);
    if (!stored)
        NotFound(transaction, "the record " + Quoted(code) + " was deleted from " + session.Name() +
                                  " by another process while you edited it");
    if (*stored != original)
        ExistsAlready(transaction, "the record " + Quoted(code) + " in " + session.Name() +
                                       " was changed by another process while you edited it");
    const long result = session.Repository().ModifyRepository(record);
    if (result == -1)
        ExistsAlready(transaction, "the record " + Quoted(code) + " in " + session.Name() + " could not be replaced");
    session.Check(result);
    transaction.Commit();
}

int RunEdit(const std::string& repository, const std::string& code) {
    Session session(repository);
    std::optional<std::string> original;
    {
        Transaction transaction(session, false);
        original = StoredText(session, code);
        if (!original) NotFound(transaction, NoErrorRecord(code, session) + GuessCode(session, code).hint);
        transaction.Commit();
    }

    // The text of an encrypted file stays in memory-backed private storage;
    // a signal while it is being edited removes it.
    std::string error;
    EditingFile file("tevo-repo-edit-", ".json", session.Encrypted(), error);
    if (file.Path().empty()) throw Failure(kExitStoreFailure, "cannot create a temporary file to edit: " + error);
    WriteOutput(file.Path(), *original);

    for (;;) {
        const std::string ended = EditFile(file.Path());
        if (!ended.empty()) throw Failure(kExitUsage, ended + "; nothing saved");
        const std::string text = ReadInput(file.Path());
        EditedRecord edited;
        if (text != *original) edited = ReadEdited(text, code);
        // Only the layout changed, or nothing: the record is the same.
        if (text == *original || (edited.record && ToText(EncodeError(*edited.record)) == *original)) {
            std::cerr << "tevo-repo: no change to " << Quoted(code) << "; nothing saved\n";
            return kExitOk;
        }
        if (edited.record) {
            // The user's work is not thrown away when it cannot be saved.
            const auto kept = [&file] { return "; your text is kept in " + Quoted(file.Release()); };
            try {
                Save(session, *edited.record, *original);
            } catch (const Failure& failure) {
                throw Failure(failure.ExitCodeValue(), failure.what() + kept());
            } catch (const std::exception& e) {
                throw Failure(kExitStoreFailure, e.what() + kept());
            }
            return kExitOk;
        }
        // A person who sees the message on a terminal may mend the text.
        // Without a terminal to ask on, the text is kept for the user to mend.
        if (!StandardErrorIsTerminal())
            throw Failure(kExitUsage,
                          edited.problem + "; nothing saved; your text is kept in " + Quoted(file.Release()));
        std::cerr << "tevo-repo: " << edited.problem << "\n";
        std::cerr.flush();
        if (!AskToEditAgain()) throw Failure(kExitUsage, "nothing saved to " + session.Name());
    }
}

}  // namespace

void SetupEditCommand(CLI::App& app, Invocation& invocation) {
    auto code = std::make_shared<std::string>();
    CLI::App* edit = app.add_subcommand("edit", "Edit the error record of CODE in your editor");
    AddPositional(edit, "CODE", *code, "Error code");
    Details(edit,
            "Opens the record as JSON (the form of get --json) in the editor named by "
            "VISUAL, else EDITOR, else vi (notepad on Windows), and saves it when the editor exits 0 with a "
            "changed, valid record; an unchanged text saves nothing. The file is private "
            "and removed afterwards, also on SIGTERM, SIGHUP and SIGINT; the record of an "
            "encrypted file is edited in a private folder in memory (XDG_RUNTIME_DIR when "
            "it is your own private folder, else /dev/shm), never on a disk folder. The code stays: "
            "to rename a record, delete it and add it anew. When the text is no valid "
            "record you are asked on the terminal whether to edit again; without a "
            "terminal nothing is saved and your text is kept in a file that the "
            "message names. Exits 1 when there is no such record, 2 when "
            "the editor fails or the text is no valid record, 3 when another process "
            "changed the record while you edited it (your text is kept in a file that "
            "the message names).");
    SetAction(edit, invocation, [&invocation, code] { return RunEdit(invocation.repository, *code); });
}

}  // namespace tevo::tool
