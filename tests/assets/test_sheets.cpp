// The two generated sprite sheets: every name the game asks for, numbered in
// byte order, fixed rectangles exactly where the game expects them, and no
// frame overlapping another or leaving the image.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "AssetTestUtil.h"

namespace {

using assettest::res;

// Checks the two sheets' catalogues against tables of expected names and rectangles, then checks
// that their images hold visible pixels for each frame. Each test reads its catalogue through
// load() and hands it to the expect helpers, which report failures themselves. Catalogue indices
// count from 1 while the frame list counts from 0, so index i is looked up as frames[i - 1]. This
// table is compared as a set, so its order and groups carry no meaning.
const std::vector<std::string> kRunNames = {
    // play field
    "circle",
    "film",
    "item_bg_2_3",
    "bomb_1",
    "bomb_2",
    "bomb_3",
    "bomb_4",
    "bomb_5",
    "sprint_1",
    // run screen, hint and gauge
    "bg",
    "fail_light",
    "help_letgo",
    "zhishi_dtf",
    "shoushi_5",
    "shoushi _4",
    "item_slowly_5",
    "item_slowly_6",
    // monsters
    "role1_2",
    "role1_3",
    "role2_2",
    "role2_3",
    "role3_2",
    "role3_3",
    "role4_2",
    "role4_3",
    "role5_2",
    "role5_3",
    "role6_2",
    "role6_3",
    // badges
    "badge_3_1",
    "badge_3_2",
    "badge_4_1",
    "badge_4_2",
    "badge_5_1",
    "badge_5_2",
    "badge_6_1",
    "badge_6_2",
    // main menu
    "bg_menu",
    "role_1",
    "role_2",
    "role_3",
    "button_more1",
    "button_more2",
    "button_play1",
    "button_play2",
    "button_rank1",
    "button_rank2",
    "badge_1",
    "badge_1_2",
    "shoushi_2",
    "shoushi_3",
    "button_sound1",
    "button_sound2",
    // tool and bank dialogs
    "item_bg",
    "item_bg_1",
    "item_bg_1_1",
    "item_bg_2",
    "item_bg_2_1",
    "item_bg_3",
    "item_bg_3_1",
    "button_go_1",
    "button_go_2",
    "button_back_1",
    "button_back_2",
    "gold",
    "button_left",
    "button_left_1",
    "button_right",
    "button_right_1",
    "bank_bg",
    "bank_button_3",
    "button_del",
    "button_del_1",
    // ranking dialog
    "Ranking_bg",
    // in the catalogue, drawn by no screen
    "badge_2_1",
    "badge_2_2",
    "button_return",
    "button_return_1",
    "button_set1",
    "button_set2",
    "item_button_1",
    "item_button_1_1",
    "item_button_2",
    "item_button_2_2",
    "rank_NO1",
    "rank_NO2",
    "rank_NO3",
    "role1_4",
    "shoushi_1",
};

// One expected frame: its rectangle in the sheet and, if trimmed, its place inside the untrimmed
// source. The four source values are given together or not at all. Zero cannot stand for "not
// trimmed", because a trimmed frame may start at 0, 0 as button_back_2 does.
struct Row {
    std::string name;
    int x, y, w, h;
    int sx = -1, sy = -1, sw = -1, sh = -1; // -1: not trimmed
};

// Only these frames have pinned positions; the others need only stay inside the sheet and apart.
// In the bomb_1 row, 204 x 177 stored pixels sit at (21, 20) within a 246 x 217 source.
const std::vector<Row> kRunFixed = {
    {"Ranking_bg", 2, 2, 466, 779},
    {"bg", 470, 2, 404, 716},
    {"bg_menu", 2, 783, 435, 748},
    {"badge_3_1", 1422, 1784, 73, 65},
    {"badge_1_2", 1234, 1862, 57, 79, 0, 1, 61, 81},
    {"bomb_1", 546, 1863, 204, 177, 21, 20, 246, 217},
    {"bomb_2", 752, 1862, 200, 177, 23, 20, 246, 217},
    {"bomb_3", 845, 1010, 186, 201, 30, 8, 246, 217},
    {"bomb_4", 1005, 1213, 152, 139, 47, 39, 246, 217},
    {"bomb_5", 845, 1213, 158, 159, 44, 29, 246, 217},
    {"button_back_1", 1357, 2007, 38, 38},
    {"button_back_2", 1397, 2007, 36, 36, 0, 0, 38, 38},
    {"button_del", 1348, 1460, 43, 43},
};

// Position, name, rectangle, source: the whole 2048 catalogue.
const std::vector<Row> k2048 = {
    {"bg_1", 2, 2, 320, 568},
    {"button_del_1", 400, 806, 47, 38},
    {"button_del_2", 449, 806, 45, 38, 0, 0, 47, 38},
    {"button_play", 392, 852, 105, 43},
    {"button_play_1", 327, 963, 105, 43},
    {"button_retry", 327, 917, 105, 44},
    {"button_retry_1", 293, 806, 105, 44},
    {"button_return", 496, 806, 36, 37},
    {"button_return_1", 434, 897, 34, 35, 0, 0, 36, 37},
    {"help_bg", 558, 2, 250, 221},
    {"score_bg", 293, 572, 263, 232, 0, 0, 267, 232},
    {"square_1024", 327, 852, 63, 63},
    {"square_128", 262, 928, 63, 63},
    {"square_16", 262, 863, 63, 63},
    {"square_2", 197, 928, 63, 63},
    {"square_2048", 197, 863, 63, 63},
    {"square_256", 132, 928, 63, 63},
    {"square_32", 132, 863, 63, 63},
    {"square_4", 67, 928, 63, 63},
    {"square_512", 67, 863, 63, 63},
    {"square_64", 2, 928, 63, 63},
    {"square_8", 2, 863, 63, 63},
    {"square_bg_1", 2, 572, 289, 289},
};

// A file that cannot be read marks the test as failed but does not stop it: the caller goes on
// with an empty catalogue.
engine::FrameCatalogue load(const std::string& name) {
    auto cat = engine::loadFrameCatalogue(res(name));
    if (!cat) ADD_FAILURE() << "cannot read " << res(name);
    return cat.value_or(engine::FrameCatalogue{});
}

// Compares one frame with its table row, found by name. The ASSERTs leave only this helper, so a
// caller's loop goes on to the next row.
void expectRow(const engine::FrameCatalogue& cat, const Row& r) {
    auto idx = cat.indexOf(r.name);
    ASSERT_TRUE(idx) << r.name << " missing";
    // The index counts from 1, so 2 reads frames[1].
    const auto& f = cat.sheet.frames[static_cast<std::size_t>(*idx - 1)];
    // Comparing whole vectors prints all four numbers on a mismatch, not just the first that
    // differs.
    EXPECT_EQ((std::vector<int>{f.x, f.y, f.width, f.height}), (std::vector<int>{r.x, r.y, r.w, r.h})) << r.name;
    // The source width alone decides whether the row expects trimming.
    if (r.sw < 0) {
        EXPECT_FALSE(f.trimmed()) << r.name << " should have no source fields";
    } else {
        // The source fields are optional and are dereferenced below, so this check has to stop the
        // helper.
        ASSERT_TRUE(f.trimmed()) << r.name << " should be trimmed";
        EXPECT_EQ((std::vector<int>{*f.sourceX, *f.sourceY, *f.sourceWidth, *f.sourceHeight}),
                  (std::vector<int>{r.sx, r.sy, r.sw, r.sh}))
            << r.name;
    }
}

// Sorts the names itself, so the result does not depend on the order in which frameIndex yields
// them. In byte order capitals come before small letters and a space before an underscore:
// "Ranking_bg" leads the run sheet, and "shoushi _4" precedes "shoushi_1".
void expectNumberedInByteOrder(const engine::FrameCatalogue& cat) {
    std::vector<std::string> names;
    for (const auto& [n, i] : cat.frameIndex) names.push_back(n);
    std::sort(names.begin(), names.end()); // std::string orders by unsigned bytes
    // Together with the loop below this makes the numbering one to one: n names take the indices 1
    // to n, with no gap and no frame shared.
    ASSERT_EQ(names.size(), cat.sheet.frames.size()) << "every frame has exactly one name";
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(*cat.indexOf(names[i]), static_cast<int>(i + 1)) << names[i];
}

// Checks the geometry of a catalogue from its numbers alone, without opening the image.
void expectPackedCleanly(const engine::FrameCatalogue& cat) {
    auto names = cat.namesByIndex();
    const auto& fr = cat.sheet.frames;
    for (std::size_t i = 0; i < fr.size(); ++i) {
        const auto& a = fr[i];
        // Right and bottom edges are exclusive, so a frame may end exactly at the sheet's width or
        // height.
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.width > 0 && a.height > 0 &&
                    a.x + a.width <= cat.sheet.sheetContentWidth && a.y + a.height <= cat.sheet.sheetContentHeight)
            << names[i] << " lies outside the sheet";
        if (a.trimmed()) {
            // The stored part must lie within its source. For bomb_1, 21 + 204 = 225 fits in 246
            // and 20 + 177 = 197 fits in 217.
            EXPECT_TRUE(*a.sourceX >= 0 && *a.sourceY >= 0 && *a.sourceX + a.width <= *a.sourceWidth &&
                        *a.sourceY + a.height <= *a.sourceHeight)
                << names[i] << ": rectangle does not fit its source";
        }
        // Starting at i + 1 tests each pair once and never a frame against itself.
        for (std::size_t j = i + 1; j < fr.size(); ++j) {
            const auto& b = fr[j];
            // Strict comparisons let frames touch: one that ends at x 468 does not overlap one
            // that starts there.
            bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
            EXPECT_FALSE(overlap) << names[i] << " overlaps " << names[j];
        }
    }
}

// Share of pixels inside the rectangle that are not fully transparent.
double coverage(SDL_Surface* s, const engine::SheetFrame& f) {
    // A fixed four-byte format lets the loop find alpha whatever format the image was loaded in.
    // The frame must lie inside the image, as the loop does not check bounds.
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    long opaque = 0;
    for (int y = f.y; y < f.y + f.height; ++y) {
        // Rows are stepped by pitch, which can be larger than four bytes times the width.
        auto* row = static_cast<const Uint8*>(c->pixels) + y * c->pitch;
        // Each comparison adds 0 or 1, so even the faintest pixel counts as visible.
        for (int x = f.x; x < f.x + f.width; ++x) opaque += row[x * 4 + 3] > 0;
    }
    // Only the converted copy is released; the surface passed in stays with the caller.
    SDL_FreeSurface(c);
    return static_cast<double>(opaque) / (static_cast<double>(f.width) * f.height);
}

// Loads the sheet's image once, compares its size with the one the catalogue states and measures
// every named frame in it.
void expectEveryFrameDrawn(const engine::FrameCatalogue& cat, const std::string& image) {
    SDL_Surface* s = IMG_Load(res(image).c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    EXPECT_EQ(s->w, cat.sheet.sheetContentWidth);
    EXPECT_EQ(s->h, cat.sheet.sheetContentHeight);
    auto names = cat.namesByIndex();
    // names[i] belongs to frames[i], as both follow index order. A 63 x 63 tile has 3969 pixels,
    // so it needs at least 199 visible ones to pass 0.05.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_GT(coverage(s, cat.sheet.frames[i]), 0.05) << names[i] << " is (almost) empty";
    SDL_FreeSurface(s);
}

// The sets must be equal, so an unlisted name fails just as a missing one does. A sprite added to
// the sheet must also be added to kRunNames.
TEST(RunSheet, HoldsEveryNameTheGameUses) {
    auto cat = load("mySheet.json");
    std::set<std::string> expected(kRunNames.begin(), kRunNames.end());
    std::set<std::string> actual;
    for (const auto& [n, i] : cat.frameIndex) actual.insert(n);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(cat.sheet.sheetContentWidth, 2048);
    EXPECT_EQ(cat.sheet.sheetContentHeight, 2048);
    expectNumberedInByteOrder(cat);
}

TEST(RunSheet, NamesWithSpacesAndBuiltNames) {
    auto cat = load("mySheet.json");
    // The space is part of the real name, and the tidier spelling must not exist beside it.
    EXPECT_TRUE(cat.indexOf("shoushi _4"));
    EXPECT_FALSE(cat.indexOf("shoushi_4"));
    // Each of the three slots needs a plain name and one ending in "_1", such as "item_bg_2" and
    // "item_bg_2_1".
    for (int slot = 1; slot <= 3; ++slot) {
        std::string n = "item_bg_" + std::to_string(slot);
        EXPECT_TRUE(cat.indexOf(n)) << n;
        EXPECT_TRUE(cat.indexOf(n + "_1")) << n << "_1";
    }
    // The numbered series must end at three, so a name built for a fourth slot finds nothing.
    EXPECT_FALSE(cat.indexOf("item_bg_4"));
    EXPECT_FALSE(cat.indexOf("item_bg_4_1"));
}

TEST(RunSheet, FixedRowsStandWhereTheGameExpectsThem) {
    auto cat = load("mySheet.json");
    for (const auto& r : kRunFixed) expectRow(cat, r);
    // The explosion keeps one size and centre: every step is drawn at 246 x 217.
    for (int i = 1; i <= 5; ++i) {
        const auto& f = cat.sheet.frames[static_cast<std::size_t>(*cat.indexOf("bomb_" + std::to_string(i)) - 1)];
        // The packed sizes vary, for example 152 x 139 for bomb_4, so the common size comes from
        // the source fields.
        EXPECT_EQ(f.drawWidth(), 246);
        EXPECT_EQ(f.drawHeight(), 217);
    }
}

TEST(RunSheet, FramesStayInsideAndApart) { expectPackedCleanly(load("mySheet.json")); }

TEST(Sheet2048, HoldsExactlyItsTwentyThreeFrames) {
    auto cat = load("assets/smallgame/2048/mysheet_1.json");
    // The table has as many rows, so with the loop below the whole sheet is covered.
    ASSERT_EQ(cat.sheet.frames.size(), 23u);
    EXPECT_EQ(cat.sheet.sheetContentWidth, 1024);
    EXPECT_EQ(cat.sheet.sheetContentHeight, 1024);
    // A row's place in the table is its expected index, so the rows must stay in byte order:
    // "square_1024" comes before "square_128", and "square_16" before "square_2".
    for (std::size_t i = 0; i < k2048.size(); ++i) {
        EXPECT_EQ(cat.indexOf(k2048[i].name), static_cast<int>(i + 1)) << k2048[i].name;
        expectRow(cat, k2048[i]);
    }
    expectNumberedInByteOrder(cat);
    expectPackedCleanly(cat);
}

// Sets up SDL_image's PNG support once for the suite and shuts it down after the last test.
class SheetImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IMG_Init(IMG_INIT_PNG); }
    static void TearDownTestSuite() { IMG_Quit(); }
};

TEST_F(SheetImages, EveryFrameHasArt) {
    expectEveryFrameDrawn(load("mySheet.json"), "mySheet.png");
    expectEveryFrameDrawn(load("assets/smallgame/2048/mysheet_1.json"), "assets/smallgame/2048/mysheet_1.png");
}

} // namespace
