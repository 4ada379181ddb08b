/*
 * Provides the drawing helpers of the asset generator on top of cairo: colours, an image that can
 * be saved, shapes, gradient fills and outlined text. Shape functions only add to the current
 * path, and a separate call then paints it. The gradient fills and shadowUnder leave that path in
 * place, so one shape can be shadowed, filled, stroked or clipped in turn; callers must clear it
 * before starting an unrelated shape. Text goes through a process-wide cache of FreeType faces,
 * loaded from the font directory on first use.
 */
#include "Paint.h"

#include "Qoi.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

namespace art {

// Splits 0xRRGGBB into channels from 0 to 1: 0xFF7A2E gives 1.0, 122/255 = 0.478 and 46/255 =
// 0.18. Bits above the low 24 are ignored; opacity comes only from a.
Rgb hex(std::uint32_t rgb, double a) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}
// Blends all four channels, from a at t = 0 to b at t = 1. t is not clamped, so values outside
// that range overshoot. lighter and darker pass c's own alpha in the target colour, which keeps
// opacity unchanged.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Rgb lighter(Rgb c, double t) { return mix(c, {1, 1, 1, c.a}, t); }
Rgb darker(Rgb c, double t) { return mix(c, {0, 0, 0, c.a}, t); }
Rgb withAlpha(Rgb c, double a) { return {c.r, c.g, c.b, a}; }

Image::Image(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {
    // Hinting is off for shapes and metrics, so glyphs are not fitted to the pixel grid and text
    // keeps its proportions when the same drawing is made at another scale.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, fo);
    cairo_font_options_destroy(fo);
}

Image::~Image() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Image::writePng(const std::string& path) const {
    // Finishes any pending drawing before the pixels are read.
    cairo_surface_flush(surface_);
    if (cairo_surface_write_to_png(surface_, path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + path);
}

void Image::writePngWithQoiTwin(const std::string& pngPath) const {
    writePng(pngPath);
    // Swaps the extension: "a/b.png" becomes "a/b.qoi". The art:: prefix is needed because the
    // member function writeQoi would hide the free one.
    art::writeQoi(surface_, pngPath.substr(0, pngPath.rfind('.')) + ".qoi");
}

void Image::writeQoi(const std::string& path) const { art::writeQoi(surface_, path); }

std::string scaledName(const std::string& pngPath, int scale) {
    return pngPath.substr(0, pngPath.rfind('.')) + "@" + std::to_string(scale) + "x.qoi";
}

void setColor(cairo_t* cr, Rgb c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Limits the radius to half the shorter side so the corner arcs cannot overlap: a 100 x 10 box
    // with r = 8 gets 5 and round ends.
    r = std::min({r, w / 2, h / 2});
    // Starts a fresh subpath; otherwise the first arc would be joined by a line to whatever point
    // the path ended on.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Adds a closed polygon with softened corners; fewer than three points add nothing. r is the
// distance from a vertex at which its curve begins, not the radius of a circle.
void roundedPolygon(cairo_t* cr, const std::vector<Pt>& pts, double r) {
    const std::size_t n = pts.size();
    if (n < 3) return;
    auto along = [](Pt a, Pt b, double d) {
        double len = std::hypot(b.x - a.x, b.y - a.y);
        // Two equal points have no direction between them; t = 0 then returns a instead of
        // dividing by zero.
        double t = len > 0 ? d / len : 0;
        return Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    auto cut = [&](std::size_t i, std::size_t j) {
        double len = std::hypot(pts[j].x - pts[i].x, pts[j].y - pts[i].y);
        // Each corner may use at most 45 % of an edge, so the curves at both ends never meet. On
        // an edge of length 10 with r = 6 each takes 4.5 and a straight piece of 1 remains.
        return std::min(r, len * 0.45);
    };
    cairo_new_sub_path(cr);
    for (std::size_t i = 0; i < n; ++i) {
        const Pt& prev = pts[(i + n - 1) % n];
        const Pt& cur = pts[i];
        const Pt& next = pts[(i + 1) % n];
        Pt a = along(cur, prev, cut(i, (i + n - 1) % n));
        Pt b = along(cur, next, cut(i, (i + 1) % n));
        if (i == 0) cairo_move_to(cr, a.x, a.y);
        else cairo_line_to(cr, a.x, a.y);
        // Quadratic corner through the vertex as control point, written as a cubic.
        cairo_curve_to(cr, a.x + (cur.x - a.x) * 2 / 3, a.y + (cur.y - a.y) * 2 / 3, b.x + (cur.x - b.x) * 2 / 3,
                       b.y + (cur.y - b.y) * 2 / 3, b.x, b.y);
    }
    cairo_close_path(cr);
}

void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    // A zero radius would make the scale matrix singular and put the context into an error state
    // that stops all later drawing.
    if (rx <= 0 || ry <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // Points are transformed as they enter the path, so undoing the scale keeps the ellipse and
    // lets a later stroke have an even width.
    cairo_restore(cr);
}

// Alternates outer and inner vertices every 180 / points degrees, beginning with a tip pointing
// right at rotDeg = 0. Four points give tips at 0, 90, 180 and 270 with notches halfway between.
void star(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotDeg) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < points * 2; ++i) {
        double a = (rotDeg + i * 180.0 / points) * M_PI / 180;
        double r = i % 2 == 0 ? outer : inner;
        double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void fillVertical(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // Drops only this function's reference; the context holds its own while the pattern is its
    // source.
    cairo_pattern_destroy(p);
}

void fillRadial(cairo_t* cr, double cx, double cy, double r, Rgb inner, Rgb outer, double fx, double fy) {
    // The gradient begins at a point moved by (fx, fy) from the centre and ends on the circle of
    // radius r around (cx, cy), so the bright spot can sit off centre. Beyond the circle the outer
    // colour continues.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx + fx, cy + fy, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
    cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, outer.a);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
}

void shadowUnder(cairo_t* cr, double dx, double dy, Rgb c) {
    // The path is copied because points already in it do not follow a later translate. Adding the
    // copy after the translate shifts it. cairo_restore does not bring a path back either, so the
    // copy is added once more to hand the caller the original.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_translate(cr, dx, dy);
    cairo_append_path(cr, path);
    setColor(cr, c);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

// ---- fonts ----
namespace {

std::string g_fontDir = "/usr/share/fonts/truetype/dejavu";

// Loaded faces stay open until the program ends, since the cairo faces go on using the FreeType
// faces beneath them.
struct FontCache {
    std::mutex mutex;
    FT_Library lib = nullptr;
    std::map<Face, cairo_font_face_t*> faces;
};
FontCache& fonts() {
    static FontCache c;
    return c;
}

const char* fileOf(Face f) {
    switch (f) {
    case Face::sans: return "DejaVuSans.ttf";
    case Face::bold: return "DejaVuSans-Bold.ttf";
    case Face::condensedBold: return "DejaVuSansCondensed-Bold.ttf";
    }
    return "DejaVuSans.ttf";
}

cairo_font_face_t* faceOf(Face f) {
    FontCache& c = fonts();
    // Held through the loading as well, so two threads cannot open the same face twice or start
    // FreeType twice. A failed load throws before anything is stored, and the next call tries
    // again. The returned face belongs to the cache; callers do not destroy it.
    std::lock_guard lock(c.mutex);
    if (auto it = c.faces.find(f); it != c.faces.end()) return it->second;
    if (!c.lib && FT_Init_FreeType(&c.lib) != 0) throw std::runtime_error("FreeType did not start");
    FT_Face ft = nullptr;
    std::string path = g_fontDir + "/" + fileOf(f);
    if (FT_New_Face(c.lib, path.c_str(), 0, &ft) != 0) throw std::runtime_error("cannot open font " + path);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    c.faces[f] = face;
    return face;
}

} // namespace

// Takes effect only for faces not yet loaded, because the cache is keyed by face and not by path.
// Call it before the first text is measured or drawn.
void setFontDir(const std::string& dir) { g_fontDir = dir; }

std::vector<std::string> fontFiles() {
    std::vector<std::string> out;
    for (Face f : {Face::sans, Face::bold, Face::condensedBold}) out.push_back(g_fontDir + "/" + fileOf(f));
    return out;
}

void setFont(cairo_t* cr, Face face, double size) {
    cairo_set_font_face(cr, faceOf(face));
    cairo_set_font_size(cr, size);
}

namespace {
std::vector<std::string> splitChars(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length of a UTF-8 character: 0xC3 shifted right by 5 is 6, so
        // two bytes; 0xE2 shifted by 4 is 14, so three. The text must be valid UTF-8, as stray
        // bytes are taken for four-byte characters; substr stops at the end of the string.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}
} // namespace

// Adds the advances character by character, just as drawText places them, so both agree on the
// width. Letter spacing counts only between characters: three characters have two gaps. The
// style's font stays set on the context.
double textWidth(cairo_t* cr, const std::string& text, const TextStyle& style) {
    setFont(cr, style.face, style.size);
    double w = 0;
    auto chars = splitChars(text);
    for (const auto& ch : chars) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch.c_str(), &e);
        w += e.x_advance;
    }
    if (!chars.empty()) w += style.letterSpacing * static_cast<double>(chars.size() - 1);
    return w;
}

void drawText(cairo_t* cr, const std::string& text, double cx, double cy, TextStyle style, double maxWidth) {
    cairo_save(cr);
    double w = textWidth(cr, text, style);
    if (maxWidth > 0 && w > maxWidth) {
        // Size and spacing shrink in proportion, the outline only by the square root so it stays
        // visible: text 200 wide in a limit of 50 gets a quarter of the size but half the outline.
        // A maxWidth of 0 means no limit.
        style.size *= maxWidth / w;
        style.letterSpacing *= maxWidth / w;
        style.outlineWidth *= std::sqrt(maxWidth / w);
        w = textWidth(cr, text, style);
    }
    setFont(cr, style.face, style.size);
    cairo_text_extents_t cap;
    cairo_text_extents(cr, "H", &cap);
    // Centres the height of a capital H on cy, whatever the text holds, so strings with and
    // without descenders share a baseline. With y_bearing = -14 and height = 14 the baseline is cy
    // + 7.
    double baseline = cy - (cap.y_bearing + cap.height / 2);
    double x = cx - w / 2;
    cairo_new_path(cr);
    for (const auto& ch : splitChars(text)) {
        cairo_move_to(cr, x, baseline);
        cairo_text_path(cr, ch.c_str());
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch.c_str(), &e);
        x += e.x_advance + style.letterSpacing;
    }
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (style.shadow.a > 0) {
        cairo_save(cr);
        cairo_translate(cr, 0, style.shadowDy);
        setColor(cr, style.shadow);
        if (style.outlineWidth > 0) {
            cairo_set_line_width(cr, style.outlineWidth * 2);
            cairo_stroke_preserve(cr);
        }
        cairo_fill_preserve(cr);
        cairo_restore(cr);
    }
    if (style.outlineWidth > 0 && style.outline.a > 0) {
        setColor(cr, style.outline);
        // A stroke is centred on the glyph's edge and the fill hides its inner half, so twice the
        // wanted width is drawn: an outline of 3 needs a line of 6.
        cairo_set_line_width(cr, style.outlineWidth * 2);
        cairo_stroke_preserve(cr);
    }
    // A visible second colour selects the gradient, which spans 1.2 capital heights around cy;
    // otherwise the fill is plain.
    if (style.fill2.a > 0) {
        fillVertical(cr, cy - cap.height * 0.6, cy + cap.height * 0.6, style.fill, style.fill2);
    } else {
        setColor(cr, style.fill);
        cairo_fill_preserve(cr);
    }
    // The fills keep the path and cairo_restore would not remove it, so the glyphs are cleared
    // here before the caller draws on.
    cairo_new_path(cr);
    cairo_restore(cr);
}

} // namespace art
