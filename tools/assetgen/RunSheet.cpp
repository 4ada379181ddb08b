// The run game's sheet: every frame name the game knows (unused ones too), the
// catalogue's fixed rectangles kept exactly, the rest packed around them.
#include <cmath>

#include "Art.h"

namespace art {
namespace {

using Draw = std::function<void(cairo_t*, double, double)>;

FrameArt frame(std::string name, int w, int h, Draw draw) {
    FrameArt f;
    f.name = std::move(name);
    f.width = w;
    f.height = h;
    f.draw = std::move(draw);
    return f;
}
// The rectangle tells packFrames where the frame must go. Width and height repeat its size, so
// both describe the same area of the sheet.
FrameArt fixed(std::string name, int x, int y, int w, int h, Draw draw) {
    FrameArt f = frame(std::move(name), w, h, std::move(draw));
    f.fixedAt = Rect{x, y, w, h};
    return f;
}
// Here w and h are the size of the crop on the sheet, while the trim holds the crop's offset and
// the size of the whole picture. renderFrame passes that whole size to the draw callback, not w
// and h.
FrameArt fixedTrim(std::string name, int x, int y, int w, int h, Trim t, Draw draw) {
    FrameArt f = fixed(std::move(name), x, y, w, h, std::move(draw));
    f.trim = t;
    return f;
}

// The look is captured by value because the callback runs later, at rendering, when the argument
// is gone. The button takes the size the callback receives, so a look is not tied to one frame
// size.
Draw button(ButtonLook look) {
    return [look](cairo_t* cr, double w, double h) { drawButton(cr, 0, 0, w, h, look); };
}
// Calls end in pressed, then circle, so "false, true" is a round button at rest. A label size of 0
// goes with an empty label.
ButtonLook look(Rgb base, Icon icon, std::string text, double size, bool pressed, bool circle = false) {
    ButtonLook l;
    l.base = base;
    l.icon = icon;
    l.label = std::move(text);
    l.labelSize = size;
    l.pressed = pressed;
    l.circle = circle;
    return l;
}
// A pressed button drawn smaller inside the rest button's picture, at its top-left.
Draw pressedInside(ButtonLook l, double w, double h) {
    // The callback's own size is ignored: for a trimmed frame it is that of the whole picture,
    // such as 38 by 38, while the pressed button has to be 36 by 36 to match its crop.
    return [l, w, h](cairo_t* cr, double, double) { drawButton(cr, 0, 0, w, h, l); };
}

// The size is looked up from the name, so the calls below need no numbers. The lambda keeps a copy
// of the name because the callers pass temporary strings that are gone before anything is drawn.
FrameArt monster(const std::string& name) {
    int w = 0, h = 0;
    monsterFrameSize(name, w, h);
    return frame(name, w, h, [name](cairo_t* cr, double fw, double fh) { drawMonster(cr, name, fw, fh); });
}

// The rest and pressed pictures of a button use the same base colour and leave the difference to
// the pressed flag.
const Rgb green = hex(0x3CC24A), orange = hex(0xFF8A2E), blue = hex(0x3A8BFF), purple = hex(0x9A4FF0),
          red = hex(0xE8323C), teal = hex(0x1FB5A8), grey = hex(0x8A86A0);

} // namespace

// Only builds the list; the drawing happens when the callbacks run. Names must be unique, since
// writeSheet throws on a repeat. The order of the entries does not affect the layout, because
// packFrames sorts the free frames and returns its result by name.
std::vector<FrameArt> runSheetFrames() {
    std::vector<FrameArt> f;
    // ---- fixed rectangles ----
    f.push_back(fixed("Ranking_bg", 2, 2, 466, 779, drawRankingDialog));
    // packFrames takes fixed rectangles as given, so a change to these numbers must itself keep
    // them apart: Ranking_bg ends at x 2 + 466 = 468 and bg starts at 470.
    f.push_back(fixed("bg", 470, 2, 404, 716, drawRunBackground));
    f.push_back(fixed("bg_menu", 2, 783, 435, 748, drawMenuBackground));
    f.push_back(
        fixed("badge_3_1", 1422, 1784, 73, 65, [](cairo_t* cr, double w, double h) { drawBadge(cr, 3, true, w, h); }));
    // The whole picture is 61 by 81 but the badge is drawn 57 wide, so the crop starts at the left
    // edge. Starting at y 1 with a height of 79, it leaves out the top and the bottom row.
    f.push_back(fixedTrim("badge_1_2", 1234, 1862, 57, 79, {0, 1, 61, 81},
                          [](cairo_t* cr, double, double) { drawBadgeButton(cr, 57, 81, true); }));
    // Each row is x, y, width and height on the sheet, then the crop's left and top inside a
    // picture of 246 by 217. The shared picture size keeps the five bombs aligned although their
    // crops differ. The first crop covers x 21 to 225 and y 20 to 197.
    const int bombRects[5][6] = {{546, 1863, 204, 177, 21, 20},
                                 {752, 1862, 200, 177, 23, 20},
                                 {845, 1010, 186, 201, 30, 8},
                                 {1005, 1213, 152, 139, 47, 39},
                                 {845, 1213, 158, 159, 44, 29}};
    for (int i = 0; i < 5; ++i) {
        const int* r = bombRects[i];
        // i is captured by value because the callback outlives the loop. Rows count from 0, names
        // and pictures from 1.
        f.push_back(fixedTrim("bomb_" + std::to_string(i + 1), r[0], r[1], r[2], r[3], {r[4], r[5], 246, 217},
                              [i](cairo_t* cr, double w, double h) { drawBomb(cr, i + 1, w, h); }));
    }
    f.push_back(fixed("button_back_1", 1357, 2007, 38, 38, button(look(orange, Icon::back, "", 0, false, true))));
    // The source size stays at the rest button's 38 by 38, so both states describe the same area.
    f.push_back(fixedTrim("button_back_2", 1397, 2007, 36, 36, {0, 0, 38, 38},
                          pressedInside(look(orange, Icon::back, "", 0, true, true), 36, 36)));
    f.push_back(fixed("button_del", 1348, 1460, 43, 43, button(look(red, Icon::close, "", 0, false, true))));

    // ---- play field ----
    f.push_back(
        frame("circle", 18, 18, [](cairo_t* cr, double w, double h) { drawBall(cr, w / 2, h / 2, w / 2 - 1); }));
    // A function that takes just the context, width and height can be passed as it is; a lambda is
    // needed where more arguments must be filled in.
    f.push_back(frame("film", 30, 30, drawFilm));
    f.push_back(frame("item_bg_2_3", 64, 64, drawShieldBurst));
    f.push_back(frame("sprint_1", 320, 16, drawColorBar));
    // ---- run screen ----
    f.push_back(frame("fail_light", 160, 240, drawFailLight));
    f.push_back(frame("help_letgo", 300, 90, drawLetGoTitle));
    // ---- hint and gauge ----
    f.push_back(frame("zhishi_dtf", 260, 74, drawInstruction));
    f.push_back(frame("shoushi_5", 120, 120, drawRing));
    // The run hint puts the ring 30 left of and 100 above the hand's centre,
    // with the hand scaled 0.7: the fingertip sits there.
    f.push_back(frame("shoushi _4", 150, 300, [](cairo_t* cr, double w, double h) {
        // Dividing by 0.7 turns screen distances into frame units: 30 becomes 42.9 and 100 becomes
        // 142.9, so the fingertip lands at about (32.1, 7.1) in the 150 by 300 frame.
        drawHand(cr, w, h, w / 2 - 30 / 0.7, h / 2 - 100 / 0.7, -10, 1.2);
    }));
    // The gauge's warning is centred 5 above the gauge's centre, scaled 0.75;
    // its triangle sits low in the frame so that it rides the bar's left end.
    for (int i = 5; i <= 6; ++i)
        f.push_back(frame("item_slowly_" + std::to_string(i), 40, 144, [i](cairo_t* cr, double w, double) {
            // The shift leaves the upper 104 empty and gives the triangle the remaining 40 of the
            // 144. renderFrame restores the context afterwards, so the shift does not reach other
            // frames.
            cairo_translate(cr, 0, 104);
            drawWarning(cr, w, 40, i == 6);
        }));
    // ---- monsters ----
    for (int k = 1; k <= 6; ++k) {
        f.push_back(monster("role" + std::to_string(k) + "_2"));
        f.push_back(monster("role" + std::to_string(k) + "_3"));
    }
    // role1 is the only one with a _4 picture, so it stays outside the loop.
    f.push_back(monster("role1_4"));
    // ---- badges ----
    f.push_back(frame("badge_3_2", 73, 65, [](cairo_t* cr, double w, double h) { drawBadge(cr, 3, false, w, h); }));
    // Type 3 is left out because badge_3_1 is a fixed rectangle and badge_3_2 is added just above;
    // repeating either would make writeSheet throw. Type 1 is missing too, since the badge_1 names
    // belong to the menu's badge button.
    for (int t : {2, 4, 5, 6}) {
        f.push_back(frame("badge_" + std::to_string(t) + "_1", 73, 65,
                          [t](cairo_t* cr, double w, double h) { drawBadge(cr, t, true, w, h); }));
        f.push_back(frame("badge_" + std::to_string(t) + "_2", 73, 65,
                          [t](cairo_t* cr, double w, double h) { drawBadge(cr, t, false, w, h); }));
    }
    // ---- main menu ----
    for (int p = 1; p <= 3; ++p)
        f.push_back(frame("role_" + std::to_string(p), 130, 120,
                          [p](cairo_t* cr, double w, double h) { drawDancer(cr, p, w, h); }));
    f.push_back(frame("button_more1", 62, 62, button(look(orange, Icon::more, "MORE", 12, false))));
    f.push_back(frame("button_more2", 62, 62, button(look(orange, Icon::more, "MORE", 12, true))));
    f.push_back(frame("button_play1", 112, 112, button(look(green, Icon::play, "PLAY", 20, false, true))));
    f.push_back(frame("button_play2", 112, 112, button(look(green, Icon::play, "PLAY", 20, true, true))));
    f.push_back(frame("button_rank1", 62, 62, button(look(blue, Icon::rank, "RANK", 12, false))));
    f.push_back(frame("button_rank2", 62, 62, button(look(blue, Icon::rank, "RANK", 12, true))));
    // Its counterpart is the fixed badge_1_2, a crop from a picture of the same 61 by 81.
    f.push_back(frame("badge_1", 61, 81, [](cairo_t* cr, double w, double h) { drawBadgeButton(cr, w, h, false); }));
    // The menu's hand peeks in from the lower right corner, fingertip up-left.
    // The menu shows this frame at 0.85 centred on (310, 540), mostly below the
    // screen: the hand comes in from the lower right corner with its fingertip
    // on screen at (247, 449), pointing at the "TAP!" mark at (230, 440).
    f.push_back(frame("shoushi_2", 260, 260,
                      [](cairo_t* cr, double w, double h) { drawHand(cr, w, h, 55.9, 22.9, -50, 0.9); }));
    f.push_back(frame("shoushi_3", 50, 50, drawTapMark));
    // These are two settings, not rest and pressed: neither is drawn pressed, and they differ in
    // colour and icon.
    f.push_back(frame("button_sound1", 62, 62, button(look(teal, Icon::soundOn, "", 0, false, true))));
    f.push_back(frame("button_sound2", 62, 62, button(look(grey, Icon::soundOff, "", 0, false, true))));
    // ---- tool and bank dialogs ----
    f.push_back(frame("item_bg", 360, 300, drawToolDialog));
    for (int k = 1; k <= 3; ++k) {
        std::string n = "item_bg_" + std::to_string(k);
        // The plain name goes with false and the _1 name with true, as in item_bg_2 and
        // item_bg_2_1. The item_bg_2_3 added earlier is a separate drawing that only shares the
        // prefix.
        f.push_back(frame(n, 70, 80, [k](cairo_t* cr, double w, double h) { drawToolSwitch(cr, k, false, w, h); }));
        f.push_back(
            frame(n + "_1", 70, 80, [k](cairo_t* cr, double w, double h) { drawToolSwitch(cr, k, true, w, h); }));
    }
    // The dialog shows button_go_2 at rest and button_go_1 pressed.
    f.push_back(frame("button_go_2", 124, 48, button(look(green, Icon::none, "GO!", 24, false))));
    f.push_back(frame("button_go_1", 124, 48, button(look(green, Icon::none, "GO!", 24, true))));
    f.push_back(
        frame("gold", 28, 28, [](cairo_t* cr, double w, double h) { drawCoin(cr, w / 2, h / 2, w / 2 - 1.5); }));
    f.push_back(frame("button_left", 24, 36, button(look(purple, Icon::left, "", 0, false))));
    f.push_back(frame("button_left_1", 24, 36, button(look(purple, Icon::left, "", 0, true))));
    f.push_back(frame("button_right", 24, 36, button(look(purple, Icon::right, "", 0, false))));
    f.push_back(frame("button_right_1", 24, 36, button(look(purple, Icon::right, "", 0, true))));
    f.push_back(frame("bank_bg", 280, 340, drawBankDialog));
    f.push_back(frame("bank_button_3", 184, 58, [](cairo_t* cr, double w, double h) {
        ButtonLook l = look(orange, Icon::none, "", 0, false);
        drawButton(cr, 0, 0, w, h, l);
        drawIcon(cr, Icon::video, 40, h / 2 - 3, 30, hex(0xFFFFFF));
        TextStyle t;
        t.size = 22;
        t.outline = hex(0x7A2A00);
        t.outlineWidth = 2.5;
        drawText(cr, "+100", 110, h / 2 - 3, t);
        drawCoin(cr, 158, h / 2 - 3, 11);
    }));
    // The pressed state of button_del is as large as the rest state, so unlike button_back_2 it
    // needs no trim.
    f.push_back(frame("button_del_1", 43, 43, button(look(red, Icon::close, "", 0, true, true))));
    // ---- not shown by any screen, kept in the same style ----
    f.push_back(frame("button_return", 40, 40, button(look(orange, Icon::back, "", 0, false, true))));
    f.push_back(frame("button_return_1", 40, 40, button(look(orange, Icon::back, "", 0, true, true))));
    f.push_back(frame("button_set1", 62, 62, button(look(grey, Icon::gear, "", 0, false, true))));
    f.push_back(frame("button_set2", 62, 62, button(look(grey, Icon::gear, "", 0, true, true))));
    f.push_back(frame("item_button_1", 104, 40, button(look(green, Icon::none, "BUY", 16, false))));
    f.push_back(frame("item_button_1_1", 104, 40, button(look(green, Icon::none, "BUY", 16, true))));
    f.push_back(frame("item_button_2", 104, 40, button(look(orange, Icon::video, "", 0, false))));
    // The pressed name ends in _2 here but in _1 for item_button_1_1. Names become keys of the
    // sheet's frame index, so the difference has to stay.
    f.push_back(frame("item_button_2_2", 104, 40, button(look(orange, Icon::video, "", 0, true))));
    for (int p = 1; p <= 3; ++p)
        f.push_back(frame("rank_NO" + std::to_string(p), 40, 40,
                          [p](cairo_t* cr, double w, double h) { drawRankMedal(cr, p, w, h); }));
    f.push_back(frame("shoushi_1", 60, 80, [](cairo_t* cr, double w, double h) { drawHand(cr, w, h, 24, 6, 0, 0.5); }));
    return f;
}

} // namespace art
