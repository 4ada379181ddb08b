#pragma once
// Drawing helpers shared by every picture of the generator: colours, surfaces,
// rounded shapes, glossy fills and lettering in the bundled DejaVu faces.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Rgb {
    double r = 0, g = 0, b = 0, a = 1;
};
Rgb hex(std::uint32_t rgb, double a = 1);
Rgb mix(Rgb a, Rgb b, double t);
Rgb lighter(Rgb c, double t);
Rgb darker(Rgb c, double t);
Rgb withAlpha(Rgb c, double a);

struct Pt {
    double x = 0, y = 0;
};

// An ARGB image surface with its drawing context.
class Image {
public:
    Image(int width, int height);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Writes a PNG (no time or text chunks, so the bytes depend on the pixels only).
    void writePng(const std::string& path) const;
    // The PNG and, beside it, a QOI of the same pixels (same stem), which the
    // game reads instead: it decodes several times faster.
    void writePngWithQoiTwin(const std::string& pngPath) const;
    // A QOI only: the pictures at twice the resolution, which only the game reads.
    void writeQoi(const std::string& path) const;

private:
    int width_, height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Art is also drawn at these scales, for windows of about that many pixels a
// content unit (docs/art.md).
inline constexpr int kArtScales[] = {2, 3, 4};
// "dir/name.png" -> "dir/name@3x.qoi": where a picture drawn at scale times its size goes.
std::string scaledName(const std::string& pngPath, int scale);

void setColor(cairo_t* cr, Rgb c);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A closed path through the polygon with its corners rounded off inside it.
void roundedPolygon(cairo_t* cr, const std::vector<Pt>& pts, double r);
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);
void star(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotDeg = -90);

// Fills the current path with a vertical gradient from top to bottom colour and keeps the path.
void fillVertical(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom);
void fillRadial(cairo_t* cr, double cx, double cy, double r, Rgb inner, Rgb outer, double fx = 0, double fy = 0);

// A glossy blob: dark outline, gradient body, soft top highlight. The path is
// made by the callback, which is called several times.
template <class PathFn>
void glossy(cairo_t* cr, PathFn path, double y0, double y1, Rgb base, double outline, Rgb outlineColor);

enum class Face { sans, bold, condensedBold };
// Folder of the DejaVu TrueType files (set once from the command line).
void setFontDir(const std::string& dir);
// Every font file the generator can open, as full paths under the font folder:
// the files of the system that the build reads.
std::vector<std::string> fontFiles();
void setFont(cairo_t* cr, Face face, double size);

struct TextStyle {
    Face face = Face::bold;
    double size = 20;
    Rgb fill = hex(0xFFFFFF);
    Rgb outline = hex(0x000000, 0);
    double outlineWidth = 0;
    Rgb shadow = hex(0x000000, 0);
    double shadowDy = 0;
    // Vertical gradient from fill (top) to fill2 (bottom) when fill2 is opaque.
    Rgb fill2 = hex(0, 0);
    double letterSpacing = 0;
};
// Width of the text in the style (advances, letter spacing included).
double textWidth(cairo_t* cr, const std::string& text, const TextStyle& style);
// Draws text centred on cx, with its capital letters' middle at cy. When maxWidth
// is positive the size shrinks so that the text fits.
void drawText(cairo_t* cr, const std::string& text, double cx, double cy, TextStyle style, double maxWidth = 0);

// Soft drop shadow under the current path (the path is kept).
void shadowUnder(cairo_t* cr, double dx, double dy, Rgb c);

// ---- template implementation ----
template <class PathFn>
void glossy(cairo_t* cr, PathFn path, double y0, double y1, Rgb base, double outline, Rgb outlineColor) {
    cairo_save(cr);
    cairo_new_path(cr);
    path();
    if (outline > 0) {
        setColor(cr, outlineColor);
        cairo_set_line_width(cr, outline * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    fillVertical(cr, y0, y1, lighter(base, 0.25), darker(base, 0.18));
    cairo_clip(cr);
    // Top highlight: a pale band over the upper part of the body.
    cairo_new_path(cr);
    path();
    double h = y1 - y0;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y0 + h * 0.55);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

} // namespace art
