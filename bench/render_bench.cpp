// Drawing cost of the runtime with SDL's software renderer at 320 × 480:
//  - a busy frame through the display list (full-screen background, 60 turned and
//    faded sprites, 150 filled circles, 40 thick lines);
//  - the same quads issued straight to SDL, the yardstick for the renderer's overhead;
//  - the bare frame loop: runtime().step() on an empty stage, and clear + present.
// The art is generated into a temporary folder at start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "HeadlessMain.h"
#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/backends/Backends.h"
#include "engine/sdl/Renderer.h"
#include "engine/sdl/TextureCache.h"

namespace {

constexpr int kW = 320, kH = 480;
constexpr int kSprites = 60, kCircles = 150, kLines = 40;
constexpr int kFrame = 48; // sprite frame size

// A small fixed-seed generator, so every run draws the same scene.
struct Lcg {
    // The generator is a plain member with a fixed start, so each new Lcg repeats the same
    // sequence. Adding or removing a draw shifts every value drawn after it.
    std::uint32_t s = 12345;
    float next() {
        // The unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits are used, since the low bits of such a generator repeat after short
        // periods. A float holds 24 bits exactly, so the largest result is (2^24 - 1) / 2^24,
        // still below 1.
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
    // Maps the draw linearly onto a to b, and a may be negative: range(-60, 60) with a draw of
    // 0.25 gives -30.
    float range(float a, float b) { return a + (b - a) * next(); }
};

struct Art {
    std::string dir;
    std::shared_ptr<engine::ImageSheet> sheet;
};

// Calls fn once per pixel with x, y, width and height and stores the ARGB value it returns. False
// means that the surface could not be made or the file not written; the surface is freed in both
// outcomes of the save.
bool savePng(const std::string& path, int w, int h, std::uint32_t (*fn)(int, int, int, int)) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    // The pitch is the row length in bytes and may include padding, so rows are found by pitch / 4
    // rather than by w.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) static_cast<std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] = fn(x, y, w, h);
    bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// The channels are not masked, so each has to be within 0 to 255; a larger one would spill into
// its neighbour.
std::uint32_t argb(int a, int r, int g, int b) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// Background: an opaque vertical gradient with soft stripes.
std::uint32_t background(int x, int y, int, int h) {
    // t goes from 0 at the top to just under 1 at the bottom. Halfway down, at y = 240 of 480, the
    // colour is red 70, green 130, blue 140 before the stripe is added.
    float t = static_cast<float>(y) / static_cast<float>(h);
    // Cells of 20 × 20 pixels take turns between 0 and 12 of extra red: (0, 0) gets 0, (20, 0)
    // gets 12 and (20, 20) gets 0 again.
    int stripe = ((x / 20 + y / 20) % 2) * 12;
    return argb(255, static_cast<int>(40 + 60 * t) + stripe, static_cast<int>(90 + 80 * t),
                static_cast<int>(160 - 40 * t));
}

// Sheet: four 48 × 48 shaded balls with a transparent surround, side by side.
std::uint32_t balls(int x, int y, int, int) {
    // The frame number indexes the four base colours below, so the picture must be no wider than 4
    // * kFrame.
    int frame = x / kFrame;
    // Distances are measured from the pixel's centre to the frame's centre, so columns 0 and 47
    // lie at -23.5 and 23.5 and the ball is symmetric.
    float cx = static_cast<float>(x % kFrame) + 0.5f - kFrame / 2.0f, cy = static_cast<float>(y) + 0.5f - kFrame / 2.0f;
    // The radius is 23, which leaves a transparent pixel between the ball and the frame's edge.
    float d = std::sqrt(cx * cx + cy * cy), r = kFrame / 2.0f - 1;
    if (d > r) return 0;
    // The light is brightest at 8 pixels up and left of the centre and falls from 1.0 to 0.6. It
    // does not exceed 1, so the base colours stay within a byte.
    float light = 0.6f + 0.4f * std::max(0.0f, 1 - std::sqrt((cx + 8) * (cx + 8) + (cy + 8) * (cy + 8)) / r);
    // Opacity fades over the outermost pixel to smooth the rim: at d = 22.5 it is 0.5 * 255, cut
    // to 127, and at d = 22 or less it is 255.
    int a = static_cast<int>(255 * std::min(1.0f, r - d));
    int base[4][3] = {{230, 80, 70}, {80, 200, 90}, {90, 120, 230}, {240, 200, 60}};
    return argb(a, static_cast<int>(base[frame][0] * light), static_cast<int>(base[frame][1] * light),
                static_cast<int>(base[frame][2] * light));
}

// The first call writes the pictures and builds the sheet; later calls return the same object. A
// failure ends the program, because the scenes cannot be drawn without the files.
const Art& art() {
    static Art a = [] {
        Art out;
        std::string tmpl = (std::filesystem::temp_directory_path() / "hf-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a
        // null byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        out.dir = buf.data();
        if (!savePng(out.dir + "/bg.png", kW, kH, background) ||
            !savePng(out.dir + "/balls.png", 4 * kFrame, kFrame, balls)) {
            std::fprintf(stderr, "render_bench: cannot write art: %s\n", IMG_GetError());
            std::exit(1);
        }
        // The root has to be set before the sheet is made, as the sheet and the background are
        // named relative to it. This happens on the first call only, so code that changes the root
        // later must put it back.
        engine::setResourceRoot(out.dir);
        engine::SheetOptions o;
        for (int i = 0; i < 4; ++i) {
            engine::SheetFrame f;
            // The frames start at x = 0, 48, 96 and 144, matching where balls() draws each colour.
            f.x = i * kFrame;
            f.width = kFrame;
            f.height = kFrame;
            o.frames.push_back(f);
        }
        o.sheetContentWidth = 4 * kFrame;
        o.sheetContentHeight = kFrame;
        out.sheet = engine::newImageSheet("balls.png", o);
        return out;
    }();
    return a;
}

// Owns an off-screen surface and the software renderer that draws into it. The surface is declared
// first because members are initialised in that order and the renderer needs it.
struct Target {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ~Target() {
        // The renderer goes before the surface it draws into.
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
};

void clearStage() {
    // Child indices start at 1, so the child count is also the index of the last child, and
    // removing from the end leaves the other indices unchanged.
    auto& st = engine::stage();
    while (st.numChildren() > 0) st.remove(st.numChildren());
}

// The busy scene on the display list.
enum Part { kBackground = 1, kSpriteLayer = 2, kCircleLayer = 4, kLineLayer = 8, kAll = 15 };

// Fills the stage for as long as the object lives. Only the sprites are kept here, because
// animate() has to reach them; the other shapes are left to the display list.
struct BusyScene {
    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    explicit BusyScene(int parts = kAll) {
        const Art& a = art();
        // Whatever an earlier benchmark left on the stage would otherwise be drawn and timed too.
        clearStage();
        if (parts & kBackground) {
            auto bg = engine::newImageRect(nullptr, "bg.png", kW, kH);
            bg->x = kW / 2.0f;
            bg->y = kH / 2.0f;
        }
        // Sprites, circles and lines are made whatever the parts are, so the random sequence runs
        // the same way and a layer drawn alone looks as it does in the full scene.
        Lcg rng;
        for (int i = 0; i < kSprites; ++i) {
            // Frames count from 1 here, so sprite 0 shows frame 1, sprite 3 frame 4 and sprite 4
            // frame 1 again.
            auto s = engine::newSprite(nullptr, a.sheet, {{"ball", {1 + i % 4}, 0, 0}});
            s->x = rng.range(20, kW - 20);
            s->y = rng.range(20, kH - 20);
            s->rotation = rng.range(5, 355);
            s->alpha = rng.range(0.4f, 0.9f);
            // An unwanted layer is hidden, not left out, so a single-layer run still has the
            // hidden objects on the stage. The background differs: it is not created at all
            // without its bit.
            s->isVisible = (parts & kSpriteLayer) != 0;
            sprites.push_back(s);
        }
        for (int i = 0; i < kCircles; ++i) {
            auto c = engine::newCircle(nullptr, rng.range(0, kW), rng.range(0, kH), rng.range(2, 6));
            c->setFillColor(rng.next(), rng.next(), rng.next());
            c->isVisible = (parts & kCircleLayer) != 0;
        }
        for (int i = 0; i < kLines; ++i) {
            // The start point is drawn first because the end is given relative to it, up to 60
            // units away on each axis, which may lie outside the picture.
            float x = rng.range(0, kW), y = rng.range(0, kH);
            auto l = engine::newLine(nullptr, x, y, x + rng.range(-60, 60), y + rng.range(-60, 60));
            l->setStrokeColor(1, 1, 1, 0.8f);
            l->strokeWidth = 4;
            l->isVisible = (parts & kLineLayer) != 0;
        }
    }
    ~BusyScene() { clearStage(); }
    // Something moves every frame, as in a game.
    void animate(int frame) {
        // Speeds differ by index: sprite 0 turns 3 degrees a frame, sprite 4 turns 7, and sprite 5
        // turns 3 again.
        for (std::size_t i = 0; i < sprites.size(); ++i) sprites[i]->rotation += 3.0f + static_cast<float>(i % 5);
        (void)frame;
    }
};

void BM_BusyFrameDisplayList(benchmark::State& state) {
    Target t;
    engine::sdl::Renderer r(t.sdl);
    // The benchmark argument is the bit mask of parts, so 15 shows all four layers and 4 only the
    // circles.
    BusyScene scene(static_cast<int>(state.range(0)));
    engine::Viewport v = engine::computeViewport(kW, kH);
    int frame = 0;
    for (auto _ : state) {
        scene.animate(frame++);
        r.render(engine::stage(), v);
        // SDL may queue draw commands until the present, so the present belongs in the timed loop
        // with the render.
        SDL_RenderPresent(t.sdl);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Argument: the layers drawn (1 background, 2 sprites, 4 circles, 8 lines; 15 all).
BENCHMARK(BM_BusyFrameDisplayList)
    ->Arg(kAll)
    ->Arg(kBackground)
    ->Arg(kSpriteLayer)
    ->Arg(kCircleLayer)
    ->Arg(kLineLayer)
    ->Unit(benchmark::kMillisecond);

// The same draw calls the renderer makes for the busy scene, issued directly.
void BM_BusyFrameBareSdl(benchmark::State& state) {
    // Calling art() first makes sure that the two files exist before they are loaded below.
    const Art& a = art();
    Target t;
    // Geometry without a texture blends by the renderer's own mode, which is off by default; the
    // strokes need it to show their opacity of 204.
    SDL_SetRenderDrawBlendMode(t.sdl, SDL_BLENDMODE_BLEND);
    SDL_Surface* bgs = IMG_Load((a.dir + "/bg.png").c_str());
    SDL_Surface* balls = IMG_Load((a.dir + "/balls.png").c_str());
    SDL_Texture* bg = SDL_CreateTextureFromSurface(t.sdl, bgs);
    SDL_Texture* ball = SDL_CreateTextureFromSurface(t.sdl, balls);
    // The textures hold their own copy of the pixels, so the surfaces can go at once.
    SDL_FreeSurface(bgs);
    SDL_FreeSurface(balls);
    // A 128-pixel white disc, as the renderer uses for circles and line caps.
    SDL_Surface* ds = SDL_CreateRGBSurfaceWithFormat(0, 128, 128, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            float dx = static_cast<float>(x) + 0.5f - 64, dy = static_cast<float>(y) + 0.5f - 64;
            // Distance from the rim, clamped to 0 to 1, gives full opacity inside and a soft edge
            // one pixel wide.
            float al = std::clamp(64 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            // The colour is white everywhere and only the opacity varies, so the colour modulation
            // below can tint the disc: white times a colour is that colour.
            static_cast<std::uint32_t*>(
                ds->pixels)[y * (ds->pitch / 4) + x] = (static_cast<std::uint32_t>(al * 255.0f + 0.5f) << 24) |
                                                       0x00FFFFFFu;
        }
    SDL_Texture* disc = SDL_CreateTextureFromSurface(t.sdl, ds);
    SDL_FreeSurface(ds);
    for (SDL_Texture* tex : {bg, ball, disc}) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    }
    // Everything a sprite's draw call needs is worked out before the loop, so the timed part holds
    // little besides SDL calls.
    struct SpriteQuad {
        SDL_FRect dst;
        SDL_Rect src;
        double angle;
        Uint8 alpha;
    };
    struct Disc {
        SDL_FRect dst;
        SDL_Color c;
    };
    // The corners run round the quad in order, as the index list below expects, and the caps are
    // the squares into which a disc is drawn at each end.
    struct Stroke {
        SDL_Vertex v[4];
        SDL_FRect caps[2];
    };
    std::vector<SpriteQuad> sprites;
    std::vector<Disc> discs;
    std::vector<Stroke> strokes;
    // The seed is that of BusyScene, and each sprite draws x, y, angle and opacity in the same
    // order, so the sprites land in the same places.
    Lcg rng;
    for (int i = 0; i < kSprites; ++i) {
        float x = rng.range(20, kW - 20), y = rng.range(20, kH - 20);
        double angle = rng.range(5, 355);
        // Opacity becomes a byte, rounded to nearest: 0.5 gives 127.5 + 0.5 = 128.
        auto al = static_cast<Uint8>(rng.range(0.4f, 0.9f) * 255.0f + 0.5f);
        // SDL places a quad by its top left corner, so half a frame is taken off; with no centre
        // given it then turns the quad about its middle.
        sprites.push_back(
            {{x - kFrame / 2.0f, y - kFrame / 2.0f, kFrame, kFrame}, {(i % 4) * kFrame, 0, kFrame, kFrame}, angle, al});
    }
    for (int i = 0; i < kCircles; ++i) {
        float x = rng.range(0, kW), y = rng.range(0, kH), r = rng.range(2, 6);
        auto c = SDL_Color{static_cast<Uint8>(rng.next() * 255), static_cast<Uint8>(rng.next() * 255),
                           static_cast<Uint8>(rng.next() * 255), 255};
        discs.push_back({{x - r, y - r, 2 * r, 2 * r}, c});
    }
    // 204 is 0.8 * 255, the opacity of the scene's lines.
    const SDL_Color white{255, 255, 255, 204};
    for (int i = 0; i < kLines; ++i) {
        float x = rng.range(0, kW), y = rng.range(0, kH);
        float x2 = x + rng.range(-60, 60), y2 = y + rng.range(-60, 60);
        float dx = x2 - x, dy = y2 - y, len = std::sqrt(dx * dx + dy * dy);
        // This is the line's normal scaled to 2, half the stroke width. For dx = 30, dy = 40 the
        // length is 50 and the normal (-1.6, 1.2), so opposite corners are 4 apart.
        float nx = -dy / len * 2, ny = dx / len * 2;
        Stroke s{{{{x + nx, y + ny}, white, {0, 0}},
                  {{x2 + nx, y2 + ny}, white, {0, 0}},
                  {{x2 - nx, y2 - ny}, white, {0, 0}},
                  {{x - nx, y - ny}, white, {0, 0}}},
                 {{x - 2, y - 2, 4, 4}, {x2 - 2, y2 - 2, 4, 4}}};
        strokes.push_back(s);
    }
    // Two triangles that share the diagonal from corner 0 to corner 2 cover the quad.
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    for (auto _ : state) {
        for (auto& s : sprites) s.angle += 3.0;
        SDL_SetRenderDrawColor(t.sdl, 0, 0, 0, 255);
        SDL_RenderClear(t.sdl);
        SDL_RenderCopyF(t.sdl, bg, nullptr, nullptr);
        for (auto& s : sprites) {
            // Opacity is a property of the texture, not of the draw call, and all sprites share
            // one texture, so it is set before each copy.
            SDL_SetTextureAlphaMod(ball, s.alpha);
            SDL_RenderCopyExF(t.sdl, ball, &s.src, &s.dst, s.angle, nullptr, SDL_FLIP_NONE);
        }
        // The strokes of the previous round left the disc at 204; the circles need it opaque
        // again.
        SDL_SetTextureAlphaMod(disc, 255);
        for (auto& d : discs) {
            SDL_SetTextureColorMod(disc, d.c.r, d.c.g, d.c.b);
            SDL_RenderCopyF(t.sdl, disc, nullptr, &d.dst);
        }
        // The disc still carries the last circle's colour, so it goes back to white before it
        // serves as a line cap.
        SDL_SetTextureColorMod(disc, 255, 255, 255);
        SDL_SetTextureAlphaMod(disc, 204);
        for (auto& s : strokes) {
            SDL_RenderGeometry(t.sdl, nullptr, s.v, 4, idx, 6);
            for (auto& c : s.caps) SDL_RenderCopyF(t.sdl, disc, nullptr, &c);
        }
        SDL_RenderPresent(t.sdl);
    }
    // The textures belong to the renderer, which Target destroys on return, so they go first.
    SDL_DestroyTexture(bg);
    SDL_DestroyTexture(ball);
    SDL_DestroyTexture(disc);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BusyFrameBareSdl)->Unit(benchmark::kMillisecond);

// The frame logic with nothing on it: input, timers, tweens, physics, hooks.
void BM_RuntimeStepEmpty(benchmark::State& state) {
    clearStage();
    // A context of its own: nothing else hooked into its frame.
    engine::Context fresh(engine::backends::headless());
    // The scope is declared after the context, so it ends first and the context is no longer
    // current when it is destroyed.
    engine::ContextScope current(fresh);
    for (auto _ : state) engine::runtime().step();
}
BENCHMARK(BM_RuntimeStepEmpty)->Unit(benchmark::kMicrosecond);

// Drawing an empty stage: the renderer's fixed cost per frame.
void BM_RenderEmptyStage(benchmark::State& state) {
    clearStage();
    Target t;
    engine::sdl::Renderer r(t.sdl);
    engine::Viewport v = engine::computeViewport(kW, kH);
    for (auto _ : state) {
        r.render(engine::stage(), v);
        SDL_RenderPresent(t.sdl);
    }
}
BENCHMARK(BM_RenderEmptyStage)->Unit(benchmark::kMicrosecond);

// SDL alone: clear and present of a 320 × 480 software target.
void BM_ClearPresent(benchmark::State& state) {
    Target t;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(t.sdl, 0, 0, 0, 255);
        SDL_RenderClear(t.sdl);
        SDL_RenderPresent(t.sdl);
    }
}
BENCHMARK(BM_ClearPresent)->Unit(benchmark::kMicrosecond);

// What reading a big picture again costs, when one that gave its texture back
// (drawn through its scaled copy) is drawn otherwise: the menu's background at
// art scale 2, 870 x 1496, decoded from its QOI into a new texture with its
// opacity bits.
void BM_MenuBackgroundReadAgain(benchmark::State& state) {
    std::error_code ec;
    // The link leads to the running program, so the art is found beside it whatever the working
    // directory is.
    const auto res = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "res";
    const char* name = "mySheet@2x/17.png";
    if (!std::filesystem::exists(res / "mySheet@2x/17.qoi", ec)) {
        state.SkipWithError("no art at scale 2 beside the program");
        return;
    }
    // The root is shared by all benchmarks and art() sets it only once. Without putting it back, a
    // scene run later would look for bg.png in the wrong folder.
    const std::string oldRoot = engine::resourceRoot();
    engine::setResourceRoot(res.string());
    Target t;
    for (auto _ : state) {
        // A new cache each round makes picture() start with nothing kept from the round before.
        // Making and destroying the cache is therefore part of the time.
        engine::sdl::TextureCache cache(t.sdl);
        benchmark::DoNotOptimize(cache.picture(name));
    }
    engine::setResourceRoot(oldRoot);
}
BENCHMARK(BM_MenuBackgroundReadAgain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const int rc = runBenchmarksHeadless(argc, argv);
    // The generated art goes with the run.
    std::error_code ec;
    // With an error code given, a failed removal does not throw, and the benchmarks' own result is
    // still returned.
    std::filesystem::remove_all(art().dir, ec);
    return rc;
}
