/*
 * Gathers the faults of an input and turns them into one exception and into message lines. Add
 * records faults while reading goes on, and ThrowIfAny ends the pass by throwing a copy of the
 * collection. JoinLines builds what() from it, whereas ProblemLines formats the stored faults
 * afresh with the input's name in front.
 */
#include "formats/InputProblems.h"

namespace tevo::tool {

namespace {

std::string JoinLines(const InputProblems& problems) {
    std::string text;
    for (const InputFault& problem : problems.Shown()) {
        if (!text.empty()) text += "\n";
        text += PositionPrefix(problem.position) + problem.text;
    }
    // Faults past the cap exist just as a count: after 53 calls of Add, 50 texts are listed and
    // the last line reads "and 3 more errors".
    const std::size_t hidden = problems.Count() - problems.Shown().size();
    if (hidden > 0) text += "\nand " + std::to_string(hidden) + " more errors";
    return text;
}

}  // namespace

std::string PositionPrefix(const TextPosition& position) {
    if (position.line == 0) return "";
    std::string prefix = "line " + std::to_string(position.line);
    if (position.column != 0) prefix += ", column " + std::to_string(position.column);
    return prefix + ": ";
}

std::string FaultPrefix(const std::string& name, const TextPosition& position) {
    if (position.line == 0) return name + ": ";
    std::string prefix = name + ":" + std::to_string(position.line);
    if (position.column != 0) prefix += ":" + std::to_string(position.column);
    return prefix + ": ";
}

void InputProblems::Add(const std::string& text, const TextPosition& position) {
    ++m_count;
    // The count above grows even when the text is dropped; the difference is what the messages
    // report as hidden.
    if (m_shown.size() < kShown) m_shown.push_back(InputFault{text, position});
}

void InputProblems::ThrowIfAny() const {
    if (!Empty()) throw InputError(*this);
}

// The fault is stored without a position, so ProblemLines prints it as "NAME: " and the text.
InputError::InputError(const std::string& problem) : std::runtime_error(problem) { m_problems.Add(problem); }

InputError::InputError(const InputProblems& problems) : std::runtime_error(JoinLines(problems)), m_problems(problems) {}

std::vector<std::string> ProblemLines(const std::string& name, const InputError& error) {
    const InputProblems& problems = error.Problems();
    std::vector<std::string> lines;
    for (const InputFault& problem : problems.Shown())
        lines.push_back(FaultPrefix(name, problem.position) + problem.text);
    const std::size_t hidden = problems.Count() - problems.Shown().size();
    if (hidden > 0) lines.push_back(name + ": and " + std::to_string(hidden) + " more errors");
    return lines;
}

}  // namespace tevo::tool
