// Backgrounds and dialog panels. Each is drawn in screen units through the
// transform its screen shows it with (stretched to the visible area, or scaled
// about the screen centre), so labels land beside the places where the game
// draws its numbers and buttons.
#include <cmath>

#include "Art.h"

namespace art {
namespace {

// Maps screen units onto a frame shown at `scale` centred on (160, 240).
void centredOnScreen(cairo_t* cr, double w, double h, double scale) {
    cairo_translate(cr, w / 2, h / 2);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_translate(cr, -160, -240);
}
// Maps the 320 x 480 screen onto a frame that is stretched over it.
void stretchedOverScreen(cairo_t* cr, double w, double h) { cairo_scale(cr, w / 320, h / 480); }

TextStyle label(double size, Rgb fill, Rgb outline, double ow = 0) {
    TextStyle t;
    t.face = Face::bold;
    t.size = size;
    t.fill = fill;
    t.outline = outline;
    t.outlineWidth = ow;
    return t;
}

void cloud(cairo_t* cr, double x, double y, double s, double alpha) {
    cairo_new_path(cr);
    ellipse(cr, x, y, 22 * s, 14 * s);
    ellipse(cr, x + 20 * s, y + 4 * s, 18 * s, 12 * s);
    ellipse(cr, x - 20 * s, y + 5 * s, 16 * s, 10 * s);
    ellipse(cr, x + 4 * s, y - 8 * s, 15 * s, 12 * s);
    setColor(cr, hex(0xFFFFFF, alpha));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void sparkle(cairo_t* cr, double x, double y, double r, double alpha) {
    star(cr, x, y, r, r * 0.25, 4, -90);
    setColor(cr, hex(0xFFFFFF, alpha));
    cairo_fill(cr);
}

} // namespace

void drawPanel(cairo_t* cr, double x, double y, double w, double h, Rgb body, Rgb rim) {
    cairo_new_path(cr);
    roundedRect(cr, x + 2, y + 5, w, h, 22);
    setColor(cr, hex(0x1A1030, 0.35));
    cairo_fill(cr);
    roundedRect(cr, x, y, w, h, 22);
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, 4);
    cairo_stroke_preserve(cr);
    fillVertical(cr, y, y + h, lighter(rim, 0.2), darker(rim, 0.1));
    cairo_new_path(cr);
    roundedRect(cr, x + 9, y + 9, w - 18, h - 18, 15);
    setColor(cr, darker(rim, 0.35));
    cairo_set_line_width(cr, 2);
    cairo_stroke_preserve(cr);
    fillVertical(cr, y + 9, y + h - 9, lighter(body, 0.15), body);
    cairo_new_path(cr);
}

void drawRibbon(cairo_t* cr, double cx, double cy, double w, double h, const std::string& title, Rgb color) {
    double x = cx - w / 2, y = cy - h / 2;
    // tails
    for (int s : {-1, 1}) {
        double ex = s < 0 ? x : x + w;
        cairo_new_path(cr);
        cairo_move_to(cr, ex - s * 18, y + h * 0.25);
        cairo_line_to(cr, ex + s * 10, y + h * 0.25);
        cairo_line_to(cr, ex + s * 2, y + h * 0.7);
        cairo_line_to(cr, ex + s * 10, y + h * 1.15);
        cairo_line_to(cr, ex - s * 18, y + h * 1.15);
        cairo_close_path(cr);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        setColor(cr, darker(color, 0.3));
        cairo_fill(cr);
    }
    cairo_new_path(cr);
    roundedRect(cr, x, y, w, h, 8);
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    fillVertical(cr, y, y + h, lighter(color, 0.25), darker(color, 0.1));
    cairo_new_path(cr);
    roundedRect(cr, x + 4, y + 3, w - 8, h * 0.38, 5);
    setColor(cr, hex(0xFFFFFF, 0.25));
    cairo_fill(cr);
    if (!title.empty()) {
        TextStyle t = label(h * 0.55, hex(0xFFFFFF), darker(color, 0.55), 3);
        drawText(cr, title, cx, cy + 1, t, w - 24);
    }
}

void drawRunBackground(cairo_t* cr, double w, double h) {
    stretchedOverScreen(cr, w, h);
    // Light sky so the dark path dots, the outlined monsters and the orange
    // ball all stand out.
    cairo_rectangle(cr, 0, 0, 320, 480);
    fillVertical(cr, 0, 480, hex(0x9EDCFF), hex(0xE6F7FF));
    cairo_new_path(cr);
    // soft diagonal stripes
    for (int i = -20; i < 30; ++i) {
        double x = i * 32.0;
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x + 16, 0);
        cairo_line_to(cr, x + 16 + 240, 480);
        cairo_line_to(cr, x + 240, 480);
        cairo_close_path(cr);
    }
    setColor(cr, hex(0xFFFFFF, 0.10));
    cairo_fill(cr);
    // bokeh circles at the edges, faint clouds
    const double bokeh[][3] = {{18, 90, 26},   {300, 150, 34}, {24, 330, 20},
                               {296, 400, 28}, {60, 460, 18},  {280, 250, 14}};
    for (const auto& b : bokeh) {
        ellipse(cr, b[0], b[1], b[2], b[2]);
        setColor(cr, hex(0xFFFFFF, 0.22));
        cairo_fill(cr);
    }
    cloud(cr, 40, 200, 1.1, 0.45);
    cloud(cr, 282, 60, 0.9, 0.45);
    cloud(cr, 270, 320, 1.2, 0.35);
    cloud(cr, 58, 420, 0.8, 0.35);
    for (int i = 0; i < 18; ++i) {
        double x = std::fmod(i * 97.3, 320), y = std::fmod(i * 151.7 + 30, 480);
        sparkle(cr, x, y, 3 + (i % 3), 0.5);
    }
    // a darker band at the top under the score
    cairo_rectangle(cr, 0, 0, 320, 70);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 70);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.1, 0.25, 0.55, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.1, 0.25, 0.55, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void drawMenuBackground(cairo_t* cr, double w, double h) {
    centredOnScreen(cr, w, h, 0.85);
    // The frame reaches past the screen on every side; fill all of it.
    cairo_rectangle(cr, -40, -90, 400, 660);
    fillVertical(cr, -90, 560, hex(0x5AC8FF), hex(0xC8F2FF));
    cairo_new_path(cr);
    // sun rays behind the play button
    cairo_save(cr);
    cairo_translate(cr, 160, 300);
    for (int i = 0; i < 16; ++i) {
        double a0 = i * M_PI / 8, a1 = a0 + M_PI / 16;
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, std::cos(a0) * 400, std::sin(a0) * 400);
        cairo_line_to(cr, std::cos(a1) * 400, std::sin(a1) * 400);
        cairo_close_path(cr);
    }
    setColor(cr, hex(0xFFFFFF, 0.13));
    cairo_fill(cr);
    ellipse(cr, 0, 0, 70, 70);
    cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 20, 0, 0, 70);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 0.8, 0.7);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 0.8, 0);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    cairo_restore(cr);
    cloud(cr, 40, 200, 1.0, 0.7);
    cloud(cr, 250, 250, 0.8, 0.6);
    cloud(cr, 300, 30, 1.0, 0.6);
    // hills and grass at the bottom, where the dancing character stands
    cairo_new_path(cr);
    cairo_move_to(cr, -40, 430);
    cairo_curve_to(cr, 40, 395, 120, 405, 180, 430);
    cairo_curve_to(cr, 240, 400, 320, 395, 360, 420);
    cairo_line_to(cr, 360, 570);
    cairo_line_to(cr, -40, 570);
    cairo_close_path(cr);
    setColor(cr, hex(0x2E7A2A));
    cairo_set_line_width(cr, 4);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 400, 500, hex(0x8EE05A), hex(0x3FAA3A));
    cairo_new_path(cr);
    for (int i = 0; i < 14; ++i) {
        double x = -20 + i * 28, y = 445 + (i % 3) * 9;
        ellipse(cr, x, y, 3, 3);
    }
    setColor(cr, hex(0xFFF4A0, 0.9));
    cairo_fill(cr);

    // Title.
    TextStyle title = label(34, hex(0xFFE14A), hex(0x3A1A70), 5);
    title.fill2 = hex(0xFF9A1A);
    title.shadow = hex(0x1A0A40, 0.5);
    title.shadowDy = 3;
    drawText(cr, "HOLDFAST", 150, 36, title, 230);

    // Score board: LAST (small, upper line) and BEST (large, lower line). The
    // numbers are drawn by the game centred at x 160 / 170; the labels sit to
    // their left.
    cairo_new_path(cr);
    roundedRect(cr, 22, 68, 226, 106, 18);
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, 3.5);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 68, 174, hex(0x6A4AC8), hex(0x3A2480));
    cairo_new_path(cr);
    roundedRect(cr, 30, 74, 210, 36, 12);
    setColor(cr, hex(0x000000, 0.22));
    cairo_fill(cr);
    roundedRect(cr, 30, 114, 210, 54, 14);
    setColor(cr, hex(0x000000, 0.22));
    cairo_fill(cr);
    drawText(cr, "LAST", 56, 92, label(12, hex(0xBFE8FF), hex(0x1A1030), 2));
    drawText(cr, "BEST", 56, 134, label(14, hex(0xFFE14A), hex(0x1A1030), 2.5));
    // crown over BEST
    cairo_new_path(cr);
    cairo_move_to(cr, 45, 156);
    cairo_line_to(cr, 45, 146);
    cairo_line_to(cr, 50.5, 151);
    cairo_line_to(cr, 56, 144);
    cairo_line_to(cr, 61.5, 151);
    cairo_line_to(cr, 67, 146);
    cairo_line_to(cr, 67, 156);
    cairo_close_path(cr);
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    setColor(cr, hex(0xFFC933));
    cairo_fill(cr);

    // A shelf on the right where the badge column drops down.
    cairo_new_path(cr);
    roundedRect(cr, 256, 186, 48, 200, 14);
    setColor(cr, hex(0x1A1030, 0.25));
    cairo_fill(cr);
    for (int i = 1; i <= 4; ++i) {
        ellipse(cr, 280, 160 + 50 * i, 15, 15);
        setColor(cr, hex(0xFFFFFF, 0.18));
        cairo_fill(cr);
    }
}

void drawToolDialog(cairo_t* cr, double w, double h) {
    centredOnScreen(cr, w, h, 0.85);
    drawPanel(cr, 8, 118, 304, 244, hex(0xF4EEFF), hex(0x8A5AE0));
    // The ribbon lies wholly inside the frame (its top at y 112.5 on screen).
    drawRibbon(cr, 160, 131, 150, 30, "TOOLS", hex(0xFF7A2E));
    // Balance pill: the game writes the number left of the coin at (270, 180),
    // centred further left the longer it is, so the pill spans the row.
    cairo_new_path(cr);
    roundedRect(cr, 48, 167, 242, 26, 13);
    setColor(cr, hex(0x3A2480));
    cairo_fill(cr);
    // slots behind the three switches (drawn 70 x 80 at x 80, 155, 230; y 240)
    for (int k = 1; k <= 3; ++k) {
        cairo_new_path(cr);
        roundedRect(cr, 5 + 75 * k - 37, 198, 74, 84, 14);
        setColor(cr, hex(0x5A3AA0, 0.14));
        cairo_fill(cr);
    }
    drawText(cr, "TAP A TOOL FOR THIS RUN", 160, 344, label(10, hex(0x6A4AB0), hex(0, 0)));
}

void drawBankDialog(cairo_t* cr, double w, double h) {
    // Shown at scale 1 at the screen centre.
    cairo_translate(cr, w / 2 - 160, h / 2 - 240);
    drawPanel(cr, 22, 74, 276, 332, hex(0xFFF6DC), hex(0xF0A800));
    // The ribbon lies wholly inside the frame (its top at y 70 on screen).
    drawRibbon(cr, 160, 88, 140, 30, "BANK", hex(0x3CC24A));
    // a heap of coins
    const double coins[][3] = {{128, 190, 18}, {160, 196, 20}, {192, 190, 18},
                               {144, 172, 17}, {176, 172, 17}, {160, 152, 16}};
    for (const auto& c : coins) drawCoin(cr, c[0], c[1], c[2]);
    sparkle(cr, 112, 146, 7, 0.95);
    sparkle(cr, 214, 160, 6, 0.95);
    drawText(cr, "FREE COINS!", 160, 122, label(20, hex(0xFF7A2E), hex(0x5A2A00), 2.5));
    drawText(cr, "WATCH A VIDEO", 160, 232, label(14, hex(0x5A3A10), hex(0, 0)));
    drawText(cr, "EARN 100 COINS EACH TIME", 160, 330, label(11, hex(0x8A6A30), hex(0, 0)));
    drawCoin(cr, 160, 366, 12);
}

void drawRankingDialog(cairo_t* cr, double w, double h) {
    centredOnScreen(cr, w, h, 0.8);
    cairo_rectangle(cr, -40, -90, 400, 660);
    fillVertical(cr, -90, 560, hex(0x3A2480), hex(0x6A4AC8));
    cairo_new_path(cr);
    for (int i = 0; i < 24; ++i) sparkle(cr, std::fmod(i * 83.1, 320), std::fmod(i * 57.7, 480), 2 + i % 3, 0.35);
    // Badge shelf (badges drawn at x 65..260, y 50).
    cairo_new_path(cr);
    roundedRect(cr, 48, 14, 262, 72, 16);
    setColor(cr, hex(0x000000, 0.25));
    cairo_fill(cr);
    // Card with the player's numbers (system font, size 25, black).
    drawPanel(cr, 10, 100, 300, 372, hex(0xFFFBF0), hex(0xFFB020));
    drawRibbon(cr, 160, 104, 150, 30, "RANKING", hex(0xE8323C));
    const struct {
        const char* name;
        double y;
    } rows[] = {{"RANK", 157}, {"BEST", 200}, {"LAST", 230}, {"PLAYERS", 312}};
    for (const auto& r : rows) {
        cairo_new_path(cr);
        roundedRect(cr, 26, r.y - 14, 268, 28, 10);
        setColor(cr, hex(0xF0E2C0, 0.9));
        cairo_fill(cr);
        drawText(cr, r.name, 74, r.y, label(13, hex(0x8A5A10), hex(0, 0)), 90);
    }
    // trophy beside RANK, and a divider with the online caption
    cairo_save(cr);
    cairo_translate(cr, 270, 143);
    drawRankMedal(cr, 1, 28, 28);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, 30, 266);
    cairo_line_to(cr, 290, 266);
    setColor(cr, hex(0xE0C890));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    drawText(cr, "ONLINE", 160, 282, label(11, hex(0xB08A40), hex(0, 0)));
    // frame for the top list (220 x 120 at x 55, y 350)
    cairo_new_path(cr);
    roundedRect(cr, 49, 341, 232, 128, 12);
    setColor(cr, hex(0xE8DCC0));
    cairo_fill(cr);
    drawText(cr, "TOP 50", 160, 333, label(11, hex(0x8A5A10), hex(0, 0)));
}

} // namespace art
