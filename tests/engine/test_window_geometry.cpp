// The window's remembered place and the full-screen keys: the geometry file,
// where a saved window may reopen, and F11 / Alt+Enter on SDL's dummy driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/App.h"
#include "engine/sdl/WindowGeometry.h"
#include "server/TempDir.h"
#include "support/FreshContext.h"

namespace {

namespace fs = std::filesystem;
using engine::sdl::WindowRect;

// Each test gets a temporary directory of its own, so no geometry file is left over from another
// test.
class WindowGeometryTest : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a test reads it. Opening truncates, so each call replaces the former content whole.
    void writeFile(const std::string& text) {
        std::ofstream(fs::path(dir_) / engine::sdl::kWindowGeometryFile) << text;
    }
    hf::server::test::TempDir temp_;
    // Declared after temp_, because members are initialised in declaration order and this one
    // reads temp_.
    const std::string dir_ = temp_.path().string();
};

TEST_F(WindowGeometryTest, WrittenThenReadBack) {
    EXPECT_FALSE(engine::sdl::readWindowGeometry(dir_)) << "no file: a first start";
    // A negative x is legal, since a window may hang off the left edge, so the sign has to survive
    // the round trip.
    const WindowRect r{-40, 25, 640, 960};
    ASSERT_TRUE(engine::sdl::writeWindowGeometry(dir_, r));
    EXPECT_EQ(engine::sdl::readWindowGeometry(dir_), r);
    EXPECT_FALSE(fs::exists(fs::path(dir_) / "window.json.tmp"));
    // Writing into a directory that does not exist reports false.
    EXPECT_FALSE(engine::sdl::writeWindowGeometry(dir_ + "/absent", r));
}

TEST_F(WindowGeometryTest, DamagedOrOutOfRangeFilesAreIgnored) {
    // Broken JSON, a wrong top-level type, a missing member and wrong member types come with
    // well-formed numbers that are refused for their range, such as a width of 10 or a height of
    // 1e9. An x of 1e12 would not even fit a 32-bit int.
    const std::vector<std::string> bad = {
        "",
        "not json",
        "[1, 2, 3, 4]",
        R"({"x": 1, "y": 2, "w": 640})",
        R"({"x": 1, "y": 2, "w": "640", "h": 960})",
        R"({"x": 1.5, "y": 2, "w": 640, "h": 960})",
        R"({"x": 1, "y": 2, "w": 10, "h": 960})",
        R"({"x": 1, "y": 2, "w": 640, "h": 1e9})",
        R"({"x": 1e12, "y": 2, "w": 640, "h": 960})",
        R"({"x": {"deep": [1]}, "y": 2, "w": 640, "h": 960})",
    };
    for (const auto& text : bad) {
        writeFile(text);
        EXPECT_FALSE(engine::sdl::readWindowGeometry(dir_)) << "file: " << text;
    }
}

TEST(WindowPlacement, ReopensOnlyWhereADisplayShowsItsTitleBand) {
    // Side by side: the second display covers x from 1920 to 3199 and is 56 px shorter than the
    // first.
    const std::vector<WindowRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        WindowRect saved;
        bool kept;
    };
    // The left-edge pair pins the limit: -576 + 640 leaves 64 px in view and is kept, -577 + 640
    // leaves 63 and is not. At y = -40 most of the window would still show, but its top would be
    // out of reach.
    const std::vector<Case> cases = {
        {"inside the first display", {100, 50, 640, 960}, true},
        {"on the second display", {2000, 20, 640, 960}, true},
        {"across both", {1700, 10, 640, 960}, true},
        {"mostly off the left edge, 64 px left", {-576, 10, 640, 960}, true},
        {"off the left edge, 63 px left", {-577, 10, 640, 960}, false},
        {"title band above every display", {100, -40, 640, 960}, false},
        {"on a display that was unplugged", {3400, 0, 640, 960}, false},
        {"taller than every display", {0, 0, 640, 1200}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::sdl::placeOnDisplays(c.saved, two).has_value(), c.kept) << c.what;
    EXPECT_FALSE(engine::sdl::placeOnDisplays({0, 0, 640, 960}, {})) << "no display known";
}

// The loop on SDL's dummy driver, with a data directory of its own.
class WindowKeys : public WindowGeometryTest {
protected:
    // SDL reads the driver's name when video starts, so this has to be set before a test calls
    // runApp.
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    // Tries the low ids in turn, as runApp hands out no window pointer. SDL answers null for an id
    // without a window.
    static SDL_Window* theWindow() {
        for (Uint32 id = 1; id < 64; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
        return nullptr;
    }
    // The event is zeroed first so that no field holds stray data. Only the key press is sent,
    // never a release.
    static void key(SDL_Keycode sym, Uint16 mod) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

// SDL's dummy driver never gives a window its size back when it leaves full
// screen, so each case switches once, from the window, and exits in full screen.
TEST_F(WindowKeys, F11AndAltEnterSwitchToFullScreenAndTheWindowedPlaceIsSaved) {
    struct Case {
        const char* what;
        SDL_Keycode sym;
        Uint16 mod;
        bool switches;
    };
    const std::vector<Case> cases = {
        {"F11", SDLK_F11, KMOD_NONE, true},
        {"Alt+Enter", SDLK_RETURN, KMOD_LALT, true},
        {"AltGr+Enter", SDLK_RETURN, KMOD_RALT, true},
        {"Alt+keypad Enter", SDLK_KP_ENTER, KMOD_LALT, true},
        {"Enter alone", SDLK_RETURN, KMOD_NONE, false},
        {"Ctrl+Enter", SDLK_RETURN, KMOD_LCTRL, false},
    };
    for (const auto& c : cases) {
        // The last case saved a file here. Left in place, it could satisfy the check at the end
        // even if this run saved nothing.
        fs::remove(fs::path(dir_) / engine::sdl::kWindowGeometryFile);
        testing_support::FreshContext ctx(testing_support::withDataDir(dir_), engine::backends::window());
        engine::AppConfig config;
        config.quitAfterFrames = 3;
        config.windowScale = 1;
        std::vector<bool> full;
        config.beforeDraw = [&] {
            SDL_Window* w = theWindow();
            ASSERT_NE(w, nullptr);
            // The mask is nonzero in full screen, which the vector stores as true.
            full.push_back(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
        };
        // The key is queued in the start callback, so the switch has to be done before the first
        // draw: all three frames expect the same state.
        ASSERT_EQ(engine::runApp(config, [&] { key(c.sym, c.mod); }), 0) << c.what;
        EXPECT_EQ(full, (std::vector<bool>{c.switches, c.switches, c.switches})) << c.what;
        auto saved = engine::sdl::readWindowGeometry(dir_);
        ASSERT_TRUE(saved) << c.what << ": the window's place is saved at exit";
        EXPECT_EQ(saved->w, 320) << c.what << ": the windowed size, not the full screen's";
        EXPECT_EQ(saved->h, 480) << c.what;
    }
}

TEST_F(WindowKeys, ASavedSizeReopensUnlessAScaleIsAskedFor) {
    ASSERT_TRUE(engine::sdl::writeWindowGeometry(dir_, {10, 20, 400, 700}));
    struct Case {
        float scale;
        int w, h;
    };
    // Scale 0 asks for none, so the saved 400 x 700 comes back. Scale 1 overrides it with 320 x
    // 480.
    for (const Case& c : {Case{0, 400, 700}, Case{1, 320, 480}}) {
        // Written again for each case, because a run saves its window's place at exit and would
        // change what the next case starts from.
        ASSERT_TRUE(engine::sdl::writeWindowGeometry(dir_, {10, 20, 400, 700}));
        testing_support::FreshContext ctx(testing_support::withDataDir(dir_), engine::backends::window());
        engine::AppConfig config;
        config.quitAfterFrames = 1;
        config.windowScale = c.scale;
        int w = 0, h = 0;
        // Measured during the draw, while the window exists. Without a draw both stay 0 and the
        // checks fail.
        config.beforeDraw = [&] { SDL_GetWindowSize(theWindow(), &w, &h); };
        ASSERT_EQ(engine::runApp(config, [] {}), 0);
        EXPECT_EQ(w, c.w) << "scale " << c.scale;
        EXPECT_EQ(h, c.h) << "scale " << c.scale;
    }
}

} // namespace
