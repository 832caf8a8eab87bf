/*
 * Gives the commands a common way to define and check their options. While the command line is
 * being defined, the Add functions bind options to the caller's variables, Details puts the help
 * text together and SetAction registers what is to run. ParseInt32, ParseKindOption and
 * RefuseMixed turn bad input into a usage failure by throwing, so a caller that gets a result
 * needs no further check of its form.
 */
#include "cli/CommandOptions.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "cli/Failure.h"
#include "text/KindNames.h"
#include "text/Wrap.h"

namespace tevo::tool {

namespace {

// The width of the help texts.
constexpr std::size_t kHelpWidth = 80;

// The line breaks are set by hand, since Details appends this text after wrapping and does not
// wrap it. Edited lines have to be kept within kHelpWidth here.
constexpr char kRepositoryText[] =
    "The repository file is the one given with -r/--repository, else the one named by\n"
    "the environment variable TEVO_REPOSITORY, else the one that the user's\n"
    "configuration file names ($XDG_CONFIG_HOME/tevo-repo/config, else\n"
    "~/.config/tevo-repo/config; Windows: %APPDATA%\\tevo-repo\\config), else the one\n"
    "that the machine's names (/etc/tevo-repo/config; Windows:\n"
    "%PROGRAMDATA%\\tevo-repo\\config; TEVO_REPO_SYSTEM_CONFIG names another), else\n"
    "tevo-repository.db in the current directory. A configuration file holds a line\n"
    "'repository = FILE' (a relative FILE is taken from the file's folder); lines\n"
    "that start with # are comments. The first change creates a missing file;\n"
    "commands that only read report it missing, naming each place looked at.\n"
    "An encrypted file's key comes from --key-file FILE (its first line), --ask-key\n"
    "(typed on the terminal), or the file named by TEVO_REPOSITORY_KEY_FILE; never\n"
    "from the command line. A key given to a missing file creates it encrypted.\n"
    "FILE may also be the URI of a store on a PostgreSQL server, postgresql://... or\n"
    "postgres://... (user, host, database, query parameters such as sslmode), which\n"
    "then holds the knowledge base; one that holds nothing reads as empty. A server\n"
    "store takes no key (--key-file and --ask-key are refused with it, and\n"
    "TEVO_REPOSITORY_KEY_FILE is not used for it), and messages show its URI\n"
    "without the password.";
constexpr char kExitCodesText[] =
    "Exit codes: 0 done, 1 not found, 2 usage (bad arguments or bad input data),\n"
    "3 exists already, 4 store failure (the repository file or another file could\n"
    "not be read or written), 5 the key does not open the repository file.";
// Made before main runs; nothing reads it before then.
const std::string kFooterText = std::string(kRepositoryText) + "\n\n" + kExitCodesText;
}  // namespace

const char* const kRepositoryHelp = kRepositoryText;

// One unbroken paragraph, unlike the repository text, so that it can go through Wrap as part of a
// command's details. The doubled backslashes print as single ones.
const char* const kListingDetails =
    "On a terminal the columns are fitted to its width, and a cut text ends in an ellipsis. "
    "Into a pipe or a file nothing is cut: a header line, then each record on one line, "
    "its fields separated by tabs; a tab, newline, carriage return or backslash within "
    "a field is written as \\t, \\n, \\r or \\\\.";
// Points into kFooterText, which must stay defined above: objects of one source file are
// initialized in the order of their definitions.
const char* const kHelpFooter = kFooterText.c_str();

std::int32_t ParseInt32(const std::string& text, const std::string& option) {
    // strtoll sets errno on overflow but does not clear it on success, so an earlier error would
    // otherwise make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // An empty text needs its own test, as its end pointer equals its start and would pass. "12x"
    // fails because parsing stops at the x, 2147483648 because it fits long long but not 32 bits,
    // and a number beyond long long through errno. Leading blanks and a plus sign are accepted, as
    // strtoll skips them.
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() ||
        value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw Failure(kExitUsage, option + ": '" + text + "' is not an integer within 32 bits");
    return static_cast<std::int32_t>(value);
}

std::int32_t ParseKindOption(const std::string& text) {
    const std::optional<std::int32_t> kind = ParseKind(text);
    if (!kind)
        throw Failure(kExitUsage, "--kind: '" + text +
                                      "' is neither a kind name (unspecified, hardware, software, "
                                      "communication, operation, maintenance) nor an integer within 32 bits");
    return *kind;
}

void RefuseMixed(const CLI::Option* json, std::initializer_list<const CLI::Option*> fields) {
    // Without --json the fields may be combined freely. With it, the first given field in the
    // order of the list is the one named in the failure.
    if (json->count() == 0) return;
    for (const CLI::Option* field : fields)
        if (field->count() > 0)
            throw Failure(kExitUsage, "--json and " + field->get_name() + " cannot be given together");
}

void SetAction(CLI::App* command, Invocation& invocation, std::function<int()> run) {
    // The callback just stores the function, so nothing runs in the middle of parsing. It holds
    // invocation by reference, which must therefore outlive the parse.
    command->callback([&invocation, run = std::move(run)] { invocation.action = run; });
}

void Details(CLI::App* command, const std::string& details) {
    std::string text;
    // Each wrapped line gets its own newline; the extra one added below leaves a blank line before
    // the common footer.
    for (const std::string& line : Wrap(details, kHelpWidth)) text += line + "\n";
    command->footer(text + "\n" + kHelpFooter);
}

void AddPositional(CLI::App* command, const char* name, std::string& value, const char* help) {
    // The parser writes into value later, so the variable must live until parsing is over. The
    // empty type name keeps the help from showing a type beside the argument's name.
    command->add_option(name, value, help)->required()->type_name("");
}

void AddJsonFlag(CLI::App* command, bool& json) { command->add_flag("--json", json, "Print JSON instead of text"); }

}  // namespace tevo::tool
