// Input checks: device and app ids, whole numbers, the command line.
#include "server/Options.h"
#include "server/Validation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hf::server {
namespace {

// The lengths 64 and 65 pin the limit from both sides, and the empty string is refused although it
// holds no bad character. A character outside the alphabet spoils an id wherever it stands:
// "caf\xc3\xa9" fails on the two bytes of its last letter.
TEST(IdCheck, AcceptsOnlyTheIdAlphabetUpTo64Characters) {
    struct Case {
        // A std::string and not a C string, so that the row built with length 8 keeps its NUL
        // byte. Read as a C string it would end at "nul", which is a valid id, and the row would
        // test nothing.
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

// Two limits work side by side. "1000000001" has ten digits and is refused for its value, one
// above kMaxScore; "00000000001" is worth only 1 but is refused for its eleven digits. Leading
// zeros within ten digits do no harm: "0000000042" gives 42.
TEST(WholeNumber, DigitsOnlyWithinBounds) {
    struct Case {
        std::string text;
        // nullopt means refused, which keeps a valid 0 apart from a failed parse.
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"7", 7},
        {"1000000000", 1'000'000'000},
        {"0000000042", 42},
        {"1000000001", std::nullopt},
        {"9999999999", std::nullopt},
        {"00000000001", std::nullopt}, // 11 digits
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
    // Both bounds belong to the range: 0 and 101 fall just outside 1 to 100, while 100 itself is
    // returned.
    EXPECT_EQ(parseWholeNumber("0", 1, 100), std::nullopt);
    EXPECT_EQ(parseWholeNumber("101", 1, 100), std::nullopt);
    EXPECT_EQ(parseWholeNumber("100", 1, 100), 100);
}

// The list starts with the first option, without a program name. The views point at string
// literals, so they stay valid after args is gone.
ParsedOptions parse(std::vector<std::string_view> args) { return parseOptions(args); }

TEST(CommandLine, DefaultsAndBothValueForms) {
    auto parsed = parse({"--db", "x.db", "--port=0"});
    // ASSERT, because the lines below dereference options; on a refusal the test stops here and
    // prints the parser's message.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->bind, "127.0.0.1");
    // A given 0 is kept as a port and not taken for "not set"; the default needs the second parse
    // below, which has no --port.
    EXPECT_EQ(parsed.options->port, 0);
    EXPECT_EQ(parsed.options->store.kind, StoreLocation::Kind::sqlite);
    EXPECT_EQ(parsed.options->store.file, "x.db");
    EXPECT_EQ(parsed.options->appIds, std::vector<std::string>{"zorbity"});
    EXPECT_FALSE(parsed.options->pseudonymKeyFile);
    EXPECT_EQ(parse({"--db", "x.db"}).options->port, 8787);
}

// The first mention fixes an id's place, so b, a, b gives b, a, whichever value form the repeat
// uses. Ids given this way also replace the default one instead of joining it.
TEST(CommandLine, RepeatedAppIdsKeepOrderWithoutDuplicates) {
    auto parsed = parse({"--db", "x.db", "--app-id", "b", "--app-id", "a", "--app-id=b"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->appIds, (std::vector<std::string>{"b", "a"}));
}

// Messages are compared in full, so a reworded error must be changed here too.
TEST(CommandLine, RejectsBadInvocations) {
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    };
    // Rows that are not about the store itself still give "--db x", or the missing store could be
    // the error reported. "--port -1" shows that a value starting with a dash is still read as the
    // option's value and then refused by its range.
    const std::vector<Case> cases = {
        {{}, "--store (or --db) is required"},
        {{"--db", "x", "--store", "sqlite:y"}, "--db and --store both name the store"},
        {{"--store", "sqlite:y", "--store", "sqlite:z"}, "--store given twice"},
        {{"--store", "mysql://h:1"}, "--store needs sqlite:FILE or redis://HOST:PORT[/DB]"},
        {{"--store", "redis://:hunter2@h:6379"},
         "--store: give the Redis password in --redis-password-file or $HOLDFAST_REDIS_PASSWORD, "
         "not in the address"},
        {{"--db", "x", "--redis-password-file", "p"}, "--redis-password-file needs a redis:// store"},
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

// The port must be written out and lie between 1 and 65535, unlike --port, which takes 0. The
// brackets around an IPv6 host are dropped, so "[::1]" becomes "::1". A slash after the port must
// be followed by one database number and nothing more.
TEST(CommandLine, StoreLocations) {
    using Kind = StoreLocation::Kind;
    struct Case {
        std::string text;
        std::optional<StoreLocation> expected; // nullopt: refused
    };
    const std::vector<Case> cases = {
        {"sqlite:/var/lib/hf.sqlite", StoreLocation{.kind = Kind::sqlite, .file = "/var/lib/hf.sqlite"}},
        {"sqlite:", std::nullopt},
        {"redis://127.0.0.1:6379", StoreLocation{.kind = Kind::redis, .host = "127.0.0.1", .port = 6379}},
        {"redis://cache.local:7000/3",
         StoreLocation{.kind = Kind::redis, .host = "cache.local", .port = 7000, .database = 3}},
        {"redis://[::1]:6380/0", StoreLocation{.kind = Kind::redis, .host = "::1", .port = 6380}},
        {"redis://127.0.0.1", std::nullopt},
        {"redis://127.0.0.1:", std::nullopt},
        {"redis://127.0.0.1:0", std::nullopt},
        {"redis://127.0.0.1:65536", std::nullopt},
        {"redis://127.0.0.1:6379/", std::nullopt},
        {"redis://127.0.0.1:6379/x", std::nullopt},
        {"redis://127.0.0.1:6379/1/2", std::nullopt},
        {"redis://:6379", std::nullopt},
        {"redis://bad host:6379", std::nullopt},
        {"redis://[::1:6379", std::nullopt},
        {"redis:/127.0.0.1:6379", std::nullopt},
        {"x.db", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto actual = parseStoreLocation(c.text);
        // Once this holds, a parsed location implies an expected one, so checking actual alone is
        // enough before both are dereferenced.
        ASSERT_EQ(actual.has_value(), c.expected.has_value()) << "input: " << c.text;
        if (actual) {
            EXPECT_EQ(actual->kind, c.expected->kind) << "input: " << c.text;
            EXPECT_EQ(actual->file, c.expected->file) << "input: " << c.text;
            EXPECT_EQ(actual->host, c.expected->host) << "input: " << c.text;
            EXPECT_EQ(actual->port, c.expected->port) << "input: " << c.text;
            // Rows that leave database out expect its default; the "/0" row does so too, which
            // ties that default to an explicit 0.
            EXPECT_EQ(actual->database, c.expected->database) << "input: " << c.text;
        }
    }
    // The same address form taken through the command line, where a redis store also makes
    // --redis-password-file acceptable.
    auto parsed = parse({"--store", "redis://127.0.0.1:6379/2", "--redis-password-file=/run/pw"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->store.kind, Kind::redis);
    EXPECT_EQ(parsed.options->redisPasswordFile, std::filesystem::path("/run/pw"));
}

} // namespace
} // namespace hf::server
