// tevo-repo dump: every section and key of the file, for inspection.
#include <string>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "cli/InputOutput.h"
#include "cli/Session.h"
#include "commands/Commands.h"
#include "text/Escaping.h"

namespace tevo::tool {

namespace {

int RunDump(const std::string& repository) {
    Session session(repository, Session::Access::kRead);
    CCryptConfigFile& store = session.Store();
    Transaction transaction(session, false);
    std::vector<std::string> sections;
    session.Check(store.ReadSections(sections));
    std::string out;
    for (const std::string& section : sections) {
        if (!out.empty()) out += "\n";
        out += "[" + EscapeBytes(section) + "]\n";
        std::vector<std::string> keys;
        session.Check(store.ReadSection(section, keys));
        for (const std::string& key : keys) {
            std::string value;
            session.Check(store.ReadString(section, key, "", value));
            out += EscapeBytes(key) + " = " + EscapeBytes(value) + "\n";
        }
    }
    transaction.Commit();
    Emit(out);
    return kExitOk;
}

}  // namespace

void SetupDumpCommand(CLI::App& app, Invocation& invocation) {
    CLI::App* dump = app.add_subcommand("dump", "Print every section and key of the file");
    Details(dump,
            "For inspection and diffs: each section as [name], then its keys as "
            "'key = value' lines, in the order of the file. Bytes outside printable "
            "ASCII appear as \\xHH, the backslash as \\\\.");
    SetAction(dump, invocation, [&invocation] { return RunDump(invocation.repository); });
}

}  // namespace tevo::tool
