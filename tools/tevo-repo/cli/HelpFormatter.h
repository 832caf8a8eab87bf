// HelpFormatter.h - the layout of --help and `help`: CLI11's, with every
// text fitted to the width of the terminal.
#ifndef TEVO_TOOL_CLI_HELPFORMATTER_H
#define TEVO_TOOL_CLI_HELPFORMATTER_H

#include <cstddef>
#include <string>

#include <CLI/CLI.hpp>

namespace tevo::tool {

// The width the help is fitted to: that of the terminal on standard output
// (COLUMNS, when a positive number, stands for it; text/OutputLayout.h), at
// most kHelpMaxWidth, as lines longer than that are hard to read; 80 when
// standard output is no terminal. Never less than kHelpMinWidth.
std::size_t HelpWidth();

constexpr std::size_t kHelpMaxWidth = 100;
constexpr std::size_t kHelpMinWidth = 20;

// Lays the help out as CLI11's formatter does, but fitted to HelpWidth():
// the description and the text beneath the options are filled as
// paragraphs (their line breaks are taken for blanks, blank lines part
// them); each option's and command's description is filled beside its name,
// or beneath it where the name leaves too little room.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_description(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_subcommand(const CLI::App* command) const override;

private:
    // "  NAME" and `description` in two columns fitted to the width.
    std::string Entry(const std::string& name, const std::string& description) const;
};

// `text` filled as paragraphs at `width`: its single line breaks are taken
// for blanks, and blank lines part the paragraphs. Each line ends in "\n".
std::string FillParagraphs(const std::string& text, std::size_t width, std::size_t indent = 0);

}  // namespace tevo::tool

#endif
