#pragma once
// The renderer's pictures: each file decoded once into a texture (a QOI band by
// band, so no whole decoded copy is held; other formats whole, freed at once),
// keeping one bit a pixel that says where the picture is opaque; and copies of rectangles scaled once to a size they are drawn at
// again and again, so that no frame stretches them.
//
// Scaled copies live in a fixed table of slots, so that a steady frame
// allocates nothing: a rectangle drawn at one size on two frames running (or
// twice in one frame) gets its copy; a slot unused for two seconds gives its
// copy back; a full probe window reuses its least recently used slot.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sdl/Media.h"

struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace engine::sdl {

struct Picture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    // Row by row, one bit a pixel, set where alpha is full; empty when no pixel is.
    std::vector<std::uint64_t> opaqueBits;
    int wordsPerRow = 0;

    // True when every pixel of r (clipped to the picture) is opaque.
    bool opaque(const SDL_Rect& r) const;
};

class TextureCache {
public:
    explicit TextureCache(SDL_Renderer* renderer);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The picture of a file relative to the resource root, loaded on first use;
    // null after one console line when it cannot be read. Allocates nothing once loaded.
    const Picture* picture(std::string_view name);
    // A picture made from a copy of pixels, kept under key.
    const Picture* adopt(std::string_view key, SDL_Surface* pixels);

    struct Draw {
        SDL_Texture* texture = nullptr;
        const SDL_Rect* src = nullptr; // null: the whole texture
        bool opaque = false;
    };
    // What to copy for src of pic (null: all of it) drawn at w × h window pixels.
    Draw prepare(const Picture& pic, const SDL_Rect* src, int w, int h);
    // Ages the scaled copies; call once per drawn frame.
    void endFrame();

private:
    struct Slot {
        const Picture* pic = nullptr; // null: free
        int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
        int w = 0, h = 0;
        bool opaque = false;
        bool failed = false; // no scaled copy could be made: draw the picture
        int uses = 0;
        std::uint64_t lastFrame = 0;
        SDL_Texture* scaled = nullptr;
    };
    static constexpr std::size_t kSlots = 512;
    static constexpr std::size_t kProbe = 8;
    static constexpr std::uint64_t kKeepFrames = 60;

    Picture make(SurfacePtr pixels, const char* what);
    Picture stream(const std::string& qoi);
    Slot& slotFor(const Picture& pic, const SDL_Rect& src, int w, int h);
    SDL_Texture* scaleOnce(const Picture& pic, const SDL_Rect& src, int w, int h);
    void release(Slot& s);

    SDL_Renderer* renderer_;
    bool software_ = false;
    std::map<std::string, Picture, std::less<>> pictures_;
    std::array<Slot, kSlots> slots_{};
    std::uint64_t frame_ = 1;
};

} // namespace engine::sdl
