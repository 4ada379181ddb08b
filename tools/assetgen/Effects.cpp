// Play field pieces and effects: the ball, the shield bubble and burst, the
// explosion, the checkpoint bar, the failure light and the finger hint.
#include <cmath>

#include "Art.h"

namespace art {

// Appends to the current path, so the caller must arrive with an empty one. The outline is stroked
// first and the body fill then covers its inner half: at r 20 the line is 3.2 wide and 1.6 of it
// stays visible outside the edge. Below r 7.5 the 1.2 minimum width takes over.
void drawBall(cairo_t* cr, double cx, double cy, double r) {
    ellipse(cr, cx, cy, r, r);
    setColor(cr, hex(0x5A2A00));
    cairo_set_line_width(cr, std::max(1.2, r * 0.16));
    cairo_stroke_preserve(cr);
    fillRadial(cr, cx - r * 0.3, cy - r * 0.35, r * 1.1, hex(0xFFF6B0), hex(0xFF9A1A), 0, 0);
    cairo_new_path(cr);
    ellipse(cr, cx - r * 0.3, cy - r * 0.4, r * 0.42, r * 0.28);
    setColor(cr, hex(0xFFFFFF, 0.9));
    cairo_fill(cr);
    ellipse(cr, cx + r * 0.35, cy + r * 0.4, r * 0.22, r * 0.14);
    setColor(cr, hex(0xFFFFFF, 0.35));
    cairo_fill(cr);
}

void drawFilm(cairo_t* cr, double w, double h) {
    // The margin of 1 leaves room for the outer half of the 1.5 wide outline, 0.75, so the bubble
    // is not cut at the frame.
    double cx = w / 2, cy = h / 2, R = std::min(w, h) / 2 - 1;
    drawBall(cr, cx, cy, R * 0.55);
    ellipse(cr, cx, cy, R, R);
    // The gradient starts at 0.6 R, outside the ball's 0.55 R. Everything within that inner circle
    // takes the first stop, alpha 0.05, so the ball shows through almost untouched while the film
    // thickens towards the rim.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, R * 0.6, cx, cy, R);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.4, 0.85, 1, 0.05);
    cairo_pattern_add_color_stop_rgba(p, 0.8, 0.45, 0.9, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.6, 0.95, 1, 0.8);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the source, so the pattern can be released here while
    // it is still set.
    cairo_pattern_destroy(p);
    setColor(cr, hex(0x1E8FD6, 0.9));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_new_path(cr);
    // With y pointing down, 1.05 to 1.45 pi is the upper left, the same side as the ball's
    // highlight. An arc is joined by a line to any current point, so the path has to be empty
    // before it.
    cairo_arc(cr, cx, cy, R * 0.78, M_PI * 1.05, M_PI * 1.45);
    setColor(cr, hex(0xFFFFFF, 0.9));
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void drawShieldBurst(cairo_t* cr, double w, double h) {
    double cx = w / 2, cy = h / 2, R = std::min(w, h) / 2 - 2;
    // fading ring
    ellipse(cr, cx, cy, R * 0.8, R * 0.8);
    // Two strokes on one path make a bordered ring: 6 wide in dark blue, then 4 wide in light
    // blue, which leaves a 1 wide border on both sides.
    setColor(cr, hex(0x1E8FD6, 0.8));
    cairo_set_line_width(cr, 6);
    cairo_stroke_preserve(cr);
    setColor(cr, hex(0x7FE0FF, 0.9));
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    ellipse(cr, cx, cy, R * 0.8, R * 0.8);
    setColor(cr, hex(0xFFFFFF, 0.8));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // bubble shards flying out
    for (int i = 0; i < 8; ++i) {
        // Eight shards stand pi/4 (0.785) apart and each spans 0.44, which leaves gaps of about
        // 0.345, a little less with the round caps.
        double a = i * M_PI / 4 + 0.3;
        double r0 = R * 0.86, r1 = R;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, (r0 + r1) / 2, a - 0.22, a + 0.22);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setColor(cr, hex(0x1E8FD6, 0.85));
        cairo_set_line_width(cr, 5);
        cairo_stroke_preserve(cr);
        setColor(cr, hex(0xBFF2FF, 0.95));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        // An offset of 0.39 is about half the shard spacing, so each sparkle sits in the direction
        // of a gap, further in at 0.6 R.
        star(cr, cx + std::cos(a + 0.39) * R * 0.6, cy + std::sin(a + 0.39) * R * 0.6, 4, 1.5, 4, 0);
        setColor(cr, hex(0xFFFFFF, 0.9));
        cairo_fill(cr);
    }
    ellipse(cr, cx, cy, R * 0.5, R * 0.5);
    // Alpha reaches 0 exactly at the disc's radius, so the central glow ends without a visible
    // edge.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, R * 0.5);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.7);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.5, 0.9, 1, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

namespace {
// A lumpy cloud: circles on a ring with a filled middle.
// Adds to the current path.
void puffs(cairo_t* cr, double cx, double cy, double rx, double ry, double lump, int n, double phase) {
    ellipse(cr, cx, cy, rx * 0.85, ry * 0.85);
    for (int i = 0; i < n; ++i) {
        double a = phase + i * 2 * M_PI / n;
        // The sine varies the lump radius between 0.45 and 1.15 of lump, so the outline looks
        // irregular but is the same on every run. Centres are pulled in by 0.6 of that radius, so
        // a lump sticks out at most 0.46 * lump past rx or ry: about 12 for a lump of 26.
        double rr = lump * (0.8 + 0.35 * std::sin(i * 2.3 + phase));
        ellipse(cr, cx + std::cos(a) * (rx - rr * 0.6), cy + std::sin(a) * (ry - rr * 0.6), rr, rr);
    }
}
} // namespace

// Steps 1 to 4 pick their own frame and every other value draws the last one. The sizes are fixed
// units that do not scale with w and h, which only set the centre.
void drawBomb(cairo_t* cr, int step, double w, double h) {
    // One burst over five frames: flash, fireball, rising cloud, smoke, last wisps.
    // Every frame is centred on the shared source picture, and stays inside the
    // rectangle that the sheet keeps of it.
    const double cx = w / 2, cy = h / 2;
    // The clouds are many overlapping circles in one path. The winding rule fills them as one
    // solid shape, where even-odd would leave holes at the overlaps. The setting stays on the
    // context after the return.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Strokes n rays, with odd ones cut to 0.75 of the outer radius: for r1 98 they end at 98 and
    // 73.5 in turn, slightly flattened vertically. The rays join the current path, so it must be
    // cleared before the call.
    auto sparks = [&](double r0, double r1, double a, int n, double width) {
        for (int i = 0; i < n; ++i) {
            double ang = i * 2 * M_PI / n + 0.2;
            double len = (i % 2 == 0) ? 1.0 : 0.75;
            cairo_move_to(cr, cx + std::cos(ang) * r0, cy + std::sin(ang) * r0 * 0.9);
            cairo_line_to(cr, cx + std::cos(ang) * r1 * len, cy + std::sin(ang) * r1 * 0.88 * len);
        }
        setColor(cr, hex(0xFFF3A0, a));
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    };
    switch (step) {
    case 1: {
        star(cr, cx, cy, 96, 44, 12, -75);
        cairo_save(cr);
        // Scaling between the two translations keeps the centre fixed. Cairo transforms points as
        // they are added, so the outer star, already in the path, keeps its shape. The scale acts
        // on its pen and gradient and on the inner star, whose 60 becomes 51.6 vertically.
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, 1, 0.86);
        cairo_translate(cr, -cx, -cy);
        setColor(cr, hex(0xB8330F));
        cairo_set_line_width(cr, 5);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        fillRadial(cr, cx, cy, 96, hex(0xFFFFFF), hex(0xFF7A1A));
        cairo_new_path(cr);
        star(cr, cx, cy, 60, 32, 10, -60);
        fillRadial(cr, cx, cy, 60, hex(0xFFFFFF), hex(0xFFE14A));
        cairo_restore(cr);
        // Save and restore do not cover the path, so it is cleared separately.
        cairo_new_path(cr);
        break;
    }
    case 2: {
        cairo_new_path(cr);
        puffs(cr, cx, cy, 92, 80, 26, 11, 0.3);
        setColor(cr, hex(0x9A2A0C));
        cairo_set_line_width(cr, 5);
        // The stroke also draws the circle edges inside the cloud. The opaque fill has to follow
        // it to hide them and leave just the outer contour.
        cairo_stroke_preserve(cr);
        fillRadial(cr, cx, cy - 8, 96, hex(0xFFF4B0), hex(0xFF5A1A));
        cairo_new_path(cr);
        puffs(cr, cx, cy - 4, 52, 44, 16, 8, 0.9);
        fillRadial(cr, cx, cy - 8, 56, hex(0xFFFFFF), hex(0xFFD23F));
        cairo_new_path(cr);
        sparks(60, 98, 0.9, 10, 4);
        break;
    }
    case 3: {
        // The cloud rises: taller than wide.
        cairo_new_path(cr);
        // Head and stem go into one path before stroking, so the fill also hides the outlines
        // where they overlap and the two read as one cloud.
        puffs(cr, cx, cy - 6, 78, 78, 24, 12, 0.1);
        puffs(cr, cx, cy + 50, 52, 42, 20, 7, 0.5);
        setColor(cr, hex(0x5A2410));
        cairo_set_line_width(cr, 4);
        cairo_stroke_preserve(cr);
        fillRadial(cr, cx, cy - 20, 100, hex(0xFFC06A), hex(0xB8421A));
        cairo_new_path(cr);
        puffs(cr, cx - 6, cy - 22, 40, 36, 14, 7, 0.4);
        fillRadial(cr, cx - 6, cy - 26, 44, hex(0xFFF0A0), hex(0xFF8A2A));
        cairo_new_path(cr);
        break;
    }
    case 4: {
        // Opaque inside a group, then faded as a whole, so inner outlines stay hidden.
        cairo_push_group(cr);
        cairo_new_path(cr);
        puffs(cr, cx, cy, 64, 56, 20, 9, 0.7);
        setColor(cr, hex(0x3A3440));
        cairo_set_line_width(cr, 4);
        cairo_stroke_preserve(cr);
        fillRadial(cr, cx - 10, cy - 14, 80, hex(0xD8D0D8), hex(0x7A6A76));
        cairo_new_path(cr);
        puffs(cr, cx + 8, cy + 6, 26, 22, 10, 6, 0.2);
        setColor(cr, hex(0xFF8A2A, 0.7));
        cairo_fill(cr);
        // Popping only makes the finished group the source; the paint call puts it on the picture.
        // It also restores the state saved by the push, so the line settings made inside do not
        // leak out.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.72);
        break;
    }
    default: {
        // Last wisps break apart and fade.
        const double spots[5][3] = {{-44, -40, 26}, {40, -48, 22}, {-36, 42, 22}, {44, 36, 26}, {0, 0, 30}};
        cairo_push_group(cr);
        for (const auto& s : spots) {
            cairo_new_path(cr);
            // The x offset also serves as the phase, which turns each wisp differently.
            puffs(cr, cx + s[0], cy + s[1], s[2], s[2] * 0.9, s[2] * 0.4, 6, s[0] * 0.1);
            setColor(cr, hex(0x4A4450));
            cairo_set_line_width(cr, 3);
            cairo_stroke_preserve(cr);
            fillRadial(cr, cx + s[0] - 6, cy + s[1] - 6, s[2] * 1.3, hex(0xE8E0E8), hex(0x9A8A96));
        }
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.4);
        cairo_new_path(cr);
        // The sparkles are drawn after the group is painted, so they keep alpha 0.7 and are not
        // faded to 0.4 with the smoke. All six share one path and one fill.
        for (int i = 0; i < 6; ++i) {
            double a = i * M_PI / 3 + 0.5;
            star(cr, cx + std::cos(a) * 64, cy + std::sin(a) * 64, 5, 2, 4, 0);
        }
        setColor(cr, hex(0xFFE27A, 0.7));
        cairo_fill(cr);
        break;
    }
    }
}

void drawColorBar(cairo_t* cr, double w, double h) {
    // Rainbow checker band with a glossy rim: the checkpoint line.
    const Rgb colors[] = {hex(0xFF4F4F), hex(0xFF9A2E), hex(0xFFD93D), hex(0x5BD14B),
                          hex(0x35B8FF), hex(0x6A6BFF), hex(0xC25BFF)};
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, h / 2);
    cairo_save(cr);
    cairo_clip_preserve(cr);
    const int cells = 20;
    // The seven colours repeat over 20 cells, so the band ends on the sixth colour. Each cell is
    // 0.5 wider than its step, and the next one paints over the excess, so no seam shows between
    // them.
    double cw = w / cells;
    for (int i = 0; i < cells; ++i) {
        Rgb c = colors[i % 7];
        cairo_rectangle(cr, i * cw, 0, cw + 0.5, h);
        setColor(cr, c);
        cairo_fill(cr);
        // Lightens two diagonal quarters and mirrors them on odd cells. With cw 10, cell 0 lights
        // 5..10 on top and 0..5 below, and cell 1 lights 10..15 on top and 15..20 below.
        cairo_rectangle(cr, i * cw + ((i % 2) ? 0 : cw / 2), 0, cw / 2, h / 2);
        cairo_rectangle(cr, i * cw + ((i % 2) ? cw / 2 : 0), h / 2, cw / 2, h / 2);
        setColor(cr, lighter(c, 0.35));
        cairo_fill(cr);
    }
    cairo_rectangle(cr, 0, 0, w, h * 0.42);
    setColor(cr, hex(0xFFFFFF, 0.35));
    cairo_fill(cr);
    cairo_restore(cr);
    setColor(cr, hex(0xFFFFFF, 0.95));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

void drawFailLight(cairo_t* cr, double w, double h) {
    // Red vignette: clear middle, deep red rim; stretched over the whole screen.
    cairo_save(cr);
    // Maps the frame to a 2 by 2 square centred on (1, 1), so the circular gradient becomes an
    // ellipse of the frame's proportions. An edge's midpoint lies at distance 1, halfway along the
    // gradient, with alpha about 0.33; a corner lies at 1.41, with about 0.81.
    cairo_scale(cr, w / 2, h / 2);
    cairo_pattern_t* p = cairo_pattern_create_radial(1, 1, 0.55, 1, 1, 1.45);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.1, 0.1, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.45, 1, 0.1, 0.1, 0.28);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.75, 0, 0.05, 0.85);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

void drawLetGoTitle(cairo_t* cr, double w, double h) {
    // The tails reach 10 beyond the ribbon's ends and below its bottom: all of
    // it stays inside the frame.
    drawRibbon(cr, w / 2, h / 2 + 4, w - 28, h - 30, "", hex(0xE8323C));
    TextStyle t;
    t.face = Face::bold;
    t.size = 38;
    t.fill = hex(0xFFFFFF);
    t.fill2 = hex(0xFFE0A0);
    t.outline = hex(0x6A0A14);
    t.outlineWidth = 4;
    t.shadow = hex(0x3A0008, 0.6);
    t.shadowDy = 3;
    drawText(cr, "DON'T LET GO!", w / 2, h / 2 + 2, t, w - 70);
}

void drawInstruction(cairo_t* cr, double w, double h) {
    roundedRect(cr, 3, 3, w - 6, h - 6, 18);
    setColor(cr, hex(0x2A1A4A, 0.55));
    cairo_fill_preserve(cr);
    setColor(cr, hex(0xFFFFFF, 0.85));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    TextStyle t;
    t.face = Face::bold;
    t.size = 21;
    t.fill = hex(0xFFFFFF);
    t.outline = hex(0x2A1A4A);
    t.outlineWidth = 3;
    drawText(cr, "HOLD YOUR FINGER", w / 2, h * 0.34, t, w - 30);
    t.fill = hex(0xFFE14A);
    drawText(cr, "ON THE SCREEN", w / 2, h * 0.68, t, w - 30);
}

void drawRing(cairo_t* cr, double w, double h) {
    // The outer stroke reaches 3 past R, so the margin of 4 leaves 1 free.
    double cx = w / 2, cy = h / 2, R = std::min(w, h) / 2 - 4;
    ellipse(cr, cx, cy, R, R);
    setColor(cr, hex(0xFFFFFF, 0.9));
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);
    ellipse(cr, cx, cy, R * 0.72, R * 0.72);
    setColor(cr, hex(0xFFE14A, 0.7));
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    ellipse(cr, cx, cy, R * 0.72, R * 0.72);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, R * 0.72);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.05);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Parts are painted back to front, each covering the joints of those before it, so their order
// matters. The scale s applies to line widths too, and a positive angle turns the hand clockwise
// on screen.
void drawHand(cairo_t* cr, double w, double h, double tipX, double tipY, double angleDeg, double s) {
    (void)w;
    (void)h;
    // Drawn in a local frame: fingertip at the origin, finger pointing up (-y).
    cairo_save(cr);
    cairo_translate(cr, tipX, tipY);
    cairo_rotate(cr, angleDeg * M_PI / 180);
    cairo_scale(cr, s, s);
    const Rgb skin = hex(0xFFD7B0), line = hex(0x7A4020);
    auto outlineFill = [&](Rgb fill) {
        setColor(cr, line);
        cairo_set_line_width(cr, 3.2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
        setColor(cr, fill);
        cairo_fill(cr);
    };
    // sleeve
    cairo_new_path(cr);
    roundedRect(cr, -4, 100, 64, 60, 8);
    setColor(cr, line);
    cairo_set_line_width(cr, 3.2);
    cairo_stroke_preserve(cr);
    fillVertical(cr, 100, 160, hex(0x46A8FF), hex(0x1F64C8));
    cairo_new_path(cr);
    roundedRect(cr, -8, 94, 72, 16, 6);
    outlineFill(hex(0xFFFFFF));
    // curled fingers (knuckles) to the right of the index finger
    for (int i = 0; i < 3; ++i) {
        cairo_new_path(cr);
        // Each knuckle is 17 wide at a step of 14, so it overlaps the one before by 3. Their lower
        // ends, at y 72 to 78, disappear under the palm, which starts at 54.
        roundedRect(cr, 12 + i * 14, 42 + i * 3, 17, 30, 8);
        outlineFill(darker(skin, 0.04));
    }
    // palm
    cairo_new_path(cr);
    roundedRect(cr, -2, 54, 60, 48, 18);
    outlineFill(skin);
    // thumb
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, -4, 66);
    cairo_rotate(cr, -0.6);
    roundedRect(cr, -9, -16, 18, 36, 9);
    // The thumb's path keeps its rotation after the restore, so it is outlined in the hand's own
    // frame like the other parts.
    cairo_restore(cr);
    outlineFill(skin);
    // index finger
    cairo_new_path(cr);
    roundedRect(cr, -9, -2, 18, 70, 9);
    outlineFill(skin);
    cairo_new_path(cr);
    ellipse(cr, 0, 8, 5, 6);
    setColor(cr, hex(0xFFFFFF, 0.6));
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawWarning(cairo_t* cr, double w, double h, bool bright) {
    double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 2;
    // triangle with rounded corners
    std::vector<Pt> tri{{cx, cy - r}, {cx + r, cy + r * 0.8}, {cx - r, cy + r * 0.8}};
    roundedPolygon(cr, tri, 5);
    setColor(cr, hex(0x5A1000));
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    if (bright) fillVertical(cr, cy - r, cy + r, hex(0xFFF06A), hex(0xFF8A1A));
    else fillVertical(cr, cy - r, cy + r, hex(0xFF5A3A), hex(0xB81A1A));
    cairo_new_path(cr);
    TextStyle t;
    t.size = r * 1.15;
    t.fill = bright ? hex(0x5A1000) : hex(0xFFFFFF);
    // The corners lie at -r, 0.8 r and 0.8 r from cy, which average to 0.2 r: the mark is placed
    // at the triangle's centroid, below the frame's centre.
    drawText(cr, "!", cx, cy + r * 0.2, t);
}

void drawTapMark(cairo_t* cr, double w, double h) {
    double cx = w / 2, cy = h / 2;
    for (int i = 0; i < 3; ++i) {
        // Gives three rays fanned about straight up, 0.7 radians (40 degrees) apart, from a point
        // 6 below the centre. The middle one runs from cy - 4 to cy - 16, clear of the word below.
        double a = -M_PI / 2 + (i - 1) * 0.7;
        cairo_new_path(cr);
        cairo_move_to(cr, cx + std::cos(a) * 10, cy + std::sin(a) * 10 + 6);
        cairo_line_to(cr, cx + std::cos(a) * 22, cy + std::sin(a) * 22 + 6);
        setColor(cr, hex(0xFFFFFF));
        cairo_set_line_width(cr, 5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke_preserve(cr);
        setColor(cr, hex(0xFFD23F));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
    }
    TextStyle t;
    t.size = 13;
    t.fill = hex(0xFFFFFF);
    t.outline = hex(0x7A2A8A);
    t.outlineWidth = 3;
    drawText(cr, "TAP!", cx, cy + 16, t, w - 4);
}

void drawStar(cairo_t* cr, double w, double h) {
    double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2;
    // soft glow plus a sharp four-point sparkle, white so that particles tint it
    ellipse(cr, cx, cy, r, r);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 0.35, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    star(cr, cx, cy, r * 0.95, r * 0.16, 4, -90);
    setColor(cr, hex(0xFFFFFF));
    cairo_fill(cr);
    // The second star is turned by 45 degrees and about half as long, so its points fall between
    // those of the first.
    star(cr, cx, cy, r * 0.5, r * 0.12, 4, -45);
    setColor(cr, hex(0xFFFFFF, 0.8));
    cairo_fill(cr);
}

} // namespace art
