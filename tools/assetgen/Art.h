#pragma once
// The pictures of both sprite sheets and of the loose images, each drawn by code.
#include <cairo.h>

#include <string>
#include <vector>

#include "Paint.h"
#include "Sheet.h"

namespace art {

// ---- monsters (Monsters.cpp) ----
// Frame size of a monster frame ("role1_2" ...): the shape's extent around the
// body centre plus room for the outline, so that the sprite covers its outline.
void monsterFrameSize(const std::string& frame, int& w, int& h);
// kind 1..6; frame names the outline ("role3_2"); blink closes the eyes.
void drawMonster(cairo_t* cr, const std::string& frame, double w, double h);
// The menu's dancing character, pose 1..3.
void drawDancer(cairo_t* cr, int pose, double w, double h);

// ---- effects and play field pieces (Effects.cpp) ----
void drawBall(cairo_t* cr, double cx, double cy, double r);
void drawFilm(cairo_t* cr, double w, double h);
void drawShieldBurst(cairo_t* cr, double w, double h);
void drawBomb(cairo_t* cr, int step, double w, double h);
void drawColorBar(cairo_t* cr, double w, double h);
void drawFailLight(cairo_t* cr, double w, double h);
void drawLetGoTitle(cairo_t* cr, double w, double h);
void drawInstruction(cairo_t* cr, double w, double h);
void drawRing(cairo_t* cr, double w, double h);
// A cartoon hand; the index fingertip sits at (tipX, tipY), the finger points
// along angleDeg (0 = up, negative = towards the left).
void drawHand(cairo_t* cr, double w, double h, double tipX, double tipY, double angleDeg, double scale);
void drawWarning(cairo_t* cr, double w, double h, bool bright);
void drawTapMark(cairo_t* cr, double w, double h);
void drawStar(cairo_t* cr, double w, double h);

// ---- buttons, badges, icons (Ui.cpp) ----
enum class Icon { none, play, more, rank, soundOn, soundOff, back, close, left, right, gear, video, badge };
struct ButtonLook {
    Rgb base = hex(0x3CC24A);
    double radius = -1; // corner radius; -1 = fully round ends
    Icon icon = Icon::none;
    std::string label;
    double labelSize = 16;
    bool pressed = false;
    bool circle = false;
};
// Draws a button filling (x, y, w, h); a pressed button is darker and sits lower.
void drawButton(cairo_t* cr, double x, double y, double w, double h, const ButtonLook& look);
void drawIcon(cairo_t* cr, Icon icon, double cx, double cy, double size, Rgb color);
// Badges: tier 2..6 (2 is unused by the game), won or not.
void drawBadge(cairo_t* cr, int tier, bool won, double w, double h);
void drawBadgeButton(cairo_t* cr, double w, double h, bool pressed);
void drawCoin(cairo_t* cr, double cx, double cy, double r);
// Tool switch k (1 double coins, 2 shield, 3 slow-down), on or off.
void drawToolSwitch(cairo_t* cr, int k, bool on, double w, double h);
void drawRankMedal(cairo_t* cr, int place, double w, double h);
void drawGaugePiece(cairo_t* cr, int piece, double w, double h); // 1 frame, 2 mask, 3 fill, 4 marker

// ---- screens (Backgrounds.cpp) ----
void drawRunBackground(cairo_t* cr, double w, double h);
void drawMenuBackground(cairo_t* cr, double w, double h);
void drawToolDialog(cairo_t* cr, double w, double h);
void drawBankDialog(cairo_t* cr, double w, double h);
void drawRankingDialog(cairo_t* cr, double w, double h);
// A rounded panel with a title ribbon, used by the dialogs.
void drawPanel(cairo_t* cr, double x, double y, double w, double h, Rgb body, Rgb rim);
void drawRibbon(cairo_t* cr, double cx, double cy, double w, double h, const std::string& title, Rgb color);

// ---- the frame lists ----
std::vector<FrameArt> runSheetFrames();
std::vector<FrameArt> sheet2048Frames();
void draw2048Tile(cairo_t* cr, int value, double w, double h);

} // namespace art
