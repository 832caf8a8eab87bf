/*
 * Fits the tool's help text to a width between 20 and 100 columns. The overridden methods take
 * their texts from CLI11 and pass them on: descriptions and footers go through FillParagraphs, the
 * usage straight to Wrap, and options and commands to Entry, which sets them in two columns. Each
 * of them asks HelpWidth anew, and nothing is kept between calls.
 */
#include "cli/HelpFormatter.h"

#include <algorithm>

#include "platform/Console.h"
#include "text/OutputLayout.h"
#include "text/Wrap.h"

namespace tevo::tool {

namespace {

// The column of the descriptions at 80 columns and more, as CLI11 has it.
constexpr std::size_t kNameColumn = 30;

}  // namespace

std::size_t HelpWidth() {
    // Output that is no terminal gets 80 columns; a terminal of 250 is cut to 100 and one of 12
    // raised to 20, and Entry relies on that floor when it subtracts from the width.
    const std::size_t width = StandardOutputIsTerminal() ? OutputWidth() : 80;
    return std::max(kHelpMinWidth, std::min(width, kHelpMaxWidth));
}

std::string FillParagraphs(const std::string& text, std::size_t width, std::size_t indent) {
    const std::string margin(indent, ' ');
    // The sizes are unsigned, so an indent larger than the width would wrap round to a huge room;
    // it gives 1 instead.
    const std::size_t room = width > indent + 1 ? width - indent : 1;
    std::string out;
    std::string paragraph;
    const auto flush = [&] {
        if (paragraph.empty()) return;
        for (const std::string& line : Wrap(paragraph, room)) out += margin + line + "\n";
        paragraph.clear();
    };
    std::size_t start = 0;
    bool blankBefore = false;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(' ') == std::string::npos) {
            flush();
            blankBefore = true;
            continue;
        }
        // The blank line goes out only once a further paragraph begins, so blank lines at the
        // start or end of the text leave no trace and several in a row become one.
        if (blankBefore && !out.empty()) out += "\n";
        blankBefore = false;
        paragraph += (paragraph.empty() ? "" : " ") + line.substr(line.find_first_not_of(' '));
    }
    flush();
    return out;
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string text = CLI::Formatter::make_description(app);
    return text.empty() ? text : FillParagraphs(text, HelpWidth());
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::string out;
    for (const std::string& line : Wrap(CLI::Formatter::make_usage(app, std::move(name)), HelpWidth()))
        out += line + "\n";
    return out;
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : FillParagraphs(footer, HelpWidth());
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
    return Entry(make_option_name(option, isPositional) + make_option_opts(option), make_option_desc(option));
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
    return Entry(command->get_display_name(true), command->get_description());
}

std::string HelpFormatter::Entry(const std::string& name, const std::string& description) const {
    const std::size_t width = HelpWidth();
    // The descriptions' column leaves them half of a narrow terminal.
    const std::size_t column = std::min(kNameColumn, width / 2);
    std::string out;
    std::vector<std::string> names = Wrap(name, width - 2);
    for (std::string& line : names) {
        line = "  " + line;
        out += line + "\n";
    }
    if (description.empty()) return out;
    const std::vector<std::string> lines = Wrap(description, width - column);
    std::size_t first = 0;
    // The first line of the description beside the name, when the name
    // leaves room for it.
    if (names.size() == 1 && names.front().size() < column) {
        // The name's line break is taken back so that the description can follow on the same line:
        // at column 30, "  --help" is 8 long and gets 22 blanks.
        out.pop_back();
        out += std::string(column - names.front().size(), ' ') + lines.front() + "\n";
        first = 1;
    }
    for (std::size_t i = first; i < lines.size(); ++i) out += std::string(column, ' ') + lines[i] + "\n";
    return out;
}

}  // namespace tevo::tool
