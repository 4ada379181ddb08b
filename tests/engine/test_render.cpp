// The SDL renderer, drawn in software into a surface: a small scene checked at
// chosen points, alpha and tint, bitmap text, clipping and the letterbox.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "engine/Display.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "engine/sdl/ReadAhead.h"
#include "engine/sdl/Renderer.h"
#include "engine/sdl/TextureCache.h"

namespace {

using engine::runtime;
using engine::stage;

struct Pixel {
    int r, g, b;
};

::testing::AssertionResult near(Pixel got, Pixel want, int tol = 4) {
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.r << "," << got.g << "," << got.b << "), expected ("
                                         << want.r << "," << want.g << "," << want.b << ") within " << tol;
}

// A software renderer on a surface of the window's size.
class Offscreen {
public:
    Offscreen(int w, int h) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        sdl_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        if (sdl_) renderer_ = std::make_unique<engine::sdl::Renderer>(sdl_);
    }
    ~Offscreen() {
        renderer_.reset();
        if (sdl_) SDL_DestroyRenderer(sdl_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    bool ok() const { return renderer_ != nullptr; }
    engine::sdl::Renderer& renderer() { return *renderer_; }
    void draw(const engine::Viewport& v) {
        renderer_->render(stage(), v);
        SDL_RenderPresent(sdl_);
    }
    Pixel at(int x, int y) const {
        auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
        std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        std::uint8_t r, g, b;
        SDL_GetRGB(p, surface_->format, &r, &g, &b);
        return {r, g, b};
    }
    // Saves the surface, to look at a failure.
    void save(const std::string& path) const { IMG_SavePNG(surface_, path.c_str()); }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    std::unique_ptr<engine::sdl::Renderer> renderer_;
};

using PixelFn = std::function<SDL_Color(int x, int y)>;

bool writePng(const std::string& path, int w, int h, const PixelFn& fn) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SDL_Color c = fn(x, y);
            static_cast<std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
        }
    bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// Every pixel c.
auto solid(SDL_Color c) {
    return [c](int, int) { return c; };
}

// A QOI of the pixels, every one written whole (the art at twice the
// resolution is QOI only).
bool writeQoi(const std::string& path, int w, int h, const PixelFn& fn) {
    std::vector<unsigned char> out{'q', 'o', 'i', 'f'};
    for (int v : {w, h})
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<unsigned char>(v >> shift));
    out.push_back(4);
    out.push_back(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const SDL_Color c = fn(x, y);
            out.insert(out.end(), {0xFF, c.r, c.g, c.b, c.a});
        }
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        char tmpl[] = "/tmp/hf-render-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        oldRoot_ = engine::resourceRoot();
        engine::setResourceRoot(dir_);
    }
    void TearDown() override {
        if (HasFailure() && out_) out_->save(dir_ + ".png"); // kept beside the removed folder
        out_.reset();
        engine::setResourceRoot(oldRoot_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        reset();
    }
    static void reset() { testing_support::resetRuntime(); }
    Offscreen& draw(int w = 320, int h = 480) {
        out_.reset();
        out_ = std::make_unique<Offscreen>(w, h);
        EXPECT_TRUE(out_->ok());
        engine::Viewport v = engine::computeViewport(w, h);
        out_->draw(v);
        return *out_;
    }
    // A backdrop of one colour over the whole content area.
    static void backdrop(float r, float g, float b) {
        auto bg = engine::newRect(nullptr, 160, 240, 320, 480);
        bg->setFillColor(r, g, b);
    }
    std::string dir_, oldRoot_;
    std::unique_ptr<Offscreen> out_;
};

const Pixel kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kMagenta{255, 0, 255};

TEST_F(RenderTest, SmallSceneLandsWhereItShould) {
    // A 40 × 40 image in four quadrants: red, green / blue, white.
    ASSERT_TRUE(writePng(dir_ + "/quads.png", 40, 40, [](int x, int y) {
        if (y < 20) return x < 20 ? SDL_Color{255, 0, 0, 255} : SDL_Color{0, 255, 0, 255};
        return x < 20 ? SDL_Color{0, 0, 255, 255} : SDL_Color{255, 255, 255, 255};
    }));
    // A sheet with one 40 × 20 frame: yellow left half, magenta right half.
    ASSERT_TRUE(writePng(dir_ + "/bar.png", 40, 20, [](int x, int) {
        return x < 20 ? SDL_Color{255, 255, 0, 255} : SDL_Color{255, 0, 255, 255};
    }));
    engine::SheetOptions o;
    engine::SheetFrame f;
    f.width = 40;
    f.height = 20;
    o.frames = {f};
    auto sheet = engine::newImageSheet("bar.png", o);

    backdrop(0.1f, 0.2f, 0.6f);
    const Pixel bg{26, 51, 153};
    auto circle = engine::newCircle(nullptr, 60, 60, 30);
    circle->setFillColor(1, 0, 0);
    auto rect = engine::newRect(nullptr, 200, 60, 80, 40); // 160..240 × 40..80
    rect->setFillColor(0, 1, 0);
    auto img = engine::newImage(nullptr, "quads.png");
    ASSERT_TRUE(img);
    EXPECT_FLOAT_EQ(img->width(), 40);
    img->x = 60;
    img->y = 200; // 40..80 × 180..220
    auto sprite = engine::newSprite(nullptr, sheet, {});
    sprite->x = 200;
    sprite->y = 200;
    sprite->rotation = 90; // now 20 wide, 40 tall: yellow above, magenta below
    auto line = engine::newLine(nullptr, 20, 420, 300, 420);
    line->setStrokeColor(1, 1, 1);
    line->strokeWidth = 6;
    engine::TextOptions to;
    to.text = "HHH";
    to.x = 160;
    to.y = 320;
    to.fontSize = 40;
    auto text = engine::newText(nullptr, to);
    text->setFillColor(1, 1, 0);

    Offscreen& out = draw();
    struct P {
        const char* what;
        int x, y;
        Pixel want;
    } points[] = {
        {"circle centre", 60, 60, kRed},
        {"circle, inside the rim", 60 + 26, 60, kRed},
        {"circle, outside the rim", 60 + 34, 60, bg},
        {"circle's box corner", 60 + 24, 60 + 24, bg},
        {"rect", 165, 45, kGreen},
        {"rect far corner", 237, 77, kGreen},
        {"left of the rect", 155, 60, bg},
        {"below the rect", 200, 84, bg},
        {"image top-left", 50, 190, kRed},
        {"image top-right", 70, 190, kGreen},
        {"image bottom-left", 50, 210, kBlue},
        {"image bottom-right", 70, 210, kWhite},
        {"right of the image", 84, 200, bg},
        {"turned sprite, top", 200, 185, kYellow},
        {"turned sprite, bottom", 200, 215, kMagenta},
        {"beside the turned sprite", 185, 200, bg},
        {"beside the turned sprite", 215, 200, bg},
        {"line", 160, 420, kWhite},
        {"line end", 24, 420, kWhite},
        {"off the line", 160, 426, bg},
    };
    for (auto& p : points) EXPECT_TRUE(near(out.at(p.x, p.y), p.want)) << p.what << " at " << p.x << "," << p.y;

    // Text: yellow ink inside its box and nowhere around it.
    ASSERT_GT(text->width(), 40);
    ASSERT_GT(text->height(), 20);
    int x0 = static_cast<int>(160 - text->width() / 2), x1 = static_cast<int>(160 + text->width() / 2);
    int y0 = static_cast<int>(320 - text->height() / 2), y1 = static_cast<int>(320 + text->height() / 2);
    int ink = 0, stray = 0;
    for (int y = y0 - 10; y <= y1 + 10; ++y) {
        for (int x = x0 - 10; x <= x1 + 10; ++x) {
            bool inside = x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1;
            bool isInk = near(out.at(x, y), kYellow, 8);
            bool isBg = near(out.at(x, y), bg, 8);
            if (inside && isInk) ++ink;
            if (!inside && !isBg) ++stray;
        }
    }
    EXPECT_GT(ink, 200) << "too little of the text drawn";
    EXPECT_EQ(stray, 0) << "text drawn outside its box";
}

TEST_F(RenderTest, MirroredAndTurnedImagesKeepTheirQuadrantsStraight) {
    ASSERT_TRUE(writePng(dir_ + "/quads.png", 40, 40, [](int x, int y) {
        if (y < 20) return x < 20 ? SDL_Color{255, 0, 0, 255} : SDL_Color{0, 255, 0, 255};
        return x < 20 ? SDL_Color{0, 0, 255, 255} : SDL_Color{255, 255, 255, 255};
    }));
    struct Case {
        const char* what;
        float xScale, yScale, rotation;
        Pixel topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {"plain", 1, 1, 0, kRed, kGreen, kBlue, kWhite},
        {"mirrored left-right", -1, 1, 0, kGreen, kRed, kWhite, kBlue},
        {"mirrored top-bottom", 1, -1, 0, kBlue, kWhite, kRed, kGreen},
        {"turned 90", 1, 1, 90, kBlue, kRed, kWhite, kGreen},
        {"turned -90", 1, 1, -90, kGreen, kWhite, kRed, kBlue},
        {"mirrored and turned 90", -1, 1, 90, kWhite, kGreen, kBlue, kRed},
        {"doubled and turned 180", 2, 2, 180, kWhite, kBlue, kGreen, kRed},
    };
    int n = 0;
    for (auto& c : cases) {
        auto i = engine::newImage(nullptr, "quads.png");
        ASSERT_TRUE(i);
        i->x = 60 + static_cast<float>(n % 3) * 100;
        i->y = 60 + static_cast<float>(n / 3) * 100;
        i->xScale = c.xScale;
        i->yScale = c.yScale;
        i->rotation = c.rotation;
        ++n;
    }
    Offscreen& out = draw();
    n = 0;
    for (auto& c : cases) {
        int x = 60 + (n % 3) * 100, y = 60 + (n / 3) * 100;
        EXPECT_TRUE(near(out.at(x - 10, y - 10), c.topLeft)) << c.what << ", top-left";
        EXPECT_TRUE(near(out.at(x + 10, y - 10), c.topRight)) << c.what << ", top-right";
        EXPECT_TRUE(near(out.at(x - 10, y + 10), c.bottomLeft)) << c.what << ", bottom-left";
        EXPECT_TRUE(near(out.at(x + 10, y + 10), c.bottomRight)) << c.what << ", bottom-right";
        ++n;
    }
}

TEST_F(RenderTest, AlphaAndTint) {
    ASSERT_TRUE(writePng(dir_ + "/white.png", 20, 20, [](int, int) { return SDL_Color{255, 255, 255, 255}; }));
    backdrop(0, 0, 1);
    struct Case {
        const char* what;
        std::function<void(float x, float y)> make;
        Pixel want;
    } cases[] = {
        {"opaque red", [](float x, float y) { engine::newRect(nullptr, x, y, 20, 20)->setFillColor(1, 0, 0); }, kRed},
        {"red at alpha 0.5",
         [](float x, float y) { engine::newRect(nullptr, x, y, 20, 20)->setFillColor(1, 0, 0, 0.5f); },
         {128, 0, 128}},
        {"red, object alpha 0.5",
         [](float x, float y) {
             auto r = engine::newRect(nullptr, x, y, 20, 20);
             r->setFillColor(1, 0, 0);
             r->alpha = 0.5f;
         },
         {128, 0, 128}},
        {"group 0.5 × object 0.5",
         [](float x, float y) {
             auto g = engine::newGroup();
             g->alpha = 0.5f;
             auto r = engine::newRect(g.get(), x, y, 20, 20);
             r->setFillColor(1, 0, 0);
             r->alpha = 0.5f;
         },
         {64, 0, 191}},
        {"white image tinted orange",
         [](float x, float y) {
             auto i = engine::newImage(nullptr, "white.png");
             i->x = x;
             i->y = y;
             i->setFillColor(1, 0.5f, 0);
         },
         {255, 128, 0}},
        {"white image tinted green at alpha 0.5",
         [](float x, float y) {
             auto i = engine::newImage(nullptr, "white.png");
             i->x = x;
             i->y = y;
             i->setFillColor(0, 1, 0, 0.5f);
         },
         {0, 128, 128}},
        {"faded image",
         [](float x, float y) {
             auto i = engine::newImage(nullptr, "white.png");
             i->x = x;
             i->y = y;
             i->alpha = 0.25f;
         },
         {64, 64, 255}},
        {"circle at alpha 0.5",
         [](float x, float y) { engine::newCircle(nullptr, x, y, 10)->setFillColor(0, 1, 0, 0.5f); },
         {0, 128, 128}},
        {"invisible",
         [](float x, float y) {
             auto r = engine::newRect(nullptr, x, y, 20, 20);
             r->setFillColor(1, 0, 0);
             r->isVisible = false;
         },
         kBlue},
        {"alpha 0",
         [](float x, float y) {
             auto r = engine::newRect(nullptr, x, y, 20, 20);
             r->setFillColor(1, 0, 0);
             r->alpha = 0;
         },
         kBlue},
        {"in an invisible group",
         [](float x, float y) {
             auto g = engine::newGroup();
             g->isVisible = false;
             engine::newRect(g.get(), x, y, 20, 20)->setFillColor(1, 0, 0);
         },
         kBlue},
    };
    int n = 0;
    for (auto& c : cases) {
        float x = 30 + static_cast<float>(n % 5) * 60, y = 30 + static_cast<float>(n / 5) * 60;
        c.make(x, y);
        ++n;
    }
    Offscreen& out = draw();
    n = 0;
    for (auto& c : cases) {
        int x = 30 + (n % 5) * 60, y = 30 + (n / 5) * 60;
        EXPECT_TRUE(near(out.at(x, y), c.want, 5)) << c.what;
        ++n;
    }
}

TEST_F(RenderTest, BitmapTextPlacesGlyphsByOffsetAndAdvance) {
    std::filesystem::create_directories(dir_ + "/fonts");
    // Glyph "A": a 6 × 8 white block; "B": a 6 × 8 red block; advance 10, drawn 2 right and 3 down.
    ASSERT_TRUE(writePng(dir_ + "/fonts/hf_test_atlas.png", 16, 8, [](int x, int) {
        return x < 6    ? SDL_Color{255, 255, 255, 255}
               : x < 8  ? SDL_Color{0, 0, 0, 0}
               : x < 14 ? SDL_Color{255, 0, 0, 255}
                        : SDL_Color{0, 0, 0, 0};
    }));
    {
        std::ofstream json(dir_ + "/fonts/hf_test_font.json");
        json << R"({"name": "hf_test_font", "image": "hf_test_atlas.png", "lineHeight": 12, "baseline": 10,
                   "glyphs": [
                     {"char": "A", "x": 0, "y": 0, "width": 6, "height": 8, "xOffset": 2, "yOffset": 3, "xAdvance": 10},
                     {"char": "B", "x": 8, "y": 0, "width": 6, "height": 8, "xOffset": 2, "yOffset": 3, "xAdvance": 10}]})";
    }
    backdrop(0, 0, 0);
    auto t = engine::newBitmapText(nullptr, "hf_test_font", "ABA?");
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->width(), 30) << "an unknown glyph adds nothing";
    EXPECT_FLOAT_EQ(t->height(), 12);
    t->anchorX = 0;
    t->anchorY = 0;
    t->x = 100;
    t->y = 200;
    Offscreen& out = draw();
    // Glyph k covers x 100 + 10k + 2 .. +8, y 203..211.
    struct P {
        int x, y;
        Pixel want;
    } points[] = {
        {105, 207, kWhite}, {115, 207, kRed},   {125, 207, kWhite}, {101, 207, kBlack},
        {109, 207, kBlack}, {105, 201, kBlack}, {105, 212, kBlack}, {135, 207, kBlack},
    };
    for (auto p : points) EXPECT_TRUE(near(out.at(p.x, p.y), p.want)) << "at " << p.x << "," << p.y;
}

TEST_F(RenderTest, LetterboxPlacesTheContentInTheWindow) {
    backdrop(0, 1, 0);
    engine::newRect(nullptr, 5, 5, 10, 10)->setFillColor(1, 0, 0); // content 0..10
    {
        // 480 × 480: scale 1, bars of 80 left and right.
        Offscreen& out = draw(480, 480);
        EXPECT_TRUE(near(out.at(40, 240), kBlack)) << "left bar";
        EXPECT_TRUE(near(out.at(440, 240), kBlack)) << "right bar";
        EXPECT_TRUE(near(out.at(85, 5), kRed)) << "content (5, 5)";
        EXPECT_TRUE(near(out.at(95, 5), kGreen)) << "content (15, 5)";
        EXPECT_TRUE(near(out.at(398, 470), kGreen)) << "content (318, 470)";
    }
    {
        // 640 × 1200: scale 2, bars of 120 above and below.
        Offscreen& out = draw(640, 1200);
        EXPECT_TRUE(near(out.at(320, 60), kBlack)) << "top bar";
        EXPECT_TRUE(near(out.at(320, 1140), kBlack)) << "bottom bar";
        EXPECT_TRUE(near(out.at(10, 130), kRed)) << "content (5, 5)";
        EXPECT_TRUE(near(out.at(25, 130), kGreen)) << "content (12.5, 5)";
        EXPECT_TRUE(near(out.at(630, 1075), kGreen)) << "content (315, 477.5)";
    }
}

TEST_F(RenderTest, TableViewRowsAreClippedToItsBox) {
    backdrop(0, 0, 0);
    engine::TableViewOptions o;
    o.top = 100;
    o.height = 100; // content 100..200
    auto table = engine::newTableView(nullptr, o);
    for (int i = 0; i < 5; ++i) table->insertRow({40, {1, 1, 1, 1}, {0, 0, 0, 0}});
    Offscreen& out = draw();
    EXPECT_TRUE(near(out.at(160, 105), kWhite)) << "row 1";
    EXPECT_TRUE(near(out.at(160, 195), kWhite)) << "row 3, inside the box";
    EXPECT_TRUE(near(out.at(160, 205), kBlack)) << "row 3 below the box";
    EXPECT_TRUE(near(out.at(160, 95), kBlack)) << "above the box";
}

// Pictures, sheet frames and bitmap fonts come from their art at the whole
// scale nearest the pixels a content unit spans, else the nearest smaller one
// there is: here each scale's art is of its own colour, so the colour says
// which was drawn.
TEST_F(RenderTest, ArtAtTheNearestWholeScaleThereIs) {
    const SDL_Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
        clear{0, 0, 0, 0};
    ASSERT_TRUE(writePng(dir_ + "/pic.png", 20, 20, solid(red)));
    ASSERT_TRUE(writeQoi(dir_ + "/pic@2x.qoi", 40, 40, solid(green)));
    ASSERT_TRUE(writeQoi(dir_ + "/pic@3x.qoi", 60, 60, solid(SDL_Color{255, 255, 0, 255})));
    // A sheet of two 10 × 10 frames side by side, red, with art at scale 2
    // only: frame 1's is blue, frame 2's has the wrong size and is not taken.
    ASSERT_TRUE(writePng(dir_ + "/two.png", 20, 10, solid(red)));
    std::filesystem::create_directories(dir_ + "/two@2x");
    ASSERT_TRUE(writeQoi(dir_ + "/two@2x/1.qoi", 20, 20, solid(blue)));
    ASSERT_TRUE(writeQoi(dir_ + "/two@2x/2.qoi", 10, 10, solid(blue)));
    engine::SheetOptions o;
    engine::SheetFrame f1, f2;
    f1.width = f1.height = f2.width = f2.height = 10;
    f2.x = 10;
    o.frames = {f1, f2};
    auto sheet = engine::newImageSheet("two.png", o);
    // A font whose glyph "A" (4 × 4 at x 4 of the atlas) is white, and green in
    // the atlas at scale 2, which has every rectangle doubled.
    std::filesystem::create_directories(dir_ + "/fonts");
    ASSERT_TRUE(writePng(dir_ + "/fonts/atlas.png", 8, 4, [&](int x, int) { return x >= 4 ? white : clear; }));
    ASSERT_TRUE(writeQoi(dir_ + "/fonts/atlas@2x.qoi", 16, 8, [&](int x, int) { return x >= 8 ? green : clear; }));
    std::ofstream(dir_ + "/fonts/f.json") << R"({"name": "f", "image": "atlas.png", "lineHeight": 4, "baseline": 4,
        "glyphs": [{"char": "A", "x": 4, "y": 0, "width": 4, "height": 4, "xOffset": 0, "yOffset": 0, "xAdvance": 4}]})";

    backdrop(0, 0, 0);
    auto pic = engine::newImage(nullptr, "pic.png"); // 30..50 × 30..50
    pic->x = pic->y = 40;
    auto one = engine::newSprite(nullptr, sheet, {}); // frame 1: 95..105 × 35..45
    one->x = 100;
    one->y = 40;
    auto two = engine::newImage(nullptr, sheet, 2); // 145..155 × 35..45
    two->x = 150;
    two->y = 40;
    auto text = engine::newBitmapText(nullptr, "f", "A"); // 198..202 × 38..42
    ASSERT_TRUE(text);
    text->x = 200;
    text->y = 40;

    struct Case {
        int w, h;
        float scale;
        Pixel pic, one, two, glyph;
    } cases[] = {
        {320, 480, 1, kRed, kRed, kRed, kWhite},        {448, 672, 1.4f, kRed, kRed, kRed, kWhite},
        {480, 720, 1.5f, kGreen, kBlue, kRed, kGreen},  {640, 960, 2, kGreen, kBlue, kRed, kGreen},
        {736, 1104, 2.3f, kGreen, kBlue, kRed, kGreen}, {800, 1200, 2.5f, kYellow, kBlue, kRed, kGreen},
        {960, 1440, 3, kYellow, kBlue, kRed, kGreen},   {1280, 1920, 4, kYellow, kBlue, kRed, kGreen},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        Offscreen& out = draw(c.w, c.h);
        const std::string err = ::testing::internal::GetCapturedStderr();
        auto px = [&](float x, float y) {
            return out.at(static_cast<int>(x * c.scale), static_cast<int>(y * c.scale));
        };
        EXPECT_TRUE(near(px(40, 40), c.pic)) << "picture at scale " << c.scale;
        EXPECT_TRUE(near(px(31, 31), c.pic)) << "picture's corner at scale " << c.scale;
        EXPECT_TRUE(near(px(28, 40), kBlack)) << "left of the picture at scale " << c.scale;
        EXPECT_TRUE(near(px(100, 40), c.one)) << "frame 1 at scale " << c.scale;
        EXPECT_TRUE(near(px(106, 40), kBlack)) << "right of frame 1 at scale " << c.scale;
        EXPECT_TRUE(near(px(150, 40), c.two)) << "frame 2 at scale " << c.scale;
        EXPECT_TRUE(near(px(200, 40), c.glyph)) << "glyph at scale " << c.scale;
        EXPECT_TRUE(near(px(196.5f, 40), kBlack)) << "left of the glyph at scale " << c.scale;
        EXPECT_TRUE(near(px(203.5f, 40), kBlack)) << "right of the glyph at scale " << c.scale;
        const bool twice = c.scale >= 1.5f;
        EXPECT_EQ(err.find("two@2x/2.qoi") != std::string::npos, twice) << "scale " << c.scale << ": " << err;
        EXPECT_EQ(err.find("two@3x"), std::string::npos) << "a missing scale is no error: " << err;
        EXPECT_EQ(err.find("two@2x/1.qoi"), std::string::npos) << err;
    }
}

// A picture wholly outside the window (a hand parked off screen until it
// slides in) is neither drawn nor read; one that reaches in is.
TEST_F(RenderTest, PicturesOutsideTheWindowAreNotRead) {
    ASSERT_TRUE(writePng(dir_ + "/pic.png", 20, 20, solid({255, 0, 0, 255})));
    engine::SheetOptions o;
    engine::SheetFrame f1;
    f1.width = f1.height = 20;
    o.frames = {f1};
    auto sheet = engine::newImageSheet("pic.png", o);
    backdrop(0, 0, 0);
    auto loose = engine::newImage(nullptr, "pic.png");
    auto framed = engine::newImage(nullptr, sheet, 1);
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    const engine::Viewport v = engine::computeViewport(320, 480);
    struct Case {
        float x, y;
        bool read;
    } cases[] = {{-11, 100, false}, {331, 100, false}, {100, 491, false}, {100, -11, false}, {-9, 100, true}};
    for (const Case& c : cases) {
        for (auto* image : {loose.get(), framed.get()}) {
            image->x = c.x;
            image->y = c.y;
        }
        out.draw(v);
        EXPECT_EQ(out.renderer().pictureBytes() > 0, c.read) << "at " << c.x << ", " << c.y;
        if (c.read) {
            EXPECT_TRUE(near(out.at(0, 100), kRed)) << "the part inside";
        }
    }
}

// Of a font atlas at an art scale only the rows down to the glyphs drawn are
// read (a score's digits sit at the top); a text that needs a glyph further
// down has the whole atlas read, and the glyphs read before still draw.
TEST_F(RenderTest, FontAtlasAtAScaleIsReadDownToTheGlyphsDrawn) {
    // 1×: 40 × 100, "1" at the top (red), "Z" at the bottom (blue); at scale 2
    // every rectangle doubled.
    auto colours = [](int k) {
        return [k](int, int y) {
            return y < 10 * k    ? SDL_Color{255, 0, 0, 255}
                   : y >= 90 * k ? SDL_Color{0, 0, 255, 255}
                                 : SDL_Color{0, 0, 0, 0};
        };
    };
    std::filesystem::create_directories(dir_ + "/fonts");
    ASSERT_TRUE(writePng(dir_ + "/fonts/atlas.png", 40, 100, colours(1)));
    ASSERT_TRUE(writeQoi(dir_ + "/fonts/atlas@2x.qoi", 80, 200, colours(2)));
    std::ofstream(dir_ + "/fonts/f.json") << R"({"name": "f", "image": "atlas.png", "lineHeight": 10, "baseline": 10,
        "glyphs": [{"char": "1", "x": 0, "y": 0, "width": 10, "height": 10, "xOffset": 0, "yOffset": 0, "xAdvance": 10},
                   {"char": "Z", "x": 0, "y": 90, "width": 10, "height": 10, "xOffset": 0, "yOffset": 0, "xAdvance": 10}]})";
    backdrop(0, 0, 0);
    auto text = engine::newBitmapText(nullptr, "f", "11");
    ASSERT_TRUE(text);
    text->x = 100;
    text->y = 100;
    Offscreen out(640, 960);
    ASSERT_TRUE(out.ok());
    const engine::Viewport two = engine::computeViewport(640, 960);
    out.draw(two); // the text spans 180..220 × 190..210 of the window
    EXPECT_TRUE(near(out.at(190, 200), kRed)) << "the first glyph";
    EXPECT_TRUE(near(out.at(210, 200), kRed)) << "the second glyph";
    const std::size_t rowsRead = out.renderer().pictureBytes() / (80 * 4);
    EXPECT_GE(rowsRead, 20u) << "the glyphs' rows";
    EXPECT_LT(rowsRead, 200u) << "the whole atlas was read for the top glyphs";
    text->setText("1Z1");
    for (int frame = 1; frame <= 2; ++frame) { // 170..230 × 190..210
        out.draw(two);
        EXPECT_TRUE(near(out.at(180, 200), kRed)) << "a glyph read before, frame " << frame;
        EXPECT_TRUE(near(out.at(200, 200), kBlue)) << "the glyph further down, frame " << frame;
        EXPECT_TRUE(near(out.at(220, 200), kRed)) << "a glyph read before, frame " << frame;
    }
    EXPECT_GE(out.renderer().pictureBytes(), std::size_t{80} * 200 * 4) << "the whole atlas";
}

// A window that moves to another art scale (resized, full screen) frees the
// art of the scale it left, and loads it again when it comes back.
TEST_F(RenderTest, ArtOfAScaleLeftIsFreed) {
    ASSERT_TRUE(writePng(dir_ + "/pic.png", 20, 20, solid({255, 0, 0, 255})));
    ASSERT_TRUE(writeQoi(dir_ + "/pic@2x.qoi", 40, 40, solid({0, 255, 0, 255})));
    backdrop(0, 0, 0);
    auto pic = engine::newImage(nullptr, "pic.png");
    pic->x = pic->y = 40;
    Offscreen out(640, 960);
    ASSERT_TRUE(out.ok());
    const engine::Viewport two = engine::computeViewport(640, 960), one = engine::computeViewport(320, 480);
    constexpr std::size_t kTwice = 40 * 40 * 4, kOnce = 20 * 20 * 4;
    out.draw(two);
    EXPECT_TRUE(near(out.at(80, 80), kGreen));
    EXPECT_EQ(out.renderer().pictureBytes(), kTwice);
    out.draw(one);
    EXPECT_TRUE(near(out.at(40, 40), kRed));
    EXPECT_EQ(out.renderer().pictureBytes(), kOnce) << "the art at scale 2 was kept";
    out.draw(two);
    EXPECT_TRUE(near(out.at(80, 80), kGreen));
    EXPECT_EQ(out.renderer().pictureBytes(), kOnce + kTwice);
}

// A QOI picture goes into its texture band by band, and where a new texture
// is clear (the software renderer's, WebGL's) only the columns of a band that
// hold something are sent: clear bands, content at either edge, content in
// the middle of a band, each drawn where it is.
TEST_F(RenderTest, QoiBandsAreDrawnWhereTheyHoldSomething) {
    constexpr int kW = 256, kH = 200; // bands of 64 rows: 0-63 clear, then 64-127, 128-191, 192-199
    struct Block {
        int x0, y0, x1, y1;
        SDL_Color c;
    };
    const Block blocks[] = {
        {100, 70, 110, 80, {255, 0, 0, 255}},       // the middle of a band
        {0, 130, 4, 134, {0, 255, 0, 255}},         // its left edge...
        {252, 130, 256, 134, {0, 0, 255, 255}},     // ...and its right edge
        {250, 194, 256, 200, {255, 255, 255, 255}}, // the right edge of the short last band
    };
    ASSERT_TRUE(writeQoi(dir_ + "/cut.qoi", kW, kH, [&](int x, int y) {
        for (const Block& b : blocks)
            if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) return b.c;
        return SDL_Color{0, 0, 0, 0};
    }));
    backdrop(0, 0, 0);
    auto pic = engine::newImage(nullptr, "cut.png");
    pic->x = 160;
    pic->y = 240;
    Offscreen& out = draw();
    const int left = 160 - kW / 2, top = 240 - kH / 2;
    // (The blocks' outermost columns: a column too few sent would miss them.)
    const std::pair<int, int> red{109, 75}, green{0, 132}, blue{255, 132}, white{255, 197};
    struct Probe {
        const char* what;
        std::pair<int, int> at;
        Pixel want;
    } probes[] = {
        {"the middle of a band", red, kRed},
        {"beside it, clear", {95, 75}, kBlack},
        {"the left edge", green, kGreen},
        {"the right edge", blue, kBlue},
        {"between the edges, clear", {128, 132}, kBlack},
        {"the short last band", white, kWhite},
        {"the clear first band", {128, 30}, kBlack},
    };
    for (const Probe& p : probes) EXPECT_TRUE(near(out.at(left + p.at.first, top + p.at.second), p.want)) << p.what;
}

// Files that arrive or are replaced after the first frames (the browser's
// resources stream in) are drawn once the renderer forgets what it read: a
// picture that was only its QOI twin, then the PNG that replaced it, then
// the art of a scale that was missing.
TEST_F(RenderTest, FilesArrivedAfterForgettingAreDrawn) {
    ASSERT_TRUE(writeQoi(dir_ + "/pic.qoi", 20, 20, solid({255, 0, 0, 255})));
    backdrop(0, 0, 0);
    auto pic = engine::newImage(nullptr, "pic.png");
    pic->x = pic->y = 40;
    auto circle = engine::newCircle(nullptr, 200, 200, 10);
    circle->setFillColor(0, 0, 1);
    Offscreen out(640, 960);
    ASSERT_TRUE(out.ok());
    const engine::Viewport two = engine::computeViewport(640, 960);
    out.draw(two);
    EXPECT_TRUE(near(out.at(80, 80), kRed)) << "the QOI twin alone";
    ASSERT_TRUE(writePng(dir_ + "/pic.png", 20, 20, solid({255, 255, 255, 255})));
    std::filesystem::remove(dir_ + "/pic.qoi");
    out.draw(two);
    EXPECT_TRUE(near(out.at(80, 80), kRed)) << "read once, until forgotten";
    out.renderer().forgetFiles();
    out.draw(two);
    EXPECT_TRUE(near(out.at(80, 80), kWhite)) << "the file that replaced it";
    ASSERT_TRUE(writeQoi(dir_ + "/pic@2x.qoi", 40, 40, solid({0, 255, 0, 255})));
    out.renderer().forgetFiles();
    out.draw(two);
    EXPECT_TRUE(near(out.at(80, 80), kGreen)) << "the art at scale 2 that came";
    EXPECT_TRUE(near(out.at(400, 400), kBlue)) << "drawn pictures made in memory stay";
}

// Read in slices (the browser's main thread): a QOI picture first drawn is
// read a band a slice between frames and drawn once whole; left out until
// then before the first frame is shown, read at once after it where nothing
// stands in for it; art of a scale that arrives later (found again once the
// missing art is forgotten) is drawn once read, the scale-1 art meanwhile.
TEST_F(RenderTest, PicturesReadInSlicesAreDrawnOnceWhole) {
    ASSERT_TRUE(writeQoi(dir_ + "/tall.qoi", 20, 200, solid({255, 0, 0, 255})));
    backdrop(0, 0, 0);
    auto pic = engine::newImage(nullptr, "tall.png");
    pic->x = pic->y = 40;
    Offscreen out(640, 960);
    ASSERT_TRUE(out.ok());
    out.renderer().readPicturesInSlices(true);
    out.renderer().leaveOutPicturesWhileReading(true);
    const engine::Viewport two = engine::computeViewport(640, 960);
    out.draw(two);
    EXPECT_TRUE(near(out.at(90, 90), kBlack)) << "left out while it is read";
    ASSERT_TRUE(out.renderer().readingPictures());
    int slices = 1;
    while (out.renderer().readPictures(0.0)) ++slices;
    EXPECT_EQ(slices, 4) << "a band a slice: 200 rows in bands of 64";
    out.draw(two);
    EXPECT_TRUE(near(out.at(90, 90), kRed)) << "whole";
    EXPECT_TRUE(near(out.at(90, 4), kRed)) << "its first band";
    EXPECT_TRUE(near(out.at(90, 274), kRed)) << "its last band (centred at 40: down to 140)";

    out.renderer().leaveOutPicturesWhileReading(false);
    ASSERT_TRUE(writeQoi(dir_ + "/small.qoi", 20, 20, solid({0, 0, 255, 255})));
    auto other = engine::newImage(nullptr, "small.png");
    other->x = 200;
    other->y = 40;
    out.draw(two);
    EXPECT_TRUE(near(out.at(410, 90), kBlue)) << "nothing to stand in: read at once";
    EXPECT_FALSE(out.renderer().readingPictures());

    ASSERT_TRUE(writeQoi(dir_ + "/tall@2x.qoi", 40, 400, solid({0, 255, 0, 255})));
    out.draw(two);
    EXPECT_TRUE(near(out.at(90, 90), kRed)) << "art missing when first looked for";
    out.renderer().forgetMissingArt();
    out.draw(two);
    EXPECT_TRUE(near(out.at(90, 90), kRed)) << "the scale-1 art while scale 2 is read";
    EXPECT_TRUE(out.renderer().readingPictures());
    while (out.renderer().readPictures(0.0)) {
    }
    out.draw(two);
    EXPECT_TRUE(near(out.at(90, 90), kGreen)) << "the art at scale 2, read";
    EXPECT_TRUE(near(out.at(410, 90), kBlue)) << "pictures read before stay";
}

// The first screen's cut of a sheet (its QOI twin: the frames that screen
// draws, every other pixel clear), once the whole has replaced it, stands in
// for the frames it holds: the whole is read only when a frame the cut lacks
// is drawn, and is then drawn for every frame.
TEST_F(RenderTest, ACutSheetStandsInForTheFramesItHolds) {
    const SDL_Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
    ASSERT_TRUE(writeQoi(dir_ + "/two.qoi", 20, 10, [&](int x, int) { return x < 10 ? red : clear; }));
    engine::SheetOptions o;
    engine::SheetFrame f1, f2;
    f1.width = f1.height = f2.width = f2.height = 10;
    f2.x = 10;
    o.frames = {f1, f2};
    auto sheet = engine::newImageSheet("two.png", o);
    backdrop(0, 0, 0);
    auto one = engine::newSprite(nullptr, sheet, {});
    one->x = 100;
    one->y = 40;
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    const engine::Viewport v = engine::computeViewport(320, 480);
    out.draw(v);
    EXPECT_TRUE(near(out.at(100, 40), kRed)) << "the cut";
    // The whole (frame 1 green here, to tell the two apart) replaces the cut.
    ASSERT_TRUE(writePng(dir_ + "/two.png", 20, 10, [&](int x, int) { return x < 10 ? green : blue; }));
    std::filesystem::remove(dir_ + "/two.qoi");
    constexpr std::size_t kSheet = 20 * 10 * 4;
    out.renderer().forgetFiles();
    out.draw(v);
    EXPECT_TRUE(near(out.at(100, 40), kRed)) << "the cut stands in for the frame it holds";
    EXPECT_EQ(out.renderer().pictureBytes(), kSheet) << "the whole is not read yet";
    out.renderer().forgetFiles();
    out.draw(v);
    EXPECT_TRUE(near(out.at(100, 40), kRed)) << "still, after files are forgotten again";
    auto two = engine::newImage(nullptr, sheet, 2);
    two->x = 150;
    two->y = 40;
    out.draw(v);
    EXPECT_TRUE(near(out.at(150, 40), kBlue)) << "a frame the cut lacks: the whole is read";
    out.draw(v);
    EXPECT_TRUE(near(out.at(100, 40), kGreen)) << "and drawn for every frame from the next on";
    EXPECT_EQ(out.renderer().pictureBytes(), kSheet) << "the cut is given back";
    out.renderer().forgetFiles();
    out.draw(v);
    EXPECT_TRUE(near(out.at(100, 40), kGreen)) << "the whole, read again (no stand-in left)";
    EXPECT_TRUE(near(out.at(150, 40), kBlue));
}

// A big picture drawn whole through its scaled copy (a menu's background)
// gives its texture back, and is read from its file again when drawn
// otherwise; a new copy of the whole gives it back again.
TEST_F(RenderTest, BigPictureDrawnThroughItsCopyIsReadAgainWhenNeeded) {
    constexpr int kW = 600, kH = 500; // above the size that is given back
    ASSERT_TRUE(writeQoi(dir_ + "/big.qoi", kW, kH, [](int x, int) {
        return x < kW / 2 ? SDL_Color{255, 0, 0, 255} : SDL_Color{0, 0, 255, 255};
    }));
    backdrop(0, 0, 0);
    auto big = engine::newImageRect(nullptr, "big.png", 150, 125);
    big->x = 160;
    big->y = 200;
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    const engine::Viewport v = engine::computeViewport(320, 480);
    constexpr std::size_t kOwn = std::size_t{kW} * kH * 4, kCopy = 150 * 125 * 4, kOther = 140 * 125 * 4;
    auto looksRight = [&](const char* when, Pixel left = kRed, Pixel right = kBlue) {
        EXPECT_TRUE(near(out.at(160 - 40, 200), left)) << when;
        EXPECT_TRUE(near(out.at(160 + 40, 200), right)) << when;
    };
    out.draw(v);
    looksRight("first frame, stretched");
    EXPECT_EQ(out.renderer().pictureBytes(), kOwn);
    out.draw(v);
    looksRight("through the copy");
    EXPECT_EQ(out.renderer().pictureBytes(), kCopy) << "the picture was kept beside its copy";
    struct Step {
        const char* what;
        float rotation, yScale, w;
        bool swapped;
        std::size_t held;
    } steps[] = {
        {"turned: read again", 180, 1, 150, true, kOwn + kCopy},
        {"mirrored", 0, -1, 150, false, kOwn + kCopy},
        {"at its first size again: the copy there", 0, 1, 150, false, kOwn + kCopy},
        {"at another size: given back with the new copy", 0, 1, 140, false, kCopy + kOther},
        {"turned again", 180, 1, 140, true, kOwn + kCopy + kOther},
    };
    for (const Step& s : steps) {
        big->rotation = s.rotation;
        big->yScale = s.yScale;
        big->w = s.w;
        out.draw(v);
        out.draw(v);
        looksRight(s.what, s.swapped ? kBlue : kRed, s.swapped ? kRed : kBlue);
        EXPECT_EQ(out.renderer().pictureBytes(), s.held) << s.what;
    }
}

// Drawn past the target's edge (a background larger than the screen), a big
// picture gets its copy on its first frame, as the stretch needs a scratch
// copy of the whole anyway: the picture is given back at once, the first
// frame looks as the later ones do, and drawn otherwise it is read again.
TEST_F(RenderTest, BigPictureDrawnPastTheEdgeIsCopiedOnItsFirstFrame) {
    constexpr int kW = 600, kH = 800;
    ASSERT_TRUE(writeQoi(dir_ + "/big.qoi", kW, kH, [](int x, int y) {
        return SDL_Color{static_cast<Uint8>(x * 255 / kW), static_cast<Uint8>(y * 255 / kH), 128, 255};
    }));
    backdrop(0, 0, 0);
    auto big = engine::newImageRect(nullptr, "big.png", 360, 560); // 20 and 40 past the edges
    big->x = 160;
    big->y = 240;
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    const engine::Viewport v = engine::computeViewport(320, 480);
    constexpr std::size_t kOwn = std::size_t{kW} * kH * 4, kCopy = 360 * 560 * 4;
    auto frame = [&] {
        out.draw(v);
        std::vector<Pixel> px;
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 320; x += 3) px.push_back(out.at(x, y));
        return px;
    };
    const auto first = frame();
    EXPECT_EQ(out.renderer().pictureBytes(), kCopy) << "the picture was kept beside its copy";
    const auto second = frame();
    EXPECT_EQ(out.renderer().pictureBytes(), kCopy);
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_TRUE(near(first[i], second[i], 0)) << "the first frame differs from the copy's at sample " << i;
    const Pixel corner = out.at(309, 469);
    big->rotation = 180;
    out.draw(v);
    EXPECT_EQ(out.renderer().pictureBytes(), kOwn + kCopy) << "turned: read again";
    EXPECT_TRUE(near(out.at(10, 10), corner)) << "turned";
}

// Sheet frames read ahead while the window opens draw what the same frames
// read from their files draw, pixel for pixel and frame after frame: a big
// one stretched past the edge (its copy made straight from the pixels read
// ahead), a small one drawn at its size (put into a texture when drawn); a
// file read ahead that no frame draws is dropped, one that is missing is no error.
TEST_F(RenderTest, FramesReadAheadDrawAsFramesReadFromTheirFiles) {
    std::filesystem::create_directories(dir_ + "/back@2x");
    ASSERT_TRUE(writeQoi(dir_ + "/back@2x/1.qoi", 600, 800, [](int x, int y) {
        return SDL_Color{static_cast<Uint8>(x * 255 / 600), static_cast<Uint8>(y * 255 / 800),
                         static_cast<Uint8>((x ^ y) & 255), static_cast<Uint8>(x < 300 ? 255 : 60 + y % 150)};
    }));
    ASSERT_TRUE(writeQoi(dir_ + "/back@2x/2.qoi", 40, 30, [](int x, int y) {
        return SDL_Color{static_cast<Uint8>(x * 6), 90, static_cast<Uint8>(y * 8), static_cast<Uint8>(128 + x)};
    }));
    ASSERT_TRUE(writeQoi(dir_ + "/back@2x/3.qoi", 20, 20, [](int, int) { return SDL_Color{1, 2, 3, 255}; }));
    engine::SheetOptions o;
    engine::SheetFrame f1, f2, f3;
    f1.width = 300;
    f1.height = 400;
    f2.width = 20;
    f2.height = 15;
    f3.width = f3.height = 10;
    o.frames = {f1, f2, f3};
    auto sheet = engine::newImageSheet("back.png", o);
    backdrop(0, 0, 0.5f);
    auto big = engine::newImageRect(nullptr, sheet, 1, 345, 460); // past the left and right edges
    big->x = 160;
    big->y = 240;
    auto small = engine::newImageRect(nullptr, sheet, 2, 20, 15); // at its size: no copy
    small->x = 60;
    small->y = 50;
    const engine::Viewport v = engine::computeViewport(640, 960);
    auto frames = [&] {
        Offscreen out(640, 960);
        EXPECT_TRUE(out.ok());
        std::vector<std::vector<Pixel>> shots;
        std::size_t held = 0;
        for (int i = 0; i < 2; ++i) {
            out.draw(v);
            auto& px = shots.emplace_back();
            for (int y = 0; y < 960; ++y)
                for (int x = 0; x < 640; ++x) px.push_back(out.at(x, y));
            held = out.renderer().pictureBytes();
        }
        return std::pair{shots, held};
    };
    const auto [fromFiles, heldFromFiles] = frames();
    using engine::sdl::scaledFramePath;
    engine::sdl::readAhead({scaledFramePath("back.png", 1, 2), scaledFramePath("back.png", 2, 2),
                            scaledFramePath("back.png", 3, 2), scaledFramePath("back.png", 9, 2)});
    const auto [readAhead, heldReadAhead] = frames();
    EXPECT_EQ(engine::sdl::takeReadAhead(scaledFramePath("back.png", 1, 2)), nullptr) << "taken once";
    EXPECT_NE(engine::sdl::takeReadAhead(scaledFramePath("back.png", 3, 2)), nullptr) << "not drawn, still there";
    engine::sdl::dropReadAhead();
    EXPECT_EQ(heldReadAhead, heldFromFiles);
    for (std::size_t f = 0; f < fromFiles.size(); ++f) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < fromFiles[f].size(); ++i) differ += !near(fromFiles[f][i], readAhead[f][i], 0);
        EXPECT_EQ(differ, 0u) << "pixels differ in frame " << f;
    }
}

// Pictures drawn at one size frame after frame are copied from a copy scaled
// once, opaque ones without blending: the frames must look as the first did.
TEST_F(RenderTest, SteadyScaledPicturesDrawAsTheFirstFrameDid) {
    // Opaque stripes, and a picture that is half transparent on its right.
    ASSERT_TRUE(writePng(dir_ + "/stripes.png", 40, 30, [](int x, int y) {
        return SDL_Color{static_cast<Uint8>(x * 6), static_cast<Uint8>(y * 8), static_cast<Uint8>((x / 5) % 2 * 255),
                         255};
    }));
    ASSERT_TRUE(writePng(dir_ + "/fade.png", 32, 32, [](int x, int) {
        return SDL_Color{255, 255, 0, static_cast<Uint8>(x < 16 ? 255 : 100)};
    }));
    backdrop(0, 0, 1);
    auto big = engine::newImageRect(nullptr, "stripes.png", 150, 110);
    big->x = 90;
    big->y = 80;
    auto small = engine::newImageRect(nullptr, "stripes.png", 17, 13); // shrunk
    small->x = 250;
    small->y = 60;
    auto faded = engine::newImageRect(nullptr, "fade.png", 90, 70);
    faded->x = 200;
    faded->y = 300;
    auto dimmed = engine::newImageRect(nullptr, "stripes.png", 80, 60);
    dimmed->x = 80;
    dimmed->y = 400;
    dimmed->alpha = 0.5f;
    Offscreen out(320, 480);
    ASSERT_TRUE(out.ok());
    const engine::Viewport v = engine::computeViewport(320, 480);
    auto frame = [&] {
        out.draw(v);
        std::vector<Pixel> px;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 320; ++x) px.push_back(out.at(x, y));
        return px;
    };
    const auto first = frame();
    for (int n = 2; n <= 4; ++n) {
        const auto later = frame();
        int worst = 0, where = -1;
        for (std::size_t i = 0; i < first.size(); ++i) {
            int d = std::max({std::abs(first[i].r - later[i].r), std::abs(first[i].g - later[i].g),
                              std::abs(first[i].b - later[i].b)});
            if (d > worst) worst = d, where = static_cast<int>(i);
        }
        EXPECT_LE(worst, 1) << "frame " << n << " at (" << where % 320 << ", " << where / 320 << ")";
    }
}

TEST(PictureOpacity, AskedRectanglesAreOpaqueOnlyWhenEveryPixelIs) {
    // 130 wide, so rows span three 64-bit words; one clear pixel at (70, 5).
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 130, 10, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 130; ++x)
            static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x] = (x == 70 && y == 5) ? 0x00FF0000u : 0xFFFF0000u;
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(r, nullptr);
    {
        engine::sdl::TextureCache cache(r);
        const engine::sdl::Picture* p = cache.adopt("test", s);
        ASSERT_NE(p, nullptr);
        struct Case {
            SDL_Rect r;
            bool opaque;
        } cases[] = {
            {{0, 0, 64, 10}, true},   // the first word
            {{0, 0, 70, 10}, true},   // up to the clear pixel
            {{0, 0, 71, 10}, false},  // takes it in
            {{70, 5, 1, 1}, false},   // the pixel alone
            {{71, 0, 59, 10}, true},  // to the right edge across a word boundary
            {{60, 0, 70, 5}, true},   // above it
            {{60, 6, 70, 4}, true},   // below it
            {{100, 0, 60, 10}, true}, // clipped to the picture
            {{130, 0, 5, 5}, false},  // outside: nothing to draw, not opaque
        };
        for (const auto& c : cases)
            EXPECT_EQ(p->opaque(c.r), c.opaque) << c.r.x << "," << c.r.y << " " << c.r.w << "x" << c.r.h;
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(target);
    SDL_FreeSurface(s);
}

} // namespace
