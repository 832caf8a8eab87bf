// InputProblems.h - what is wrong with an input file, gathered in one pass so
// that a user sees every fault at once, and the error that carries them.
#ifndef TEVO_TOOL_FORMATS_INPUTPROBLEMS_H
#define TEVO_TOOL_FORMATS_INPUTPROBLEMS_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tevo::tool {

// A place in a text: a 1-based line and a 1-based column in bytes from the
// start of that line; line 0 when the place is not known.
struct TextPosition {
    std::size_t line = 0;
    std::size_t column = 0;
};

// "line L, column C: " for a known place (without the column when it is 0),
// else "".
std::string PositionPrefix(const TextPosition& position);

// The faults found in an input, in the order found. Keeps the texts of the
// first kShown and counts the rest.
class InputProblems {
public:
    static constexpr std::size_t kShown = 50;

    // Adds one fault: `text` says where (record, field) and what is wrong;
    // `position`, when known, is put in front of it.
    void Add(const std::string& text, const TextPosition& position = {});

    bool Empty() const { return m_count == 0; }
    // Every fault added, also those whose texts were not kept.
    std::size_t Count() const { return m_count; }
    // The texts of the first kShown faults.
    const std::vector<std::string>& Shown() const { return m_shown; }

    // Throws InputError holding these faults when there is any.
    void ThrowIfAny() const;

private:
    std::vector<std::string> m_shown;
    std::size_t m_count = 0;
};

// Bad input: one fault or several. what() is the first fault's text, or, for
// several, the texts one to a line, then "and N more errors" beyond kShown.
class InputError : public std::runtime_error {
public:
    // A single fault.
    explicit InputError(const std::string& problem);
    explicit InputError(const InputProblems& problems);

    const InputProblems& Problems() const { return m_problems; }

private:
    InputProblems m_problems;
};

// The message lines for `error` about the file called `name` in messages:
// "NAME: fault" for each fault kept, then "NAME: and N more errors" when
// some were not kept.
std::vector<std::string> ProblemLines(const std::string& name, const InputError& error);

}  // namespace tevo::tool

#endif
