// SDL_image and SDL_ttf with fontconfig come from modules the runtime opens
// when it first needs them (engine/sdl/ImageFunctions.h, TextFunctions.h).
#include <gtest/gtest.h>

#include <string>

#include <SDL2/SDL.h>

#include "engine/sdl/ImageFunctions.h"
#include "engine/sdl/TextFunctions.h"

namespace {

// Checks that the image and text function tables load and do real work, and that a module path
// that does not exist gives null plus a reason. Both loaders hand back a pointer and write the
// reason into the string passed in. The first test decodes an icon and measures a line of text;
// the second asks for a missing module twice.
TEST(MediaModules, LoadFromBesideTheProgramAndWork) {
    std::string why;
    const engine::sdl::ImageFunctions* image = engine::sdl::imageFunctions(why);
    ASSERT_NE(image, nullptr) << why;
    SDL_Surface* icon = image->load(HF_TEST_RES_DIR "/icons/holdfast_64.png");
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    EXPECT_EQ(icon->w, 64);
    EXPECT_EQ(icon->h, 64);
    SDL_FreeSurface(icon);

    const engine::sdl::TextFunctions* text = engine::sdl::textFunctions(why);
    ASSERT_NE(text, nullptr) << why;
    // init() runs only if the library is not up already, so an earlier user in the same process
    // does no harm.
    ASSERT_TRUE(text->wasInit() || text->init() == 0) << SDL_GetError();
    const std::string font = text->matchFont(false);
    // An empty name means no font was matched, and the text part is then skipped.
    if (!font.empty()) {
        TTF_Font* f = text->openFont(font.c_str(), 16);
        ASSERT_NE(f, nullptr) << font << ": " << SDL_GetError();
        int w = 0, h = 0;
        EXPECT_EQ(text->sizeText(f, "500", &w, &h), 0);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        text->closeFont(f);
    }
}

TEST(MediaModules, AMissingModuleIsNullWithTheReason) {
    struct Case {
        const char* what;
        bool loaded;
        std::string why;
    };
    const std::string missing = "/nonexistent/holdfast-none.so";
    Case cases[2] = {{"SDL_image", false, {}}, {"SDL_ttf", false, {}}};
    cases[0].loaded = engine::sdl::imageFunctions(cases[0].why, missing) != nullptr;
    cases[1].loaded = engine::sdl::textFunctions(cases[1].why, missing) != nullptr;
    for (const Case& c : cases) {
        EXPECT_FALSE(c.loaded) << c.what;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(c.why.rfind(std::string("cannot load ") + c.what + ": ", 0), 0u) << c.why;
        EXPECT_NE(c.why.find(missing), std::string::npos) << c.why;
    }
    // Asked again (the module is tried once), the same answer.
    std::string again;
    EXPECT_EQ(engine::sdl::imageFunctions(again, missing), nullptr);
    EXPECT_EQ(again, cases[0].why);
}

} // namespace
