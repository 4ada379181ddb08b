// Monsters are drawn along the outlines of their collision shapes: the body
// is the union of the shape's polygons with rounded corners, so that what the
// player sees is what hits. The second frame of each kind (the "_3" outline)
// blinks or squashes.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Art.h"
#include "sheet_phsics.h"

namespace art {
namespace {

// Polygons of one frame with the box around all their vertices. The limits start inverted (min at
// 1e9, max at -1e9), so the first vertex sets all four. They come from the sharp vertices;
// rounding a corner only cuts inwards, so the painted body stays inside the box, apart from its
// outline stroke.
struct Outline {
    std::vector<std::vector<Pt>> polys; // content units around the body centre
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
};

// Collects the collision polygons of a frame and throws if there are none, so the box is not left
// at its inverted start values for a name without shapes. The shape table is built on the first
// call and then shared by all later ones.
Outline outlineOf(const std::string& frame) {
    static const auto cat = sheet_phsics::physicsData(1);
    const auto& fixtures = cat.get(frame);
    if (fixtures.empty()) throw std::runtime_error("no outline for " + frame);
    Outline o;
    for (const auto& f : fixtures) {
        std::vector<Pt> p;
        // Vertices lie in a flat list as x, y, x, y. Testing i + 1 keeps the read in range and
        // drops a last x that has no y.
        for (std::size_t i = 0; i + 1 < f.shape.size(); i += 2) {
            p.push_back({f.shape[i], f.shape[i + 1]});
            o.minX = std::min(o.minX, f.shape[i]);
            o.maxX = std::max(o.maxX, f.shape[i]);
            o.minY = std::min(o.minY, f.shape[i + 1]);
            o.maxY = std::max(o.maxY, f.shape[i + 1]);
        }
        o.polys.push_back(std::move(p));
    }
    return o;
}

struct Kind {
    Rgb body, belly, mark;
};
// Colours for one kind: body fill, pale belly, dark marking. The default serves kind 6 and also
// takes any other number, as the switches in drawMonster do.
Kind kindLook(int kind) {
    switch (kind) {
    case 1: return {hex(0x6CCB3C), hex(0xC9F07A), hex(0x3E8F22)};
    case 2: return {hex(0xFF7A2E), hex(0xFFC36B), hex(0xC2461A)};
    case 3: return {hex(0x3D9BFF), hex(0x9FD4FF), hex(0x1E5FC2)};
    case 4: return {hex(0x9D5CF0), hex(0xD7B8FF), hex(0x6532B5)};
    case 5: return {hex(0xFF4F93), hex(0xFFB0CF), hex(0xC21F62)};
    default: return {hex(0xFFCC1F), hex(0xFFF1A0), hex(0xD9931A)};
    }
}

// Draws one eye around (x, y). lookX and lookY shift the pupil by fractions of r: with r = 10 and
// lookX = 0.25 its centre sits 2.5 to the right, and its radius of 5.5 takes it to 8, still inside
// the white. The current path must be empty when the open eye is drawn, because ellipse() adds to
// the path and leftovers would be stroked too.
void eye(cairo_t* cr, double x, double y, double r, bool closed, double lookX = 0.25, double lookY = 0.1) {
    if (closed) {
        cairo_new_path(cr);
        // With y pointing down, angles from 0.15 to 0.85 of pi lie on the lower half of the
        // circle, so the closed lid sags like a U. The lower limit on the line width keeps it
        // visible on small eyes.
        cairo_arc(cr, x, y - r * 0.3, r * 0.85, M_PI * 0.15, M_PI * 0.85);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, std::max(1.4, r * 0.38));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        return;
    }
    ellipse(cr, x, y, r, r * 1.08);
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, std::max(1.0, r * 0.22));
    // Stroked before the white fill, which then covers the inner half of the line and leaves only
    // the outer half as a rim.
    cairo_stroke_preserve(cr);
    setColor(cr, hex(0xFFFFFF));
    cairo_fill(cr);
    double pr = r * 0.55;
    ellipse(cr, x + r * lookX, y + r * lookY, pr, pr * 1.1);
    setColor(cr, hex(0x1A1030));
    cairo_fill(cr);
    // The highlight is placed from the pupil's centre, up and to the left, so it travels with the
    // gaze.
    ellipse(cr, x + r * lookX - pr * 0.35, y + r * lookY - pr * 0.4, pr * 0.38, pr * 0.38);
    setColor(cr, hex(0xFFFFFF));
    cairo_fill(cr);
}

// Draws a mouth with its corners at (x - w/2, y) and (x + w/2, y). open is about the depth of the
// lower lip: a cubic with both control points at 1.3 * open reaches 0.75 of that, or 0.975 * open.
// At 1.5 or less the mouth stays a single curved line; above that an upper lip closes the shape
// and it is filled.
void mouth(cairo_t* cr, double x, double y, double w, double open, bool teeth) {
    cairo_new_path(cr);
    cairo_move_to(cr, x - w / 2, y);
    cairo_curve_to(cr, x - w / 3, y + open * 1.3, x + w / 3, y + open * 1.3, x + w / 2, y);
    if (open > 1.5) {
        // The way back to the left corner runs along a shallower curve, at most about 0.26 * open
        // deep. For open = 7 the filled part at the middle lies between roughly 1.8 and 6.8 below
        // the corners.
        cairo_curve_to(cr, x + w / 4, y + open * 0.35, x - w / 4, y + open * 0.35, x - w / 2, y);
        cairo_close_path(cr);
        setColor(cr, hex(0x5A1028));
        cairo_fill_preserve(cr);
        if (teeth) {
            cairo_save(cr);
            // The mouth becomes the clip for the teeth, which start above the lip and may pass its
            // corners. For w = 20 the third tooth runs from 7.5 to 12.5 right of the middle while
            // the corner is at 10, so the clip trims it.
            cairo_clip_preserve(cr);
            cairo_new_path(cr);
            double tw = w / 4;
            for (int i = 0; i < 3; ++i) {
                double tx = x - w / 2 + tw * (0.5 + i * 1.5);
                cairo_move_to(cr, tx, y - 1);
                cairo_line_to(cr, tx + tw, y - 1);
                cairo_line_to(cr, tx + tw / 2, y + open * 0.6);
                cairo_close_path(cr);
            }
            setColor(cr, hex(0xFFFFFF));
            cairo_fill(cr);
            cairo_restore(cr);
            // cairo_restore brings back the clip but not the path, which now no longer holds the
            // mouth. The same lips are traced again so that the final stroke has something to
            // draw.
            cairo_new_path(cr);
            cairo_move_to(cr, x - w / 2, y);
            cairo_curve_to(cr, x - w / 3, y + open * 1.3, x + w / 3, y + open * 1.3, x + w / 2, y);
            cairo_curve_to(cr, x + w / 4, y + open * 0.35, x - w / 4, y + open * 0.35, x - w / 2, y);
            cairo_close_path(cr);
        }
    }
    setColor(cr, hex(0x1A1030));
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void blush(cairo_t* cr, double x, double y, double r) {
    ellipse(cr, x, y, r, r * 0.6);
    setColor(cr, hex(0xFF4070, 0.35));
    cairo_fill(cr);
}

} // namespace

// Gives the even pixel size that holds the frame with the body centre exactly in the middle. The
// larger reach on each axis is therefore used for both sides, and 1.5 is added for the outer half
// of the 3-wide outline in drawMonster. For minX = -20 and maxX = 30 the reach is 30, ceil(31.5)
// is 32, and w is 64.
void monsterFrameSize(const std::string& frame, int& w, int& h) {
    Outline o = outlineOf(frame);
    double ex = std::max(-o.minX, o.maxX), ey = std::max(-o.minY, o.maxY);
    w = 2 * static_cast<int>(std::ceil(ex + 1.5));
    h = 2 * static_cast<int>(std::ceil(ey + 1.5));
}

// Paints one monster in layers: outline, body, clipped markings and shading, then the face. w and
// h only locate the centre and do not scale anything, so pass the size from monsterFrameSize and
// scale the context beforehand. The move to the centre is left in force on return; a caller that
// draws more must save and restore around the call, as drawAppIcon does.
void drawMonster(cairo_t* cr, const std::string& frame, double w, double h) {
    // The kind is the digit at index 4 of the name: "role3_2" gives 3. The name must be at least
    // that long.
    const int kind = frame[4] - '0';
    const bool second = frame.back() != '2'; // "_3" (and the unused "_4") is the other pose
    Outline o = outlineOf(frame);
    Kind k = kindLook(kind);
    cairo_translate(cr, w / 2, h / 2);
    const double corner = kind == 6 ? 3 : kind == 1 ? 5 : 6;
    // Adds every polygon to one path, so a single stroke or fill treats them as one body.
    auto path = [&] {
        for (const auto& p : o.polys) roundedPolygon(cr, p, corner);
    };
    const double bw = o.maxX - o.minX, bh = o.maxY - o.minY;
    const double cx = (o.minX + o.maxX) / 2, cy = (o.minY + o.maxY) / 2;

    // Outline first (union of the fixtures, no inner seams), then the body.
    cairo_new_path(cr);
    path();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, darker(k.mark, 0.45));
    cairo_set_line_width(cr, 3);
    // The stroke also runs along edges where polygons meet inside the body. The body fill that
    // follows paints over those and over the inner half of the line, leaving 1.5 units visible
    // around the outside.
    cairo_stroke(cr);
    cairo_new_path(cr);
    path();
    // With the winding rule, overlapping polygons that run in the same direction stay solid, where
    // even-odd would leave holes. The clip below uses the same rule.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    fillRadial(cr, cx - bw * 0.15, cy - bh * 0.25, std::max(bw, bh) * 0.75, lighter(k.body, 0.35),
               darker(k.body, 0.12));
    cairo_save(cr);
    // fillRadial keeps the path, so the body itself becomes the clip here. cairo_clip then empties
    // the path, ready for the markings.
    cairo_clip(cr);

    // Markings, clipped to the body.
    cairo_new_path(cr);
    switch (kind) {
    case 1: // caterpillar: segment bands and a pale belly
        for (int i = 0; i < 6; ++i) {
            // Bands start 12 units from the left edge and repeat every 14, the last at 82. They
            // overshoot top and bottom by 2 and rely on the clip for their ends.
            double x = o.minX + 12 + i * 14;
            cairo_rectangle(cr, x, o.minY - 2, 4, bh + 4);
        }
        setColor(cr, withAlpha(k.mark, 0.45));
        cairo_fill(cr);
        // The centre lies below the body's lowest point, so only the top of the ellipse survives
        // the clip and reads as a belly. The other kinds with a belly do the same.
        ellipse(cr, cx - 4, o.maxY + 2, bw * 0.42, 7);
        setColor(cr, withAlpha(k.belly, 0.85));
        cairo_fill(cr);
        break;
    case 2: // spotted blob
        ellipse(cr, cx - 14, cy + 10, 5, 4);
        ellipse(cr, cx + 18, cy - 8, 4, 3.5);
        ellipse(cr, cx + 20, cy + 14, 3, 2.5);
        setColor(cr, withAlpha(k.mark, 0.5));
        cairo_fill(cr);
        ellipse(cr, cx, o.maxY + 4, bw * 0.38, 12);
        setColor(cr, withAlpha(k.belly, 0.8));
        cairo_fill(cr);
        break;
    case 3: // jelly cube: bevel and a shine square
        roundedRect(cr, o.minX + 4, o.minY + 4, bw - 8, bh - 8, 6);
        setColor(cr, withAlpha(k.belly, 0.35));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        break;
    case 4: // fin stripes and belly
        // Fixed coordinates from the body centre, not from the box as in most other kinds: a
        // changed outline for this kind means moving these stripes, its belly and its face by
        // hand.
        cairo_move_to(cr, 10, -10);
        cairo_line_to(cr, 26, -18);
        cairo_move_to(cr, 12, -2);
        cairo_line_to(cr, 28, -8);
        setColor(cr, withAlpha(k.mark, 0.7));
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        ellipse(cr, -6, o.maxY + 1, 22, 9);
        setColor(cr, withAlpha(k.belly, 0.85));
        cairo_fill(cr);
        break;
    case 5: // tuft stripes on the head bump
        ellipse(cr, cx, o.maxY + 3, bw * 0.36, 10);
        setColor(cr, withAlpha(k.belly, 0.8));
        cairo_fill(cr);
        for (int i = -1; i <= 1; ++i) {
            cairo_move_to(cr, i * 6, o.minY - 1);
            cairo_line_to(cr, i * 7, o.minY + 8);
        }
        setColor(cr, withAlpha(k.mark, 0.8));
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        break;
    default: // kind 6: little star flecks
        star(cr, cx + 8, cy - 9, 3, 1.3, 4);
        star(cr, cx - 10, cy + 6, 2.2, 1, 4);
        setColor(cr, withAlpha(hex(0xFFFFFF), 0.8));
        cairo_fill(cr);
        break;
    }
    // Shade at the bottom, gloss at the top.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, o.minY, 0, o.maxY + 2);
    // Above this stop the gradient stays transparent. With minY = -20 and maxY = 18 it spans 40
    // units, so darkening begins at y = 2 and grows to the bottom.
    cairo_pattern_add_color_stop_rgba(shade, 0.55, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0.15, 0.28);
    cairo_set_source(cr, shade);
    // Paint has no shape of its own and fills the whole clip, here exactly the body.
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    ellipse(cr, cx - bw * 0.14, o.minY + bh * 0.2, bw * 0.3, std::max(2.5, bh * 0.12));
    setColor(cr, withAlpha(hex(0xFFFFFF), 0.45));
    cairo_fill(cr);
    // Ends the clip before the face, since parts such as the antennae reach past the body's edge.
    cairo_restore(cr);

    // Face.
    const bool closed = second;
    // The second pose closes the eyes and opens the mouth or beak further; the placement of the
    // features is the same in both.
    switch (kind) {
    case 1: {
        double hx = o.maxX - 22; // head at the right end
        eye(cr, hx, -4, 5.5, closed);
        eye(cr, hx + 12, -4, 5.5, closed);
        mouth(cr, hx + 6, 5, 12, second ? 4.5 : 2.5, false);
        blush(cr, hx - 7, 5, 3.5);
        // antennae
        cairo_new_path(cr);
        cairo_move_to(cr, hx + 2, o.minY + 2);
        // The tips end 0.5 above the body and the round cap adds half the line width, 1 more. That
        // makes 1.5, just the margin monsterFrameSize leaves; longer antennae could be cut off.
        cairo_line_to(cr, hx - 2, o.minY - 0.5);
        cairo_move_to(cr, hx + 12, o.minY + 2);
        cairo_line_to(cr, hx + 16, o.minY - 0.5);
        setColor(cr, darker(k.mark, 0.4));
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        break;
    }
    case 2: {
        eye(cr, cx - 10, cy - 3, 7, closed, 0.1, 0.2);
        eye(cr, cx + 10, cy - 5, 7, closed, 0.1, 0.2);
        // angry brows
        cairo_new_path(cr);
        // The inner ends of the brows lie 4 lower than the outer ones, which gives the frown. The
        // right brow sits 2 higher than the left, matching the right eye.
        cairo_move_to(cr, cx - 18, cy - 14);
        cairo_line_to(cr, cx - 5, cy - 10);
        cairo_move_to(cr, cx + 18, cy - 16);
        cairo_line_to(cr, cx + 5, cy - 12);
        setColor(cr, hex(0x1A1030));
        cairo_set_line_width(cr, 2.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        mouth(cr, cx, cy + 10, 20, second ? 7 : 5, true);
        break;
    }
    case 3: {
        double ey = cy - 5;
        eye(cr, cx, ey, 11, closed, 0, 0.15);
        mouth(cr, cx, cy + 12, 22, second ? 6 : 3, false);
        blush(cr, cx - 14, cy + 9, 4);
        blush(cr, cx + 14, cy + 9, 4);
        break;
    }
    case 4: {
        eye(cr, -14, 8, 5.5, closed, -0.2, 0.1);
        eye(cr, -2, 9, 5.5, closed, -0.2, 0.1);
        mouth(cr, -10, 16, 12, second ? 4 : 2.5, false);
        break;
    }
    case 5: {
        eye(cr, cx - 8, cy - 1, 6.5, closed);
        eye(cr, cx + 8, cy - 1, 6.5, closed);
        mouth(cr, cx, cy + 10, 10, second ? 5 : 3, false);
        blush(cr, cx - 15, cy + 7, 4);
        blush(cr, cx + 15, cy + 7, 4);
        break;
    }
    default: {
        eye(cr, cx - 6, cy - 1, 5, closed);
        eye(cr, cx + 5, cy - 1, 5, closed);
        // beak
        cairo_new_path(cr);
        cairo_move_to(cr, cx - 3, cy + 5);
        cairo_line_to(cr, cx + 3, cy + 5);
        cairo_line_to(cr, cx, cy + (second ? 10 : 9));
        cairo_close_path(cr);
        setColor(cr, hex(0xFF7A1A));
        cairo_fill_preserve(cr);
        setColor(cr, hex(0x8A3A0A));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        break;
    }
    }
}

// Draws pose 1, 2 or 3: leaning left with the left arm up, upright and lifted with both arms up
// and eyes closed, leaning right with the right arm up. The lean is 0.12 radians, about 7 degrees.
// Parts are painted back to front, so the body hides the roots of the arms and the tops of the
// feet.
void drawDancer(cairo_t* cr, int pose, double w, double h) {
    // A round green buddy (kin of the kind-1 caterpillar) that sways and waves.
    Kind k = kindLook(1);
    double lean = (pose - 2) * 0.12;
    double bounce = pose == 2 ? -6 : 0;
    // The menu shows this frame low on the screen with its lower part cut off
    // by the screen's edge, so the feet stand at about 3/4 of the frame.
    cairo_translate(cr, w / 2, h * 0.48 + bounce);
    cairo_scale(cr, 0.82, 0.82);
    // shadow on the ground
    ellipse(cr, 0, 46 - bounce, 48, 6);
    setColor(cr, hex(0x000000, 0.18));
    cairo_fill(cr);
    cairo_rotate(cr, lean);
    // feet
    for (int s : {-1, 1}) {
        ellipse(cr, s * 20.0, 36 - bounce * (s == 1 && pose == 3 ? 1.5 : 0.2), 15, 9);
        setColor(cr, darker(k.mark, 0.45));
        cairo_set_line_width(cr, 3);
        cairo_stroke_preserve(cr);
        setColor(cr, k.mark);
        cairo_fill(cr);
    }
    // arms: one up, waving in turn
    for (int s : {-1, 1}) {
        bool up = (pose == 1 && s == -1) || (pose == 3 && s == 1) || pose == 2;
        double ax = s * 38.0, ay = up ? -40.0 : 8.0;
        cairo_new_path(cr);
        cairo_move_to(cr, s * 28.0, -4);
        cairo_curve_to(cr, s * 40.0, -8, ax, ay + 10, ax, ay);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setColor(cr, darker(k.mark, 0.45));
        cairo_set_line_width(cr, 12);
        // The arm is one curve stroked twice: 12 wide in the dark colour, then 7 wide in the body
        // colour, which leaves a border of 2.5 on each side.
        cairo_stroke_preserve(cr);
        setColor(cr, k.body);
        cairo_set_line_width(cr, 7);
        cairo_stroke(cr);
        ellipse(cr, ax, ay, 7, 7);
        setColor(cr, darker(k.mark, 0.45));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke_preserve(cr);
        setColor(cr, lighter(k.body, 0.3));
        cairo_fill(cr);
    }
    // body
    ellipse(cr, 0, 0, 40, 44);
    setColor(cr, darker(k.mark, 0.45));
    cairo_set_line_width(cr, 3.5);
    cairo_stroke_preserve(cr);
    fillRadial(cr, -10, -14, 55, lighter(k.body, 0.4), darker(k.body, 0.1));
    cairo_save(cr);
    cairo_clip(cr);
    ellipse(cr, 0, 30, 28, 22);
    setColor(cr, withAlpha(k.belly, 0.9));
    cairo_fill(cr);
    ellipse(cr, -12, -28, 16, 8);
    setColor(cr, hex(0xFFFFFF, 0.45));
    cairo_fill(cr);
    cairo_restore(cr);
    // party hat
    cairo_new_path(cr);
    cairo_move_to(cr, -14, -38);
    cairo_line_to(cr, 14, -38);
    cairo_line_to(cr, 2, -70);
    cairo_close_path(cr);
    setColor(cr, hex(0x3A1A60));
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    fillVertical(cr, -70, -38, hex(0xFF5FA2), hex(0xB23AF0));
    // fillVertical keeps the path, so the hat must be dropped here or it would be filled again in
    // the colour of the bobble.
    cairo_new_path(cr);
    ellipse(cr, 2, -71, 6, 6);
    setColor(cr, hex(0xFFD23F));
    cairo_fill(cr);
    // face
    eye(cr, -13, -10, 9, pose == 2, 0.1, 0.1);
    eye(cr, 13, -10, 9, pose == 2, 0.1, 0.1);
    mouth(cr, 0, 10, 20, pose == 2 ? 8 : 6, false);
    blush(cr, -24, 6, 6);
    blush(cr, 24, 6, 6);
    // music notes beside the dancer
    cairo_identity_matrix(cr);
    setFont(cr, Face::bold, 20);
    setColor(cr, hex(0xFFFFFF, 0.9));
    cairo_move_to(cr, pose == 3 ? 4 : w - 22, 30 + pose * 4);
    cairo_show_text(cr, "\u266A");
}

} // namespace art
