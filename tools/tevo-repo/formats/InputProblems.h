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

// "NAME:LINE:COLUMN: " for a known place in the input called `name` in
// messages ("NAME:LINE: " without a column), else "NAME: ".
std::string FaultPrefix(const std::string& name, const TextPosition& position);

// One fault of an input: what is wrong, and where when that is known.
struct InputFault {
    std::string text;
    TextPosition position;
};

// The faults found in an input, in the order found. Keeps the first kShown
// and counts the rest.
class InputProblems {
public:
    static constexpr std::size_t kShown = 50;

    // Adds one fault: `text` says where (record, field) and what is wrong;
    // `position` is its place in the text, when known.
    void Add(const std::string& text, const TextPosition& position = {});

    bool Empty() const { return m_count == 0; }
    // Every fault added, also those whose texts were not kept.
    std::size_t Count() const { return m_count; }
    // The first kShown faults.
    const std::vector<InputFault>& Shown() const { return m_shown; }

    // Throws InputError holding these faults when there is any.
    void ThrowIfAny() const;

private:
    std::vector<InputFault> m_shown;
    std::size_t m_count = 0;
};

// Bad input: one fault or several. what() is the first fault's text (after
// PositionPrefix), or, for several, the texts one to a line, then "and N
// more errors" beyond kShown.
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
// FaultPrefix and the text for each fault kept ("NAME:3:17: fault"), then
// "NAME: and N more errors" when some were not kept.
std::vector<std::string> ProblemLines(const std::string& name, const InputError& error);

}  // namespace tevo::tool

#endif
