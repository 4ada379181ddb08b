/*
 * Walks a display tree once per render() call and turns it into SDL copies and triangles in window
 * pixels. draw() multiplies matrices and alpha on the way down and hands an object to the drawing
 * method for its type. Pictures, sheet frames, glyphs, discs and texts end in copyQuad(), while
 * polygons and strokes end in SDL_RenderGeometry(). render() has to run first in a frame, since it
 * sets the viewport and art scale that the picture lookups and the outside-the-window test read.
 * Custom-drawn objects come back in through the public Canvas methods. The scratch vectors are
 * shared by the shape methods, so their contents last only until the next shape.
 */
#include "engine/sdl/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <SDL.h>

#include "engine/BitmapFont.h"
#include "engine/Resources.h"
#include "engine/sdl/Media.h"
#include "engine/sdl/TextFunctions.h"

namespace engine::sdl {
namespace {

constexpr float kPi = 3.14159265358979323846f;

Uint8 toByte(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The inherited alpha multiplies the colour's own: 0.5 × 0.5 = 0.25 becomes the byte 64.
SDL_Color toSdl(Color c, float alpha) { return SDL_Color{toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a * alpha)}; }

// One length factor for a whole matrix, the square root of its area factor: scaling by 2 across
// and 8 down gives 4. Stroke widths and font sizes use it, as they need a single number; fabs
// keeps mirrored matrices, whose determinant is negative, from giving NaN.
float matrixScale(const Affine& m) { return std::sqrt(std::fabs(m.determinant())); }

} // namespace

Renderer::Renderer(SDL_Renderer* renderer) : renderer_(renderer), pictures_(renderer) {
    // This mode governs untextured geometry, so fills and strokes with partial alpha depend on it;
    // textures carry a blend mode of their own, set in copyQuad().
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// Frees the text textures but not the SDL renderer, which is not owned here. SDL frees a
// renderer's textures along with it, so this object has to go before the SDL renderer does.
Renderer::~Renderer() {
    for (auto& [o, e] : texts_)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

// Made on first use and then kept in circle_. On failure circle_ stays null, so the next call
// tries again, and copyPicture() skips a null picture.
const Picture* Renderer::circlePicture() {
    if (circle_) return circle_;
    // A white disc with a one-pixel soft edge, tinted per draw.
    constexpr int n = 128;
    SurfacePtr s{SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_ARGB8888)};
    if (!s) return nullptr;
    auto* px = static_cast<Uint32*>(s->pixels);
    float r = n / 2.0f;
    for (int yy = 0; yy < n; ++yy) {
        for (int xx = 0; xx < n; ++xx) {
            float dx = xx + 0.5f - r, dy = yy + 0.5f - r;
            float d = std::sqrt(dx * dx + dy * dy);
            // Coverage falls from 1 to 0 over the last pixel of the radius, measured from pixel
            // centres. With r = 64, a distance of 63 or less is full, 63.5 gives 0.5 (alpha 128),
            // and 64 or more gives 0.
            float a = std::clamp(r - d, 0.0f, 1.0f);
            Uint32 alpha = static_cast<Uint32>(a * 255.0f + 0.5f);
            // The pitch is in bytes and may include padding, hence pitch / 4 rather than n. The
            // colour stays white even where alpha is 0, so filtering at the rim does not mix in a
            // dark fringe.
            px[yy * (s->pitch / 4) + xx] = (alpha << 24) | 0x00FFFFFFu;
        }
    }
    // Not a file name: a resource path never starts with a space.
    circle_ = pictures_.adopt(" disc", s.get());
    return circle_;
}

void Renderer::render(const Group& root, const Viewport& viewport) {
    viewport_ = viewport;
    // Done before any drawing, so that every picture lookup of this frame uses the new scale.
    // artScale_ starts at 1, so a first frame at scale 1 does not call keepArtScale().
    if (const int k = artScaleFor(viewport.scale); k != artScale_) {
        pictures_.keepArtScale(k);
        artScale_ = k;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // The clip rectangle is SDL state that outlives a frame. It is reset together with clips_ so
    // that both start the frame saying "no clip".
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    // The right-hand factor applies first: scale, then offset. At scale 2 with offset (30, 0),
    // content point (100, 50) lands on window pixel (230, 100).
    Affine toWindow = Affine::translate(viewport.offsetX, viewport.offsetY) *
                      Affine::scale(viewport.scale, viewport.scale);
    clips_.clear();
    draw(root, toWindow, 1.0f);
    pictures_.endFrame();
    // Drop cached text textures whose objects are gone.
    for (auto it = texts_.begin(); it != texts_.end();) {
        // The key is a raw pointer that may dangle by now, so it is never dereferenced; the weak
        // owner tells whether the object still lives. A text that is merely hidden keeps its
        // texture.
        auto o = it->second.owner.lock();
        if (o && !o->removed()) {
            ++it;
            continue;
        }
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        it = texts_.erase(it);
    }
}

// Skipping an object skips its whole subtree, because children are reached only through
// drawGroup(). Alpha multiplies down the tree: a child at 0.5 in a group at 0.5 is drawn at 0.25.
void Renderer::draw(const DisplayObject& o, const Affine& parent, float parentAlpha) {
    if (o.removed() || !o.isVisible) return;
    float alpha = parentAlpha * std::clamp(o.alpha, 0.0f, 1.0f);
    if (alpha <= 0.0f) return;
    Affine m = parent * o.localMatrix();
    // Tested before the type, so a custom-drawn object draws itself even if it is also one of the
    // types below. For a group this means its children are not walked here.
    if (o.customDrawn()) {
        o.drawCustom(*this, m, alpha);
        return;
    }
    // The first matching type wins, and an object of none of these types draws nothing.
    if (auto g = dynamic_cast<const Group*>(&o)) return drawGroup(*g, m, alpha);
    if (auto s = dynamic_cast<const Sprite*>(&o)) return drawSprite(*s, m, alpha);
    if (auto i = dynamic_cast<const Image*>(&o)) return drawImageObject(*i, m, alpha);
    if (auto c = dynamic_cast<const Circle*>(&o)) return drawCircle(*c, m, alpha);
    if (auto r = dynamic_cast<const RectShape*>(&o)) return drawRect(*r, m, alpha);
    if (auto l = dynamic_cast<const Line*>(&o)) return drawLine(*l, m, alpha);
    if (auto t = dynamic_cast<const Text*>(&o)) return drawText(*t, m, alpha);
    if (auto b = dynamic_cast<const BitmapText*>(&o)) return drawBitmapText(*b, m, alpha);
}

// Takes window pixels and stores the rectangle already cut to the one below it on the stack, so
// the top entry alone is the full clip. Each call needs a matching popClip().
void Renderer::pushClip(const Rect& r) {
    Rect c = r;
    if (!clips_.empty()) {
        const Rect& p = clips_.back();
        float x0 = std::max(c.x, p.x), y0 = std::max(c.y, p.y);
        float x1 = std::min(c.x + c.w, p.x + p.w), y1 = std::min(c.y + c.h, p.y + p.h);
        // Rectangles that do not overlap would give a negative size; it becomes 0. For x ranges
        // 0–10 and 20–30, x0 = 20 and x1 = 10, so the width is 0.
        c = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    }
    clips_.push_back(c);
    SDL_Rect sr{static_cast<int>(std::floor(c.x)), static_cast<int>(std::floor(c.y)), static_cast<int>(std::ceil(c.w)),
                static_cast<int>(std::ceil(c.h))};
    SDL_RenderSetClipRect(renderer_, &sr);
}

// Must follow a pushClip(), as pop_back() on an empty vector is undefined. The entry uncovered was
// intersected when pushed and can be set again as it stands.
void Renderer::popClip() {
    clips_.pop_back();
    if (clips_.empty()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
    } else {
        const Rect& c = clips_.back();
        SDL_Rect sr{static_cast<int>(std::floor(c.x)), static_cast<int>(std::floor(c.y)),
                    static_cast<int>(std::ceil(c.w)), static_cast<int>(std::ceil(c.h))};
        SDL_RenderSetClipRect(renderer_, &sr);
    }
}

void Renderer::drawGroup(const Group& g, const Affine& m, float alpha) {
    bool clipped = false;
    if (const auto& mask = g.mask()) {
        // maskX and maskY are the mask's centre, in the group's own units: a 100 × 40 mask at (50,
        // 20) with scale 1 spans 0–100 by 0–40. Only the mask's size is used here, not its pixels.
        float w = mask->width * g.maskScaleX, h = mask->height * g.maskScaleY;
        Affine mm = m * Affine::translate(g.maskX - w / 2, g.maskY - h / 2);
        Point c[4] = {mm.apply({0, 0}), mm.apply({w, 0}), mm.apply({0, h}), mm.apply({w, h})};
        float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
        // SDL clips to upright rectangles, so the clip is the box around the four mapped corners.
        // For a rotated group it is larger than the mask itself.
        for (auto& p : c) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        pushClip({x0, y0, x1 - x0, y1 - y0});
        clipped = true;
    }
    // Children may be removed by nobody during drawing, so plain iteration is safe.
    for (const auto& c : g.children()) draw(*c, m, alpha);
    if (clipped) popClip();
}

void Renderer::copyPicture(const Picture* pic, const SDL_Rect* src, const Affine& m, float w, float h, Color tint,
                           float alpha, bool additive) {
    if (pic) copyQuad(pic->texture, pic, src, m, w, h, tint, alpha, additive);
}

// Needs tex or pic: texts pass a bare texture, pictures pass pic and let the cache find or make
// the texture. Null src means the whole texture. A zero size or an alpha that rounds to 0 returns
// before a texture is asked for.
void Renderer::copyQuad(SDL_Texture* tex, const Picture* pic, const SDL_Rect* src, const Affine& m, float w, float h,
                        Color tint, float alpha, bool additive) {
    if ((!tex && !pic) || w == 0 || h == 0) return;
    Uint8 a = toByte(alpha * tint.a);
    if (a == 0) return;
    const Uint8 r = toByte(tint.r), g = toByte(tint.g), b = toByte(tint.b);
    if (m.axisAligned()) {
        Point p0 = m.apply({0, 0}), p1 = m.apply({w, h});
        int flip = SDL_FLIP_NONE;
        // A mirrored matrix maps the far corner before the near one. Swapping gives SDL the
        // positive size it needs, and the flip flag keeps the mirroring.
        if (p1.x < p0.x) {
            std::swap(p0.x, p1.x);
            flip |= SDL_FLIP_HORIZONTAL;
        }
        if (p1.y < p0.y) {
            std::swap(p0.y, p1.y);
            flip |= SDL_FLIP_VERTICAL;
        }
        SDL_FRect dst{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
        // Whole pixels, as the software renderer cuts them.
        const int pw = static_cast<int>(dst.w), ph = static_cast<int>(dst.h);
        bool opaque = false;
        // Only unflipped quads of at least one whole pixel each way go through prepare(), which
        // may answer with a scaled copy and its own source rectangle. Flipped or thinner ones use
        // the picture's own texture.
        if (pic && flip == SDL_FLIP_NONE && pw > 0 && ph > 0) {
            TextureCache::Draw d = pictures_.prepare(
                *pic, src, SDL_Rect{static_cast<int>(dst.x), static_cast<int>(dst.y), pw, ph});
            // A different texture was made for pw × ph pixels, so the target takes that size too:
            // a width of 100.7 becomes 100, and the copy is not stretched again.
            if (d.texture != pic->texture) dst.w = static_cast<float>(pw), dst.h = static_cast<float>(ph);
            tex = d.texture;
            src = d.src;
            opaque = d.opaque;
        } else if (!tex) {
            tex = pictures_.texture(*pic);
        }
        if (!tex) return;
        // Alpha, colour and blend mode stay with a texture after the draw, and textures are shared
        // between objects. All three are therefore set for every copy, or the last user's tint
        // would show.
        SDL_SetTextureAlphaMod(tex, a);
        SDL_SetTextureColorMod(tex, r, g, b);
        // Blending is left out only when the pixels are opaque and the alpha byte is 255; a fading
        // opaque picture still has to blend.
        SDL_SetTextureBlendMode(tex, additive             ? SDL_BLENDMODE_ADD
                                     : opaque && a == 255 ? SDL_BLENDMODE_NONE
                                                          : SDL_BLENDMODE_BLEND);
        if (flip == SDL_FLIP_NONE) SDL_RenderCopyF(renderer_, tex, src, &dst);
        else SDL_RenderCopyExF(renderer_, tex, src, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
        return;
    }
    // Rotated quads bypass prepare() and draw from the picture's own texture with the caller's
    // src.
    if (!tex) tex = pictures_.texture(*pic);
    if (!tex) return;
    SDL_SetTextureAlphaMod(tex, a);
    SDL_SetTextureColorMod(tex, r, g, b);
    SDL_SetTextureBlendMode(tex, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
    // Rotated: decompose the matrix into scale and rotation about the quad centre.
    float sx = std::sqrt(m.a * m.a + m.b * m.b);
    float sy = std::sqrt(m.c * m.c + m.d * m.d);
    int flip = SDL_FLIP_NONE;
    // A negative determinant means mirroring, expressed as a vertical flip before the rotation.
    // Mirroring x alone gives an angle of 180° plus that flip, which together are the horizontal
    // mirror.
    if (m.determinant() < 0) {
        sy = -sy;
    }
    float angle = std::atan2(m.b, m.a) * 180.0f / kPi;
    Point centre = m.apply({w / 2, h / 2});
    float dw = std::fabs(w * sx), dh = std::fabs(h * sy);
    if (sy < 0) flip |= SDL_FLIP_VERTICAL;
    // With a null centre SDL rotates about the middle of dst, so dst is the unrotated box placed
    // around the mapped centre.
    SDL_FRect dst{centre.x - dw / 2, centre.y - dh / 2, dw, dh};
    SDL_RenderCopyExF(renderer_, tex, src, &dst, angle, nullptr, static_cast<SDL_RendererFlip>(flip));
}

// Compares the box around the mapped corners with the window, so a rotated quad near a corner may
// count as inside though none of it shows. One that merely touches an edge counts as outside.
// Relies on viewport_ from render().
bool Renderer::outsideWindow(const Affine& m, float w, float h) const {
    const Point c[4] = {m.apply({0, 0}), m.apply({w, 0}), m.apply({0, h}), m.apply({w, h})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Point& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return x1 <= 0 || y1 <= 0 || x0 >= static_cast<float>(viewport_.windowWidth) ||
           y0 >= static_cast<float>(viewport_.windowHeight);
}

// w and h are the size of the untrimmed frame. An unknown frame index or a picture that cannot be
// had draws nothing.
void Renderer::drawSheetFrame(const ImageSheet& sheet, int frameIndex, const Affine& m, float w, float h, Color tint,
                              float alpha, bool additive) {
    const SheetFrame* f = sheet.frame(frameIndex);
    if (!f || outsideWindow(m, w, h)) return;
    // A scaled frame is its rectangle alone; else the rectangle of the sheet.
    const Picture* pic = nullptr;
    // Tries the current art scale, then smaller ones down to 2; at art scale 1 the loop does not
    // run and the sheet itself is used.
    for (int k = artScale_; k >= 2 && !pic; --k) pic = pictures_.scaledFrame(sheet, frameIndex, k);
    SDL_Rect rect{f->x, f->y, f->width, f->height};
    const SDL_Rect* src = nullptr;
    if (!pic) {
        pic = pictures_.region(sheet.file(), rect);
        src = &rect;
    }
    if (!pic) return;
    if (f->trimmed()) {
        // The rectangle sits at (sourceX, sourceY) inside the source-sized box.
        float kx = w / static_cast<float>(*f->sourceWidth), ky = h / static_cast<float>(*f->sourceHeight);
        // Offsets and sizes in the source box are stretched like the box. A 100-wide source drawn
        // at w = 200 has kx = 2, so a rectangle 30 wide at sourceX 10 is drawn 60 wide at 20.
        // Without this, trimmed animation frames would jump about and fill the whole box.
        Affine inner = m *
                       Affine::translate(static_cast<float>(*f->sourceX) * kx, static_cast<float>(*f->sourceY) * ky);
        copyPicture(pic, src, inner, static_cast<float>(f->width) * kx, static_cast<float>(f->height) * ky, tint, alpha,
                    additive);
    } else {
        copyPicture(pic, src, m, w, h, tint, alpha, additive);
    }
}

int Renderer::artScaleFor(float viewportScale) {
    // Rounds half up and then clamps: 1.49 gives 1, 1.5 gives 2, and anything below 0.5 gives 1
    // instead of 0.
    return std::clamp(static_cast<int>(std::floor(viewportScale + 0.5f)), 1, TextureCache::kMaxArtScale);
}

const Picture* Renderer::filePicture(const std::string& file, int* scale, int rows) {
    for (int k = artScale_; k >= 2; --k)
        if (const Picture* p = pictures_.scaled(file, k, k * rows)) {
            if (scale) *scale = k;
            return p;
        }
    if (scale) *scale = 1;
    return pictures_.picture(file);
}

void Renderer::drawImageObject(const Image& img, const Affine& m, float alpha) {
    if (img.sheet) {
        drawSheetFrame(*img.sheet, img.frameIndex, m, img.w, img.h, img.tint, alpha, false);
        return;
    }
    // Tested before filePicture() is called, since arguments are evaluated first and the lookup
    // could read a file for something that does not show.
    if (!outsideWindow(m, img.w, img.h))
        copyPicture(filePicture(img.file), nullptr, m, img.w, img.h, img.tint, alpha, false);
}

void Renderer::drawSprite(const Sprite& s, const Affine& m, float alpha) {
    if (!s.sheet()) return;
    drawSheetFrame(*s.sheet(), s.sheetFrameIndex(), m, s.width(), s.height(), s.tint, alpha, false);
}

void Renderer::drawImage(const std::string& file, const Affine& m, float w, float h, Color tint, bool additive) {
    if (!outsideWindow(m, w, h)) copyPicture(filePicture(file), nullptr, m, w, h, tint, 1.0f, additive);
}

void Renderer::drawFrame(const ImageSheet& sheet, int frameIndex, const Affine& m, float w, float h, Color tint,
                         bool additive) {
    drawSheetFrame(sheet, frameIndex, m, w, h, tint, 1.0f, additive);
}

void Renderer::fillCircle(const Affine& m, float cx, float cy, float radius, Color color) {
    // The disc picture is drawn from its top left corner, so the origin moves from the centre back
    // by the radius.
    Affine q = m * Affine::translate(cx - radius, cy - radius);
    copyPicture(circlePicture(), nullptr, q, 2 * radius, 2 * radius, color, 1.0f, false);
}

// pts are window pixels. The triangles fan out from point 0, which fills convex outlines
// correctly; four points give 0,1,2 and 0,2,3.
void Renderer::fillPolygon(const std::vector<Point>& pts, Color c, float alpha) {
    if (pts.size() < 3) return;
    SDL_Color col = toSdl(c, alpha);
    if (col.a == 0) return;
    auto& v = vertices_;
    auto& idx = indices_;
    v.clear();
    idx.clear();
    for (auto& p : pts) v.push_back(SDL_Vertex{{p.x, p.y}, col, {0, 0}});
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        idx.push_back(0);
        idx.push_back(static_cast<int>(i));
        idx.push_back(static_cast<int>(i + 1));
    }
    SDL_RenderGeometry(renderer_, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                       static_cast<int>(idx.size()));
}

// Draws one quad per segment, all in one SDL call. pts are window pixels and may be points_
// itself, so nothing in here may write to points_.
void Renderer::strokePolyline(const std::vector<Point>& pts, bool closed, float width, Color c, float alpha,
                              bool caps) {
    if (pts.size() < 2 || width <= 0) return;
    SDL_Color col = toSdl(c, alpha);
    if (col.a == 0) return;
    auto& v = vertices_;
    auto& idx = indices_;
    v.clear();
    idx.clear();
    // A closed line has one more segment, from the last point back to the first; the modulo below
    // wraps to it.
    std::size_t n = closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        Point a = pts[i], b = pts[(i + 1) % pts.size()];
        float dx = b.x - a.x, dy = b.y - a.y;
        float len = std::sqrt(dx * dx + dy * dy);
        // Points that coincide have no direction, and dividing by their length would give NaN or
        // infinite corners.
        if (len < 1e-4f) continue;
        // The normal, half the width long, goes to both sides: (0,0)–(10,0) at width 4 gives (0,
        // 2), so the quad spans y from -2 to 2.
        float nx = -dy / len * width / 2, ny = dx / len * width / 2;
        int base = static_cast<int>(v.size());
        v.push_back(SDL_Vertex{{a.x + nx, a.y + ny}, col, {0, 0}});
        v.push_back(SDL_Vertex{{b.x + nx, b.y + ny}, col, {0, 0}});
        v.push_back(SDL_Vertex{{b.x - nx, b.y - ny}, col, {0, 0}});
        v.push_back(SDL_Vertex{{a.x - nx, a.y - ny}, col, {0, 0}});
        for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(base + k);
    }
    if (!v.empty())
        SDL_RenderGeometry(renderer_, nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                           static_cast<int>(idx.size()));
    if (caps && width >= 3) {
        // Round joints and ends, so that short segments read as one stroke.
        for (const Point& p : pts)
            copyPicture(circlePicture(), nullptr, Affine::translate(p.x - width / 2, p.y - width / 2), width, width, c,
                        alpha, false);
    }
}

void Renderer::drawCircle(const Circle& c, const Affine& m, float alpha) {
    float r = c.radius;
    // The circle's local box starts at (0, 0), which puts its centre at (r, r), not at the origin.
    if (c.fill.a > 0) copyPicture(circlePicture(), nullptr, m, 2 * r, 2 * r, c.fill, alpha, false);
    if (c.strokeWidth > 0 && c.stroke.a > 0) {
        auto& ring = points_;
        ring.clear();
        constexpr int seg = 48;
        for (int i = 0; i < seg; ++i) {
            float t = 2 * kPi * static_cast<float>(i) / seg;
            // Points are mapped one by one, so an unevenly scaled circle gets an elliptical
            // outline that matches its fill. The stroke lies half inside and half outside the
            // radius.
            ring.push_back(m.apply({r + r * std::cos(t), r + r * std::sin(t)}));
        }
        strokePolyline(ring, true, c.strokeWidth * matrixScale(m), c.stroke, alpha, false);
    }
}

void Renderer::drawRect(const RectShape& r, const Affine& m, float alpha) {
    auto& outline = points_;
    outline.clear();
    // The radius cannot exceed half of either side, or the corner arcs would overlap: 20 on a 30 ×
    // 100 rectangle becomes 15.
    float rad = std::min({r.cornerRadius, r.w / 2, r.h / 2});
    if (rad <= 0) {
        for (Point p : {Point{0, 0}, Point{r.w, 0}, Point{r.w, r.h}, Point{0, r.h}}) outline.push_back(m.apply(p));
    } else {
        constexpr int seg = 8;
        // Corners run clockwise from the top right, with y pointing down, so -90° is up. Each arc
        // starts where the straight edge from the previous one ends. This order keeps the outline
        // convex for fillPolygon(); nine points a corner make 36.
        struct Corner {
            float cx, cy, start;
        } corners[4] = {{r.w - rad, rad, -90}, {r.w - rad, r.h - rad, 0}, {rad, r.h - rad, 90}, {rad, rad, 180}};
        for (auto& c : corners) {
            for (int i = 0; i <= seg; ++i) {
                float t = (c.start + 90.0f * static_cast<float>(i) / seg) * kPi / 180.0f;
                outline.push_back(m.apply({c.cx + rad * std::cos(t), c.cy + rad * std::sin(t)}));
            }
        }
    }
    // The fill goes first, so that the inner half of the stroke lies over it.
    if (r.fill.a > 0) fillPolygon(outline, r.fill, alpha);
    if (r.strokeWidth > 0 && r.stroke.a > 0)
        strokePolyline(outline, true, r.strokeWidth * matrixScale(m), r.stroke, alpha, false);
}

void Renderer::drawLine(const Line& l, const Affine& m, float alpha) {
    auto& pts = points_;
    pts.clear();
    for (auto& p : l.points) pts.push_back(m.apply(p));
    strokePolyline(pts, false, l.strokeWidth * matrixScale(m), l.stroke, alpha, l.roundCaps);
}

void Renderer::drawText(const Text& t, const Affine& m, float alpha) {
    if (t.text().empty()) return;
    float scale = matrixScale(m);
    // Glyphs are rendered at their size in window pixels, so that they are not enlarged
    // afterwards: font size 20 at scale 2 renders at 40. At least 1 is asked for, however small
    // the text.
    int px = std::max(1, static_cast<int>(std::lround(t.options().fontSize * scale)));
    TextEntry* entry = &texts_[&t];
    if (entry->owner.lock().get() != &t) {
        // New, or an earlier object that lived at the same address.
        if (entry->texture) SDL_DestroyTexture(entry->texture);
        *entry = TextEntry{t.weak_from_this(), "", 0, nullptr, 0, 0};
    }
    if (entry->px != px || entry->text != t.text()) {
        if (entry->texture) SDL_DestroyTexture(entry->texture);
        entry->texture = nullptr;
        // Recorded before rendering is tried, so a text that fails is not tried again each frame,
        // only once its string or size changes.
        entry->text = t.text();
        entry->px = px;
        if (TTF_Font* font = systemFont(px, t.options().bold)) {
            const TextFunctions& ttf = *fontFunctions();
            // Rendered white so that copyQuad() can tint it; a new colour then needs no new
            // texture.
            SDL_Color white{255, 255, 255, 255};
            SDL_Surface* s = nullptr;
            if (t.options().width > 0) {
                ttf.setFontWrappedAlign(font, t.options().align == TextOptions::Align::left ? TTF_WRAPPED_ALIGN_LEFT
                                              : t.options().align == TextOptions::Align::right
                                                  ? TTF_WRAPPED_ALIGN_RIGHT
                                                  : TTF_WRAPPED_ALIGN_CENTER);
                s = ttf.renderBlendedWrapped(font, t.text().c_str(), white,
                                             static_cast<Uint32>(std::lround(t.options().width * scale)));
            } else {
                s = ttf.renderBlended(font, t.text().c_str(), white);
            }
            if (s) {
                entry->texture = SDL_CreateTextureFromSurface(renderer_, s);
                entry->w = s->w;
                entry->h = s->h;
                SDL_FreeSurface(s);
                if (entry->texture) SDL_SetTextureScaleMode(entry->texture, SDL_ScaleModeLinear);
            }
        }
    }
    if (!entry->texture) return;
    // The texture was rendered at window resolution; map it over the measured box.
    float w = static_cast<float>(entry->w) / scale, h = static_cast<float>(entry->h) / scale;
    float ox = 0;
    if (t.options().width > 0) {
        if (t.options().align == TextOptions::Align::center) ox = (t.width() - w) / 2;
        else if (t.options().align == TextOptions::Align::right) ox = t.width() - w;
    } else {
        // Without a wrap width the alignment plays no part: the texture is centred on the measured
        // width, which evens out any difference between measured and rendered size.
        ox = (t.width() - w) / 2;
    }
    float oy = (t.height() - h) / 2;
    copyQuad(entry->texture, nullptr, nullptr, m * Affine::translate(ox, oy), w, h, t.color, alpha, false);
}

void Renderer::drawBitmapText(const BitmapText& t, const Affine& m, float alpha) {
    const auto& font = t.font();
    if (!font) return;
    // Glyph rectangles are the atlas's; a scaled atlas has every one scaled.
    // Of a scaled atlas only the rows down to the text's lowest glyph are
    // read (a score's digits lie at the top), and the gap below them.
    int bottom = 0;
    forEachCodePoint(t.text(), [&](char32_t c) {
        if (const BitmapGlyph* g = font->glyph(c); g && g->width > 0 && g->height > 0)
            bottom = std::max(bottom, g->y + g->height);
    });
    // Nothing with any area to draw, such as only spaces, so the atlas is not looked up.
    if (bottom == 0) return;
    constexpr int kGap = 2, kRowStep = 16;
    int k = 1;
    // Rounding up to steps of 16 lets texts of similar depth ask for the same number of rows: any
    // bottom from 15 to 30 asks for 32, and 31 asks for 48.
    const Picture* pic = filePicture(font->imageFile, &k, (bottom + kGap + kRowStep - 1) / kRowStep * kRowStep);
    if (!pic) return;
    float pen = 0;
    forEachCodePoint(t.text(), [&](char32_t c) {
        const BitmapGlyph* g = font->glyph(c);
        if (!g) return;
        if (g->width > 0 && g->height > 0) {
            // Only the source rectangle is scaled by k. Offsets, sizes and advances stay in 1×
            // units, so the layout is the same whichever atlas was found.
            SDL_Rect src{k * g->x, k * g->y, k * g->width, k * g->height};
            Affine gm = m * Affine::translate(pen + static_cast<float>(g->xOffset), static_cast<float>(g->yOffset));
            copyPicture(pic, &src, gm, static_cast<float>(g->width), static_cast<float>(g->height), t.tint, alpha,
                        false);
        }
        // Glyphs without pixels, such as a space, still move the pen; a character the font lacks
        // returned above and takes no room.
        pen += static_cast<float>(g->xAdvance);
    });
}

} // namespace engine::sdl
