/*
 * Writes the tool's manual page as roff text, built from the CLI11 app. DescribeCommandLine turns
 * the app into a model; ManPage writes the page's sections in order into one string stream, and
 * Options and Command fill the parts that follow from the model. Text from the model goes through
 * Roff before it is written, while the markup around it is put in as it stands, so text must be
 * escaped exactly once. The entries on environment, exit status and files are fixed text.
 */
#include "cli/ManPage.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include "cli/CommandLineModel.h"
#include "cli/CommandOptions.h"
#include "cli/Failure.h"
#include "text/Utf8Text.h"

namespace tevo::tool {

namespace {

// `text` safe as roff text: backslashes and hyphens escaped, a character
// outside ASCII as its code point (\[u00DF]), which roff reads whatever its
// input encoding, and a line that would start with a control character
// guarded.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (std::size_t at = 0; at < text.size();) {
        const char ch = text[at];
        // \& prints nothing but keeps a leading dot or quote from being read as a request: ".db"
        // becomes "\&.db". Each call begins as if at the start of a line, which does no harm where
        // the text lands in mid-line.
        if (lineStart && (ch == '.' || ch == '\'')) out += "\\&";
        lineStart = ch == '\n';
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length > 1) {
            const auto point = static_cast<unsigned>(Utf8CodePoint(text, at, length));
            char name[16];
            // Four digits at least, more where needed: the two bytes C3 9F give \[u00DF], and the
            // longest name, such as \[u10FFFF], has 10 characters and fits the buffer.
            std::snprintf(name, sizeof name, "\\[u%04X]", point);
            out += name;
            at += length;
            continue;
        }
        if (ch == '\\') {
            out += "\\e";
        } else if (ch == '-') {
            // A plain hyphen may be set as a typographic one; \- keeps option names fit to be
            // searched for and copied.
            out += "\\-";
        } else {
            out.push_back(ch);
        }
        ++at;
    }
    return out;
}

// Paragraphs (apart by blank lines) as filled roff text.
void Paragraphs(std::ostringstream& out, const std::string& text) {
    std::istringstream lines(text);
    bool open = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            open = false;
            continue;
        }
        // Written with the first line of text and not at the blank line, so several blank lines in
        // a row still make one paragraph break.
        if (!open) out << ".PP\n";
        open = true;
        // Leading blanks are cut, as roff breaks off filling at a line that starts with one.
        out << Roff(line.substr(line.find_first_not_of(' '))) << "\n";
    }
}

std::string OptionHeading(const OptionModel& option) {
    std::string heading;
    // The names -r and --repository with the value FILE give \fB\-r\fR, \fB\-\-repository\fR
    // \fIFILE\fR.
    for (const std::string& name : option.names)
        heading += (heading.empty() ? "" : ", ") + std::string("\\fB") + Roff(name) + "\\fR";
    if (!option.value.empty()) heading += " \\fI" + Roff(option.value) + "\\fR";
    return heading;
}

void Options(std::ostringstream& out, const std::vector<OptionModel>& options, bool withHelp) {
    for (const OptionModel& option : options) {
        const bool help = !option.names.empty() && option.names.back() == "--help";
        if (help && !withHelp) continue;
        // The notes come before the full stop: a repeated option with the default x ends in "; may
        // be given more than once (default: x).".
        out << ".TP\n" << OptionHeading(option) << "\n" << Roff(option.description);
        if (option.repeated) out << "; may be given more than once";
        if (!option.defaultValue.empty()) out << " (default: " << Roff(option.defaultValue) << ")";
        out << ".\n";
        if (!option.environment.empty())
            out << "The environment variable \\fB" << Roff(option.environment)
                << "\\fR gives it when the option is not given.\n";
    }
}

std::string Usage(const CommandModel& command) {
    std::string usage = "\\fBtevo\\-repo\\fR";
    for (const std::string& word : command.path) usage += " \\fB" + Roff(word) + "\\fR";
    // A command with commands beneath it ends here, so its own options and arguments do not appear
    // in the usage.
    if (!command.commands.empty()) return usage + " \\fIcommand\\fR";
    bool options = false;
    for (const OptionModel& option : command.options)
        options = options || option.names.empty() || option.names.back() != "--help";
    if (options) usage += " [\\fIoptions\\fR]";
    for (const ArgumentModel& argument : command.arguments) {
        std::string name = "\\fI" + Roff(argument.name) + "\\fR" + (argument.repeated ? "..." : "");
        usage += " " + (argument.required ? name : "[" + name + "]");
    }
    return usage;
}

void Command(std::ostringstream& out, const CommandModel& command) {
    std::string title;
    for (const std::string& word : command.path) title += (title.empty() ? "" : " ") + word;
    out << ".SS \"" << Roff(title) << "\"\n" << Usage(command) << "\n.PP\n" << Roff(command.summary) << ".\n";
    Paragraphs(out, command.details);
    // Options leaves --help out, so a command with no arguments and that one option has no entries
    // to set apart.
    if (!command.arguments.empty() || command.options.size() > 1) out << ".PP\n";
    for (const ArgumentModel& argument : command.arguments)
        out << ".TP\n\\fI" << Roff(argument.name) << "\\fR\n"
            << Roff(argument.description) << (argument.repeated ? "; one or more" : "") << ".\n";
    Options(out, command.options, false);
    // Each command beneath follows under its own heading, with the whole path in its title.
    for (const CommandModel& sub : command.commands) Command(out, sub);
}

// The term is written as roff and the text is escaped here, so a caller escapes the hyphens of the
// term but not those of the text.
void Entry(std::ostringstream& out, const std::string& term, const std::string& text) {
    out << ".TP\n" << term << "\n" << Roff(text) << "\n";
}

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& version) {
    const CommandModel tool = DescribeCommandLine(app);
    std::string summary = tool.summary;
    // The NAME section is one line, "name \- summary", which tools such as apropos read, so line
    // breaks become blanks; "Keeps records." then turns into "keeps records".
    for (char& ch : summary)
        if (ch == '\n') ch = ' ';
    if (!summary.empty() && summary.back() == '.') summary.pop_back();
    if (!summary.empty() && summary[0] >= 'A' && summary[0] <= 'Z')
        summary[0] = static_cast<char>(summary[0] - 'A' + 'a');

    std::ostringstream out;
    out << ".\\\" The manual page of tevo-repo, made by tevo-repo --generate=man.\n"
        << ".TH TEVO\\-REPO 1 \"\" \"tevo\\-repo " << Roff(version) << "\" \"User Commands\"\n"
        << ".SH NAME\ntevo\\-repo \\- " << Roff(summary) << "\n"
        << ".SH SYNOPSIS\n\\fBtevo\\-repo\\fR [\\fIglobal options\\fR] \\fIcommand\\fR "
           "[\\fIoptions\\fR] [\\fIarguments\\fR]\n"
        << ".SH DESCRIPTION\n";
    // Paragraphs parts its text at blank lines, so each of the three begins a new paragraph, and
    // an empty one leaves nothing behind.
    Paragraphs(out, tool.summary + "\n\n" + kRepositoryHelp + "\n\n" + tool.details);
    out << ".PP\nEvery command has \\fB\\-h\\fR, \\fB\\-\\-help\\fR. The global options may "
           "also stand after the command.\n"
        << ".SH GLOBAL OPTIONS\n";
    Options(out, tool.options, true);
    out << ".SH COMMANDS\n";
    for (const CommandModel& command : tool.commands) Command(out, command);

    out << ".SH ENVIRONMENT\n";
    Entry(out, "\\fBTEVO_REPOSITORY\\fR", "The repository file when -r/--repository is not given.");
    Entry(out, "\\fBXDG_CONFIG_HOME\\fR",
          "The folder of the user's configuration file (tevo-repo/config in it), when set to an absolute "
          "path; else ~/.config.");
    Entry(out, "\\fBTEVO_REPO_SYSTEM_CONFIG\\fR",
          "When set and not empty, the machine's configuration file in place of /etc/tevo-repo/config "
          "(for tests, and for an installation that keeps it elsewhere).");
    Entry(out, "\\fBTEVO_REPOSITORY_KEY_FILE\\fR",
          "A file whose first line is the key of an encrypted repository file, when neither "
          "--key-file nor --ask-key is given.");
    Entry(out, "\\fBPAGER\\fR",
          "The pager for output longer than the terminal, run by the shell; unset: less -FRX; "
          "empty or cat: none.");
    Entry(out, "\\fBLESS\\fR", "Set to FRX for the pager when unset.");
    Entry(out, "\\fBNO_COLOR\\fR", "When set and not empty, --color=auto does not colour.");
    Entry(out, "\\fBCOLUMNS\\fR",
          "When set to a positive number, the width that output on a terminal is fitted to, "
          "in place of the terminal's own.");

    out << ".SH EXIT STATUS\n";
    // The numbers come from the enum but the list is kept by hand: a code added to ExitCode
    // appears on the page only when it is entered here too.
    const std::pair<ExitCode, const char*> codes[] = {
        {kExitOk, "Done."},
        {kExitNotFound, "Not found: no such record, or no record matches."},
        {kExitUsage, "Usage: bad arguments or bad input data."},
        {kExitExists, "The record exists already."},
        {kExitStoreFailure, "Store failure: the repository file or another file could not be read or written."},
        {kExitKey, "The key does not open the repository file."},
    };
    for (const auto& [code, text] : codes) Entry(out, std::to_string(static_cast<int>(code)), text);

    out << ".SH FILES\n";
    Entry(out, "\\fI$XDG_CONFIG_HOME/tevo\\-repo/config\\fR, \\fI~/.config/tevo\\-repo/config\\fR",
          "The user's configuration file: a line 'repository = FILE' names the repository when neither "
          "-r/--repository nor TEVO_REPOSITORY does (a relative FILE is taken from the file's folder; "
          "lines that start with # are comments). Windows: %APPDATA%\\tevo-repo\\config.");
    Entry(out, "\\fI/etc/tevo\\-repo/config\\fR",
          "The machine's configuration file, of the same form, when the user's names no repository. "
          "Windows: %PROGRAMDATA%\\tevo-repo\\config.");
    Entry(out, "\\fItevo\\-repository.db\\fR",
          "The repository file in the current directory, used when nothing else names one.");
    return out.str();
}

}  // namespace tevo::tool
