// JSON values: the nesting bound that keeps outside text from exhausting the
// stack, and building values in code.
#include <gtest/gtest.h>

#include <string>

#include "engine/Json.h"

namespace {

using engine::Json;

// Checks how far Json::parse lets arrays and objects nest, and how push builds arrays. nested()
// makes the deep input by repeating one bracket on each side of an inner text; a table then pairs
// each text with whether it should decode. Parsing and building are tested apart and share no
// state.
std::string nested(int depth, char open = '[', char close = ']', const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), open) + inner +
           std::string(static_cast<std::size_t>(depth), close);
}

TEST(Json, NestingIsBoundedOutsideStringsOnly) {
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
    };
    const Case cases[] = {
        {"arrays at the bound", nested(Json::kMaxDepth), true},
        {"arrays one past the bound", nested(Json::kMaxDepth + 1), false},
        {"objects one past the bound",
         [] {
             std::string t;
             // The <= makes this loop run kMaxDepth + 1 times, one object past the bound, and the
             // closing loop must match it. Otherwise the text would be refused for being
             // unbalanced, not for its depth.
             for (int i = 0; i <= Json::kMaxDepth; ++i) t += "{\"a\":";
             t += "1";
             for (int i = 0; i <= Json::kMaxDepth; ++i) t += "}";
             return t;
         }(),
         false},
        {"100,000 deep", nested(100000), false},
        {"brackets inside a string do not count", "[\"" + std::string(1000, '[') + "\"]", true},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"siblings do not add up", "[" + std::string("[[]],", 0) + nested(40) + "," + nested(40) + "]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Json::parse(c.text).has_value(), c.decodes) << c.what;
    }
}

TEST(Json, PushAppendsAndKeepsWhatWasThere) {
    // Starts as a default value; the first push is what turns it into an array.
    Json a;
    a.push(1);
    a.push("two");
    a.push(Json::object());
    ASSERT_TRUE(a.isArray());
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.asArray()[0], Json(1));
    EXPECT_EQ(a.asArray()[1], Json("two"));
    EXPECT_EQ(a.dump(), R"([1,"two",{}])");

    Json notAnArray("text");
    notAnArray.push(true);
    EXPECT_EQ(notAnArray.dump(), "[true]") << "a value that is not an array becomes one";
}

} // namespace
