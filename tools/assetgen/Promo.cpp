/*
 * Draws three small app icons in code and saves each as a PNG. A constant table supplies the file
 * name, title, colour and emblem, and one routine turns a row into a picture whose measures are
 * fractions of the icon size. The folder is created before the first write, and each icon gets an
 * image of its own.
 */
#include "Promo.h"

#include <filesystem>

#include "Art.h"

namespace art {

namespace {

struct PromoApp {
    const char* file;
    const char* title;
    std::uint32_t colour;
    int points; // the emblem: a star with this many points, 0 for a ball
};

// A store-style icon: a glossy rounded tile, a white emblem, the title on a
// darker band at the foot.
void drawPromoIcon(cairo_t* cr, const PromoApp& app, double size) {
    const Rgb base = hex(app.colour);
    const double r = size * 0.18, m = size * 0.04;
    glossy(
        cr, [&] { roundedRect(cr, m, m, size - 2 * m, size - 2 * m, r); }, m, size - m, base, size * 0.02,
        darker(base, 0.55));

    const double cx = size / 2, cy = size * 0.42;
    cairo_new_path(cr);
    if (app.points > 0) star(cr, cx, cy, size * 0.24, size * 0.11, app.points);
    else ellipse(cr, cx, cy, size * 0.2, size * 0.2);
    // Both helpers keep the emblem's path, so shadow and gradient share one outline; cairo_fill
    // then uses it up.
    shadowUnder(cr, 0, size * 0.02, hex(0x000000, 0.35));
    fillVertical(cr, cy - size * 0.24, cy + size * 0.24, hex(0xFFFFFF), hex(0xE8E4F4));
    cairo_fill(cr);

    // Clipping to the tile gives the band its rounded lower corners: at size 120 the band starts
    // at y 88.8 and is cut off at 115.2.
    cairo_save(cr);
    roundedRect(cr, m, m, size - 2 * m, size - 2 * m, r);
    cairo_clip(cr);
    cairo_rectangle(cr, 0, size * 0.74, size, size * 0.26);
    setColor(cr, withAlpha(darker(base, 0.45), 0.85));
    cairo_fill(cr);
    cairo_restore(cr);

    TextStyle t;
    t.face = Face::condensedBold;
    t.size = size * 0.14;
    t.outline = darker(base, 0.7);
    t.outlineWidth = size * 0.015;
    drawText(cr, app.title, cx, size * 0.86, t, size - 4 * m);
}

} // namespace

void writePromoPictures(const std::string& root) {
    static constexpr PromoApp kApps[] = {
        {"star-hop.png", "Star Hop", 0xF2A81D, 5},
        {"bubble-pop.png", "Bubble Pop", 0x2F9BE0, 0},
        {"sun-drift.png", "Sun Drift", 0xE0457B, 8},
    };
    const std::string dir = root + "/promo";
    std::filesystem::create_directories(dir);
    for (const auto& app : kApps) {
        Image img(120, 120);
        drawPromoIcon(img.cr(), app, 120);
        img.writePng(dir + "/" + app.file);
    }
}

} // namespace art
