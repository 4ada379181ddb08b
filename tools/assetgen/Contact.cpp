/*
 * Reads the generated sheets, fonts and gauge images back from disk and composes pictures for
 * checking them by eye. Each sheet gets a contact sheet with its frames in index order, the
 * monsters are shown under their collision outlines, and mock game screens are put together from
 * frames at fixed screen positions. The screen helper records each path it writes, and the final
 * overview loads those files again, so it has to come last. A file that cannot be read or a frame
 * name that is not in the sheet throws and ends the run.
 */
#include "Contact.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Paint.h"
#include "sheet_phsics.h"

namespace art {
namespace {

using json = nlohmann::json;

// Only a failed open is reported with the path; malformed JSON throws the parser's own exception.
json readJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return json::parse(in);
}

// Owns one cairo surface loaded from a PNG. Cairo reports a failed load through the surface's
// status and not by a null pointer, hence the status check. Copying is disabled because two owners
// would destroy the same surface twice.
struct Surface {
    cairo_surface_t* s = nullptr;
    explicit Surface(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot read " + path);
    }
    ~Surface() { cairo_surface_destroy(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
};

// One frame's rectangle in the sheet. For a trimmed frame, sw and sh are the size before trimming
// and sx and sy tell where the kept rectangle lies inside it; for others these stay 0 and are not
// used.
struct Frame {
    int x, y, w, h;
    bool trimmed = false;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    // The size the frame counts as when it is placed. A frame trimmed from 100 x 80 to 60 x 50
    // still measures 100 x 80, so its centre does not shift with the trimming.
    int drawW() const { return trimmed ? sw : w; }
    int drawH() const { return trimmed ? sh : h; }
};

// A sheet image with its frames, found by name through the map, or walked in sheet order through
// the list of names.
struct Sheet {
    Surface image;
    std::map<std::string, Frame> frames;
    std::vector<std::string> order;
    Sheet(const std::string& png, const std::string& js) : image(png) {
        json doc = readJson(js);
        const auto& list = doc["sheet"]["frames"];
        for (auto& [name, idx] : doc["frameIndex"].items()) {
            // Frame indices start at 1 while the JSON array starts at 0, so index 1 reads element
            // 0. An index outside the array throws.
            const auto& f = list.at(idx.get<int>() - 1);
            Frame fr{f["x"], f["y"], f["width"], f["height"]};
            if (f.contains("sourceX")) {
                fr.trimmed = true;
                fr.sx = f["sourceX"];
                fr.sy = f["sourceY"];
                fr.sw = f["sourceWidth"];
                fr.sh = f["sourceHeight"];
            }
            frames[name] = fr;
        }
        // The JSON object hands out its names alphabetically, which would put "role10" before
        // "role2"; sorting by index restores the sheet's own order.
        std::vector<std::pair<int, std::string>> byIndex;
        for (auto& [name, idx] : doc["frameIndex"].items()) byIndex.push_back({idx.get<int>(), name});
        std::sort(byIndex.begin(), byIndex.end());
        for (auto& p : byIndex) order.push_back(p.second);
    }
    const Frame& at(const std::string& n) const {
        auto it = frames.find(n);
        if (it == frames.end()) throw std::runtime_error("no frame " + n);
        return it->second;
    }
    // Draws a frame as the game does: an object of its draw size, centred on
    // (cx, cy), scaled to (dw, dh).
    void draw(cairo_t* cr, const std::string& n, double cx, double cy, double dw, double dh, double alpha = 1) const {
        const Frame& f = at(n);
        cairo_save(cr);
        // From here the origin is the object's top left corner and one unit is one frame pixel. A
        // 40 x 20 frame drawn 80 x 40 at (100, 100) starts at (60, 80) with a scale of 2.
        cairo_translate(cr, cx - dw / 2, cy - dh / 2);
        cairo_scale(cr, dw / f.drawW(), dh / f.drawH());
        // A trimmed frame is pushed in by its source offset, so the removed margin stays as empty
        // space and the picture keeps its place in the full-size object.
        double ox = f.trimmed ? f.sx : 0, oy = f.trimmed ? f.sy : 0;
        // The source is the whole sheet, so without this clip the neighbouring frames would be
        // painted too.
        cairo_rectangle(cr, ox, oy, f.w, f.h);
        cairo_clip(cr);
        // Shifts the sheet so that its pixel (f.x, f.y) falls on the corner of the clip rectangle.
        cairo_set_source_surface(cr, image.s, ox - f.x, oy - f.y);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }
    // Draws at a multiple of the frame's own draw size, keeping its proportions; draw is for
    // frames that are stretched to a given size.
    void place(cairo_t* cr, const std::string& n, double cx, double cy, double scale = 1, double alpha = 1) const {
        const Frame& f = at(n);
        draw(cr, n, cx, cy, f.drawW() * scale, f.drawH() * scale, alpha);
    }
};

// A font atlas with its metrics, the glyphs keyed by one-character strings. The atlas and the
// metrics file share a directory and a base name.
struct BitmapFont {
    Surface atlas;
    json doc;
    std::map<std::string, json> glyphs;
    BitmapFont(const std::string& dir, const std::string& name)
        : atlas(dir + "/" + name + ".png"), doc(readJson(dir + "/" + name + ".json")) {
        for (const auto& g : doc["glyphs"]) glyphs[g["char"].get<std::string>()] = g;
    }
    // Centred on (cx, cy) like the game's text objects: lineHeight high, as wide as its advances.
    void draw(cairo_t* cr, const std::string& text, double cx, double cy, double scale, bool box = false) const {
        // The width has to be known before anything is drawn, because centring depends on it. The
        // text is walked byte by byte, so only single-byte characters can be looked up, and one
        // that the font lacks throws.
        double w = 0;
        for (char c : text) w += glyphs.at(std::string(1, c))["xAdvance"].get<double>();
        double h = doc["lineHeight"].get<double>();
        cairo_save(cr);
        cairo_translate(cr, cx - w * scale / 2, cy - h * scale / 2);
        cairo_scale(cr, scale, scale);
        if (box) {
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_set_source_rgba(cr, 1, 0, 1, 0.8);
            // Divided by the scale, so the outline stays one unit wide in the caller's coordinates
            // at whatever size the text is drawn.
            cairo_set_line_width(cr, 1 / scale);
            cairo_stroke(cr);
        }
        double pen = 0;
        for (char c : text) {
            const json& g = glyphs.at(std::string(1, c));
            int gw = g["width"], gh = g["height"];
            // A glyph without width, as a space may be, paints nothing and only moves the pen.
            if (gw > 0) {
                // Offsets are counted from the pen and from the top of the line, not from a
                // baseline. With the pen at 20 and an xOffset of 2, the glyph's left edge is at
                // 22.
                double x = pen + g["xOffset"].get<double>(), y = g["yOffset"].get<double>();
                cairo_save(cr);
                cairo_rectangle(cr, x, y, gw, gh);
                cairo_clip(cr);
                cairo_set_source_surface(cr, atlas.s, x - g["x"].get<double>(), y - g["y"].get<double>());
                cairo_paint(cr);
                cairo_restore(cr);
            }
            pen += g["xAdvance"].get<double>();
        }
        cairo_restore(cr);
    }
};

void systemText(cairo_t* cr, const std::string& s, double cx, double cy, double size, Rgb color) {
    TextStyle t;
    t.face = Face::sans;
    t.size = size;
    t.fill = color;
    drawText(cr, s, cx, cy, t);
}

// Fills an area with squares of 8 units so that transparent parts of a frame show. Squares at the
// right and bottom edges are cut to fit: a width of 172 takes 22 columns, the last only 4 wide.
void checker(cairo_t* cr, double x, double y, double w, double h) {
    for (int i = 0; i * 8 < w; ++i)
        for (int j = 0; j * 8 < h; ++j) {
            cairo_rectangle(cr, x + i * 8, y + j * 8, std::min(8.0, w - i * 8), std::min(8.0, h - j * 8));
            setColor(cr, (i + j) % 2 ? hex(0xD8D8D8) : hex(0xF4F4F4));
            cairo_fill(cr);
        }
}

// Lays the frames out eight to a row below a title strip 40 high, each with a caption under its
// cell.
void contactSheet(const Sheet& sheet, const std::string& title, const std::string& path) {
    const int cell = 180, label = 30, cols = 8;
    // Rounds up so that a last, partly filled row gets its space: 9 frames make 2 rows, and the
    // image is then 2 * 210 + 40 = 460 high.
    const int rows = static_cast<int>((sheet.order.size() + cols - 1) / cols);
    Image img(cols * cell, rows * (cell + label) + 40);
    cairo_t* cr = img.cr();
    cairo_rectangle(cr, 0, 0, img.width(), img.height());
    setColor(cr, hex(0x303040));
    cairo_fill(cr);
    TextStyle t;
    t.size = 18;
    drawText(cr, title, img.width() / 2.0, 20, t);
    for (std::size_t i = 0; i < sheet.order.size(); ++i) {
        const std::string& n = sheet.order[i];
        const Frame& f = sheet.at(n);
        double x = static_cast<double>(i % cols) * cell, y = 40 + static_cast<double>(i / cols) * (cell + label);
        checker(cr, x + 4, y + 4, cell - 8, cell - 8);
        // Large frames are shrunk to fit with a margin and others keep their size: a longest side
        // of 336 gives 168 / 336 = 0.5. The next line then doubles frames whose longest side is
        // below 40.
        double s = std::min(1.0, (cell - 12.0) / std::max(f.drawW(), f.drawH()));
        if (std::max(f.drawW(), f.drawH()) < 40) s = 2; // small frames enlarged
        sheet.place(cr, n, x + cell / 2.0, y + cell / 2.0, s);
        TextStyle lt;
        lt.face = Face::sans;
        lt.size = 12;
        // The caption gives the position in sheet order, the name and the draw size. A scale other
        // than 1 is added, cut to four characters, so 0.5 reads "0.50".
        std::string caption = std::to_string(i + 1) + " " + n + "  " + std::to_string(f.drawW()) + "x" +
                              std::to_string(f.drawH()) + (s != 1 ? " (x" + std::to_string(s).substr(0, 4) + ")" : "");
        drawText(cr, caption, x + cell / 2.0, y + cell + 12, lt, cell - 6);
    }
    img.writePng(path);
}

// One 320 x 480 screen drawn at twice the size.
std::vector<std::string> g_screens;

// The callback draws in screen units of 320 x 480; the scale of 2 is set first, so the clip is in
// those units as well. The clip cuts off what reaches past the screen, such as a menu background
// larger than it.
template <class Fn> void screen(const std::string& path, Fn fn) {
    g_screens.push_back(path);
    Image img(640, 960);
    cairo_t* cr = img.cr();
    cairo_scale(cr, 2, 2);
    cairo_rectangle(cr, 0, 0, 320, 480);
    cairo_clip(cr);
    fn(cr);
    img.writePng(path);
}

void monsterFit(const Sheet& sheet, const std::string& path) {
    // Each monster frame enlarged 3x with its collision outline over it.
    auto cat = sheet_phsics::physicsData(1);
    // The names come from the physics data and not from the sheet, so a body whose name has no
    // frame throws when it is placed below.
    std::vector<std::string> names;
    for (const auto& [n, fx] : cat.data) names.push_back(n);
    // Four monsters to a row, with the row count rounded up: 5 names need 2 rows.
    Image img(4 * 360, static_cast<int>((names.size() + 3) / 4) * 220);
    cairo_t* cr = img.cr();
    cairo_rectangle(cr, 0, 0, img.width(), img.height());
    setColor(cr, hex(0xE6F7FF));
    cairo_fill(cr);
    for (std::size_t i = 0; i < names.size(); ++i) {
        double cx = 180 + static_cast<double>(i % 4) * 360, cy = 100 + static_cast<double>(i / 4) * 220;
        sheet.place(cr, names[i], cx, cy, 3);
        for (const auto& f : cat.get(names[i])) {
            // With the path empty, the first line_to acts as a move_to, so the loop needs no
            // special case for the first corner.
            cairo_new_path(cr);
            // The shape is a flat list of x, y pairs around the body centre, enlarged by the same
            // 3 as the sprite so that the two match. Around a centre of (180, 100), the corner
            // (10, -5) lands at (210, 85). The bound k + 1 skips an unpaired last number.
            for (std::size_t k = 0; k + 1 < f.shape.size(); k += 2)
                cairo_line_to(cr, cx + f.shape[k] * 3, cy + f.shape[k + 1] * 3);
            cairo_close_path(cr);
            setColor(cr, hex(0xFF0000, 0.8));
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        }
        const Frame& fr = sheet.at(names[i]);
        TextStyle t;
        t.face = Face::sans;
        t.size = 14;
        t.fill = hex(0x202030);
        // This is the size of the rectangle in the sheet, which for a trimmed frame is smaller
        // than the draw size captioned on the contact sheet.
        drawText(cr, names[i] + "  " + std::to_string(fr.w) + "x" + std::to_string(fr.h), cx, cy + 95, t);
    }
    img.writePng(path);
}

} // namespace

// Both sheets and the three fonts are loaded before anything is drawn, so if one is missing no
// picture is written. The lambdas below capture these objects by reference, which holds because
// screen calls its callback at once.
void writeContactSheets(const std::string& res, const std::string& out) {
    std::filesystem::create_directories(out);
    Sheet run(res + "/mySheet.png", res + "/mySheet.json");
    Sheet mini(res + "/assets/smallgame/2048/mysheet_1.png", res + "/assets/smallgame/2048/mysheet_1.json");
    BitmapFont game1(res + "/fonts", "game_1"), best(res + "/fonts", "best_2"), last(res + "/fonts", "this_score_1");
    contactSheet(run, "mySheet.png", out + "/contact_mySheet.png");
    contactSheet(mini, "mysheet_1.png", out + "/contact_mysheet_1.png");
    monsterFit(run, out + "/monster_outlines.png");
    Surface gauge1(res + "/assets/progress/item_slowly_1.png"), gauge3(res + "/assets/progress/item_slowly_3.png"),
        gauge4(res + "/assets/progress/item_slowly_4.png");

    // Stretched to the full screen with draw, whatever the size of the frame, where place would
    // keep its proportions.
    auto runBase = [&](cairo_t* cr) { run.draw(cr, "bg", 160, 240, 320, 480); };
    auto gaugeAt = [&](cairo_t* cr, double value) {
        // The slow-down gauge at (160, 30) as the run screen shows it.
        double w = 200;
        cairo_save(cr);
        cairo_translate(cr, 160, 30);
        auto W = [](const Surface& s) { return static_cast<double>(cairo_image_surface_get_width(s.s)); };
        auto Hh = [](const Surface& s) { return static_cast<double>(cairo_image_surface_get_height(s.s)); };
        cairo_set_source_surface(cr, gauge1.s, -W(gauge1) / 2, -Hh(gauge1) / 2);
        cairo_paint(cr);
        // This inner save keeps the clip to the fill alone. It is undone before the marker is
        // drawn, so the marker may stick out past the ends of the bar.
        cairo_save(cr);
        cairo_rectangle(cr, -w / 2, -Hh(gauge3) / 2, w, Hh(gauge3));
        cairo_clip(cr);
        // Maps 0..100 onto the bar's width, less 7. A value of 35 gives 70 - 100 - 7 = -37, left
        // of the gauge's centre.
        double fx = value / 100 * w - w / 2 - 7;
        // The fill keeps its full size and slides in from the left: at a value of 35 it starts at
        // -237, and the clip hides what lies before -100.
        cairo_set_source_surface(cr, gauge3.s, fx - w, -Hh(gauge3) / 2);
        cairo_paint(cr);
        cairo_restore(cr);
        // Adding the 7 back centres the marker on the exact value, -30 for 35, slightly ahead of
        // the shift used for the fill.
        cairo_translate(cr, fx + 7, 0);
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, gauge4.s, -W(gauge4) / 2, -Hh(gauge4) / 2);
        cairo_paint(cr);
        cairo_restore(cr);
        // The outer restore has brought back screen coordinates, so this piece is placed from the
        // screen's corner: 160 - 100 = 60 is the bar's left end.
        run.place(cr, "item_slowly_5", 160 - w / 2, 25, 0.75);
    };

    screen(out + "/screen_run.png", [&](cairo_t* cr) {
        runBase(cr);
        // a ring pattern: dots and two kind-5 monsters, plus a row of each kind
        for (int i = 5; i <= 50; i += 5) {
            // Each step of i is 7.2 degrees, so steps of 5 put ten dots 36 degrees apart. With
            // sine on x and cosine on y the angle starts straight down: i = 50 lands at (160, 350)
            // and i = 25 at (160, 150).
            double t = 7.2 * i * M_PI / 180;
            ellipse(cr, 160 + 100 * std::sin(t), 250 + 100 * std::cos(t), 5, 5);
            setColor(cr, {0, 118 / 255.0, 165 / 255.0, 1});
            cairo_fill(cr);
        }
        // This is the ring's point for i = 1, 7.2 degrees from the bottom; the next monster sits
        // on the point for i = 25.
        run.place(cr, "role5_2", 172.5, 349);
        run.place(cr, "role5_3", 160, 150);
        run.place(cr, "role1_2", 70, 90);
        run.place(cr, "role2_2", 250, 95);
        run.place(cr, "role3_2", 60, 250);
        run.place(cr, "role4_2", 260, 250);
        run.place(cr, "role6_2", 160, 250);
        run.place(cr, "sprint_1", 160, 190);
        run.place(cr, "circle", 160, 400, 1.2);
        run.place(cr, "film", 220, 400, 1.2);
        game1.draw(cr, "128", 160, 30, 0.55);
        gaugeAt(cr, 35);
    });
    screen(out + "/screen_run_hint.png", [&](cairo_t* cr) {
        runBase(cr);
        game1.draw(cr, "0", 160, 30, 0.55);
        run.place(cr, "zhishi_dtf", 160, 140);
        // The space in this name is part of the frame's key, and the lookup needs an exact match.
        const auto& hand = run.at("shoushi _4");
        // Uses the same 0.7 as the hand is drawn with below, so the circle it moves on shifts with
        // the height of the frame.
        double handY0 = 140 + 0.7 * hand.drawH();
        // One moment of a circular motion: 108 degrees puts the hand about 38 right of the
        // circle's centre and 12 above it.
        double t = 3.6 * 30 * M_PI / 180;
        double px = 160 + 40 * std::sin(t), py = handY0 + 50 + 40 * std::cos(t);
        run.place(cr, "shoushi_5", px - 30, py - 110, 0.62);
        run.place(cr, "shoushi _4", px, py - 10, 0.7);
        run.place(cr, "circle", 160, 400, 1.2);
    });
    screen(out + "/screen_run_over.png", [&](cairo_t* cr) {
        runBase(cr);
        run.place(cr, "circle", 160, 330, 1.2);
        // Calls paint in order, so the light covers the background and the ball, while the title
        // and the score drawn after it stay on top.
        run.draw(cr, "fail_light", 160, 240, 320, 480);
        run.place(cr, "help_letgo", 160, 140, 0.8);
        game1.draw(cr, "1234", 160, 30, 0.55);
    });
    screen(out + "/screen_run_bomb.png", [&](cairo_t* cr) {
        runBase(cr);
        for (int i = 1; i <= 5; ++i) {
            // Integer arithmetic lays the five steps out in rows of three: step 3 is at (260,
            // 120), and step 4 wraps to (60, 320).
            double x = 60 + (i - 1) % 3 * 100, y = 120 + (i - 1) / 3 * 200;
            run.place(cr, "bomb_" + std::to_string(i), x, y, 0.45);
        }
        run.place(cr, "item_bg_2_3", 160, 420);
        // The last argument outlines the text's layout box, which shows whether the digits look
        // centred inside the space they are given.
        game1.draw(cr, "88", 160, 30, 0.55, true);
    });
    screen(out + "/screen_menu.png", [&](cairo_t* cr) {
        run.place(cr, "bg_menu", 160, 240, 0.85);
        best.draw(cr, "1688", 170, 122, 1.5);
        last.draw(cr, "1680", 160, 115, 0.75);
        run.place(cr, "role_1", 80, 460, 0.65);
        run.place(cr, "button_more1", 100, 325, 0.85);
        run.place(cr, "button_play1", 160, 300, 0.75);
        run.place(cr, "button_rank1", 210, 375, 0.85);
        const char* badges[] = {"badge_3_1", "badge_4_1", "badge_5_2", "badge_6_2"};
        // The badges fall at y 210, 260, 310 and 360, the same points at which drawMenuBackground
        // puts its pale circles, so the two have to move together.
        for (int i = 1; i <= 4; ++i) run.place(cr, badges[i - 1], 280, 160 + 50 * i, 0.65);
        run.place(cr, "badge_1", 282, 150, 0.85);
        // The centre lies 60 below the screen's bottom edge, so the clip leaves at most the upper
        // part of this frame.
        run.place(cr, "shoushi_2", 310, 540, 0.85);
        run.place(cr, "shoushi_3", 230, 440, 0.75);
        run.place(cr, "button_sound1", 70, 250, 0.85);
    });
    // The menu again with the second picture of its buttons. One-digit scores with their boxes
    // show how the shortest text is centred.
    screen(out + "/screen_menu_pressed.png", [&](cairo_t* cr) {
        run.place(cr, "bg_menu", 160, 240, 0.85);
        best.draw(cr, "8", 170, 122, 1.5, true);
        last.draw(cr, "0", 160, 115, 0.75, true);
        run.place(cr, "role_2", 80, 460, 0.65);
        run.place(cr, "button_more2", 100, 325, 0.85);
        run.place(cr, "button_play2", 160, 300, 0.72);
        run.place(cr, "button_rank2", 210, 375, 0.85);
        run.place(cr, "badge_1_2", 282, 150, 0.85);
        run.place(cr, "button_sound2", 70, 250, 0.85);
    });
    screen(out + "/screen_tools.png", [&](cairo_t* cr) {
        runBase(cr);
        // A dark layer over the run screen, drawn before the dialog so that only what lies behind
        // it is dimmed.
        cairo_rectangle(cr, 0, 0, 320, 480);
        setColor(cr, hex(0x000000, 0.4));
        cairo_fill(cr);
        run.place(cr, "item_bg", 160, 240, 0.85);
        run.place(cr, "button_go_2", 160, 310, 0.85);
        run.place(cr, "button_back_1", 25, 160, 0.85);
        const char* sw[] = {"item_bg_1", "item_bg_2_1", "item_bg_3"};
        // Stretched to 70 x 80 at x 80, 155 and 230, which are the centres of the slots in
        // drawToolDialog.
        for (int k = 1; k <= 3; ++k) run.draw(cr, sw[k - 1], 5 + 75 * k, 240, 70, 80);
        run.place(cr, "gold", 270, 180);
        TextStyle t;
        t.face = Face::sans;
        t.size = 16;
        // The centre moves 10 left for each digit: four digits give 220, three would give 230.
        drawText(cr, "1500", 260 - 10 * 4, 180, t);
        run.place(cr, "button_left", 35, 240);
        run.place(cr, "button_right_1", 280, 240);
    });
    screen(out + "/screen_bank.png", [&](cairo_t* cr) {
        runBase(cr);
        cairo_rectangle(cr, 0, 0, 320, 480);
        setColor(cr, hex(0x000000, 0.4));
        cairo_fill(cr);
        run.place(cr, "bank_bg", 160, 240);
        run.place(cr, "bank_button_3", 160, 270);
        run.place(cr, "button_del", 290, 80);
    });
    screen(out + "/screen_ranking.png", [&](cairo_t* cr) {
        run.place(cr, "bg_menu", 160, 240, 0.85);
        // Scale 0.8 is also what drawRankingDialog assumes for its frame; with another value the
        // numbers below would miss their labelled rows.
        run.place(cr, "Ranking_bg", 160, 240, 0.8);
        systemText(cr, "17", 170, 157, 25, hex(0x000000));
        systemText(cr, "1688", 180, 200, 25, hex(0x000000));
        systemText(cr, "1680", 180, 230, 25, hex(0x000000));
        systemText(cr, "12345", 180, 312, 25, hex(0x000000));
        cairo_rectangle(cr, 55, 350, 220, 120);
        setColor(cr, {0.8, 0.8, 0.8, 0.1});
        cairo_fill(cr);
        for (int r = 0; r < 4; ++r) {
            double y = 350 + r * 32;
            // The list ends at 470, so the fourth row, starting at 446, is cut from 32 to 24 high.
            cairo_rectangle(cr, 55, y, 220, std::min(32.0, 470 - y));
            setColor(cr, {0.5, 0.5, 0.5, 0.5});
            cairo_fill(cr);
            TextStyle t;
            t.face = Face::sans;
            t.size = 14;
            t.fill = {0, 0, 0, 0.6};
            drawText(cr, std::to_string(r + 1), 55 + 24, y + 16, t);
            t.fill = hex(0);
            drawText(cr, std::to_string(2000 - r * 137), 55 + 200, y + 16, t);
        }
        run.place(cr, "button_del", 21.5, 21.5);
        const char* badges[] = {"badge_3_1", "badge_4_1", "badge_5_2", "badge_6_2"};
        // Centres at x 65, 130, 195 and 260, all on the shelf that drawRankingDialog draws from x
        // 48 to 310.
        for (int i = 1; i <= 4; ++i) run.place(cr, badges[i - 1], 65 * i, 50, 0.9);
    });
    // The 2048 board on its own, used as a full screen and as the backdrop of the help and result
    // screens.
    auto board = [&](cairo_t* cr) {
        mini.draw(cr, "bg_1", 160, 240, 320, 480);
        mini.place(cr, "square_bg_1", 160, 180);
        // Listed row by row, with i as the column and j as the row; 0 marks an empty cell, for
        // which no frame is looked up.
        const int vals[16] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 0, 2, 0, 4, 0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                int v = vals[j * 4 + i];
                if (!v) continue;
                // Gives the centre of a cell in a grid with a pitch of 70.25. The y formula is
                // only another way to write j + 0.5, so the first tile is at (54.625, 74.625), and
                // 1024, in column 1 and row 2, at (124.875, 215.125).
                double x = 15.5 + 4 + 70.25 * (i + 0.5), y = 35.5 + 4 - 70.25 / 2 + 70.25 * (j + 1);
                // Tiles are 64 wide on a pitch of 70.25, which leaves a gap of 6.25 between
                // neighbours.
                mini.draw(cr, "square_" + std::to_string(v), x, y, 64, 64);
            }
        mini.place(cr, "button_return_1", 160, 400);
    };
    screen(out + "/screen_2048.png", board);
    screen(out + "/screen_2048_help.png", [&](cairo_t* cr) {
        board(cr);
        // Dims the whole board, tiles and button included, so the dialog drawn next stands out.
        cairo_rectangle(cr, 0, 0, 320, 480);
        setColor(cr, hex(0x000000, 0.35));
        cairo_fill(cr);
        mini.place(cr, "help_bg", 160, 220);
        mini.place(cr, "button_play", 160, 270);
        mini.place(cr, "button_del_1", 265, 125);
    });
    screen(out + "/screen_2048_over.png", [&](cairo_t* cr) {
        board(cr);
        cairo_rectangle(cr, 0, 0, 320, 480);
        setColor(cr, hex(0x000000, 0.35));
        cairo_fill(cr);
        mini.place(cr, "score_bg", 160, 220);
        mini.place(cr, "button_retry", 160, 270);
        systemText(cr, "20480", 180, 170, 16, hex(0xFFFFFF));
        systemText(cr, "3456", 180, 200, 16, hex(0xFFFFFF));
        mini.place(cr, "button_del_1", 265, 125);
        systemText(cr, "34", 130, 235, 16, hex(0xFFFFFF));
    });

    // All screens side by side at their real size.
    const int cols = 6;
    // Rounded up so that a partly filled last row still fits; twelve screens make 2 rows and an
    // image of 1980 x 980.
    const int rows = static_cast<int>((g_screens.size() + cols - 1) / cols);
    Image all(cols * 330, rows * 490);
    cairo_t* cr = all.cr();
    cairo_rectangle(cr, 0, 0, all.width(), all.height());
    setColor(cr, hex(0x202028));
    cairo_fill(cr);
    for (std::size_t i = 0; i < g_screens.size(); ++i) {
        // Loads the finished PNG back from disk, so the overview shows the files as written. Each
        // surface is freed before the next one is loaded.
        Surface s(g_screens[i]);
        cairo_save(cr);
        // A tile takes 330 x 490, which leaves a margin of 5 on each side of a 320 x 480 screen.
        cairo_translate(cr, 5 + static_cast<double>(i % cols) * 330, 5 + static_cast<double>(i / cols) * 490);
        // The files are 640 x 960, so half size brings them back to screen units.
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, s.s, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    all.writePng(out + "/screens_overview.png");
}

} // namespace art
