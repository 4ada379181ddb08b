// Buttons, icons, badges, coins and the tool switches. Every button has a
// rest look and a pressed look (darker, lower, no drop shadow).
#include <cmath>

#include "Art.h"

namespace art {

// Icons are laid out around the centre (cx, cy) in fractions of s, so one shape serves all sizes.
// The save and restore pair keeps the colour, line settings and operator changed here from leaking
// to the caller. Cairo does not save the path with them, so a leftover one is dropped first.
void drawIcon(cairo_t* cr, Icon icon, double cx, double cy, double s, Rgb c) {
    cairo_save(cr);
    cairo_new_path(cr);
    setColor(cr, c);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (icon) {
    case Icon::play: {
        // The tip reaches 0.45 to the right and the back 0.3 to the left, which puts the
        // triangle's centre of mass close to cx rather than its bounding box.
        std::vector<Pt> tri{{cx - s * 0.3, cy - s * 0.42}, {cx + s * 0.45, cy}, {cx - s * 0.3, cy + s * 0.42}};
        roundedPolygon(cr, tri, s * 0.1);
        cairo_fill(cr);
        break;
    }
    case Icon::more: { // four tiles
        double g = s * 0.42, gap = s * 0.1;
        for (int i = 0; i < 4; ++i) {
            // i % 2 picks the column and i / 2 the row. Two tiles and the gap measure 0.94 * s,
            // and starting at -0.47 * s centres the group.
            double x = cx - g - gap / 2 + (i % 2) * (g + gap), y = cy - g - gap / 2 + (i / 2) * (g + gap);
            roundedRect(cr, x, y, g, g, g * 0.25);
        }
        cairo_fill(cr);
        break;
    }
    case Icon::rank: { // podium with a star
        // The unit is a sixth of the icon. The three steps have different tops but a common base
        // at cy + 2.4 * u, so changing a top means changing the height with it.
        double u = s / 6;
        cairo_rectangle(cr, cx - 3 * u, cy, 2 * u, 2.4 * u);
        cairo_rectangle(cr, cx - u, cy - 1.4 * u, 2 * u, 3.8 * u);
        cairo_rectangle(cr, cx + u, cy + 0.8 * u, 2 * u, 1.6 * u);
        cairo_fill(cr);
        star(cr, cx, cy - 2.9 * u, 1.3 * u, 0.55 * u, 5);
        cairo_fill(cr);
        break;
    }
    case Icon::soundOn:
    case Icon::soundOff: {
        double u = s / 6;
        cairo_move_to(cr, cx - 2.8 * u, cy - 1 * u);
        cairo_line_to(cr, cx - 1.5 * u, cy - 1 * u);
        cairo_line_to(cr, cx + 0.4 * u, cy - 2.6 * u);
        cairo_line_to(cr, cx + 0.4 * u, cy + 2.6 * u);
        cairo_line_to(cr, cx - 1.5 * u, cy + 1 * u);
        cairo_line_to(cr, cx - 2.8 * u, cy + 1 * u);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, u * 0.7);
        // The speaker is common to both states; sound waves or a cross follow it. Each arc is
        // stroked on its own, because cairo_arc would otherwise join it to the end of the previous
        // one with a straight line.
        if (icon == Icon::soundOn) {
            cairo_arc(cr, cx + 0.6 * u, cy, 1.5 * u, -0.8, 0.8);
            cairo_stroke(cr);
            cairo_arc(cr, cx + 0.6 * u, cy, 2.7 * u, -0.8, 0.8);
            cairo_stroke(cr);
        } else {
            cairo_move_to(cr, cx + 1.5 * u, cy - 1.2 * u);
            cairo_line_to(cr, cx + 3.3 * u, cy + 1.2 * u);
            cairo_move_to(cr, cx + 3.3 * u, cy - 1.2 * u);
            cairo_line_to(cr, cx + 1.5 * u, cy + 1.2 * u);
            cairo_stroke(cr);
        }
        break;
    }
    case Icon::back: {
        double u = s / 6;
        cairo_set_line_width(cr, u * 1.1);
        // The tail curves up from the lower right and ends at cx - 2 * u, inside the arrowhead
        // whose tip is at cx - 2.6 * u, so the two strokes meet.
        cairo_move_to(cr, cx + 2.2 * u, cy + 1.8 * u);
        cairo_curve_to(cr, cx + 2.2 * u, cy - 1.5 * u, cx, cy - 1.4 * u, cx - 2 * u, cy - 1.4 * u);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - 0.6 * u, cy - 3 * u);
        cairo_line_to(cr, cx - 2.6 * u, cy - 1.4 * u);
        cairo_line_to(cr, cx - 0.6 * u, cy + 0.2 * u);
        cairo_stroke(cr);
        break;
    }
    case Icon::close: {
        double u = s * 0.28;
        cairo_set_line_width(cr, s * 0.17);
        cairo_move_to(cr, cx - u, cy - u);
        cairo_line_to(cr, cx + u, cy + u);
        cairo_move_to(cr, cx + u, cy - u);
        cairo_line_to(cr, cx - u, cy + u);
        cairo_stroke(cr);
        break;
    }
    case Icon::left:
    case Icon::right: {
        // The sign mirrors the triangle about cx, so both arrows have the same shape and reach.
        double d = icon == Icon::left ? -1 : 1;
        std::vector<Pt> tri{
            {cx + d * s * 0.35, cy}, {cx - d * s * 0.25, cy - s * 0.42}, {cx - d * s * 0.25, cy + s * 0.42}};
        roundedPolygon(cr, tri, s * 0.08);
        cairo_fill(cr);
        break;
    }
    case Icon::gear: {
        star(cr, cx, cy, s * 0.45, s * 0.34, 8, 0);
        cairo_fill(cr);
        ellipse(cr, cx, cy, s * 0.15, s * 0.15);
        // The hub is erased to transparent instead of painted. The restore at the end brings back
        // the normal operator; without it later drawing would erase as well.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_fill(cr);
        break;
    }
    case Icon::video: {
        roundedRect(cr, cx - s * 0.45, cy - s * 0.3, s * 0.62, s * 0.6, s * 0.1);
        cairo_fill(cr);
        cairo_move_to(cr, cx + 0.2 * s, cy - s * 0.05);
        cairo_line_to(cr, cx + 0.48 * s, cy - s * 0.26);
        cairo_line_to(cr, cx + 0.48 * s, cy + s * 0.26);
        cairo_line_to(cr, cx + 0.2 * s, cy + s * 0.05);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    }
    case Icon::badge: {
        star(cr, cx, cy, s * 0.45, s * 0.2, 5);
        cairo_fill(cr);
        break;
    }
    case Icon::none: break;
    }
    cairo_restore(cr);
}

void drawButton(cairo_t* cr, double x, double y, double w, double h, const ButtonLook& look) {
    // The side takes 8 percent of the height but at least 2 px. A 43 px button has a depth of
    // 3.44, a face height of 38.56 and, when pressed, a shift of 2.58. The face and its side
    // together end just inside the frame.
    const double depth = std::max(2.0, h * 0.08);
    const double press = look.pressed ? depth * 0.75 : 0;
    Rgb base = look.pressed ? darker(look.base, 0.15) : look.base;
    double bh = h - depth - 1;
    // A negative radius asks for fully rounded ends.
    double r = look.radius < 0 ? bh / 2 : look.radius;
    // Adds the outline of the face, moved down by oy, to the path without painting it. The side
    // and the face use the same outline, so they line up exactly.
    auto body = [&](double oy) {
        if (look.circle) ellipse(cr, x + w / 2, y + oy + bh / 2, w / 2 - 1.5, bh / 2 - 1.5);
        else roundedRect(cr, x + 1.5, y + oy + 1.5, w - 3, bh - 3, r);
    };
    // the button's side (its thickness), hidden when pressed down
    cairo_new_path(cr);
    // The side is painted at full depth in both states, and the face then covers all but its lower
    // edge. Pressed, the face is three quarters of the way down, leaving less than 1 px of side on
    // a 43 px button.
    body(depth);
    setColor(cr, hex(0x1A1030, 0.9));
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    setColor(cr, darker(look.base, 0.45));
    cairo_fill(cr);
    cairo_new_path(cr);
    body(press);
    setColor(cr, hex(0x1A1030, 0.9));
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    fillVertical(cr, y + press, y + press + bh, lighter(base, 0.3), darker(base, 0.1));
    // The clip below takes the face's outline from the current path, so nothing may clear that
    // path between the body call and the clip. A clip can just be narrowed, so the saved state is
    // what lifts it again after the gloss.
    cairo_save(cr);
    cairo_clip(cr);
    // gloss on the upper half
    cairo_new_path(cr);
    if (look.circle) ellipse(cr, x + w / 2, y + press + bh * 0.3, w * 0.36, bh * 0.22);
    else roundedRect(cr, x + 5, y + press + 4, w - 10, bh * 0.4, std::max(2.0, r - 4));
    setColor(cr, hex(0xFFFFFF, look.pressed ? 0.18 : 0.35));
    cairo_fill(cr);
    cairo_restore(cr);

    // The centre follows the press, so the icon and label sink together with the face.
    double cy = y + press + bh / 2;
    Rgb ink = hex(0xFFFFFF);
    TextStyle t;
    t.size = look.labelSize;
    t.fill = ink;
    t.outline = darker(look.base, 0.55);
    t.outlineWidth = std::max(1.5, look.labelSize * 0.12);
    // With both present the icon moves up by 0.17 of the face height and the label down by 0.27.
    // The dark copy of the icon is drawn first and slightly lower, so it shows as a shadow.
    if (look.icon != Icon::none && !look.label.empty()) {
        double is = bh * 0.5;
        drawIcon(cr, look.icon, x + w / 2, cy - bh * 0.14, is, hex(0x1A1030, 0.35));
        drawIcon(cr, look.icon, x + w / 2, cy - bh * 0.17, is, ink);
        drawText(cr, look.label, x + w / 2, cy + bh * 0.27, t, w - 10);
    } else if (look.icon != Icon::none) {
        // The smaller side limits the icon, so it fits narrow buttons too. A 47 x 38 button has a
        // face 33.96 high and gets an icon of about 18.7.
        double is = std::min(w, bh) * 0.55;
        drawIcon(cr, look.icon, x + w / 2, cy + 1.5, is, hex(0x1A1030, 0.35));
        drawIcon(cr, look.icon, x + w / 2, cy, is, ink);
    } else if (!look.label.empty()) {
        drawText(cr, look.label, x + w / 2, cy, t, w - 14);
    }
}

// Everything scales with r, but the line widths have lower limits so that small coins keep a
// visible rim: at r = 6 the outer line would be 0.84 px and is drawn at 1.2. The gradient's centre
// lies up and to the left, on the same side as the white highlight painted last.
void drawCoin(cairo_t* cr, double cx, double cy, double r) {
    ellipse(cr, cx, cy, r, r);
    setColor(cr, hex(0x8A5200));
    cairo_set_line_width(cr, std::max(1.2, r * 0.14));
    cairo_stroke_preserve(cr);
    fillRadial(cr, cx - r * 0.3, cy - r * 0.3, r * 1.2, hex(0xFFF2A0), hex(0xF0A800));
    cairo_new_path(cr);
    ellipse(cr, cx, cy, r * 0.68, r * 0.68);
    setColor(cr, hex(0xC88400, 0.9));
    cairo_set_line_width(cr, std::max(1.0, r * 0.1));
    cairo_stroke(cr);
    star(cr, cx, cy, r * 0.42, r * 0.18, 5);
    setColor(cr, hex(0xC88400));
    cairo_fill(cr);
    ellipse(cr, cx - r * 0.35, cy - r * 0.45, r * 0.25, r * 0.14);
    setColor(cr, hex(0xFFFFFF, 0.8));
    cairo_fill(cr);
}

// Tier indexes both tables directly and must lie within 0 to 6; the first two entries are fillers,
// so drawable badges start at 2. The tables must be kept the same length. A badge not yet won
// keeps its score but turns grey.
void drawBadge(cairo_t* cr, int tier, bool won, double w, double h) {
    // A medal with two ribbon tails and the best score it stands for.
    static const char* scores[] = {"", "", "50", "100", "200", "400", "600"};
    static const std::uint32_t colors[] = {0, 0, 0x7BD66A, 0xCD7F32, 0xC9D3DD, 0xFFC933, 0x5BE0FF};
    Rgb c = won ? hex(colors[tier]) : hex(0x9A98A6);
    // Odd tiers get red tails and even ones blue, so neighbouring tiers differ in more than the
    // medal's colour.
    Rgb ribbon = won ? (tier % 2 ? hex(0xE8323C) : hex(0x3A7BFF)) : hex(0x6E6C7A);
    // The radius is limited by both width and height, and the centre sits above the middle to
    // leave room for the tails.
    double cx = w / 2, cy = h * 0.44, r = std::min(w * 0.36, h * 0.4);
    // One tail for each sign, mirrored about the centre. They are painted before the medal so that
    // it covers their upper ends.
    for (int s : {-1, 1}) {
        cairo_new_path(cr);
        cairo_move_to(cr, cx + s * r * 0.2, cy);
        cairo_line_to(cr, cx + s * r * 1.05, cy + r * 1.2);
        cairo_line_to(cr, cx + s * r * 0.7, cy + r * 1.12);
        cairo_line_to(cr, cx + s * r * 0.55, cy + r * 1.4);
        cairo_line_to(cr, cx - s * r * 0.2, cy + r * 0.5);
        cairo_close_path(cr);
        setColor(cr, hex(0x1A1030, 0.9));
        cairo_set_line_width(cr, 2.4);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        setColor(cr, ribbon);
        cairo_fill(cr);
    }
    cairo_new_path(cr);
    star(cr, cx, cy, r * 1.05, r * 0.88, 12, -90);
    setColor(cr, hex(0x1A1030, 0.9));
    cairo_set_line_width(cr, 2.4);
    cairo_stroke_preserve(cr);
    fillRadial(cr, cx - r * 0.3, cy - r * 0.3, r * 1.3, lighter(c, 0.5), darker(c, 0.2));
    cairo_new_path(cr);
    ellipse(cr, cx, cy, r * 0.72, r * 0.72);
    // The gradient leaves the circle in the path, and the stroke below uses it again for the inner
    // ring.
    fillRadial(cr, cx + r * 0.2, cy + r * 0.2, r, lighter(c, 0.15), darker(c, 0.3));
    setColor(cr, hex(0xFFFFFF, won ? 0.7 : 0.35));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    TextStyle t;
    // Scores of three digits get smaller type, 0.62 of the radius against 0.75, so that 100 fits
    // the disc as well as 50 does.
    t.size = r * (std::string(scores[tier]).size() > 2 ? 0.62 : 0.75);
    t.fill = won ? hex(0xFFFFFF) : hex(0xE4E2EA);
    t.outline = won ? darker(c, 0.6) : hex(0x55535F);
    t.outlineWidth = 2;
    drawText(cr, scores[tier], cx, cy, t, r * 1.3);
    if (won) {
        star(cr, cx + r * 0.8, cy - r * 0.8, r * 0.3, r * 0.08, 4, -90);
        setColor(cr, hex(0xFFFFFF));
        cairo_fill(cr);
    } else {
        // a small padlock: not won yet
        double lx = cx + r * 0.72, ly = cy + r * 0.62;
        cairo_new_path(cr);
        // With y pointing down, the angles from pi to 2 * pi trace the upper half of the circle,
        // which makes the shackle. Its ends meet the top of the lock's body at ly - 3. The padlock
        // has a fixed pixel size and does not grow with the medal.
        cairo_arc(cr, lx, ly - 3, 4, M_PI, 2 * M_PI);
        setColor(cr, hex(0x33313D));
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
        roundedRect(cr, lx - 6, ly - 3, 12, 10, 2);
        setColor(cr, hex(0x33313D));
        cairo_fill(cr);
        ellipse(cr, lx, ly + 1.5, 1.4, 1.8);
        setColor(cr, hex(0xC8C6D0));
        cairo_fill(cr);
    }
}

void drawBadgeButton(cairo_t* cr, double w, double h, bool pressed) {
    // A trophy-cup button over the badge column (the column hides behind it).
    double oy = pressed ? 2 : 0;
    // Pressed, the plate loses 4 px on the right and 2 px in height while moving down by 2. Its
    // lower edge thus stays at h - 4 and the top drops, which looks like sinking; the cup and text
    // are placed from the reduced size and follow.
    double bw = pressed ? w - 4 : w, bh = pressed ? h - 2 : h;
    roundedRect(cr, 2, 2 + oy, bw - 4, bh - 6, 12);
    setColor(cr, hex(0x1A1030, 0.9));
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 2 + oy, bh - 4 + oy, pressed ? hex(0xC27CFF) : hex(0xD9A8FF),
                 pressed ? hex(0x7A32D0) : hex(0x9A4FF0));
    cairo_new_path(cr);
    double cx = bw / 2, cy = bh * 0.4 + oy;
    // cup
    cairo_move_to(cr, cx - 15, cy - 16);
    cairo_line_to(cr, cx + 15, cy - 16);
    cairo_curve_to(cr, cx + 15, cy + 4, cx + 8, cy + 10, cx, cy + 10);
    cairo_curve_to(cr, cx - 8, cy + 10, cx - 15, cy + 4, cx - 15, cy - 16);
    cairo_close_path(cr);
    // The bowl, stem and foot overlap by 1 px and form one path. They are stroked first and filled
    // afterwards, so the fill hides the lines where the parts meet and a single outline remains.
    cairo_rectangle(cr, cx - 3, cy + 9, 6, 8);
    roundedRect(cr, cx - 11, cy + 16, 22, 6, 2);
    setColor(cr, hex(0x6A3A00));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke_preserve(cr);
    fillVertical(cr, cy - 16, cy + 22, hex(0xFFF08A), hex(0xF0A000));
    cairo_new_path(cr);
    for (int s : {-1, 1}) {
        // Each handle is the half circle facing away from the cup: the left one runs from pi / 2
        // to 3 * pi / 2, the right one from -pi / 2 to pi / 2.
        cairo_arc(cr, cx + s * 15, cy - 8, 6, s < 0 ? M_PI / 2 : -M_PI / 2, s < 0 ? 3 * M_PI / 2 : M_PI / 2);
        setColor(cr, hex(0x6A3A00));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
    }
    star(cr, cx, cy - 4, 6, 2.5, 5);
    setColor(cr, hex(0xFFFFFF, 0.9));
    cairo_fill(cr);
    TextStyle t;
    t.size = 11;
    t.outline = hex(0x3A1070);
    t.outlineWidth = 2;
    drawText(cr, "BADGES", cx, bh - 16 + oy, t, bw - 10);
}

// Values of k other than 1 and 2 are drawn as the slow-down tool with its price of 60. The switch
// and the price choice below must agree on the numbering. The picture is centred at 0.4 of the
// height to leave the bottom to the price strip.
void drawToolSwitch(cairo_t* cr, int k, bool on, double w, double h) {
    Rgb rim = on ? hex(0x3CC24A) : hex(0x6A5A8A);
    roundedRect(cr, 2, 2, w - 4, h - 4, 12);
    setColor(cr, hex(0x1A1030, 0.9));
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 2, h - 2, on ? hex(0xEFFFE0) : hex(0xF4F0FA), on ? hex(0xB8F0A0) : hex(0xCFC6E0));
    cairo_new_path(cr);
    roundedRect(cr, 5, 5, w - 10, h - 10, 9);
    setColor(cr, rim);
    cairo_set_line_width(cr, on ? 3 : 1.5);
    cairo_stroke(cr);
    double cx = w / 2, cy = h * 0.4;
    switch (k) {
    case 1: // double coins: two coins and a video mark
        drawCoin(cr, cx - 6, cy + 2, 11);
        drawCoin(cr, cx + 6, cy - 3, 11);
        {
            TextStyle t;
            t.size = 14;
            t.fill = hex(0xFFFFFF);
            t.outline = hex(0xC2461A);
            t.outlineWidth = 2.5;
            drawText(cr, "x2", cx + 14, cy + 12, t);
        }
        break;
    case 2: // shield: the ball in its bubble
        cairo_save(cr);
        // Half of the 34 px picture is subtracted, so that it is centred on (cx, cy) although it
        // is drawn from its top-left corner.
        cairo_translate(cr, cx - 17, cy - 17);
        drawFilm(cr, 34, 34);
        cairo_restore(cr);
        break;
    default: { // slow-down: a snail-paced clock
        ellipse(cr, cx, cy, 15, 15);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke_preserve(cr);
        fillRadial(cr, cx - 4, cy - 4, 18, hex(0xFFFFFF), hex(0xBFE6FF));
        cairo_new_path(cr);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx, cy - 10);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + 7, cy + 3);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        ellipse(cr, cx, cy, 1.8, 1.8);
        cairo_fill(cr);
        break;
    }
    }
    // price strip
    const char* price = k == 1 ? "VIDEO" : k == 2 ? "50" : "60";
    // The strip covers h - 26 to h - 9, and its middle, h - 17.5, is the line on which the coin
    // and the price are placed.
    roundedRect(cr, 8, h - 26, w - 16, 17, 8);
    setColor(cr, on ? hex(0x2E9A3A) : hex(0x4A3A6A));
    cairo_fill(cr);
    TextStyle t;
    t.size = 11;
    t.fill = hex(0xFFFFFF);
    double tx = cx;
    // A price in coins shifts right by 6 to make room for the coin at cx - 11, so the pair looks
    // centred. The video price has no coin and stays in the middle.
    if (k != 1) {
        drawCoin(cr, cx - 11, h - 17.5, 6);
        tx = cx + 6;
    }
    drawText(cr, price, tx, h - 17.5, t, w - 24);
    // Painted last so that the mark lies over the corner of both rims.
    if (on) {
        // a check mark badge at the corner
        ellipse(cr, w - 12, 12, 10, 10);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 2);
        cairo_stroke_preserve(cr);
        setColor(cr, hex(0x3CC24A));
        cairo_fill(cr);
        cairo_move_to(cr, w - 17, 12);
        cairo_line_to(cr, w - 13, 16);
        cairo_line_to(cr, w - 7, 8);
        setColor(cr, hex(0xFFFFFF));
        cairo_set_line_width(cr, 2.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    }
}

// Place must be 1 to 3: it indexes the colours directly, and entry 0 is a filler.
void drawRankMedal(cairo_t* cr, int place, double w, double h) {
    static const std::uint32_t colors[] = {0, 0xFFC933, 0xC9D3DD, 0xCD7F32};
    // The 2 px margin leaves room for the outer half of the outline.
    double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 2;
    star(cr, cx, cy, r, r * 0.82, 10);
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, 2);
    cairo_stroke_preserve(cr);
    fillRadial(cr, cx - r * 0.3, cy - r * 0.3, r * 1.3, lighter(hex(colors[place]), 0.5),
               darker(hex(colors[place]), 0.2));
    cairo_new_path(cr);
    TextStyle t;
    t.size = r * 0.95;
    t.outline = darker(hex(colors[place]), 0.6);
    t.outlineWidth = 2;
    drawText(cr, std::to_string(place), cx, cy, t);
}

void drawGaugePiece(cairo_t* cr, int piece, double w, double h) {
    // All four pieces share one height; the bar lies in the lower part so that
    // the score digits above it (drawn at the same centre) stay clear.
    const double barTop = h * 0.74, barH = h * 0.2;
    switch (piece) {
    case 1: { // frame: a dark track with a light rim
        // The track is 3 px larger than the fill above and below, which leaves a dark border
        // around the bar, and its radius of half the height gives round ends.
        roundedRect(cr, 1.5, barTop - 3, w - 3, barH + 6, (barH + 6) / 2);
        setColor(cr, hex(0x1A1030, 0.95));
        cairo_set_line_width(cr, 3);
        cairo_stroke_preserve(cr);
        fillVertical(cr, barTop - 3, barTop + barH + 3, hex(0x3A2A5A), hex(0x5A4A7A));
        cairo_new_path(cr);
        roundedRect(cr, 4, barTop - 1, w - 8, barH / 2, barH / 4);
        setColor(cr, hex(0xFFFFFF, 0.12));
        cairo_fill(cr);
        break;
    }
    case 2: // mask: white where the fill shows
        // The mask covers the whole piece, not just the bar, so the rounded shape of the visible
        // fill comes from the fill piece itself.
        cairo_rectangle(cr, 0, 0, w, h);
        setColor(cr, hex(0xFFFFFF));
        cairo_fill(cr);
        break;
    case 3: { // fill: cyan to blue, with stripes
        roundedRect(cr, 0, barTop, w, barH, barH / 2);
        cairo_save(cr);
        // The path is kept because the gradient fills it right after it becomes the clip. The clip
        // then cuts the stripes and the highlight to the rounded ends until the restore.
        cairo_clip_preserve(cr);
        fillVertical(cr, barTop, barTop + barH, hex(0x9AF0FF), hex(0x1E8FD6));
        cairo_new_path(cr);
        // Starting one bar height before the left edge lets the first slanted stripe reach into
        // the rounded end. With a bar 10 px high stripes start every 12 px, are 5 px wide and lean
        // 5 px to the right towards the top.
        for (double x = -barH; x < w; x += barH * 1.2) {
            cairo_move_to(cr, x, barTop + barH);
            cairo_line_to(cr, x + barH * 0.5, barTop + barH);
            cairo_line_to(cr, x + barH, barTop);
            cairo_line_to(cr, x + barH * 0.5, barTop);
            cairo_close_path(cr);
        }
        setColor(cr, hex(0xFFFFFF, 0.18));
        cairo_fill(cr);
        cairo_rectangle(cr, 0, barTop + 1, w, barH * 0.3);
        setColor(cr, hex(0xFFFFFF, 0.35));
        cairo_fill(cr);
        cairo_restore(cr);
        break;
    }
    default: { // marker: a clock knob riding the bar's end (drawn at half scale)
        // The radius is held 3 px inside the half width, so the 2.5 px of outline beyond it still
        // fits. The height limit keeps the knob's lower edge at 0.98 of the height or above. The
        // lines are thick because halving the scale halves them too: 5 becomes 2.5.
        double cx = w / 2, cy = barTop + barH / 2, r = std::min(w / 2 - 3, h * 0.14);
        ellipse(cr, cx, cy, r, r);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 5);
        cairo_stroke_preserve(cr);
        fillRadial(cr, cx - r * 0.3, cy - r * 0.3, r * 1.3, hex(0xFFFFFF), hex(0x9AD8FF));
        cairo_new_path(cr);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx, cy - r * 0.65);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + r * 0.45, cy + r * 0.2);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 4.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        break;
    }
    }
}

} // namespace art
