#include "Icons.h"

#include <filesystem>

#include "Art.h"

namespace art {

namespace {

// The game in one tile: a night-sky rounded square, a monster coming down at
// the top, the ball below with a fingertip holding it. Small sizes keep only
// the tile and the ball, which still read at 16 px.
void drawAppIcon(cairo_t* cr, double size) {
    const double m = size * 0.04, r = size * 0.2;
    const Rgb sky = hex(0x3A2C8C);
    auto tile = [&] { roundedRect(cr, m, m, size - 2 * m, size - 2 * m, r); };
    glossy(cr, tile, m, size - m, sky, std::max(1.0, size * 0.025), hex(0x1A1030));

    cairo_save(cr);
    tile();
    cairo_clip(cr);
    // A few stars, placed by hand so every size shows the same sky.
    static constexpr Pt kStars[] = {{0.2, 0.22}, {0.8, 0.16}, {0.14, 0.55}, {0.86, 0.6}, {0.3, 0.4}};
    if (size >= 32) {
        for (const auto& s : kStars) {
            cairo_new_path(cr);
            star(cr, s.x * size, s.y * size, size * 0.03, size * 0.012, 4, 0);
            setColor(cr, hex(0xFFF6B0, 0.8));
            cairo_fill(cr);
        }
    }
    if (size >= 48) {
        int w = 0, h = 0;
        monsterFrameSize("role3_2", w, h);
        const double s = size * 0.36 / std::max(w, h);
        cairo_save(cr);
        cairo_translate(cr, size * 0.62 - w * s / 2, size * 0.12);
        cairo_scale(cr, s, s);
        drawMonster(cr, "role3_2", w, h);
        cairo_restore(cr);
    }
    const bool detailed = size >= 48;
    const double ballX = detailed ? size * 0.42 : size / 2, ballY = detailed ? size * 0.64 : size / 2;
    const double ballR = detailed ? size * 0.15 : size * 0.26;
    cairo_new_path(cr);
    ellipse(cr, ballX, ballY + ballR * 0.25, ballR * 1.05, ballR * 1.05);
    shadowUnder(cr, 0, size * 0.02, hex(0x000000, 0.35));
    cairo_new_path(cr);
    drawBall(cr, ballX, ballY, ballR);
    if (detailed) drawHand(cr, size, size, ballX + ballR * 0.2, ballY + ballR * 0.55, -12, size / 420);
    cairo_restore(cr);
}

} // namespace

const std::vector<int>& appIconSizes() {
    static const std::vector<int> kSizes = {16, 22, 24, 32, 48, 64, 128, 192, 256, 512};
    return kSizes;
}

void writeAppIcons(const std::string& root) {
    const std::string dir = root + "/icons";
    std::filesystem::create_directories(dir);
    for (int size : appIconSizes()) {
        Image img(size, size);
        drawAppIcon(img.cr(), size);
        const std::string png = dir + "/holdfast_" + std::to_string(size) + ".png";
        // The window's own icon (engine/sdl/WindowApp.cpp) is read from its
        // QOI twin by the game's decoder, without loading a PNG library.
        if (size == 64) img.writePngWithQoiTwin(png);
        else img.writePng(png);
    }
}

} // namespace art
