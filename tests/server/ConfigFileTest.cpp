// The settings file: its keys become options, the command line wins over it,
// and a bad file is refused with its name and the reason.
#include "server/ConfigFile.h"
#include "server/Options.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace hf::server {
namespace {

// Runs settings files through parseOptions, the same call that reads the command line, and checks
// the outcome: either options is set or error holds the reason. A test writes its JSON with
// write(), then hands the returned path to parse() behind --config. GoogleTest builds a new
// fixture for each test, so the temporary directory is not shared between tests. Within one test
// every write() goes to the same server.json, so a file has to be parsed before the next one is
// written.
class ConfigFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& text) {
        const auto path = dir_ / "server.json";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path.string();
    }
    ParsedOptions parse(std::vector<std::string> args) {
        // The views point into the strings of args, which is taken by value and so outlives the
        // parseOptions call.
        std::vector<std::string_view> views(args.begin(), args.end());
        return parseOptions(views);
    }
    test::TempDir dir_;
};

TEST_F(ConfigFileTest, EveryKeySetsItsOption) {
    const auto file = write(R"({"bind": "0.0.0.0", "port": 9000, "db": "/var/lib/holdfast/scores.sqlite",
        "appIds": ["a", "b"], "pseudonymKeyFile": "/etc/holdfast/key", "promoFile": "p.json",
        "promoDir": "pics", "threads": 3})");
    auto parsed = parse({"--config", file});
    // An assertion, not an expectation: the next line dereferences options, which is empty after a
    // refusal.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ServerOptions& o = *parsed.options;
    EXPECT_EQ(o.bind, "0.0.0.0");
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.store.file, "/var/lib/holdfast/scores.sqlite");
    EXPECT_EQ(o.appIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(o.pseudonymKeyFile, std::filesystem::path("/etc/holdfast/key"));
    EXPECT_EQ(o.promoFile, std::filesystem::path("p.json"));
    EXPECT_EQ(o.promoDir, std::filesystem::path("pics"));
    EXPECT_EQ(o.threads, 3);
}

TEST_F(ConfigFileTest, TheCommandLineWinsAndTheRestKeepsDefaults) {
    const auto file = write(R"({"port": 9000, "db": "file.sqlite", "appIds": ["a", "b"]})");
    // The port stands before --config and the app id after it, so precedence must not depend on
    // argument order. Port 0 also has to count as a given value, not as "unset", or 9000 from the
    // file would come through.
    auto parsed = parse({"--port=0", "--config=" + file, "--app-id", "c"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, 0);
    EXPECT_EQ(parsed.options->store.file, "file.sqlite");
    // A list from the command line replaces the file's list: the result is c alone, not a, b, c.
    EXPECT_EQ(parsed.options->appIds, std::vector<std::string>{"c"});
    EXPECT_EQ(parsed.options->bind, "127.0.0.1");
    EXPECT_EQ(parsed.options->threads, 8);
}

TEST_F(ConfigFileTest, BadFilesAreRefusedWithTheirReason) {
    struct Case {
        std::string text;
        std::string reason; // after "FILE: "
    };
    // Where another key is at fault, "db" is mostly filled in, so a missing store cannot be the
    // reason for the refusal.
    const std::vector<Case> cases = {
        {"", "not valid JSON"},
        {"{\"port\": 1,", "not valid JSON"},
        {"[1, 2]", "must hold one JSON object"},
        {R"({"db": "x", "verbose": true})", "unknown setting \"verbose\""},
        {R"({"db": 5})", "\"db\" must be a text"},
        {R"({"db": "x", "port": "8787"})", "\"port\" must be a whole number"},
        {R"({"db": "x", "port": -1})", "\"port\" must be a whole number"},
        {R"({"db": "x", "port": 1.5})", "\"port\" must be a whole number"},
        {R"({"db": "x", "appIds": "a"})", "\"appIds\" must be a list of texts"},
        {R"({"db": "x", "appIds": ["a", 1]})", "\"appIds\" must be a list of texts"},
        // Values pass the command line's own checks.
        {R"({"db": "x", "port": 70000})", "--port needs a number from 0 to 65535"},
        {R"({"db": "x", "bind": "1.2.3.4;rm"})", "--bind needs a host name or IP address"},
        {R"({"db": "x", "appIds": ["bad id"]})", "--app-id needs 1 to 64 characters from A-Z a-z 0-9 . _ -"},
        {R"({"db": "x", "port": 1, "port": 2})", "\"port\" given twice"},
        {R"({"db": ""})", "--db needs a file name"},
    };
    for (const auto& c : cases) {
        const auto file = write(c.text);
        auto parsed = parse({"--config", file});
        EXPECT_FALSE(parsed.options) << "file: " << c.text;
        // Compares the whole message, so the path must appear just as it was passed, followed by
        // the reason and nothing else.
        EXPECT_EQ(parsed.error, file + ": " + c.reason) << "file: " << c.text;
    }
}

TEST_F(ConfigFileTest, MissingAndOversizedFilesAreNotRead) {
    auto missing = parse({"--config", (dir_ / "absent.json").string()});
    EXPECT_FALSE(missing.options);
    EXPECT_NE(missing.error.find("absent.json: cannot read"), std::string::npos) << missing.error;

    // Valid JSON that is 10 bytes over the limit: kMaxConfigBytes letters plus the 10 characters
    // around them. Only its size can get it refused.
    const auto file = write("{\"db\": \"" + std::string(kMaxConfigBytes, 'x') + "\"}");
    auto big = parse({"--config", file});
    EXPECT_FALSE(big.options);
    EXPECT_NE(big.error.find("larger than"), std::string::npos) << big.error;
}

TEST_F(ConfigFileTest, AFileWithoutTheDatabaseStillNeedsIt) {
    const auto file = write(R"({"port": 1})");
    // The message carries no file name here, unlike the refusals of a bad file: the store may come
    // from either source, as the next line shows.
    EXPECT_EQ(parse({"--config", file}).error, "--store (or --db) is required");
    EXPECT_TRUE(parse({"--config", file, "--db", "x"}).options);
}

TEST_F(ConfigFileTest, TheCommandLinesStoreWinsOverTheFilesUnderEitherName) {
    for (const char* key : {"db", "store"}) {
        const auto file = write(std::string(R"({")") + key + R"(": "sqlite:from-file.sqlite"})");
        auto parsed = parse({"--config", file, "--db", "mine.sqlite"});
        ASSERT_TRUE(parsed.options) << key << ": " << parsed.error;
        EXPECT_EQ(parsed.options->store.file, "mine.sqlite") << key;
    }
    // Two names for the store conflict when both are on the command line, whereas above --db
    // simply replaced the file's "store".
    EXPECT_EQ(parse({"--db", "a", "--store", "sqlite:b"}).error, "--db and --store both name the store");
}

} // namespace
} // namespace hf::server
