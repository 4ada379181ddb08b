// Reading the promotion file.
#include "server/PromoFeed.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hf::server {
namespace {

// Gives JSON text to PromoFeed::fromJson and checks what comes back through entriesFor and
// jsonFor, then which inputs end in PromoFeedError instead of a feed.
TEST(PromoFeed, KeepsEntriesPerAppInFileOrderAndDropsOtherFields) {
    PromoFeed feed = PromoFeed::fromJson(R"({
        "zorbity": [{"img": "i1", "url": "u1", "name": "n1", "secret": "x"}, {"img": "i2", "url": "u2"}],
        "other": []
    })");
    const auto& entries = feed.entriesFor("zorbity");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].img, "i1");
    EXPECT_EQ(entries[1].url, "u2");
    EXPECT_TRUE(feed.entriesFor("other").empty());
    EXPECT_TRUE(feed.entriesFor("absent").empty());
    // Both sides are parsed, so key order and spacing don't matter, while the order of the entries
    // does. A leftover "secret" key would make the objects unequal, and the second entry, given
    // without a name, comes out with an empty one.
    EXPECT_EQ(nlohmann::json::parse(feed.jsonFor("zorbity")),
              nlohmann::json::parse(R"([{"img":"i1","url":"u1","name":"n1"},{"img":"i2","url":"u2","name":""}])"));
    EXPECT_EQ(feed.jsonFor("absent"), "[]");
}

TEST(PromoFeed, RejectsMalformedFiles) {
    // A name may be left out, as above, but one of the wrong type fails the whole file.
    const std::vector<std::string> bad = {
        "",
        "not json",
        "[]",
        R"({"bad app": []})",
        R"({"zorbity": {}})",
        R"({"zorbity": ["text"]})",
        R"({"zorbity": [{"url": "u"}]})",
        R"({"zorbity": [{"img": "", "url": "u"}]})",
        R"({"zorbity": [{"img": "i", "url": 5}]})",
        R"({"zorbity": [{"img": "i", "url": "u", "name": 3}]})",
    };
    for (const auto& text : bad) {
        EXPECT_THROW(PromoFeed::fromJson(text), PromoFeedError) << "input: " << text;
    }
    EXPECT_THROW(PromoFeed::fromFile("/nonexistent/promo.json"), PromoFeedError);
}

} // namespace
} // namespace hf::server
