// A busy run frame as the game draws it, beside a bare SDL program drawing the
// same content the naive way, in the same process and interleaved:
//  - the run with the five heaviest patterns on screen, the checkpoint bar and
//    its sparkle, a trail and the score, drawn by the game's renderer with SDL's
//    software renderer at 320 × 480 (and at 640 × 960, a window at scale 2);
//  - the bare program: the same quads, every picture stretched from the sheet
//    with linear filtering and blended, as straight SDL calls recorded once
//    from the same display tree;
//  - allocations made while the game draws a steady frame;
//  - the same busy frame in a real 640 × 960 window (with a display), drawn
//    and presented by the accelerated renderer (OpenGL, llvmpipe under Xvfb)
//    and by SDL's software renderer into the window's surface: wall and CPU
//    time of the whole process (a GL driver's threads included), and the
//    first frame, which uploads the pictures (and compiles shaders on GL).
// The time reported is the game's; "bare_ms" and "ratio" (game / bare) come
// from the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include "CountedNew.h"
#include "RunGame.h"
#include "code/RunState.h"
#include "engine/BitmapFont.h"
#include "engine/Canvas.h"
#include "engine/Display.h"
#include "engine/ImageSheet.h"
#include "engine/Input.h"
#include "engine/Particles.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/sdl/Renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// An off-screen picture with a software renderer that draws straight into its pixels. surface is
// declared before sdl because members are initialised in that order and the renderer is made from
// the surface.
struct Target {
    SDL_Surface* surface;
    SDL_Renderer* sdl;
    Target(int w, int h)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          sdl(SDL_CreateSoftwareRenderer(surface)) {}
    // The renderer goes first, since it still points at the surface. Textures made on sdl belong
    // to it, so whatever holds them has to be declared after the Target and so be destroyed before
    // it.
    ~Target() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
};

// Clamps before scaling and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.2 gives
// 255 instead of wrapping round.
Uint8 byte(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The bare program: SDL calls recorded from a display tree, replayed per frame.
class BareFrame : public engine::Canvas {
public:
    // Prepares one white disc that circles and round caps stretch and tint. Textures are bound to
    // the renderer they were made on, so r has to outlive this object and is also the one replay
    // draws to.
    explicit BareFrame(SDL_Renderer* r) : r_(r) {
        SDL_Surface* ds = SDL_CreateRGBSurfaceWithFormat(0, 128, 128, 32, SDL_PIXELFORMAT_ARGB8888);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                float dx = static_cast<float>(x) + 0.5f - 64, dy = static_cast<float>(y) + 0.5f - 64;
                // The edge fades over one pixel: a pixel centre 63 or less from the middle is
                // opaque, one at 63.5 gets alpha 0.5, and one at 64 or more is clear.
                float al = std::clamp(64 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                // pitch counts bytes, hence the division by 4 to step in whole pixels. The colour
                // stays white even where alpha is 0, so that linear filtering does not bleed a
                // dark rim into the edge.
                static_cast<Uint32*>(ds->pixels)[y * (ds->pitch / 4) + x] = (static_cast<Uint32>(al * 255.0f + 0.5f)
                                                                             << 24) |
                                                                            0x00FFFFFFu;
            }
        disc_ = SDL_CreateTextureFromSurface(r_, ds);
        SDL_FreeSurface(ds);
        SDL_SetTextureScaleMode(disc_, SDL_ScaleModeLinear);
    }
    ~BareFrame() override {
        for (auto& [k, t] : textures_) SDL_DestroyTexture(t);
        SDL_DestroyTexture(disc_);
    }

    // Walks the tree depth first and appends to copies_ in paint order, so later siblings cover
    // earlier ones in the replay. Matrices and alphas multiply on the way down: a child at 0.5 in
    // a group at 0.5 is recorded at 0.25. A hidden, removed or fully clear object drops its whole
    // subtree.
    void record(const engine::DisplayObject& o, const engine::Affine& parent, float parentAlpha) {
        if (o.removed() || !o.isVisible) return;
        const float alpha = parentAlpha * std::clamp(o.alpha, 0.0f, 1.0f);
        if (alpha <= 0) return;
        const engine::Affine m = parent * o.localMatrix();
        // quad and stroke read the alpha from this member instead of a parameter, so it has to be
        // set before anything is recorded for o, custom drawing included.
        alpha_ = alpha;
        // A custom-drawn object calls back into the Canvas overrides below, so its pictures land
        // in the same list. Its children, if it has them, are not walked from here.
        if (o.customDrawn()) return o.drawCustom(*this, m, alpha);
        using namespace engine;
        if (auto g = dynamic_cast<const Group*>(&o)) {
            for (const auto& c : g->children()) record(*c, m, alpha);
        } else if (auto s = dynamic_cast<const Sprite*>(&o)) {
            if (s->sheet()) frame(*s->sheet(), s->sheetFrameIndex(), m, s->width(), s->height(), s->tint, false);
        } else if (auto i = dynamic_cast<const Image*>(&o)) {
            if (i->sheet) frame(*i->sheet, i->frameIndex, m, i->w, i->h, i->tint, false);
            else quad(texture(i->file), nullptr, m, i->w, i->h, i->tint, false);
        } else if (auto c = dynamic_cast<const Circle*>(&o)) {
            // The matrix puts the corner of the circle's box at the local origin, so the disc
            // covers 0 to 2 * radius both ways. A clear fill records nothing.
            if (c->fill.a > 0) quad(disc_, nullptr, m, 2 * c->radius, 2 * c->radius, c->fill, false);
        } else if (auto l = dynamic_cast<const Line*>(&o)) {
            stroke(l->points, m, l->strokeWidth, l->stroke, l->roundCaps);
        } else if (auto b = dynamic_cast<const BitmapText*>(&o)) {
            if (!b->font()) return;
            SDL_Texture* t = texture(b->font()->imageFile);
            // The pen moves in the text's own units and m scales it later. With xAdvance 10 and
            // xOffset 1, the first glyph starts at 1 and the second at 11. A character the font
            // lacks is left out and takes no room.
            float pen = 0;
            for (char32_t ch : decodeUtf8(b->text()))
                if (const BitmapGlyph* gl = b->font()->glyph(ch)) {
                    SDL_Rect src{gl->x, gl->y, gl->width, gl->height};
                    quad(t, &src,
                         m * Affine::translate(pen + static_cast<float>(gl->xOffset), static_cast<float>(gl->yOffset)),
                         static_cast<float>(gl->width), static_cast<float>(gl->height), b->tint, false);
                    pen += static_cast<float>(gl->xAdvance);
                }
        } else {
            // A type not handled above is counted, not drawn. The count is reported as "skipped":
            // above 0, the bare program draws less than the tree holds and the ratio does not
            // compare equal work.
            ++skipped;
        }
    }

    void drawImage(const std::string& file, const engine::Affine& m, float w, float h, engine::Color tint,
                   bool additive) override {
        quad(texture(file), nullptr, m, w, h, tint, additive);
    }
    void drawFrame(const engine::ImageSheet& sheet, int index, const engine::Affine& m, float w, float h,
                   engine::Color tint, bool additive) override {
        frame(sheet, index, m, w, h, tint, additive);
    }
    // quad draws from the local origin, so the centre is first moved to the box's corner: centre
    // (10, 10) with radius 4 becomes an 8 × 8 quad at (6, 6).
    void fillCircle(const engine::Affine& m, float cx, float cy, float radius, engine::Color color) override {
        quad(disc_, nullptr, m * engine::Affine::translate(cx - radius, cy - radius), 2 * radius, 2 * radius, color,
             false);
    }

    // Issues the recorded calls in order without touching the display tree, so its time holds no
    // tree walk or matrix work. Changes to the tree after record do not show here.
    void replay() const {
        SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
        SDL_RenderClear(r_);
        for (const Copy& c : copies_) {
            if (c.geometry >= 0) {
                const Strip& s = strips_[static_cast<std::size_t>(c.geometry)];
                // Without a texture the colour comes from the vertices and the blending from the
                // renderer's draw blend mode, which the caller has to set to blend for translucent
                // strokes.
                SDL_RenderGeometry(r_, nullptr, s.v.data(), static_cast<int>(s.v.size()), s.idx.data(),
                                   static_cast<int>(s.idx.size()));
                continue;
            }
            // Alpha, colour and blend mode are stored on the texture, and many copies share one,
            // so they are set again for each copy; otherwise the previous copy's tint would carry
            // over.
            SDL_SetTextureAlphaMod(c.texture, c.mod.a);
            SDL_SetTextureColorMod(c.texture, c.mod.r, c.mod.g, c.mod.b);
            SDL_SetTextureBlendMode(c.texture, c.additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
            const SDL_Rect* src = c.whole ? nullptr : &c.src;
            // The plain copy is the cheaper path for upright pictures. In the other one the null
            // centre means turning about the middle of dst, which is the point quad places it by.
            if (c.angle == 0 && c.flip == SDL_FLIP_NONE) SDL_RenderCopyF(r_, c.texture, src, &c.dst);
            else SDL_RenderCopyExF(r_, c.texture, src, &c.dst, c.angle, nullptr, c.flip);
        }
    }

    // A whole stroke counts as one draw, and each of its round caps as one more.
    std::size_t draws() const { return copies_.size(); }
    int skipped = 0;

private:
    // One recorded call. With geometry at 0 or above it is an index into strips_ and the other
    // fields are unused; an index stays valid when strips_ grows, where a pointer would not.
    struct Copy {
        SDL_Texture* texture = nullptr;
        SDL_Rect src{};
        // While true, src is ignored and the full texture is drawn.
        bool whole = true;
        SDL_FRect dst{};
        double angle = 0;
        SDL_RendererFlip flip = SDL_FLIP_NONE;
        SDL_Color mod{};
        bool additive = false;
        int geometry = -1;
    };
    struct Strip {
        std::vector<SDL_Vertex> v;
        std::vector<int> idx;
    };

    // Loads each picture once, on first use while recording. A failed load is remembered as null,
    // so it is not tried again, and quad drops it.
    SDL_Texture* texture(const std::string& name) {
        auto it = textures_.find(name);
        if (it != textures_.end()) return it->second;
        SDL_Texture* t = IMG_LoadTexture(r_, engine::resourcePath(name).c_str());
        if (t) SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        return textures_[name] = t;
    }

    void frame(const engine::ImageSheet& sheet, int index, const engine::Affine& m, float w, float h,
               engine::Color tint, bool additive) {
        const engine::SheetFrame* f = sheet.frame(index);
        if (!f) return;
        SDL_Rect src{f->x, f->y, f->width, f->height};
        // A trimmed frame lacks the clear border of its source picture, so it is shrunk and
        // shifted to sit where it would in the full one. With a source 100 wide drawn at 50, kx is
        // 0.5: a part at x 20 and 60 wide lands at 10, 30 wide.
        if (!f->trimmed()) return quad(texture(sheet.file()), &src, m, w, h, tint, additive);
        float kx = w / static_cast<float>(*f->sourceWidth), ky = h / static_cast<float>(*f->sourceHeight);
        quad(texture(sheet.file()), &src,
             m * engine::Affine::translate(static_cast<float>(*f->sourceX) * kx, static_cast<float>(*f->sourceY) * ky),
             static_cast<float>(f->width) * kx, static_cast<float>(f->height) * ky, tint, additive);
    }

    // Breaks the matrix down into what an SDL copy can express: a centre, a size, an angle and a
    // flip. Shear has no place in these and is lost.
    void quad(SDL_Texture* t, const SDL_Rect* src, const engine::Affine& m, float w, float h, engine::Color tint,
              bool additive) {
        if (!t || w == 0 || h == 0) return;
        Copy c;
        c.texture = t;
        if (src) c.src = *src, c.whole = false;
        c.mod = {byte(tint.r), byte(tint.g), byte(tint.b), byte(tint.a * alpha_)};
        c.additive = additive;
        // The lengths of the transformed x and y axes, so a rotation does not change the size: a =
        // 0, b = 2 still gives sx = 2.
        const float sx = std::sqrt(m.a * m.a + m.b * m.b), sy = std::sqrt(m.c * m.c + m.d * m.d);
        const engine::Point centre = m.apply({w / 2, h / 2});
        const float dw = std::fabs(w * sx), dh = std::fabs(h * sy);
        // dst is the unrotated box about the transformed centre: 20 wide at scale 2 with its
        // centre at x 100 gives x 80 and width 40.
        c.dst = {centre.x - dw / 2, centre.y - dh / 2, dw, dh};
        c.angle = std::atan2(m.b, m.a) * 180.0 / 3.14159265358979323846;
        // Clears rounding noise, so that an upright picture takes the plain copy in replay.
        if (std::fabs(c.angle) < 1e-4) c.angle = 0;
        // A negative determinant means mirrored. The angle follows the x axis, so the mirroring is
        // left to y: a picture flipped left to right has a = -1, turns by 180 degrees and flips
        // vertically, which comes to the same.
        if (m.determinant() < 0) c.flip = SDL_FLIP_VERTICAL;
        copies_.push_back(c);
    }

    void stroke(const std::vector<engine::Point>& pts, const engine::Affine& m, float width, engine::Color color,
                bool caps) {
        if (pts.size() < 2) return;
        // The square root of the area scale, one factor for the whole stroke: at scale 2 the
        // determinant is 4 and a width of 3 becomes 6 pixels, so half is 3.
        const float scale = std::sqrt(std::fabs(m.determinant()));
        const float half = width * scale / 2;
        const SDL_Color col{byte(color.r), byte(color.g), byte(color.b), byte(color.a * alpha_)};
        Strip s;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            engine::Point a = m.apply(pts[i]), b = m.apply(pts[i + 1]);
            float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
            // A segment with almost no length has no direction, and dividing by len would blow up.
            if (len < 1e-4f) continue;
            // The segment's normal, half a stroke long. From (0, 0) to (10, 0) with half 2 it is
            // (0, 2), and the corners are (0, 2), (10, 2), (10, -2) and (0, -2).
            float nx = -dy / len * half, ny = dx / len * half;
            int base = static_cast<int>(s.v.size());
            for (engine::Point p : {engine::Point{a.x + nx, a.y + ny}, engine::Point{b.x + nx, b.y + ny},
                                    engine::Point{b.x - nx, b.y - ny}, engine::Point{a.x - nx, a.y - ny}})
                s.v.push_back(SDL_Vertex{{p.x, p.y}, col, {0, 0}});
            // Two triangles per segment over its own four vertices; the second segment starts at
            // base 4 and gets 4, 5, 6, 4, 6, 7.
            for (int k : {0, 1, 2, 0, 2, 3}) s.idx.push_back(base + k);
        }
        Copy c;
        c.geometry = static_cast<int>(strips_.size());
        strips_.push_back(std::move(s));
        copies_.push_back(c);
        // A disc goes on every point, inner joints included, which also fills the gaps between
        // segments at a bend. Strokes thinner than 3 pixels go without. The points are already
        // transformed, so the discs use a bare translation.
        if (caps && width * scale >= 3)
            for (const engine::Point& p : pts) {
                engine::Point q = m.apply(p);
                quad(disc_, nullptr, engine::Affine::translate(q.x - half, q.y - half), 2 * half, 2 * half, color,
                     false);
            }
    }

    SDL_Renderer* r_;
    SDL_Texture* disc_ = nullptr;
    std::map<std::string, SDL_Texture*> textures_;
    std::vector<Copy> copies_;
    std::vector<Strip> strips_;
    float alpha_ = 1;
};

// The run made busy once: the five heaviest patterns coming down the screen,
// the checkpoint bar with its sparkle, a trail behind the finger, a score.
void makeBusy() {
    // The run is shared by the benchmarks here, and the library may call each of them several
    // times, so the set-up has to happen only once.
    static bool made = false;
    if (made) return;
    made = true;
    auto& g = bench::RunGame::get();
    auto& field = g.field();
    // Adding the scroll offset to a height in the field gives the height on screen, so this starts
    // 150 above the top edge. The factor stretches the lifetimes so that no pattern ends while
    // measured, and the static keeps them held until exit.
    static auto patterns = g.makeHeaviest(-field.scrollOffset() - 150, 1e12);
    bench::step(45);
    field.colorBar->y = -field.scrollOffset() + 200;
    if (field.emitter) {
        field.emitter->x = 160;
        field.emitter->y = -field.scrollOffset() + 200;
        field.emitter->start();
    }
    // A trail: the finger sweeps across the bottom; the ball is parked again after.
    for (int i = 0; i < 8; ++i) {
        // One move per frame, from x 40 to x 250, so that the trail gets its points over several
        // frames.
        engine::input().queueTouch(engine::TouchPhase::moved, 40.0f + 30.0f * static_cast<float>(i), 440);
        bench::step();
    }
    // Far below the screen the ball meets no pattern, so the later steps do not end the run
    // through a hit.
    field.circle->y = 100000 - field.scrollOffset();
    bench::step(2);
    // An ended run would be a different picture, and its times would mean nothing, so the program
    // stops here.
    if (field.isgameOver) {
        std::fprintf(stderr, "frame_bench: the run ended while being made busy\n");
        std::abort();
    }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Argument: window pixels per content unit (1: 320 × 480; 2: 640 × 960).
void BM_BusyRunFrame(benchmark::State& state) {
    makeBusy();
    const int scale = static_cast<int>(state.range(0));
    const int w = engine::kContentWidth * scale, h = engine::kContentHeight * scale;
    // Declared before the two renderers that use them, so that they are destroyed after them.
    Target game(w, h), bare(w, h);
    engine::sdl::Renderer renderer(game.sdl);
    const engine::Viewport v = engine::computeViewport(w, h);
    BareFrame naive(bare.sdl);
    // Needed for the strokes alone: they have no texture to carry a blend mode.
    SDL_SetRenderDrawBlendMode(bare.sdl, SDL_BLENDMODE_BLEND);
    // Starts from the same viewport transform the game's renderer is given. The run is not stepped
    // in this benchmark, so one recording stays true for every iteration.
    naive.record(engine::stage(),
                 engine::Affine::translate(v.offsetX, v.offsetY) * engine::Affine::scale(v.scale, v.scale), 1.0f);
    // Warm: pictures loaded, steady sizes scaled once.
    for (int i = 0; i < 3; ++i) {
        renderer.render(engine::stage(), v);
        naive.replay();
    }
    double gameMs = 0, bareMs = 0;
    long long allocations = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            // The counter's scope ends before the bare program runs, so only the game's drawing is
            // counted.
            bench::Counting c;
            renderer.render(engine::stage(), v);
            // SDL may queue draw calls until the present, so this belongs inside the timed part;
            // the bare side does the same.
            SDL_RenderPresent(game.sdl);
            allocations += c.made();
        }
        auto t1 = Clock::now();
        naive.replay();
        SDL_RenderPresent(bare.sdl);
        auto t2 = Clock::now();
        gameMs += ms(t1 - t0);
        bareMs += ms(t2 - t1);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareMs / n;
    // The ratio of the summed times, not a mean of per-frame ratios: 600 ms against 400 ms gives
    // 1.5, and a single odd frame weighs little.
    state.counters["ratio"] = gameMs / bareMs;
    state.counters["allocs/frame"] = static_cast<double>(allocations) / n;
    state.counters["draws"] = static_cast<double>(naive.draws());
    state.counters["pictures_MB"] = static_cast<double>(renderer.pictureBytes()) / 1e6;
    state.counters["skipped"] = naive.skipped;
}
BENCHMARK(BM_BusyRunFrame)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same busy run stepped: logic and drawing of whole frames, their
// allocations apart (the patterns' lifetimes are stretched, so none is made).
void BM_BusyRunFrameStepped(benchmark::State& state) {
    makeBusy();
    Target game(engine::kContentWidth, engine::kContentHeight);
    engine::sdl::Renderer renderer(game.sdl);
    const engine::Viewport v = engine::computeViewport(engine::kContentWidth, engine::kContentHeight);
    // One unmeasured frame, so that loading the pictures is not counted as drawing.
    renderer.render(engine::stage(), v);
    long long logicAllocations = 0, drawAllocations = 0;
    for (auto _ : state) {
        {
            // Closed before the drawing's counter opens, so that neither count includes the
            // other's allocations.
            bench::Counting c;
            engine::runtime().step();
            logicAllocations += c.made();
        }
        bench::Counting c;
        renderer.render(engine::stage(), v);
        SDL_RenderPresent(game.sdl);
        drawAllocations += c.made();
    }
    // Checked once after the loop: if the run ended on the way, part of the frames were not busy
    // ones and the result is thrown out.
    if (bench::RunGame::get().field().isgameOver) state.SkipWithError("the run ended");
    const auto n = static_cast<double>(state.iterations());
    state.counters["logic_allocs/frame"] = static_cast<double>(logicAllocations) / n;
    state.counters["draw_allocs/frame"] = static_cast<double>(drawAllocations) / n;
}
// Each iteration moves the run on, so the count is fixed: the measured stretch has the same number
// of frames on a slow machine as on a fast one.
BENCHMARK(BM_BusyRunFrameStepped)->Unit(benchmark::kMillisecond)->Iterations(300);

// CPU time of all the process's threads together, so it can exceed the wall time: two threads busy
// for 10 ms add 20.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Argument: 0 the accelerated renderer, 1 SDL's software renderer.
void BM_BusyRunFrameWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    makeBusy();
    const bool software = state.range(0) == 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("frame_bench", 0, 0, 2 * engine::kContentWidth, 2 * engine::kContentHeight,
                                          0);
    // Has to be set before the renderer is made. It keeps SDL from passing the window's surface
    // through an accelerated renderer, which would put GPU driver work into the software figures.
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* sdl = window ? SDL_CreateRenderer(window, -1,
                                                    software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED)
                               : nullptr;
    SDL_RendererInfo info{};
    // Also refuses a renderer of the other kind than asked for, so that software times are not
    // reported as accelerated ones or the reverse.
    if (!sdl || SDL_GetRendererInfo(sdl, &info) != 0 || ((info.flags & SDL_RENDERER_SOFTWARE) != 0) != software) {
        state.SkipWithError("that renderer cannot be made here");
        if (sdl) SDL_DestroyRenderer(sdl);
        if (window) SDL_DestroyWindow(window);
        return;
    }
    {
        // Lives in an inner block so that it is gone before the SDL renderer it draws with is
        // destroyed below.
        engine::sdl::Renderer renderer(sdl);
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(sdl, &w, &h);
        const engine::Viewport v = engine::computeViewport(w, h);
        // The first frame is timed by itself, then three more run unmeasured, so that the loop
        // sees only the steady state.
        const double c0 = cpuMs();
        const auto t0 = Clock::now();
        renderer.render(engine::stage(), v);
        SDL_RenderPresent(sdl);
        const double firstMs = ms(Clock::now() - t0), firstCpu = cpuMs() - c0;
        for (int i = 0; i < 3; ++i) {
            renderer.render(engine::stage(), v);
            SDL_RenderPresent(sdl);
        }
        double cpu = 0;
        for (auto _ : state) {
            // The event queue is emptied before the clocks start, which keeps window events out of
            // the frame's time.
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            const double c = cpuMs();
            const auto t = Clock::now();
            renderer.render(engine::stage(), v);
            SDL_RenderPresent(sdl);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t).count());
            cpu += cpuMs() - c;
        }
        state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
        state.counters["first_ms"] = firstMs;
        state.counters["first_cpu_ms"] = firstCpu;
        state.counters["pictures_MB"] = static_cast<double>(renderer.pictureBytes()) / 1e6;
        // Shows which SDL driver was really used, since the argument only chooses between
        // accelerated and software.
        state.SetLabel(info.name);
    }
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_BusyRunFrameWindow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
