// Each font puts its glyphs at a fixed place inside a tall line box: the menu
// draws "best_2" and "this_score_1" centred only 7 units apart, so the last
// score's digits sit at the top of its line and the best score's digits at the
// bottom of its line, which keeps the two numbers one above the other.
#include "Fonts.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "Paint.h"

namespace art {

struct BitmapFontLook {
    std::string name;
    Face face;
    double size; // font size in pixels
    int lineHeight;
    int baseline; // from the line top
    Rgb fill, fill2, outline, shadow;
    double outlineWidth, shadowDy;
    int tracking; // extra advance per glyph
};

namespace {

std::vector<std::string> charset() {
    std::vector<std::string> cs;
    for (int c = 32; c < 127; ++c) cs.push_back(std::string(1, static_cast<char>(c)));
    return cs;
}

void writeFont(const std::string& dir, const BitmapFontLook& look) {
    struct Glyph {
        std::string ch;
        int w, h, xOffset, yOffset, xAdvance;
        double penX, penY; // where the baseline origin lies inside the glyph box
        int x = 0, y = 0;
    };
    Image probe(8, 8);
    cairo_t* pc = probe.cr();
    setFont(pc, look.face, look.size);
    const double pad = look.outlineWidth + 2;
    std::vector<Glyph> glyphs;
    for (const auto& ch : charset()) {
        cairo_text_extents_t e;
        cairo_text_extents(pc, ch.c_str(), &e);
        Glyph g;
        g.ch = ch;
        g.xAdvance = static_cast<int>(std::lround(e.x_advance + look.outlineWidth)) + look.tracking;
        if (e.width <= 0 || ch == " ") {
            g.w = g.h = 0;
            g.xOffset = 0;
            g.yOffset = 0;
            g.penX = g.penY = 0;
        } else {
            int x0 = static_cast<int>(std::floor(e.x_bearing - pad));
            int y0 = static_cast<int>(std::floor(e.y_bearing - pad));
            int x1 = static_cast<int>(std::ceil(e.x_bearing + e.width + pad));
            int y1 = static_cast<int>(std::ceil(e.y_bearing + e.height + pad + look.shadowDy));
            g.w = x1 - x0;
            g.h = y1 - y0;
            // The outline grows the glyph to the left as well: shift by half of it.
            g.xOffset = x0 + static_cast<int>(std::lround(look.outlineWidth / 2));
            g.yOffset = look.baseline + y0;
            g.penX = -x0;
            g.penY = -y0;
        }
        glyphs.push_back(g);
    }
    // Shelf packing into a 512-wide atlas, the digits first: a score needs
    // only the atlas's top rows, and a window reads no more of it.
    std::vector<Glyph*> order;
    for (auto& g : glyphs)
        if (g.ch[0] >= '0' && g.ch[0] <= '9') order.push_back(&g);
    for (auto& g : glyphs)
        if (g.ch[0] < '0' || g.ch[0] > '9') order.push_back(&g);
    const int atlasW = 512;
    int x = 2, y = 2, shelf = 0;
    for (Glyph* pg : order) {
        Glyph& g = *pg;
        if (g.w == 0) continue;
        if (x + g.w + 2 > atlasW) {
            x = 2;
            y += shelf + 2;
            shelf = 0;
        }
        g.x = x;
        g.y = y;
        x += g.w + 2;
        shelf = std::max(shelf, g.h);
    }
    int atlasH = y + shelf + 2;
    atlasH = (atlasH + 3) / 4 * 4;
    // The atlas, and the same atlas at the art scales (every glyph box scaled)
    // for windows of scale 2 and more.
    auto drawAtlas = [&](int scale) {
        auto atlas = std::make_unique<Image>(atlasW * scale, atlasH * scale);
        cairo_t* cr = atlas->cr();
        cairo_scale(cr, scale, scale);
        for (const auto& g : glyphs) {
            if (g.w == 0) continue;
            cairo_save(cr);
            cairo_rectangle(cr, g.x, g.y, g.w, g.h);
            cairo_clip(cr);
            cairo_translate(cr, g.x + g.penX, g.y + g.penY);
            setFont(cr, look.face, look.size);
            cairo_new_path(cr);
            cairo_move_to(cr, 0, 0);
            cairo_text_path(cr, g.ch.c_str());
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            if (look.shadow.a > 0) {
                cairo_save(cr);
                cairo_translate(cr, 0, look.shadowDy);
                setColor(cr, look.shadow);
                cairo_set_line_width(cr, look.outlineWidth * 2);
                cairo_stroke_preserve(cr);
                cairo_fill_preserve(cr);
                cairo_restore(cr);
            }
            setColor(cr, look.outline);
            cairo_set_line_width(cr, look.outlineWidth * 2);
            cairo_stroke_preserve(cr);
            cairo_text_extents_t cap;
            cairo_text_extents(cr, "0", &cap);
            fillVertical(cr, cap.y_bearing, cap.y_bearing + cap.height, look.fill, look.fill2);
            // a thin highlight line along the top of each glyph
            cairo_clip(cr);
            cairo_rectangle(cr, -10, cap.y_bearing - 2, look.size * 2, cap.height * 0.28);
            setColor(cr, hex(0xFFFFFF, 0.3));
            cairo_fill(cr);
            cairo_restore(cr);
        }
        return atlas;
    };
    const std::string png = dir + "/" + look.name + ".png";
    drawAtlas(1)->writePngWithQoiTwin(png);
    for (int k : kArtScales) drawAtlas(k)->writeQoi(scaledName(png, k));

    nlohmann::ordered_json doc;
    doc["name"] = look.name;
    doc["image"] = look.name + ".png";
    doc["size"] = static_cast<int>(look.size);
    doc["lineHeight"] = look.lineHeight;
    doc["baseline"] = look.baseline;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& g : glyphs) {
        nlohmann::ordered_json j;
        j["char"] = g.ch;
        j["x"] = g.x;
        j["y"] = g.y;
        j["width"] = g.w;
        j["height"] = g.h;
        j["xOffset"] = g.xOffset;
        j["yOffset"] = g.yOffset;
        j["xAdvance"] = g.xAdvance;
        list.push_back(j);
    }
    doc["glyphs"] = list;
    std::ofstream out(dir + "/" + look.name + ".json", std::ios::binary);
    out << doc.dump(1) << "\n";
    if (!out) throw std::runtime_error("cannot write font " + look.name);
}

} // namespace

void writeBitmapFonts(const std::string& root) {
    const std::string dir = root + "/fonts";
    std::filesystem::create_directories(dir);
    // Run screen score: big white digits with a dark outline, high in a 72 line
    // (at 0.55 scale centred on y 30 the glyph boxes span y 10..47, above the
    // gauge bar, which starts at y 49).
    writeFont(dir, {"game_1", Face::bold, 64, 72, 55, hex(0xFFFFFF), hex(0xE6F0FF), hex(0x1A1030), hex(0x1A1030, 0.55),
                    5, 3, 0});
    // Menu best score: gold with a brown outline, low in a 56 line.
    writeFont(dir, {"best_2", Face::bold, 31, 56, 50, hex(0xFFF3A0), hex(0xFFA81A), hex(0x5A2A00), hex(0x2A1000, 0.5),
                    3, 2, 0});
    // Menu last score: icy blue with a navy outline, high in a 100 line.
    writeFont(dir, {"this_score_1", Face::condensedBold, 28, 100, 26, hex(0xFFFFFF), hex(0x8FE3FF), hex(0x1A2A6A),
                    hex(0, 0), 3, 0, 1});
}

} // namespace art
