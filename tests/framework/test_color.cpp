// The colour converter as the game uses it: a colour written as whole numbers
// 0..255, converted and given to a shape, is the colour on the screen.
#include "vokLib/myColor.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/sdl/Renderer.h"

namespace {

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The stage drawn by the window's renderer in software, one pixel read back.
Pixel drawnAt(int x, int y) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, engine::kContentWidth, engine::kContentHeight, 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!sdl) {
        ADD_FAILURE() << "no software renderer: " << SDL_GetError();
        if (surface) SDL_FreeSurface(surface);
        return {-1, -1, -1};
    }
    Pixel p{};
    {
        engine::sdl::Renderer renderer(sdl);
        renderer.render(engine::stage(), engine::computeViewport(engine::kContentWidth, engine::kContentHeight));
        SDL_RenderPresent(sdl);
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        std::uint8_t r, g, b;
        SDL_GetRGB(reinterpret_cast<const std::uint32_t*>(row)[x], surface->format, &r, &g, &b);
        p = {r, g, b};
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
    return p;
}

TEST(MyColor, AConvertedColourIsTheColourOnTheScreen) {
    const Pixel cases[] = {
        {0, 0, 0},     {255, 255, 255}, {252, 237, 56}, // the trail
        {0, 118, 165},                                  // the pattern dots
        {1, 2, 3},                                      // distinct channels: a swap shows
    };
    for (const Pixel& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c);
        auto rect = engine::newRect(nullptr, 160, 240, 40, 40);
        const auto [r, g, b] = myColor::convertRGBFill(myColor::convertRGB(c.r, c.g, c.b));
        rect->setFillColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
        EXPECT_EQ(drawnAt(160, 240), c);
        rect->removeSelf();
    }
}

} // namespace
