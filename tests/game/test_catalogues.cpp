// The game's frame catalogues (read from the generated resources) and its
// compiled-in collision-shape catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Resources.h"
#include "mySheet.h"
#include "physicsSheet.h"
#include "sheet_phsics.h"
#include "smallgame/2048/mysheet_1.h"

namespace {

// The frame tests share this fixture because the sheets are read from disk, so the resource root
// has to be known before the first getSheet() or getFrameIndex(). The shape tests further down are
// plain TESTs, as their data needs no folder.
class FrameCatalogues : public ::testing::Test {
protected:
    // Runs once for the suite, ahead of its first test.
    static void SetUpTestSuite() { engine::setResourceRoot(HF_TEST_RES_DIR); }
};

TEST_F(FrameCatalogues, RunSheetLooksUpByName) {
    const auto& sheet = mySheet::getSheet();
    EXPECT_EQ(sheet.sheetContentWidth, 2048);
    ASSERT_FALSE(sheet.frames.empty());
    auto hand = mySheet::getFrameIndex("shoushi _4");
    // The name has a space before the underscore. The lookup takes it literally, which the near
    // miss without the space below confirms.
    ASSERT_TRUE(hand);
    // getFrameIndex() counts from 1 and the vectors from 0, hence the minus 1 here and in the
    // lookups below.
    EXPECT_EQ(mySheet::frameNames()[static_cast<std::size_t>(*hand - 1)], "shoushi _4");
    EXPECT_FALSE(mySheet::getFrameIndex("shoushi_4"));
    EXPECT_EQ(mySheet::getFrameIndex("Ranking_bg"), 1); // upper case sorts first
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_TRUE(mySheet::getFrameIndex("item_bg_" + std::to_string(slot))) << slot;
        EXPECT_TRUE(mySheet::getFrameIndex("item_bg_" + std::to_string(slot) + "_1")) << slot;
    }
    EXPECT_FALSE(mySheet::getFrameIndex("item_bg_4"));
    // The trimmed explosion steps are drawn at one size.
    const auto& b1 = sheet.frames[static_cast<std::size_t>(*mySheet::getFrameIndex("bomb_1") - 1)];
    const auto& b4 = sheet.frames[static_cast<std::size_t>(*mySheet::getFrameIndex("bomb_4") - 1)];
    // width is the frame's own size in the sheet, kept apart from drawWidth() and drawHeight(),
    // which say how large it appears. Drawing by width would let a trimmed step change size during
    // the explosion.
    EXPECT_EQ(b4.width, 152);
    EXPECT_EQ(b4.drawWidth(), b1.drawWidth());
    EXPECT_EQ(b4.drawHeight(), 217);
}

TEST_F(FrameCatalogues, MiniGameSheetLooksUpByName) {
    EXPECT_EQ(mysheet_1::getSheet().frames.size(), 23u);
    EXPECT_EQ(mysheet_1::getSheet().sheetContentWidth, 1024);
    // Indexes 1 and 23 are the two ends of the 23 frames, so numbering that starts at 0 fails
    // here.
    EXPECT_EQ(mysheet_1::getFrameIndex("bg_1"), 1);
    EXPECT_EQ(mysheet_1::getFrameIndex("square_bg_1"), 23);
    EXPECT_EQ(mysheet_1::getFrameIndex("square_2048"), 16);
    EXPECT_FALSE(mysheet_1::getFrameIndex("square_4096"));
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(mysheet_1::imageFile, "assets/smallgame/2048/mysheet_1.png");
}

TEST_F(FrameCatalogues, MonsterFramesCoverTheirOutlines) {
    // The sprite is centred on the body: its half size must reach every vertex,
    // and not by much more, or the player sees something that does not hit.
    auto shapes = sheet_phsics::physicsData();
    for (int kind = 1; kind <= 6; ++kind) {
        std::string name = "role" + std::to_string(kind) + "_2";
        auto idx = mySheet::getFrameIndex(name);
        ASSERT_TRUE(idx) << name;
        const auto& f = mySheet::getSheet().frames[static_cast<std::size_t>(*idx - 1)];
        // The farthest reach of the outline from the body's centre on each axis, over all fixtures
        // of the shape.
        double ex = 0, ey = 0;
        for (const auto& fx : shapes.get(name))
            for (std::size_t i = 0; i + 1 < fx.shape.size(); i += 2) {
                // Vertices lie flat as x, y, x, y. fabs folds left onto right, since a centred
                // sprite has to cover the farther side: a vertex at -24.5 asks for a half width of
                // at least 24.5.
                ex = std::max(ex, std::fabs(fx.shape[i]));
                ey = std::max(ey, std::fabs(fx.shape[i + 1]));
            }
        EXPECT_GE(f.drawWidth() / 2.0, ex) << name;
        EXPECT_GE(f.drawHeight() / 2.0, ey) << name;
        // Four units of slack per side. An outline reaching 24.5 accepts drawn widths from 49 to
        // 57.
        EXPECT_LE(f.drawWidth() / 2.0, ex + 4) << name;
        EXPECT_LE(f.drawHeight() / 2.0, ey + 4) << name;
    }
}

TEST(ShapeCatalogues, ScaleIsAppliedAfreshOnEveryCall) {
    // The larger scale is asked for first on purpose: if scaling changed a shared table, the later
    // call with 1 would start from -49 instead of -24.5.
    auto twice = sheet_phsics::physicsData(2);
    auto once = sheet_phsics::physicsData(1);
    const auto& s2 = twice.get("role3_2").at(0).shape;
    const auto& s1 = once.get("role3_2").at(0).shape;
    EXPECT_DOUBLE_EQ(s2.at(0), -49);
    EXPECT_DOUBLE_EQ(s2.at(1), 49);
    EXPECT_DOUBLE_EQ(s1.at(0), -24.5);
    EXPECT_DOUBLE_EQ(s1.at(1), 24.5);
    EXPECT_DOUBLE_EQ(sheet_phsics::physicsData().get("role3_2").at(0).shape.at(0), -24.5);
    // A circle scales by its radius: 6 at scale 1 becomes 18 at scale 3.
    EXPECT_DOUBLE_EQ(*physicsSheet::physicsData(3).get("5x5-19-19").at(0).radius, 18);
}

TEST(ShapeCatalogues, FixtureCountsAndKinds) {
    auto monsters = sheet_phsics::physicsData();
    const struct {
        const char* name;
        std::size_t fixtures;
    } cases[] = {{"role1_2", 1}, {"role1_3", 2}, {"role1_4", 2}, {"role2_2", 1}, {"role2_3", 1},
                 {"role3_2", 1}, {"role3_3", 1}, {"role4_2", 2}, {"role4_3", 2}, {"role5_2", 2},
                 {"role5_3", 2}, {"role6_2", 1}, {"role6_3", 1}};
    // Together with the count for each name below, this proves the catalogue holds these 13 shapes
    // and no others.
    EXPECT_EQ(monsters.data.size(), std::size(cases));
    for (const auto& c : cases) EXPECT_EQ(monsters.get(c.name).size(), c.fixtures) << c.name;
    auto ball = physicsSheet::physicsData().get("5x5-19-19");
    ASSERT_EQ(ball.size(), 1u);
    ASSERT_TRUE(ball[0].radius);
    EXPECT_DOUBLE_EQ(*ball[0].radius, 6);
    EXPECT_TRUE(ball[0].shape.empty());
    EXPECT_EQ(monsters.getFixtureId("role4_2", 2), "");
    // role4_2 has two fixtures, so 3 is past its end and still has to return instead of throwing.
    EXPECT_EQ(monsters.getFixtureId("role4_2", 3), "");
    EXPECT_TRUE(monsters.get("role9_2").empty());
}

TEST(ShapeCatalogues, EveryFixtureIsAConvexClockwiseSensor) {
    auto monsters = sheet_phsics::physicsData();
    for (const auto& [name, fixtures] : monsters.data) {
        for (std::size_t k = 0; k < fixtures.size(); ++k) {
            const auto& f = fixtures[k];
            EXPECT_EQ(f.pe_fixture_id, "") << name;
            EXPECT_EQ(f.density, 2) << name;
            EXPECT_EQ(f.friction, 0) << name;
            EXPECT_EQ(f.bounce, 0) << name;
            EXPECT_TRUE(f.isSensor) << name;
            EXPECT_EQ(f.filter, (engine::FixtureFilter{1, 65535, 0})) << name;
            EXPECT_FALSE(f.radius) << name;
            const std::size_t n = f.shape.size() / 2;
            // An ASSERT, because the loop below takes indexes modulo n and reads coordinates in
            // pairs.
            ASSERT_TRUE(f.shape.size() % 2 == 0 && n >= 3 && n <= 7) << name << " fixture " << k + 1;
            // Clockwise on screen (y down) means every cross product is positive.
            for (std::size_t i = 0; i < n; ++i) {
                double ax = f.shape[2 * i], ay = f.shape[2 * i + 1];
                double bx = f.shape[2 * ((i + 1) % n)], by = f.shape[2 * ((i + 1) % n) + 1];
                double cx = f.shape[2 * ((i + 2) % n)], cy = f.shape[2 * ((i + 2) % n) + 1];
                // Cross product of edges a-b and b-c, with the modulo closing the ring. Going
                // right and then down, (0,0) (1,0) (1,1), gives 1*1 - 0*0 = 1. Zero, three points
                // in a line, fails too.
                double cross = (bx - ax) * (cy - by) - (by - ay) * (cx - bx);
                EXPECT_GT(cross, 0) << name << " fixture " << k + 1 << " at vertex " << i + 1;
            }
        }
    }
}

} // namespace
