// tevo-repo dump: every section and key of the file, for inspection.
#include <cstddef>
#include <string>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/Session.h"
#include "cli/StoreWalk.h"
#include "cli/StreamedOutput.h"
#include "commands/Commands.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

// Output is handed on in pieces of about this many bytes.
constexpr std::size_t kPiece = 64 * 1024;

int RunDump(const std::string& repository) {
    Session session(repository, Session::Access::kRead);
    Transaction transaction(session, false);
    StreamedOutput output;
    StoreWalk walk(session.Store());
    std::string out;
    bool reading = true;  // somebody reads the output
    bool first = true;
    // `reading` is tested before the walk moves on, so once a write reports that nobody reads the
    // output, no further key is fetched.
    while (reading && walk.Next()) {
        if (walk.FirstOfSection()) {
            if (!first) out += "\n";
            first = false;
            out += "[" + EscapeBytes(walk.Section()) + "]\n";
        }
        out += EscapeBytes(walk.Key()) + " = " + EscapeBytes(walk.Value()) + "\n";
        // Tested only after a whole line, so a piece can exceed kPiece: 65,530 bytes held plus a
        // line of 100 go out as 65,630.
        if (out.size() >= kPiece) {
            reading = output.Write(out);
            out.clear();
        }
    }
    // Next() also ends the loop when the walk fails, so without this check a dump cut short would
    // pass for a complete one; pieces already written stay written.
    session.Check(walk.Failure());
    transaction.Commit();
    // What is left after the last full piece, less than kPiece bytes.
    if (reading) output.Write(out);
    output.Finish();
    return kExitOk;
}

}  // namespace

void SetupDumpCommand(CLI::App& app, Invocation& invocation) {
    CLI::App* dump = app.add_subcommand("dump", "Print every section and key of the file");
    Details(dump,
            "For inspection and diffs: each section as [name], then its keys as "
            "'key = value' lines, in the order of the file. Bytes outside printable "
            "ASCII appear as \\xHH, the backslash as \\\\.");
    // The repository is read from `invocation` when the action runs, not during setup, so
    // `invocation` must outlive the action.
    SetAction(dump, invocation, [&invocation] { return RunDump(invocation.repository); });
}

}  // namespace tevo::tool
