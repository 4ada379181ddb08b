// The 2048 mini-game's sheet: exactly its 23 frames at their fixed rectangles,
// in the run game's style (outlined, glossy, rounded).
#include <cmath>
#include <map>

#include "Art.h"

namespace art {
namespace {

using Draw = std::function<void(cairo_t*, double, double)>;

// The size is given once and goes into both the frame and its fixed rectangle, so the two cannot
// disagree. With no trim set, the draw callback receives w and h themselves.
FrameArt at(std::string name, int x, int y, int w, int h, Draw d) {
    FrameArt f;
    f.name = std::move(name);
    f.width = w;
    f.height = h;
    f.fixedAt = Rect{x, y, w, h};
    f.draw = std::move(d);
    return f;
}
// Here x, y, w and h describe the crop in the sheet, while the trim holds the full picture's size.
// The callback is called with that full size, so a drawing that must fit the crop has to bring its
// own width and height.
FrameArt trimmed(std::string name, int x, int y, int w, int h, Trim t, Draw d) {
    FrameArt f = at(std::move(name), x, y, w, h, std::move(d));
    f.trim = t;
    return f;
}

// The default outline is fully transparent and has zero width, so a caller that passes just a size
// and a fill gets plain text.
TextStyle label(double size, Rgb fill, Rgb outline = hex(0, 0), double ow = 0) {
    TextStyle t;
    t.size = size;
    t.fill = fill;
    t.outline = outline;
    t.outlineWidth = ow;
    return t;
}

// Pitch of the board's cells: (289 - 8) / 4.
constexpr double kPitch = 70.25;

void drawBoard(cairo_t* cr, double w, double h) {
    // A 3 px stroke centred on an edge inset by 1.5 px reaches exactly to the frame's border
    // without being cut.
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 14);
    setColor(cr, hex(0x5A3A20));
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 0, h, hex(0xC8A27A), hex(0xA67C52));
    cairo_new_path(cr);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Cell centres run from 4 + 70.25 * 0.5 = 39.125 to 249.875. A 63 px square then
            // leaves 7.25 px between neighbours and 7.625 px at each side of the 289 px board.
            double cx = 4 + kPitch * (i + 0.5), cy = 4 + kPitch * (j + 0.5);
            roundedRect(cr, cx - 31.5, cy - 31.5 + 1, 63, 63, 9);
            setColor(cr, hex(0x7A5430, 0.55));
            cairo_fill(cr);
            roundedRect(cr, cx - 31.5, cy - 31.5, 63, 63, 9);
            setColor(cr, hex(0xE6D2B8, 0.55));
            cairo_fill(cr);
        }
}

// The frame is 320 x 568, so the vertical scale is about 1.18. The picture is taller in the sheet
// and regains its proportions when squeezed to 480, which is why the circle below is an ellipse in
// the PNG but round on screen.
void drawBackground(cairo_t* cr, double w, double h) {
    // Stretched over the 320 x 480 screen: drawn in screen units.
    cairo_scale(cr, w / 320, h / 480);
    cairo_rectangle(cr, 0, 0, 320, 480);
    fillVertical(cr, 0, 480, hex(0xFFF1D6), hex(0xF6D7A8));
    cairo_new_path(cr);
    // faint tile pattern
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 13; ++j) {
            // Skipping odd sums leaves a checkerboard. The squares are 28 wide on a 40 step, so
            // they do not touch, and the outer ones run past the edges so that the pattern looks
            // continuous.
            if ((i + j) % 2) continue;
            roundedRect(cr, i * 40 - 6, j * 40 - 6, 28, 28, 6);
        }
    setColor(cr, hex(0xFFFFFF, 0.22));
    cairo_fill(cr);
    // title strip above the board (board spans y 35.5 .. 324.5)
    TextStyle t = label(22, hex(0xFFFFFF), hex(0x8A4A10), 3.5);
    t.fill2 = hex(0xFFE0A0);
    drawText(cr, "2048", 160, 18, t);
    // caption under the board, clear of the return button at (160, 400)
    drawText(cr, "SWIPE TO SLIDE THE TILES", 160, 346, label(12, hex(0x8A5A30)));
    drawText(cr, "EQUAL TILES JOIN INTO ONE", 160, 364, label(10, hex(0xA67C52)));
    cairo_new_path(cr);
    // A pale halo for the return button: its radius of 26 reaches about 8 px beyond a button 36 px
    // wide.
    ellipse(cr, 160, 400, 26, 26);
    setColor(cr, hex(0xFFFFFF, 0.35));
    cairo_fill(cr);
}

// Both overlays sit centred at x 160 with the close button's left edge at
// 241.5: a ribbon of 130 ends at 225, its tails at 236.5.
constexpr double kRibbonWidth = 130;

// Shared by frames of different widths, hence the ribbon centred on w / 2. For the 250 px help
// frame it spans 60 to 190, which is 95 to 225 on screen.
void drawDialog(cairo_t* cr, double w, double h, const std::string& title, Rgb body, Rgb rim) {
    drawPanel(cr, 4, 12, w - 10, h - 18, body, rim);
    // Narrow enough that its tails end left of the close button at (265, 125).
    drawRibbon(cr, w / 2, 18, kRibbonWidth, 26, title, hex(0xFF7A2E));
}

void drawHelp(cairo_t* cr, double w, double h) {
    drawDialog(cr, w, h, "HOW TO PLAY", hex(0xFFF6E6), hex(0xC8A27A));
    // 2 + 2 = 4 in little tiles
    const int vals[] = {2, 2, 4};
    // These are tile centres. At 40 px wide the tiles cover 48..88, 105..145 and 168..208, so the
    // plus at 96.5 and the equals sign at 157 sit in the middle of the gaps. Moving a tile means
    // moving its sign too.
    const double xs[] = {68, 125, 188};
    for (int i = 0; i < 3; ++i) {
        cairo_save(cr);
        cairo_translate(cr, xs[i] - 20, 50);
        // The tile is drawn at its native 63 px and scaled down, so its outline, gloss and digits
        // shrink together; passing 40 as the size would keep the fixed pixel insets at full
        // strength.
        cairo_scale(cr, 40.0 / 63, 40.0 / 63);
        draw2048Tile(cr, vals[i], 63, 63);
        cairo_restore(cr);
    }
    drawText(cr, "+", 96.5, 70, label(22, hex(0x8A5A30)));
    drawText(cr, "=", 157, 70, label(22, hex(0x8A5A30)));
    drawText(cr, "SWIPE TO SLIDE ALL TILES", w / 2, 108, label(12, hex(0x6A4020)));
    drawText(cr, "EQUAL TILES JOIN: REACH 2048!", w / 2, 126, label(11, hex(0x8A5A30)), w - 40);
}

void drawScorePanel(cairo_t* cr, double w, double h) {
    // Shown centred at (160, 220): the game writes white numbers at screen
    // (180, 170) best, (180, 200) score and (130, 235) coins won, which are
    // (153.5, 66), (153.5, 96) and (103.5, 131) here.
    drawPanel(cr, 4, 12, w - 10, h - 18, hex(0x4A2A7A), hex(0x9A6AE0));
    drawRibbon(cr, w / 2, 18, kRibbonWidth, 26, "GAME OVER", hex(0xE8323C));
    // One dark bar behind each number, 24 px high and centred on the row: the first covers 54 to
    // 78. These heights must match the rows of the labels below and of the numbers written by the
    // game.
    for (double y : {66.0, 96.0, 131.0}) {
        roundedRect(cr, 22, y - 12, w - 44, 24, 10);
        setColor(cr, hex(0x000000, 0.25));
        cairo_fill(cr);
    }
    drawText(cr, "BEST", 64, 66, label(12, hex(0xFFD23F)));
    drawText(cr, "SCORE", 64, 96, label(12, hex(0xBFE8FF)));
    // The coins won are written centred at 103.5: the label and the coin leave
    // room for four digits between them.
    drawText(cr, "COINS +", 54, 131, label(11, hex(0xFFD23F)));
    drawCoin(cr, 150, 131, 9);
}

} // namespace

// The value must be one of the eleven keys, since at() throws std::out_of_range for anything else.
// Insets, radii and text sizes are in pixels for a 63 x 63 tile, so other sizes are best reached
// by scaling the context, as drawHelp does.
void draw2048Tile(cairo_t* cr, int value, double w, double h) {
    static const std::map<int, std::pair<std::uint32_t, std::uint32_t>> colors = {
        {2, {0xF7EBDC, 0x7A5A40}},    {4, {0xF3DDB8, 0x7A5A40}},    {8, {0xF6A65E, 0xFFFFFF}},
        {16, {0xF58A4C, 0xFFFFFF}},   {32, {0xF46A50, 0xFFFFFF}},   {64, {0xE8432E, 0xFFFFFF}},
        {128, {0xF2D06B, 0xFFFFFF}},  {256, {0x8FD14F, 0xFFFFFF}},  {512, {0x3DBE8B, 0xFFFFFF}},
        {1024, {0x3A9BE8, 0xFFFFFF}}, {2048, {0x9A4FF0, 0xFFFFFF}},
    };
    auto [bg, ink] = colors.at(value);
    Rgb base = hex(bg);
    // The outline goes down first and the fill then covers its inner half. The outer half is 1.25
    // px and fits within the 1.5 px inset.
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 9);
    setColor(cr, darker(base, 0.45));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 0, h, lighter(base, 0.2), darker(base, 0.08));
    cairo_new_path(cr);
    roundedRect(cr, 5, 4, w - 10, h * 0.36, 6);
    setColor(cr, hex(0xFFFFFF, 0.28));
    cairo_fill(cr);
    std::string text = std::to_string(value);
    // Longer numbers get smaller type: 64 uses 30, 512 uses 24 and 2048 uses 19.
    double size = text.size() <= 2 ? 30 : text.size() == 3 ? 24 : 19;
    // The two palest tiles carry dark ink without an outline; the others have white ink, which
    // needs the darkened rim to stand out from the face.
    TextStyle t = label(size, hex(ink), value <= 4 ? hex(0, 0) : darker(base, 0.5), value <= 4 ? 0 : 2);
    drawText(cr, text, w / 2, h / 2 + 1, t, w - 8);
    if (value >= 128) {
        star(cr, w - 11, 10, 5, 1.6, 4, -90);
        setColor(cr, hex(0xFFFFFF, 0.9));
        cairo_fill(cr);
    }
}

// The order of the pushes does not matter to the catalogue, because writeSheet numbers frames by
// name. The rectangles and names do: they are the fixed layout, so a changed drawing must still
// fit its rectangle.
std::vector<FrameArt> sheet2048Frames() {
    const Rgb red = hex(0xE8323C), green = hex(0x3CC24A), orange = hex(0xFF8A2E);
    auto btn = [](Rgb base, Icon icon, std::string text, bool pressed, bool circle) {
        ButtonLook l;
        l.base = base;
        l.icon = icon;
        l.label = std::move(text);
        l.labelSize = 20;
        l.pressed = pressed;
        l.circle = circle;
        return l;
    };
    // A zero bw or bh means the size handed to the callback. Trimmed frames pass their crop size
    // instead: button_del_2 is called with 47 x 38 but draws 45 x 38, so nothing falls outside the
    // crop. The look is captured by value because the callback outlives this function.
    auto draw = [](ButtonLook l, double bw = 0, double bh = 0) -> Draw {
        return
            [l, bw, bh](cairo_t* cr, double w, double h) { drawButton(cr, 0, 0, bw > 0 ? bw : w, bh > 0 ? bh : h, l); };
    };
    std::vector<FrameArt> f;
    f.push_back(at("bg_1", 2, 2, 320, 568, drawBackground));
    f.push_back(at("button_del_1", 400, 806, 47, 38, draw(btn(red, Icon::close, "", false, false))));
    f.push_back(trimmed("button_del_2", 449, 806, 45, 38, {0, 0, 47, 38},
                        draw(btn(red, Icon::close, "", true, false), 45, 38)));
    f.push_back(at("button_play", 392, 852, 105, 43, draw(btn(green, Icon::none, "PLAY", false, false))));
    f.push_back(at("button_play_1", 327, 963, 105, 43, draw(btn(green, Icon::none, "PLAY", true, false))));
    f.push_back(at("button_retry", 327, 917, 105, 44, draw(btn(orange, Icon::none, "RETRY", false, false))));
    f.push_back(at("button_retry_1", 293, 806, 105, 44, draw(btn(orange, Icon::none, "RETRY", true, false))));
    // The scene shows button_return_1 at rest and button_return pressed.
    f.push_back(at("button_return", 496, 806, 36, 37, draw(btn(orange, Icon::back, "", true, true))));
    f.push_back(trimmed("button_return_1", 434, 897, 34, 35, {0, 0, 36, 37},
                        draw(btn(orange, Icon::back, "", false, true), 34, 35)));
    f.push_back(at("help_bg", 558, 2, 250, 221, drawHelp));
    f.push_back(trimmed("score_bg", 293, 572, 263, 232, {0, 0, 267, 232},
                        [](cairo_t* cr, double, double h) { drawScorePanel(cr, 263, h); }));
    const struct {
        int value, x, y;
    } tiles[] = {
        {1024, 327, 852}, {128, 262, 928}, {16, 262, 863}, {2, 197, 928}, {2048, 197, 863}, {256, 132, 928},
        {32, 132, 863},   {4, 67, 928},    {512, 67, 863}, {64, 2, 928},  {8, 2, 863},
    };
    for (const auto& t : tiles) {
        // Copied so that the callback owns its number; the tile table is gone once this function
        // has returned.
        int v = t.value;
        f.push_back(at("square_" + std::to_string(v), t.x, t.y, 63, 63,
                       [v](cairo_t* cr, double w, double h) { draw2048Tile(cr, v, w, h); }));
    }
    f.push_back(at("square_bg_1", 2, 572, 289, 289, drawBoard));
    return f;
}

} // namespace art
