// The display list: nested transforms, anchors, removal, moving between groups,
// stacking order, trimmed sheet frames, sprites on the clock and the letterbox.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "engine/Display.h"
#include "engine/Json.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Tween.h"
#include "engine/sdl/Renderer.h"

namespace {

using engine::Point;
using engine::runtime;
using engine::stage;

// Builds small display trees and compares positions, order and pixels with values worked out by
// hand. DisplayTest renews the context before and after each test, so a test starts with an empty
// stage and leaves nothing to the next. Coordinates are in a 320 × 480 content space with y
// pointing down, and time passes only through runtime().step(). TrimmedFrameTest adds a temporary
// resource folder with a generated sheet; its tests draw the stage through Offscreen into memory
// and read single pixels back.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { testing_support::resetRuntime(); }
};

// Joins the children's type fields in list order, back to front, as in "a b c". One comparison
// then checks both who is in the group and in what order.
std::string order(const engine::Group& g) {
    std::string s;
    for (auto& c : g.children()) s += (s.empty() ? "" : " ") + c->type;
    return s;
}

// Stores the tag in type, where order() reads it. With a null parent the rectangle goes on the
// stage.
std::shared_ptr<engine::RectShape> tagged(engine::Group* parent, const char* tag) {
    auto r = engine::newRect(parent, 0, 0, 10, 10);
    r->type = tag;
    return r;
}

TEST_F(DisplayTest, NestedTransformsPlaceAChildInContentSpace) {
    // outer: moved, rotated 90° clockwise and doubled; inner: moved and halved.
    auto outer = engine::newGroup();
    outer->x = 100;
    outer->y = 50;
    outer->rotation = 90;
    outer->xScale = outer->yScale = 2;
    auto inner = engine::newGroup(outer.get());
    inner->x = 10;
    inner->xScale = inner->yScale = 0.5f;
    auto child = engine::newCircle(inner.get(), 4, 6, 3);
    // (4, 6) halved: (2, 3); moved: (12, 3); doubled: (24, 6); turned 90° clockwise
    // (y down): (-6, 24); moved: (94, 74).
    Point p = child->contentPosition();
    EXPECT_NEAR(p.x, 94, 1e-4);
    EXPECT_NEAR(p.y, 74, 1e-4);

    // Turning the outer group half round instead: (24, 6) -> (-24, -6) -> (76, 44).
    outer->rotation = 180;
    p = child->contentPosition();
    EXPECT_NEAR(p.x, 76, 1e-4);
    EXPECT_NEAR(p.y, 44, 1e-4);

    // The circle's own centre (its anchor) is its content position; round trips hold.
    Point centre = child->localToContent({3, 3});
    // Local coordinates start at the top-left of the box, so the centre of a circle of radius 3 is
    // (3, 3).
    EXPECT_NEAR(centre.x, 76, 1e-4);
    EXPECT_NEAR(centre.y, 44, 1e-4);
    Point back = child->contentToLocal(centre);
    EXPECT_NEAR(back.x, 3, 1e-4);
    EXPECT_NEAR(back.y, 3, 1e-4);

    // The dump reports the same content position, x and y in the parent.
    engine::Json d = engine::dumpDisplay(*child);
    EXPECT_EQ(d.find("kind")->asString(), "circle");
    EXPECT_NEAR(d.find("contentX")->asNumber(), 76, 1e-3);
    EXPECT_NEAR(d.find("contentY")->asNumber(), 44, 1e-3);
    EXPECT_NEAR(d.find("x")->asNumber(), 4, 1e-9);
    EXPECT_NEAR(d.find("y")->asNumber(), 6, 1e-9);
}

// The box starts at the position minus anchor times size: anchor (1, 1) gives 200 - 100 = 100 and
// 100 - 50 = 50. For the top-left anchor turned by 90°, the box 0..100 × 0..50 becomes -50..0 ×
// 0..100, so it starts at (150, 100).
TEST_F(DisplayTest, AnchorsMoveTheBoxAroundThePosition) {
    struct Case {
        float anchorX, anchorY, rotation;
        engine::Rect expected;
    } cases[] = {
        {0.5f, 0.5f, 0, {150, 75, 100, 50}},
        {0, 0, 0, {200, 100, 100, 50}},
        {1, 1, 0, {100, 50, 100, 50}},
        {0, 1, 0, {200, 50, 100, 50}},
        // Turned about the anchor: top-left anchor, 90° clockwise hangs down-left.
        {0, 0, 90, {150, 100, 50, 100}},
        {0.5f, 0.5f, 90, {175, 50, 50, 100}},
        {1, 0, 180, {200, 50, 100, 50}},
    };
    for (const auto& c : cases) {
        // Starts again with an empty stage, so the rows do not pile up rectangles.
        DisplayTest::reset();
        auto r = engine::newRect(nullptr, 200, 100, 100, 50);
        r->anchorX = c.anchorX;
        r->anchorY = c.anchorY;
        r->rotation = c.rotation;
        engine::Rect b = r->contentBounds();
        std::string what = "anchor " + std::to_string(c.anchorX) + "," + std::to_string(c.anchorY) + " rotation " +
                           std::to_string(c.rotation);
        EXPECT_NEAR(b.x, c.expected.x, 1e-3) << what;
        EXPECT_NEAR(b.y, c.expected.y, 1e-3) << what;
        EXPECT_NEAR(b.w, c.expected.w, 1e-3) << what;
        EXPECT_NEAR(b.h, c.expected.h, 1e-3) << what;
        // The position is where the anchor sits, so neither the anchor nor the rotation moves it.
        EXPECT_FLOAT_EQ(r->contentPosition().x, 200) << what;
    }
}

TEST_F(DisplayTest, GroupsAndLinesIgnoreAnchors) {
    auto g = engine::newGroup();
    g->x = 30;
    g->anchorX = 0;
    g->anchorY = 1;
    // Centred on (10, 10), it covers 0..20 both ways. The group at x 30 puts it at 30, and the
    // group's own anchors must not shift that.
    auto r = engine::newRect(g.get(), 10, 10, 20, 20);
    EXPECT_FLOAT_EQ(r->contentBounds().x, 30);
    EXPECT_FLOAT_EQ(r->contentBounds().y, 0);
    EXPECT_FLOAT_EQ(g->width(), 20);
    EXPECT_FLOAT_EQ(g->height(), 20);
    auto l = engine::newLine(nullptr, 10, 20, 50, 80);
    l->anchorX = 1;
    EXPECT_FLOAT_EQ(l->contentBounds().x, 10);
    EXPECT_FLOAT_EQ(l->contentBounds().y, 20);
    EXPECT_FLOAT_EQ(l->width(), 40);
    EXPECT_FLOAT_EQ(l->height(), 60);
    // The new point is in the same coordinates as the first two, so x now runs over 0..50 and y
    // over 20..100.
    l->append(0, 100);
    EXPECT_FLOAT_EQ(l->width(), 50);
    EXPECT_FLOAT_EQ(l->height(), 80);
}

TEST_F(DisplayTest, RemovalDetachesAndMarksTheWholeSubtree) {
    auto g1 = engine::newGroup();
    auto a = engine::newRect(g1.get(), 0, 0, 10, 10);
    auto g2 = engine::newGroup(g1.get());
    auto b = engine::newCircle(g2.get(), 0, 0, 5);
    b->setTouchListener([](const engine::TouchEvent&) { return true; });
    // Taken after everything is built; only g1 is a direct child of the stage, so its removal
    // lowers the count by one.
    int before = stage().numChildren();
    g1->removeSelf();
    EXPECT_EQ(stage().numChildren(), before - 1);
    // Positions start at 1, which leaves 0 to mean "not a child".
    EXPECT_EQ(stage().indexOf(g1.get()), 0);
    // The casts give the list one element type, since the four pointers have different classes.
    for (const engine::DisplayObject* o :
         {static_cast<engine::DisplayObject*>(g1.get()), static_cast<engine::DisplayObject*>(a.get()),
          static_cast<engine::DisplayObject*>(g2.get()), static_cast<engine::DisplayObject*>(b.get())}) {
        EXPECT_TRUE(o->removed()) << o->kind();
        EXPECT_EQ(o->parent(), nullptr) << o->kind();
        EXPECT_FALSE(o->effectivelyVisible()) << o->kind();
    }
    EXPECT_FALSE(b->hasTouchListener()) << "a removed object keeps its listener";
    g1->removeSelf(); // twice is harmless
    a->removeSelf();

    // A removed object cannot come back, and nothing goes into a removed group.
    stage().insert(a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(stage().numChildren(), before - 1);
    // Starts on the stage. The refused insert must leave it there and not detach it on the way.
    auto fresh = engine::newRect(nullptr, 0, 0, 5, 5);
    g2->insert(fresh);
    EXPECT_EQ(fresh->parent(), &stage());
}

TEST_F(DisplayTest, RemoveByIndexAndByPointer) {
    auto g = engine::newGroup();
    auto a = tagged(g.get(), "a");
    auto b = tagged(g.get(), "b");
    auto c = tagged(g.get(), "c");
    // Positions count from 1, so this takes out "b".
    g->remove(2);
    EXPECT_EQ(order(*g), "a c");
    EXPECT_TRUE(b->removed());
    g->remove(7);       // out of range: nothing
    g->remove(b.get()); // not a child any more: nothing
    EXPECT_EQ(order(*g), "a c");
    auto other = engine::newGroup();
    other->remove(a.get()); // a is not its child
    EXPECT_FALSE(a->removed());
    g->remove(c.get());
    EXPECT_EQ(order(*g), "a");
    // Both ends of the range: 1 is the first child, while 0 and one past the end give null.
    EXPECT_EQ(g->child(1), a.get());
    EXPECT_EQ(g->child(2), nullptr);
    EXPECT_EQ(g->child(0), nullptr);
}

TEST_F(DisplayTest, InsertMovesAnObjectBetweenGroups) {
    auto g1 = engine::newGroup();
    auto g2 = engine::newGroup();
    g2->x = 100;
    g2->y = 10;
    auto a = tagged(g1.get(), "a");
    a->x = 5;
    tagged(g1.get(), "b");
    tagged(g2.get(), "c");
    // The insert takes a out of g1 itself, so no removal is needed first, and a goes to the end of
    // g2.
    g2->insert(a);
    EXPECT_EQ(order(*g1), "b");
    EXPECT_EQ(order(*g2), "c a");
    EXPECT_EQ(a->parent(), g2.get());
    EXPECT_FALSE(a->removed()) << "moving is not removing";
    EXPECT_FLOAT_EQ(a->contentPosition().x, 105) << "x stays in the new parent's space";
    EXPECT_FLOAT_EQ(a->contentPosition().y, 10);

    // Positions are 1-based and clamped.
    auto d = tagged(nullptr, "d");
    g2->insert(1, d);
    EXPECT_EQ(order(*g2), "d c a");
    auto e = tagged(nullptr, "e");
    g2->insert(-3, e);
    EXPECT_EQ(order(*g2), "e d c a");
    // d is a child already: it is taken out first, leaving "e c a", and 99 is then clamped to the
    // end.
    g2->insert(99, d);
    EXPECT_EQ(order(*g2), "e c a d");
    // Without a the list is "e c d"; position 2 in that puts a before c.
    g2->insert(2, a);
    EXPECT_EQ(order(*g2), "e a c d");
    g2->insert(g2); // into itself: refused
    EXPECT_EQ(g2->parent(), &stage());
    EXPECT_EQ(g2->indexOf(a.get()), 2);
    // After the moves a is in one group only; g1 must not still list it.
    EXPECT_EQ(g1->indexOf(a.get()), 0);
}

TEST_F(DisplayTest, AGroupCannotGoInsideItsOwnSubtree) {
    auto outer = engine::newGroup();
    auto middle = engine::newGroup(outer.get());
    auto inner = engine::newGroup(middle.get());
    inner->insert(outer); // would make a loop with no way back to the stage
    EXPECT_EQ(outer->parent(), &stage());
    EXPECT_EQ(inner->numChildren(), 0);
    // The same refusal one level up, where outer is the direct parent of the group it would go
    // into.
    middle->insert(outer);
    EXPECT_EQ(outer->parent(), &stage());
    Point p = inner->contentPosition(); // would never return on a loop
    EXPECT_FLOAT_EQ(p.x, 0);
    // Moving a group up into an ancestor is fine.
    outer->insert(inner);
    // The move takes inner out of middle, so it is not listed in both.
    EXPECT_EQ(inner->parent(), outer.get());
    EXPECT_EQ(middle->numChildren(), 0);
}

// The end of the list is the front. Each call moves one object and keeps the order of the others,
// and a call on an object already at that end changes nothing.
TEST_F(DisplayTest, ToFrontAndToBackReorderWithinTheParent) {
    auto g = engine::newGroup();
    auto a = tagged(g.get(), "a");
    auto b = tagged(g.get(), "b");
    auto c = tagged(g.get(), "c");
    a->toFront();
    EXPECT_EQ(order(*g), "b c a");
    c->toBack();
    EXPECT_EQ(order(*g), "c b a");
    c->toBack();
    EXPECT_EQ(order(*g), "c b a");
    a->toFront();
    EXPECT_EQ(order(*g), "c b a");
    b->toFront();
    EXPECT_EQ(order(*g), "c a b");
    // Made through its constructor, because newRect would put it on the stage and give it a
    // parent.
    auto loose = std::shared_ptr<engine::RectShape>(new engine::RectShape(1, 1));
    loose->toFront(); // no parent: nothing
    EXPECT_EQ(loose->parent(), nullptr);
}

TEST_F(DisplayTest, GroupSizeIsTheBoundsOfItsVisibleChildren) {
    auto g = engine::newGroup();
    engine::newRect(g.get(), 0, 0, 20, 20);    // -10..10
    engine::newRect(g.get(), 100, 50, 40, 20); // 80..120 × 40..60
    auto hidden = engine::newRect(g.get(), 500, 500, 10, 10);
    hidden->isVisible = false;
    // x runs from -10 to 120 and y from -10 to 60. If the hidden rectangle counted, both would
    // reach 505.
    EXPECT_FLOAT_EQ(g->width(), 130);
    EXPECT_FLOAT_EQ(g->height(), 70);
    g->xScale = 2; // its own scale does not change its local size
    EXPECT_FLOAT_EQ(g->width(), 130);
    auto inner = engine::newGroup(g.get());
    inner->x = 200;
    inner->rotation = 90;
    // The group now spans x -10..205 and y -20..60, which gives 215 × 80.
    engine::newRect(inner.get(), 0, 0, 40, 10); // turned: x 195..205, y -20..20
    EXPECT_FLOAT_EQ(g->width(), 215);
    EXPECT_FLOAT_EQ(g->height(), 80);
}

TEST_F(DisplayTest, SpriteFramesFollowTheClock) {
    engine::SheetOptions o;
    for (int i = 0; i < 4; ++i) {
        engine::SheetFrame f;
        f.x = i * 10;
        f.width = 10;
        f.height = 12;
        o.frames.push_back(f);
    }
    // Nothing is drawn in this test, so the frame sizes and names are enough and the picture's
    // pixels are not needed.
    auto sheet = engine::newImageSheet("sprite-not-drawn.png", o, {"f1", "f2", "f3", "f4"});
    // 400 ms over four frames, played once. The other sequence has a time of 0 and moves on by one
    // frame per step, without end.
    engine::SpriteSequence once{"once", {1, 2, 3, 4}, 400, 1};
    engine::SpriteSequence loop{"loop", {4, 3}, 0, 0};
    auto s = engine::newSprite(nullptr, sheet, {once, loop});
    EXPECT_EQ(s->sequence(), "once");
    EXPECT_FLOAT_EQ(s->width(), 10);
    EXPECT_FLOAT_EQ(s->height(), 12);
    s->play();
    std::vector<int> frames;
    // The last frame appears on the tenth step; the six after it show that the sprite stays there
    // once it has stopped.
    for (int f = 0; f < 16; ++f) {
        runtime().step();
        frames.push_back(s->frame());
    }
    // 100 ms per frame: frame 2 from t = 100 ms (frame 3), the last from 300 ms (frame 9), then stopped.
    std::vector<int> expected = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(frames, expected);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->dumpName(), "f4");

    s->setSequence("loop");
    // frame() counts within the sequence and sheetFrameIndex() within the sheet: the first entry
    // of {4, 3} is sheet frame 4.
    EXPECT_EQ(s->frame(), 1);
    EXPECT_EQ(s->sheetFrameIndex(), 4);
    s->play();
    frames.clear();
    for (int f = 0; f < 5; ++f) {
        runtime().step();
        frames.push_back(s->sheetFrameIndex());
    }
    // The first step after play() still shows the first entry; advancing begins with the second
    // step.
    EXPECT_EQ(frames, (std::vector<int>{4, 3, 4, 3, 4}));
    s->setSequence("nothing"); // unknown: ignored
    EXPECT_EQ(s->sequence(), "loop");
}

// The smaller of the two ratios wins. For 1920 × 1080 that is min(6, 2.25) = 2.25; the window is
// then 853.33 units wide, 533.33 more than 320, and half of that on each side puts the origin at
// -266.67.
TEST_F(DisplayTest, LetterboxOriginAndTheSixScreenMetrics) {
    struct Case {
        int w, h;
        float scale, originX, originY;
    } cases[] = {
        {320, 480, 1, 0, 0},
        {640, 960, 2, 0, 0},                        // 2:3 exactly
        {1920, 1080, 2.25f, -800.0f / 3, 0},        // 16:9 landscape: bars left and right
        {1536, 2048, 1536.0f / 360 * 1.0f, -20, 0}, // 3:4 tablet
        {1080, 1920, 3.375f, 0, -400.0f / 9},       // 9:16 phone: bars top and bottom
        {480, 480, 1, -80, 0},
    };
    for (const auto& c : cases) {
        engine::Viewport v = engine::computeViewport(c.w, c.h);
        std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        // The origin is the content coordinate of the window's top-left corner, zero or negative,
        // so subtracting it twice adds the bars on both sides.
        float totalWidth = 320 - 2 * v.originX, totalHeight = 480 - 2 * v.originY;
        float leftSide = v.originX, rightSide = 320 - v.originX, topSide = v.originY, bottomSide = 480 - v.originY;
        float expScale = std::min(c.w / 320.0f, c.h / 480.0f);
        EXPECT_NEAR(v.scale, expScale, 1e-5) << what;
        EXPECT_NEAR(v.originX, c.originX, 1e-3) << what;
        EXPECT_NEAR(v.originY, c.originY, 1e-3) << what;
        EXPECT_NEAR(totalWidth, 320 - 2 * c.originX, 1e-3) << what;
        EXPECT_NEAR(totalHeight, 480 - 2 * c.originY, 1e-3) << what;
        EXPECT_NEAR(leftSide, c.originX, 1e-3) << what;
        EXPECT_NEAR(rightSide, 320 - c.originX, 1e-3) << what;
        EXPECT_NEAR(topSide, c.originY, 1e-3) << what;
        EXPECT_NEAR(bottomSide, 480 - c.originY, 1e-3) << what;
        // The visible area, scaled, fills the window exactly.
        EXPECT_NEAR(totalWidth * v.scale, c.w, 1e-2) << what;
        EXPECT_NEAR(totalHeight * v.scale, c.h, 1e-2) << what;
        // The offset is the same distance in pixels: for 1920 × 1080, 266.67 × 2.25 = 600.
        EXPECT_NEAR(v.offsetX, -v.originX * v.scale, 1e-3) << what;
    }
    // Sanity of the table: 1536 × 2048 has scale 2048 / 480.
    EXPECT_NEAR(engine::computeViewport(1536, 2048).scale, 2048.0f / 480, 1e-4);
    // Degenerate sizes stay usable.
    engine::Viewport z = engine::computeViewport(0, 0);
    // Checks that an empty window gives no zero scale, by which the origin could not be worked
    // out.
    EXPECT_GT(z.scale, 0);
    EXPECT_TRUE(std::isfinite(z.originX));
}

// ---- trimmed frames, drawn ---------------------------------------------------------

struct Pixel {
    // Plain ints, so a failure message prints numbers; 8-bit values would be written as
    // characters.
    int r, g, b;
};

// Draws into a surface in memory, so no window is needed. If a step of the constructor fails, the
// pointers after it stay null and ok() is false; draw() and at() may be called only when ok() is
// true.
class Offscreen {
public:
    Offscreen(int w, int h) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        sdl_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        if (sdl_) renderer_ = std::make_unique<engine::sdl::Renderer>(sdl_);
    }
    ~Offscreen() {
        // Released in reverse order: the engine's renderer uses the SDL renderer, which in turn
        // draws into the surface.
        renderer_.reset();
        if (sdl_) SDL_DestroyRenderer(sdl_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    bool ok() const { return renderer_ != nullptr; }
    void draw() {
        renderer_->render(stage(), runtime().viewport());
        // SDL may queue drawing commands; presenting carries them out, so at() must not read the
        // surface before this.
        SDL_RenderPresent(sdl_);
    }
    Pixel at(int x, int y) const {
        // The pitch is in bytes and can exceed four times the width, so the row is found by bytes
        // and then read as 32-bit pixels. The point must lie inside the surface, as there is no
        // range check.
        auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
        std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        std::uint8_t r, g, b;
        SDL_GetRGB(p, surface_->format, &r, &g, &b);
        return {r, g, b};
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    std::unique_ptr<engine::sdl::Renderer> renderer_;
};

::testing::AssertionResult near(Pixel got, Pixel want, int tol = 4) {
    // Each channel may differ by up to tol, which leaves room for rounding in blending and colour
    // conversion.
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.r << "," << got.g << "," << got.b << "), expected ("
                                         << want.r << "," << want.g << "," << want.b << ")";
}

// The order of the set-up matters: the base class renews the context, then the resource root must
// point at the folder and the picture must exist before the sheet is made by its relative name.
// TearDown puts the root back, deletes the folder and renews the context last.
class TrimmedFrameTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        char tmpl[] = "/tmp/hf-display-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Kept so that TearDown can restore it for the tests that follow.
        oldRoot_ = engine::resourceRoot();
        engine::setResourceRoot(dir_);
        // A 64 × 32 sheet: a 16 × 16 red square at (0, 0), the rest transparent.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_TRUE(s);
        // Dividing the pitch by 4 turns bytes per row into pixels per row.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                static_cast<std::uint32_t*>(
                    s->pixels)[y * (s->pitch / 4) + x] = x < 16 && y < 16 ? SDL_MapRGBA(s->format, 255, 0, 0, 255)
                                                                          : SDL_MapRGBA(s->format, 0, 0, 0, 0);
        ASSERT_EQ(IMG_SavePNG(s, (dir_ + "/trim.png").c_str()), 0) << IMG_GetError();
        SDL_FreeSurface(s);
        engine::SheetOptions o;
        engine::SheetFrame f;
        f.x = 0;
        f.y = 0;
        f.width = 16;
        f.height = 16;
        // The source picture was 32 × 32, and the stored 16 × 16 part begins at (8, 4) in it. The
        // red therefore covers 8..24 × 4..20 of the full box.
        f.sourceX = 8;
        f.sourceY = 4;
        f.sourceWidth = 32;
        f.sourceHeight = 32;
        o.frames = {f};
        // The same size as the picture, so frame coordinates and picture pixels agree one to one.
        o.sheetContentWidth = 64;
        o.sheetContentHeight = 32;
        sheet_ = engine::newImageSheet("trim.png", o);
        // A grey backdrop, so that where the red is not shows plainly.
        auto bg = engine::newRect(nullptr, 160, 240, 320, 480);
        // Centred on (160, 240), the rectangle covers the whole screen. It is made before the
        // tests add their objects, so it lies behind them.
        bg->setFillColor(0.5f, 0.5f, 0.5f);
    }
    void TearDown() override {
        engine::setResourceRoot(oldRoot_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        DisplayTest::TearDown();
    }
    std::string dir_, oldRoot_;
    std::shared_ptr<engine::ImageSheet> sheet_;
};

// Half of 255 is 127.5, so a grey of 127 or 128 passes within the tolerance of near().
const Pixel kRed{255, 0, 0}, kGrey{128, 128, 128};

TEST_F(TrimmedFrameTest, FrameIsAsLargeAsItsSourceAndItsPixelsLandAtSourceXY) {
    auto img = engine::newImage(nullptr, sheet_, 1);
    ASSERT_TRUE(img);
    EXPECT_FLOAT_EQ(img->width(), 32);
    EXPECT_FLOAT_EQ(img->height(), 32);
    img->x = 100;
    img->y = 100; // box 84..116; red at x 92..108, y 88..104
    // As large as the content area, so the scale is 1 and content coordinates are pixel
    // coordinates.
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    out.draw();
    // (93, 89) and (107, 103) lie about a pixel inside two opposite corners of the red. (100, 110)
    // would be red if the frame were stretched over its whole box.
    struct P {
        int x, y;
        Pixel want;
    } points[] = {
        {100, 96, kRed},   {93, 89, kRed},   {107, 103, kRed}, // inside the trimmed rectangle
        {88, 96, kGrey},   {112, 96, kGrey}, {100, 86, kGrey}, // in the box, outside the rectangle
        {100, 110, kGrey}, {90, 96, kGrey},  {110, 96, kGrey},
    };
    for (auto p : points) EXPECT_TRUE(near(out.at(p.x, p.y), p.want)) << "at " << p.x << "," << p.y;
}

TEST_F(TrimmedFrameTest, ScaledAndRotatedTrimmedFramesKeepTheirPlaceInTheBox) {
    // Drawn at 64 × 64: everything doubles about the box (68..132); red at x 84..116, y 76..108.
    auto big = engine::newImageRect(nullptr, sheet_, 1, 64, 64);
    // The size given is that of the untrimmed box, so the factor is 64 / 32 = 2 and the trimmed
    // margins double as well.
    ASSERT_TRUE(big);
    big->x = 100;
    big->y = 100;
    // A sprite of the same frame turned half round about its centre (240, 300):
    // the red, 8..24 × 4..20 in its 32-unit box, lands at 8..24 × 12..28, i.e. x 232..248, y 296..312.
    auto sp = engine::newSprite(nullptr, sheet_, {});
    sp->x = 240;
    sp->y = 300;
    sp->rotation = 180;
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    out.draw();
    // (240, 292) and (234, 310) show that the turn moves the trimmed part too: unturned, the
    // sprite's red would cover y 288..304, making the first red and the second grey.
    struct P {
        int x, y;
        Pixel want;
    } points[] = {
        {100, 92, kRed},   {86, 78, kRed},    {114, 106, kRed},  {80, 92, kGrey},  {120, 92, kGrey},
        {100, 72, kGrey},  {100, 112, kGrey}, {240, 304, kRed},  {234, 310, kRed}, {240, 292, kGrey},
        {240, 315, kGrey}, {229, 304, kGrey}, {251, 304, kGrey},
    };
    for (auto p : points) EXPECT_TRUE(near(out.at(p.x, p.y), p.want)) << "at " << p.x << "," << p.y;
}

} // namespace

namespace {

// Uses no fixture, so it renews the context itself before and after. The line's box must come from
// its lowest and highest coordinates, not from its first point.
TEST(LineBox, ReachesLeftAndAboveItsFirstPoint) {
    testing_support::resetRuntime();
    auto g = engine::newGroup(nullptr);
    g->x = 100;
    g->y = 100;
    // From (50, 50) up and to the left, to (10, 20).
    auto line = engine::newLine(g.get(), 50, 50, 10, 20);
    engine::Rect b = line->contentBounds();
    // The points cover 10..50 × 20..50 in the group; adding the group's (100, 100) gives a corner
    // at (110, 120) and a size of 40 × 30.
    EXPECT_FLOAT_EQ(b.x, 110);
    EXPECT_FLOAT_EQ(b.y, 120);
    EXPECT_FLOAT_EQ(b.w, 40);
    EXPECT_FLOAT_EQ(b.h, 30);
    auto inGroup = g->localContentBounds();
    ASSERT_TRUE(inGroup.has_value());
    // The same box in the group's own coordinates, without the group's offset.
    EXPECT_FLOAT_EQ(inGroup->x, 10);
    EXPECT_FLOAT_EQ(inGroup->y, 20);
    // The hit point is in content space: (120, 130) is (20, 30) in the group, inside the box,
    // while (155, 155) is (55, 55), past its edge at 50.
    EXPECT_TRUE(line->hitTest({120, 130})) << "inside the box, up-left of the first point";
    EXPECT_FALSE(line->hitTest({155, 155})) << "below-right of the first point";
    testing_support::resetRuntime();
}

} // namespace
