/*
 * Rewrites the command-line parser's error messages as sentences in the tool's wording.
 * InToolWords holds a pattern for each known form of message and tries them in turn; the first
 * that fits yields the option name, value or limits, and Alternatives, Subject and Times word
 * those pieces. Nothing but the compiled patterns is kept between calls, and a message that fits
 * none passes through unchanged.
 */
#include "cli/CommandLineWords.h"

#include <regex>
#include <vector>

#include "cli/InputOutput.h"

namespace tevo::tool {

namespace {

// "a, b or c" for the comma-separated list "a,b,c".
std::string Alternatives(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // Without a further comma the length npos - start reaches past the end, and substr cuts it
        // to the rest of the list. The last item is therefore stored before the loop ends, and an
        // empty list gives one empty item.
        items.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string text;
    // The first item is tested for before the last, so a single item gets no joining word: "a"
    // stays "a", and "a,b" gives "a or b".
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

// The option's name as the subject of a sentence; CLI11 leaves it empty
// for an option of no group.
std::string Subject(const std::string& name) { return name.empty() ? "the option" : name; }

std::string Times(const std::string& count) {
    return count == "1" ? "once" : count == "2" ? "twice" : count + " times";
}

}  // namespace

std::string InToolWords(const std::string& parserText) {
    // The texts of CLI/Error.hpp and of CLI::IsMember, which the tool's
    // validators are.
    static const std::regex notIn(R"(^([^ ]*): (.*) not in \{(.*)\}$)");
    static const std::regex excludes(R"(^(-[^ ]*) excludes (-[^ ]*)$)");
    static const std::regex atMost(R"(^([^ ]*): At Most ([0-9]+) required but received ([0-9]+)$)");
    static const std::regex atLeast(R"(^([^ ]*): At least ([0-9]+) required but received ([0-9]+)$)");
    static const std::regex missing(R"(^([^ ]*): ([0-9]+) required ([^ ]*) missing$)");
    static const std::regex flagValue(R"(^([^ ]*)(: too many inputs for a flag|: Should be true/false or a number|)"
                                      R"( was given a disallowed flag override)$)");
    static const std::regex notAllowed(R"(^The value (.*) is not an allowed value for ([^ ]*)$)");
    static const std::regex notConverted(R"(^Could not convert: ([^ ]*) = (.*)$)");
    static const std::regex requires(R"(^(-[^ ]*) requires (-[^ ]*)$)");
    std::smatch m;
    if (std::regex_match(parserText, m, notIn))
        return Subject(m[1]) + " takes " + Alternatives(m[3]) + ", not " + Quoted(m[2]);
    if (std::regex_match(parserText, m, excludes)) return "give at most one of " + m[1].str() + " and " + m[2].str();
    if (std::regex_match(parserText, m, atMost))
        return "give " + Subject(m[1]) + " at most " + Times(m[2]) + ", not " + Times(m[3]);
    if (std::regex_match(parserText, m, atLeast))
        return "give " + Subject(m[1]) + " at least " + Times(m[2]) + ", not " + Times(m[3]);
    if (std::regex_match(parserText, m, missing)) {
        // The type name can be empty. "--x: 1 required FILE missing" becomes "--x needs FILE after
        // it"; with 2 required it becomes "--x needs 2 values (FILE) after it".
        const std::string what = m[3].str().empty() ? "a value" : m[3].str();
        return Subject(m[1]) + " needs " + (m[2] == "1" ? what : m[2].str() + " values (" + what + ")") + " after it";
    }
    if (std::regex_match(parserText, m, flagValue)) return Subject(m[1]) + " takes no value";
    // Here the value is the first group and the option the second, the reverse of notConverted.
    if (std::regex_match(parserText, m, notAllowed)) return Subject(m[2]) + " does not take " + Quoted(m[1]);
    if (std::regex_match(parserText, m, notConverted)) return Subject(m[1]) + " does not take " + Quoted(m[2]);
    if (std::regex_match(parserText, m, requires)) return m[1].str() + " needs " + m[2].str() + " too";
    return parserText;
}

}  // namespace tevo::tool
