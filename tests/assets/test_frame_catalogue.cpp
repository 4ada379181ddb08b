// Reading frame catalogues: what the engine accepts and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "engine/FrameCatalogue.h"

namespace {

// Feeds catalogue text to the parser and checks both the values it yields and the inputs for which
// it yields nothing. This sample is the accepted case, with one plain frame and one trimmed frame.
// The refusal cases carry their own short texts, and the last test goes through the file loader
// instead.
const char* const kGood = R"({
  "sheet": {"frames": [{"x": 2, "y": 2, "width": 466, "height": 779},
                       {"x": 546, "y": 1863, "width": 204, "height": 177,
                        "sourceX": 21, "sourceY": 20, "sourceWidth": 246, "sourceHeight": 217}],
            "sheetContentWidth": 2048, "sheetContentHeight": 2048},
  "frameIndex": {"Ranking_bg": 1, "bomb_1": 2}
})";

TEST(FrameCatalogue, ReadsFramesSourcesAndIndex) {
    auto cat = engine::parseFrameCatalogue(kGood);
    ASSERT_TRUE(cat);
    ASSERT_EQ(cat->sheet.frames.size(), 2u);
    EXPECT_EQ(cat->sheet.sheetContentWidth, 2048);
    // Without source fields, the drawn size is the packed rectangle's own size.
    const auto& plain = cat->sheet.frames[0];
    EXPECT_FALSE(plain.trimmed());
    EXPECT_EQ(plain.drawWidth(), 466);
    // A trimmed frame is drawn at its source size: 204 x 177 pixels are stored, but the frame
    // counts as 246 x 217.
    const auto& bomb = cat->sheet.frames[1];
    ASSERT_TRUE(bomb.trimmed());
    EXPECT_EQ(*bomb.sourceX, 21);
    EXPECT_EQ(bomb.drawWidth(), 246);
    EXPECT_EQ(bomb.drawHeight(), 217);
    // Indices count from 1, so index 2 means frames[1]. A name not in the catalogue gives nullopt,
    // not 0.
    EXPECT_EQ(cat->indexOf("bomb_1"), 2);
    EXPECT_EQ(cat->indexOf("bomb_2"), std::nullopt);
    // The list counts from 0, so the name with index 1 comes first.
    EXPECT_EQ(cat->namesByIndex(), (std::vector<std::string>{"Ranking_bg", "bomb_1"}));
}

TEST(FrameCatalogue, RefusesBrokenCatalogues) {
    // Each text is meant to break the one rule its label names. With a single frame the only valid
    // index is 1, so 0 and 2 test both sides of the range.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"sheet\": "},
        {"no frame list", R"({"sheet": {"sheetContentWidth": 1, "sheetContentHeight": 1}, "frameIndex": {}})"},
        {"frame without height",
         R"({"sheet": {"frames": [{"x": 0, "y": 0, "width": 4}], "sheetContentWidth": 8, "sheetContentHeight": 8}, "frameIndex": {}})"},
        {"only some source fields",
         R"({"sheet": {"frames": [{"x": 0, "y": 0, "width": 4, "height": 4, "sourceX": 1}], "sheetContentWidth": 8, "sheetContentHeight": 8}, "frameIndex": {}})"},
        {"index past the list",
         R"({"sheet": {"frames": [{"x": 0, "y": 0, "width": 4, "height": 4}], "sheetContentWidth": 8, "sheetContentHeight": 8}, "frameIndex": {"a": 2}})"},
        {"index zero",
         R"({"sheet": {"frames": [{"x": 0, "y": 0, "width": 4, "height": 4}], "sheetContentWidth": 8, "sheetContentHeight": 8}, "frameIndex": {"a": 0}})"},
        {"fractional rectangle",
         R"({"sheet": {"frames": [{"x": 0.5, "y": 0, "width": 4, "height": 4}], "sheetContentWidth": 8, "sheetContentHeight": 8}, "frameIndex": {}})"},
        {"no sheet size", R"({"sheet": {"frames": []}, "frameIndex": {}})"},
    };
    // EXPECT lets the remaining cases run after one fails, and the label tells which rule was not
    // enforced.
    for (const auto& c : cases) {
        EXPECT_FALSE(engine::parseFrameCatalogue(c.text)) << c.what << ": " << c.text;
    }
}

TEST(FrameCatalogue, MissingFileIsAbsent) {
    EXPECT_FALSE(engine::loadFrameCatalogue("/nonexistent/holdfast/mySheet.json"));
}

} // namespace
