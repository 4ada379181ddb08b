// Input checks: device and app ids, whole numbers, the command line.
#include "server/Options.h"
#include "server/Validation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hf::server {
namespace {

TEST(IdCheck, AcceptsOnlyTheIdAlphabetUpTo64Characters) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"a", true},
        {"A-z_0.9", true},
        {std::string(64, 'x'), true},
        {"", false},
        {std::string(65, 'x'), false},
        {"has space", false},
        {"semi;colon", false},
        {"quote'", false},
        {"dq\"", false},
        {"slash/", false},
        {"percent%41", false},
        {"new\nline", false},
        {std::string("nul\0byte", 8), false},
        {"caf\xc3\xa9", false},
        {"x'); DROP TABLE scores;--", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidId(c.text), c.valid) << "input: \"" << c.text << "\"";
    }
}

TEST(WholeNumber, DigitsOnlyWithinBounds) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"7", 7},
        {"1000000000", 1'000'000'000},
        {"0000000042", 42},
        {"1000000001", std::nullopt},
        {"9999999999", std::nullopt},
        {"00000000001", std::nullopt},  // 11 digits
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e9", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) {
        auto actual = parseWholeNumber(c.text, 0, kMaxScore);
        EXPECT_EQ(actual, c.expected) << "input: \"" << c.text << "\"";
    }
    EXPECT_EQ(parseWholeNumber("0", 1, 100), std::nullopt);
    EXPECT_EQ(parseWholeNumber("101", 1, 100), std::nullopt);
    EXPECT_EQ(parseWholeNumber("100", 1, 100), 100);
}

ParsedOptions parse(std::vector<std::string_view> args) { return parseOptions(args); }

TEST(CommandLine, DefaultsAndBothValueForms) {
    auto parsed = parse({"--db", "x.db", "--port=0"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->bind, "127.0.0.1");
    EXPECT_EQ(parsed.options->port, 0);
    EXPECT_EQ(parsed.options->database, "x.db");
    EXPECT_EQ(parsed.options->appIds, std::vector<std::string>{"zorbity"});
    EXPECT_FALSE(parsed.options->pseudonymKeyFile);
    EXPECT_EQ(parse({"--db", "x.db"}).options->port, 8787);
}

TEST(CommandLine, RepeatedAppIdsKeepOrderWithoutDuplicates) {
    auto parsed = parse({"--db", "x.db", "--app-id", "b", "--app-id", "a", "--app-id=b"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->appIds, (std::vector<std::string>{"b", "a"}));
}

TEST(CommandLine, RejectsBadInvocations) {
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "--db is required"},
        {{"--db"}, "--db needs a value"},
        {{"--db", "x", "--port", "65536"}, "--port needs a number from 0 to 65535"},
        {{"--db", "x", "--port", "-1"}, "--port needs a number from 0 to 65535"},
        {{"--db", "x", "--port", "1", "--port", "2"}, "--port given twice"},
        {{"--db", "x", "--app-id", "bad id"}, "--app-id needs 1 to 64 characters from A-Z a-z 0-9 . _ -"},
        {{"--db", "x", "--bind", "1.2.3.4;rm"}, "--bind needs a host name or IP address"},
        {{"--db", "x", "--threads", "0"}, "--threads needs a number from 1 to 256"},
        {{"--db", "x", "--verbose"}, "unknown option: --verbose"},
        {{"--db", "x", "stray"}, "unexpected argument: stray"},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.args);
        std::string joined;
        for (auto a : c.args) {
            joined += std::string(a) + " ";
        }
        EXPECT_FALSE(parsed.options) << "args: " << joined;
        EXPECT_EQ(parsed.error, c.error) << "args: " << joined;
    }
}

}  // namespace
}  // namespace hf::server
