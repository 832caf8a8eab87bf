/*
 * Generates shell completion scripts from a model of the command line, so that they follow its
 * definitions. Both generators call DescribeCommandLine and walk the resulting tree of commands.
 * For bash the tree becomes lookup tables read by one fixed function; for zsh it becomes one
 * function per command, each calling those of its subcommands. Asked decides for both shells which
 * values are fetched by running the tool itself when the user completes, and the remaining values
 * come from fixed choices or file names.
 */
#include "cli/CompletionScripts.h"

#include <functional>
#include <sstream>

#include "cli/CommandLineModel.h"

namespace tevo::tool {

namespace {

// An empty list gives an empty text, which the bash function's tests read as nothing to offer. The
// words must hold no blanks where a shell splits the result again, as with option choices.
std::string Joined(const std::vector<std::string>& words, const std::string& between = " ") {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
    return text;
}

// `text` in single quotes for a shell.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

void ForEachCommand(const CommandModel& command, const std::function<void(const CommandModel&)>& visit) {
    // The parent is visited before its subcommands, to any depth.
    visit(command);
    for (const CommandModel& sub : command.commands) ForEachCommand(sub, visit);
}

// What the hidden command `__complete` offers for an argument (`option`
// empty) or an option's value of `command`: "codes", "functions", "models",
// "kinds", or "" for none of those. The codes of the commands that take an
// existing one, the names of the function commands that do, and the models
// and kinds wherever an option takes one.
std::string Asked(const CommandModel& command, const std::string& option, const std::string& value) {
    // The tool itself has an empty path, so the emptiness test must come before front and back are
    // used; both flags are then false.
    const bool function = !command.path.empty() && command.path.front() == "function";
    const bool modify = !command.path.empty() && command.path.back() == "modify";
    if (option.empty()) {
        if (value == "CODE") return "codes";
        if (value == "NAME" && function) return "functions";
        return "";
    }
    // The callers pass an option's last name, so the long names compared here must come last in
    // the model. For the path "function modify", --name gives "functions", while --code is not
    // matched here.
    if (option == "--code" && modify && !function) return "codes";
    if (option == "--name" && modify && function) return "functions";
    if (option == "--model") return "models";
    if (value == "KIND") return "kinds";
    return "";
}

// ---------------------------------------------------------------------------
// bash

// The command's words: "tevo-repo" for the tool, "tevo-repo function list"
// (bash takes no empty key).
std::string BashKey(const CommandModel& command) {
    std::vector<std::string> words{"tevo-repo"};
    words.insert(words.end(), command.path.begin(), command.path.end());
    return Joined(words);
}

// The tables of the bash function, each keyed by BashKey.
void BashTables(std::ostringstream& out, const CommandModel& tool) {
    // One walk over the commands fills all these streams side by side, and they are written out as
    // separate tables afterwards.
    std::ostringstream commands, options, valued, files, choices, fileArguments, asked;
    ForEachCommand(tool, [&](const CommandModel& command) {
        const std::string key = ShellQuoted(BashKey(command));
        std::vector<std::string> names, valueNames, fileNames;
        for (const OptionModel& option : command.options) {
            names.insert(names.end(), option.names.begin(), option.names.end());
            // An option without a value is a flag: its names are offered, but it gets no entry in
            // the tables about values.
            if (option.value.empty()) continue;
            valueNames.insert(valueNames.end(), option.names.begin(), option.names.end());
            if (option.fileValue) fileNames.insert(fileNames.end(), option.names.begin(), option.names.end());
            for (const std::string& name : option.names) {
                // The key is the command's words plus the option's name, such as "tevo-repo
                // function list --kind". Every name gets an entry, because the user may type any
                // of them.
                if (!option.choices.empty())
                    choices << "        [" << ShellQuoted(BashKey(command) + " " + name)
                            << "]=" << ShellQuoted(Joined(option.choices)) << "\n";
                const std::string what = Asked(command, option.names.back(), option.value);
                if (!what.empty())
                    asked << "        [" << ShellQuoted(BashKey(command) + " " + name) << "]=" << what << "\n";
            }
        }
        // Only the last word of a subcommand's path is listed, since the bash function compares it
        // with a single typed word and then appends it to the path.
        std::vector<std::string> subs;
        for (const CommandModel& sub : command.commands) subs.push_back(sub.path.back());
        commands << "        [" << key << "]=" << ShellQuoted(Joined(subs)) << "\n";
        options << "        [" << key << "]=" << ShellQuoted(Joined(names)) << "\n";
        valued << "        [" << key << "]=" << ShellQuoted(Joined(valueNames)) << "\n";
        files << "        [" << key << "]=" << ShellQuoted(Joined(fileNames)) << "\n";
        // These entries hold no argument position, so the bash function offers the same candidates
        // wherever an argument is typed. The asked table also holds option entries; their keys end
        // in an option name and so stay apart from the bare command keys.
        for (const ArgumentModel& argument : command.arguments) {
            if (argument.file) fileArguments << "        [" << key << "]=1\n";
            const std::string what = Asked(command, "", argument.name);
            if (!what.empty()) asked << "        [" << key << "]=" << what << "\n";
        }
    });
    // The global options that a command offers beside its own (each has its
    // own --help).
    std::vector<std::string> globals;
    // Help and version are recognized by the last name. The rest is kept apart from the options
    // table because the bash function adds it for subcommands; the tool's own entry already has
    // these options.
    for (const OptionModel& option : tool.options)
        if (option.names.back() != "--help" && option.names.back() != "--version")
            globals.insert(globals.end(), option.names.begin(), option.names.end());
    out << "    local globalOptions=" << ShellQuoted(Joined(globals)) << "\n"
        << "    local -A commands=(\n"
        << commands.str() << "    )\n"
        << "    local -A options=(\n"
        << options.str() << "    )\n"
        << "    local -A valued=(\n"
        << valued.str() << "    )\n"
        << "    local -A files=(\n"
        << files.str() << "    )\n"
        << "    local -A choices=(\n"
        << choices.str() << "    )\n"
        << "    local -A fileArguments=(\n"
        << fileArguments.str() << "    )\n"
        << "    local -A asked=(\n"
        << asked.str() << "    )\n";
}

// The rest of _tevo_repo, which reads the tables declared before it as locals. A first loop over
// the words before the cursor finds the command: in "tevo-repo -r my.db function list", -r takes a
// value, so my.db is skipped as a command and kept in forward, and the path grows to "tevo-repo
// function list". An option's value is completed first, then option names, subcommands, values
// asked of the tool, and files. The closing brace here ends the function that BashCompletion
// opens.
constexpr const char* kBashBody = R"BASH(
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD-1]}"
    # The command given so far: the words that name commands, skipping the
    # options and the values of those that take one. The global options are
    # valid after a command too.
    # The repository and key file given on the line, for asking the tool
    # for codes, functions and models.
    local path="tevo-repo" word i skip=0 valueOf=""
    local -a forward=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if ((skip)); then
            skip=0
            if [[ $word == "=" ]]; then
                skip=1
            elif [[ $valueOf == @(-r|--repository|--key-file) ]]; then
                forward+=("$valueOf" "$word")
            fi
            continue
        fi
        case "$word" in
            --*=*) ;;
            -r?*) forward+=("$word") ;;
            -*) [[ " ${valued[$path]} ${valued[tevo-repo]} " == *" $word "* ]] && skip=1 && valueOf="$word" ;;
            *) [[ " ${commands[$path]} " == *" $word "* ]] && path="$path $word" ;;
        esac
    done

    # The value of an option: "--color never", "--color=never" (which bash
    # splits at the '=').
    local option=""
    if [[ $prev == "=" ]] && ((COMP_CWORD >= 2)); then
        option="${COMP_WORDS[COMP_CWORD-2]}"
    elif ((skip)); then
        option="$prev"
    fi
    if [[ -n $option && " ${valued[$path]} ${valued[tevo-repo]} " == *" $option "* ]]; then
        local choice="${choices["$path $option"]:-${choices["tevo-repo $option"]}}"
        if [[ -n ${asked["$path $option"]} ]]; then
            _tevo_repo_ask "${COMP_WORDS[0]}" "${asked["$path $option"]}" "$cur" "${forward[@]}"
        elif [[ -n $choice ]]; then
            COMPREPLY=($(compgen -W "$choice" -- "$cur"))
        elif [[ " ${files[$path]} ${files[tevo-repo]} " == *" $option "* ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
        else
            COMPREPLY=()
        fi
        return 0
    fi

    if [[ $cur == -* ]]; then
        local offered="${options[$path]}"
        [[ $path != tevo-repo ]] && offered+=" $globalOptions"
        COMPREPLY=($(compgen -W "$offered" -- "$cur"))
    elif [[ -n ${commands[$path]} ]]; then
        COMPREPLY=($(compgen -W "${commands[$path]}" -- "$cur"))
    elif [[ -n ${asked[$path]} ]]; then
        _tevo_repo_ask "${COMP_WORDS[0]}" "${asked[$path]}" "$cur" "${forward[@]}"
    elif [[ -n ${fileArguments[$path]} ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    else
        COMPREPLY=()
    fi
    return 0
}
)BASH";

// _tevo_repo_ask PROGRAM WHAT PREFIX [OPTION...]: COMPREPLY from the tool's
// hidden command, run with the line's repository and key file; nothing when
// it fails.
constexpr const char* kBashAsk = R"BASH(
_tevo_repo_ask() {
    local program="$1" what="$2" prefix="${3//\\/}"
    shift 3
    COMPREPLY=()
    local line
    # Quoted for the line: a model name holds blanks.
    while IFS= read -r line; do
        COMPREPLY+=("$(printf "%q" "$line")")
    done < <("$program" "$@" __complete "$what" -- "$prefix" 2>/dev/null </dev/null)
    return 0
}
)BASH";

// ---------------------------------------------------------------------------
// zsh

// `text` for the [description] inside a single-quoted _arguments word.
std::string ZshDescription(const std::string& text) {
    // Brackets would end the description early, so they and backslashes get a backslash. A quote
    // closes and reopens the surrounding quoting instead: it's [x] becomes it'\''s \[x\].
    std::string out;
    for (const char ch : text) {
        if (ch == '[' || ch == ']' || ch == '\\') out.push_back('\\');
        if (ch == '\'') {
            out += "'\\''";
            continue;
        }
        out.push_back(ch);
    }
    return out;
}

// Values asked of the tool win over files, and files over fixed choices. The single blank at the
// end is an action that completes nothing but still lets zsh show what value is expected.
std::string ZshAction(const CommandModel& command, const OptionModel& option) {
    const std::string what = Asked(command, option.names.back(), option.value);
    if (!what.empty()) return "_tevo-repo_ask " + what;
    if (option.fileValue) return "_files";
    if (!option.choices.empty()) return "(" + Joined(option.choices) + ")";
    return " ";
}

// The _arguments words of `option`, one for each of its names.
void ZshOptionWords(std::ostringstream& out, const CommandModel& command, const OptionModel& option) {
    std::string exclusions;
    const bool help = !option.names.empty() && option.names.back() == "--help";
    const bool version = !option.names.empty() && option.names.back() == "--version";
    // This list shuts out all other options and arguments once help or version is on the line.
    if (help || version) {
        exclusions = "(- *)";
    } else if (option.names.size() > 1 && !option.repeated) {
        // Listing all names of the option stops zsh from offering the long name once the short one
        // is given. A repeated option gets a star instead, which allows it again.
        exclusions = "(" + Joined(option.names) + ")";
    }
    for (const std::string& name : option.names) {
        std::string word = (option.repeated ? "*" : exclusions) + name;
        // The equals sign lets a long option take its value in the same word or in the next. A
        // file option with the names -r and --repository, the value FILE and the description D
        // gives '(-r --repository)--repository=[D]:FILE:_files'.
        if (!option.value.empty() && name.compare(0, 2, "--") == 0) word += "=";
        word += "[" + ZshDescription(option.description) + "]";
        if (!option.value.empty()) word += ":" + ZshDescription(option.value) + ":" + ZshAction(command, option);
        out << " \\\n        "
            << "'" << word << "'";
    }
}

// _tevo-repo_ask WHAT: the candidates of the tool's hidden command, run
// with the repository and key file of the whole line (the words the
// top-level function saw, before a command's function got its own).
constexpr const char* kZshAsk = R"ZSH(_tevo-repo_ask() {
    local -a forward candidates
    local i
    for ((i = 2; i < ${#_tevo_repo_words}; i++)); do
        case $_tevo_repo_words[i] in
            -r|--repository|--key-file) forward+=($_tevo_repo_words[i] ${(Q)_tevo_repo_words[i+1]}) ;;
            -r?*|--repository=*|--key-file=*) forward+=(${(Q)_tevo_repo_words[i]}) ;;
        esac
    done
    candidates=(${(f)"$(${_tevo_repo_words[1]} $forward __complete $1 -- ${(Q)PREFIX} 2>/dev/null </dev/null)"})
    compadd -a candidates
}

)ZSH";

// The path "function list" gives _tevo-repo_function_list, and the tool itself gives _tevo-repo. A
// top-level command must not be called ask, as its function would then replace the helper
// _tevo-repo_ask.
std::string ZshFunctionName(const CommandModel& command) {
    std::string name = "_tevo-repo";
    for (const std::string& word : command.path) name += "_" + word;
    return name;
}

// Writes the function of one command and then those of its subcommands. A command with subcommands
// gets a dispatcher and its own arguments are not written; one without gets its arguments
// described.
void ZshFunction(std::ostringstream& out, const CommandModel& command, const CommandModel& tool) {
    out << ZshFunctionName(command) << "() {\n";
    if (!command.commands.empty())
        out << "    local curcontext=\"$curcontext\" state line\n"
            << "    typeset -A opt_args\n";
    // The whole line, for _tevo-repo_ask in the commands' functions.
    if (command.path.empty()) out << "    local -a _tevo_repo_words\n    _tevo_repo_words=(\"${words[@]}\")\n";
    // The -C option lets _arguments change curcontext for the states used below, which is why such
    // a function makes its own local copy first.
    out << "    _arguments -s -S" << (command.commands.empty() ? "" : " -C");
    for (const OptionModel& option : command.options) ZshOptionWords(out, command, option);
    // The tool's own function has these options already from the loop above. They are written with
    // the current command, not the tool, so that Asked judges them by the command being completed.
    if (!command.path.empty())
        for (const OptionModel& option : tool.options)
            if (option.names.back() != "--help" && option.names.back() != "--version")
                ZshOptionWords(out, command, option);
    if (!command.commands.empty()) {
        // The first word selects the command state and the rest the argument state. The double
        // colon narrows the words to those remaining, so the subcommand's function sees a line of
        // its own.
        out << " \\\n        '1:command:->command' \\\n        '*::argument:->argument'\n";
        out << "    case $state in\n        command)\n            local -a commands\n"
            << "            commands=(\n";
        // In these entries the first colon parts the name from its description.
        for (const CommandModel& sub : command.commands)
            out << "                '" << sub.path.back() << ":" << ZshDescription(sub.summary) << "'\n";
        out << "            )\n            _describe -t commands command commands\n            ;;\n"
            << "        argument)\n            case $line[1] in\n";
        // The chosen word calls the function of that subcommand. Its definition comes later in the
        // script, which works because the call is made only when a completion runs.
        for (const CommandModel& sub : command.commands)
            out << "                " << sub.path.back() << ") " << ZshFunctionName(sub) << " ;;\n";
        out << "            esac\n            ;;\n    esac\n";
    } else {
        std::size_t position = 1;
        for (const ArgumentModel& argument : command.arguments) {
            // A repeated argument takes a star and uses up no number; the others count from 1.
            const std::string where = argument.repeated ? "*" : std::to_string(position++);
            // An optional argument is marked by a second colon: a required CODE in first place
            // starts '1:CODE:, an optional FILE in second place '2::FILE:.
            const std::string optional = argument.required ? "" : ":";
            const std::string what = Asked(command, "", argument.name);
            out << " \\\n        '" << where << ":" << optional << ZshDescription(argument.name) << ":"
                << (!what.empty()   ? "_tevo-repo_ask " + what
                    : argument.file ? "_files"
                                    : " ")
                << "'";
        }
        // The words above are joined by a backslash before each line break, so this plain newline
        // is what ends the _arguments call.
        out << "\n";
    }
    out << "}\n\n";
    // The subcommands follow after the closing brace, so their functions stand beside this one and
    // not inside it.
    for (const CommandModel& sub : command.commands) ZshFunction(out, sub, tool);
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
    const CommandModel tool = DescribeCommandLine(app);
    std::ostringstream out;
    out << "# bash completion for tevo-repo, made by tevo-repo --generate=bash.\n"
        << "_tevo_repo() {\n";
    // The tables have to come between the opening of the function and its body: they are local to
    // it, and the body reads them.
    BashTables(out, tool);
    out << kBashBody << kBashAsk << "complete -F _tevo_repo tevo-repo\n";
    return out.str();
}

std::string ZshCompletion(const CLI::App& app) {
    const CommandModel tool = DescribeCommandLine(app);
    std::ostringstream out;
    // The #compdef line must stay the first of the script, since zsh's completion setup looks
    // there for the command to bind.
    out << "#compdef tevo-repo\n"
        << "# zsh completion for tevo-repo, made by tevo-repo --generate=zsh.\n\n";
    out << kZshAsk;
    ZshFunction(out, tool, tool);
    // zsh loads the script on the first completion and runs it as the function's body. The
    // definitions above then replace that body, and this call makes the first completion give
    // results too.
    out << "_tevo-repo \"$@\"\n";
    return out.str();
}

}  // namespace tevo::tool
