// JsonRecordReader: the faults of a document and the places of its records
// are the same whatever the blocks the input is read in, also where a token,
// a name with an escape, a line end or the byte order mark is cut in two by
// the end of a block.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/InputProblems.h"
#include "formats/InputStream.h"
#include "formats/JsonRecordReader.h"
#include "formats/RecordReceiver.h"

namespace {

using tevo::tool::InputFault;
using tevo::tool::InputProblems;
using tevo::tool::InputStream;
using tevo::tool::TextPosition;

std::string Place(const TextPosition& at) { return std::to_string(at.line) + ":" + std::to_string(at.column); }

// Notes each record handed on with its place, and the names claimed.
class Receiver : public tevo::tool::RecordReceiver {
public:
    std::optional<std::string> Claim(const std::string& name, const std::string& place) override {
        const auto found = m_claimed.emplace(name, place);
        if (found.second) return std::nullopt;
        return found.first->second;
    }
    void Error(_TEVOREPOSITORY_INFO& record, const std::string& place, const TextPosition& at) override {
        lines.push_back(Place(at) + ": " + place + " " + record.strErrorCode);
    }
    void Function(_TEVOFUNCTION_INFO& function, const std::string& place, const TextPosition& at) override {
        lines.push_back(Place(at) + ": " + place + " " + function.strFunctionName);
    }

    std::vector<std::string> lines;

private:
    std::map<std::string, std::string> m_claimed;
};

// What reading `document` in blocks of `blockSize` bytes (0: one block)
// gives: the records handed on, then the faults, each with its place.
// `taken` is how many bytes the reading takes.
std::vector<std::string> Read(const std::string& document, std::size_t blockSize, std::size_t taken) {
    InputStream input(document, blockSize);
    Receiver receiver;
    InputProblems faults;
    tevo::tool::ReadKnowledgeBaseJson(input, receiver, faults);
    std::vector<std::string> lines = receiver.lines;
    for (const InputFault& fault : faults.Shown()) lines.push_back(Place(fault.position) + ": " + fault.text);
    EXPECT_EQ(input.Offset(), taken);
    return lines;
}

TEST(JsonRecordReaderTest, FaultsAndRecordsHaveTheSamePlacesWhereverTheBlocksOfTheInputEnd) {
    const std::string longName(5000, 'n');  // longer than the raw text kept of a name
    const struct {
        const char* label;
        std::string document;
        std::vector<std::string> expected;
        std::size_t taken = 0;  // bytes, when not all of them
    } cases[] = {
        {"bad records, each fault at its line and column",
         "{\"format\": \"tevo-knowledge-base\", \"version\": 1,\n"
         " \"errors\": [\n"
         "  {\"code\": \"A\", \"kind\": \"hardwar\"},\n"
         "  {\"code\": \"B\", \"title\": {\"hex\": \"z\"}, \"model_type\": 1.5},\n"
         "  {\"title\": \"no code\"},\n"
         "  {\"code\": \"A\"},\n"
         "  {\"code\": \"C\"}\n"
         " ],\n"
         " \"functions\": [{\"name\": \"F\", \"use_count\": -1}, {\"name\": \"G\"}]}\n",
         {"7:3: errors[4] C", "9:48: functions[1] G",
          "3:17: errors[0] (\"A\"), field \"kind\": expected a kind name (unspecified, hardware, software, "
          "communication, operation, maintenance) or an integer, found \"hardwar\"",
          "4:17: errors[1] (\"B\"), field \"title\": a hex text needs an even number of digits",
          "4:40: errors[1] (\"B\"), field \"model_type\": expected an integer, found the number 1.5",
          "5:3: errors[2]: the field \"code\" is missing", "6:4: errors[3]: \"A\" is used already by errors[0]",
          "9:30: functions[0] (\"F\"), field \"use_count\": -1 is out of range (0 to 2147483647)"}},
        {"faults of the document itself, after a byte order mark and with CR LF line ends",
         "\xEF\xBB\xBF{\"format\": \"other\",\r\n\"version\": 2,\r\n  \"extra\": 1}",
         {"1:5: the document, field \"format\": expected \"tevo-knowledge-base\", found \"other\"",
          "2:1: the document, field \"version\": expected 1, found 2",
          "3:3: the document, field \"extra\": unknown field (expected format, version, errors, functions)"}},
        {"names given twice, also written with escapes and longer than the text kept of a name",
         "{\"format\": \"tevo-knowledge-base\", \"version\": 1, \"errors\": [\n"
         "{\"code\": \"E-1\", \"title\": {\"hex\": \"41\", \"\\u0068ex\": \"42\"}},\n"
         "{\"code\": \"E-2\", \"" +
             longName + "\": 1, \"" + longName + "\": 2, \"code\": \"E-3\"}]}",
         {"2:1: errors[0] E-1", "2:40: errors[0], field \"title\": the field \"\\u0068ex\" is repeated",
          "3:5024: errors[1]: the field \"" + longName + "\" is repeated",
          "3:10031: errors[1]: the field \"code\" is repeated",
          "3:5024: errors[1] (\"E-3\"), field \"" + longName +
              "\": unknown field (expected code, title, model, description, kind, model_type, steps)"}},
        {"a syntax error after a number at the end of a line",
         "{\"format\": \"tevo-knowledge-base\",\n \"version\": 1\n \"errors\": []}",
         {"3:9: syntax error while parsing object - unexpected string literal; expected '}'"},
         57},  // up to the end of the name that should not be there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t taken = c.taken == 0 ? c.document.size() : c.taken;
        EXPECT_EQ(Read(c.document, 0, taken), c.expected) << "read as one block";
        for (std::size_t blockSize = 1; blockSize <= c.document.size() && blockSize <= 300; ++blockSize)
            ASSERT_EQ(Read(c.document, blockSize, taken), c.expected) << "read in blocks of " << blockSize << " bytes";
        for (const std::size_t blockSize : {4095, 4096, 4097, 5020, 5021, 5022})
            ASSERT_EQ(Read(c.document, blockSize, taken), c.expected) << "read in blocks of " << blockSize << " bytes";
    }
}

}  // namespace
