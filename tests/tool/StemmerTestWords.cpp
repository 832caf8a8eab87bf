/*
 * Gathers the input for stemmer comparisons from files. ReadStemCases turns a JSON table into a
 * flat list of cases, and StemmerTestWords merges those cases' words with a word list and the
 * strings of JSON files. One std::set collects from all three sources, which makes the result both
 * sorted and free of duplicates.
 */
#include "tool/StemmerTestWords.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/UnicodeWords.h"

namespace tevo::test {
namespace {

using nlohmann::json;

std::ifstream OpenOrThrow(const std::string& path) {
    std::ifstream stream(std::filesystem::u8path(path), std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path);
    return stream;
}

// Every word of every string in `value`, folded, into `words`.
void AddTextWords(const json& value, std::set<std::string>& words) {
    // Recurses through arrays and objects down to their strings. Iterating an object yields its
    // values, so member names add no words; numbers, booleans and nulls add none either.
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (const tool::WordSpan& span : tool::SplitWords(text))
            words.insert(tool::FoldCase(std::string_view(text).substr(span.begin, span.end - span.begin)));
    } else if (value.is_structured()) {
        for (const json& item : value) AddTextWords(item, words);
    }
}

}  // namespace

std::vector<StemCase> ReadStemCases(const std::string& path) {
    std::ifstream stream = OpenOrThrow(path);
    const json table = json::parse(stream);
    std::vector<StemCase> cases;
    // The lookups by at() throw a nlohmann exception when a key or a pair's element is absent, so
    // a malformed table fails the read instead of giving fewer cases.
    for (const json& group : table.at("groups"))
        for (const json& pair : group.at("stems"))
            cases.push_back(
                {group.at("label").get<std::string>(), pair.at(0).get<std::string>(), pair.at(1).get<std::string>()});
    return cases;
}

std::vector<std::string> StemmerTestWords(const std::string& wordList, const std::vector<std::string>& knowledgeBases,
                                          const std::vector<StemCase>& cases) {
    std::set<std::string> words;
    std::ifstream list = OpenOrThrow(wordList);
    for (std::string line; std::getline(list, line);) {
        if (line.empty()) continue;
        words.insert(line);
        words.insert(tool::FoldCase(line));
    }
    for (const std::string& path : knowledgeBases) {
        std::ifstream stream = OpenOrThrow(path);
        AddTextWords(json::parse(stream), words);
    }
    // Case words go in as written, without folding.
    for (const StemCase& c : cases) words.insert(c.word);
    return std::vector<std::string>(words.begin(), words.end());
}

}  // namespace tevo::test
