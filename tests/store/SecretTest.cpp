// Keys in memory: WipeSecret and CSecret wipe what held a key, and a process
// that holds a key is kept out of core dumps.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "StoreTestSupport.h"
#include "support/Dumpable.h"
#include "support/TempDir.h"

namespace {

using tevo::test::DumpableForTest;
using tevo::test::ProcessDumpable;

// The bytes of a string's whole buffer, also those behind its end.
std::string BufferOf(const std::string& text) { return std::string(text.data(), text.capacity()); }

struct WipeCase {
    const char* label;
    std::string (*make)();
};

const WipeCase kWipeCases[] = {
    {"a short key (inside the string object)", [] { return std::string("short-key"); }},
    {"a long key (on the heap)", [] { return std::string(300, 'k'); }},
    {"a key with NUL bytes", [] { return std::string("a\0b\0c-key-with-nul-bytes-long-enough", 37); }},
    {"a string cut short",
     [] {
         std::string text(200, 'k');
         text.resize(3);
         return text;
     }},
};

TEST(StoreSecret, WipeSecretZeroesTheWholeBufferAndEmptiesTheString) {
    for (const WipeCase& c : kWipeCases) {
        SCOPED_TRACE(c.label);
        std::string text = c.make();
        const std::size_t capacity = text.capacity();
        ASSERT_NE(std::string::npos, BufferOf(text).find('k'));
        WipeSecret(text);
        EXPECT_TRUE(text.empty());
        ASSERT_EQ(capacity, text.capacity()) << "the buffer must be the one that held the key";
        EXPECT_EQ(std::string(capacity, '\0'), BufferOf(text));
    }
}

TEST(StoreSecret, WipeSecretWipesWhatAMoveLeftBehind) {
    std::string source("short-key");
    std::string taken = std::move(source);
    WipeSecret(source);
    EXPECT_EQ(std::string(source.capacity(), '\0'), BufferOf(source));
    WipeSecret(taken);
}

TEST(StoreSecret, ASecretHoldsItsBytesAndWipesTheStringItTakes) {
    std::string text("pass\0phrase", 11);
    const CSecret secret(text);
    EXPECT_EQ(std::string("pass\0phrase", 11), std::string(secret.Data(), secret.Size()));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::string(text.capacity(), '\0'), BufferOf(text));
}

TEST(StoreSecret, ASecretGrowsByAppendingMovesAndClears) {
    CSecret secret;
    EXPECT_TRUE(secret.Empty());
    EXPECT_STREQ("", secret.Data());
    std::string expected;
    for (int i = 0; i < 10000; ++i) {  // past a page, so the bytes move several times
        const char byte = static_cast<char>('a' + i % 26);
        secret.Append(byte);
        expected += byte;
    }
    ASSERT_EQ(expected, std::string(secret.Data(), secret.Size()));
    EXPECT_TRUE(secret == CSecret(expected.data(), expected.size()));
    EXPECT_TRUE(secret != CSecret(expected.data(), expected.size() - 1));

    CSecret moved(std::move(secret));
    EXPECT_TRUE(secret.Empty());
    EXPECT_EQ(expected, std::string(moved.Data(), moved.Size()));
    secret = std::move(moved);
    EXPECT_EQ(expected, std::string(secret.Data(), secret.Size()));
    secret.Clear();
    EXPECT_TRUE(secret.Empty());
}

TEST(StoreSecret, AKeyFileIsReadIntoASecret) {
    struct Case {
        const char* label;
        std::string content;
        long result;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"one line", "first\nsecond\n", CONFIG_OK, "first"},
        {"a CRLF line end", "first\r\nsecond", CONFIG_OK, "first"},
        {"no line end", "only", CONFIG_OK, "only"},
        {"an empty first line", "\nsecond\n", CONFIG_KEY, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("key");
        store_test::WriteBytes(path, c.content);
        CSecret key("old", 3);
        EXPECT_EQ(c.result, ReadKeyFile(path, key));
        EXPECT_EQ(c.key, std::string(key.Data(), key.Size()));
    }
    CSecret key("old", 3);
    EXPECT_EQ(CONFIG_IO_ERROR, ReadKeyFile(dir.file("missing"), key));
    EXPECT_TRUE(key.Empty());
}

TEST(StoreSecret, AStoreInitialisedWithAKeyMakesTheProcessNotDumpable) {
    if (!tevo::test::kDumpableKnown) GTEST_SKIP() << "the system does not say whether a process is dumpable";
    const DumpableForTest dumpable;
    TempDir dir;
    CCryptConfigFile store;
    store.Initialize(dir.file("plain.db"), std::string());
    EXPECT_TRUE(ProcessDumpable()) << "a plain file holds no key";
    store.Initialize(dir.file("keyed.db"), std::string("passphrase"));
    EXPECT_FALSE(ProcessDumpable());
}

TEST(StoreSecret, TakingAKeyIntoASecretMakesTheProcessNotDumpable) {
    if (!tevo::test::kDumpableKnown) GTEST_SKIP() << "the system does not say whether a process is dumpable";
    const DumpableForTest dumpable;
    const CSecret empty;
    EXPECT_TRUE(ProcessDumpable());
    const CSecret key("k", 1);
    EXPECT_FALSE(ProcessDumpable());
}

}  // namespace
