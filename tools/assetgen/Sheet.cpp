/*
 * Places named drawings on one sheet and renders them, either as a single picture with a JSON
 * description or as separate files at a chosen scale. Both ways call packFrames, which gives the
 * same layout for the same input and returns it sorted by name. Frame n of the JSON index is
 * therefore also file n.qoi, provided both calls get the same frames and sheet size. Placement is
 * complete before anything is drawn.
 */
#include "Sheet.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Paint.h"

namespace art {

std::vector<Placed> packFrames(const std::vector<FrameArt>& frames, int sheetW, int sheetH, int gap) {
    std::vector<Rect> used;
    std::vector<Placed> placed;
    for (const auto& f : frames) {
        // Fixed frames get a pass of their own, so that one late in the list still blocks its
        // place before any free frame is tried.
        if (!f.fixedAt) continue;
        used.push_back(*f.fixedAt);
        placed.push_back({f.name, *f.fixedAt, f.trim});
    }
    std::vector<const FrameArt*> free;
    for (const auto& f : frames)
        if (!f.fixedAt) free.push_back(&f);
    // Tallest first, then widest, so big pictures are placed while there is still room. The name
    // settles ties, which keeps the layout independent of the list's order.
    std::stable_sort(free.begin(), free.end(), [](const FrameArt* a, const FrameArt* b) {
        if (a->height != b->height) return a->height > b->height;
        if (a->width != b->width) return a->width > b->width;
        return a->name < b->name;
    });

    auto fits = [&](const Rect& r) {
        if (r.x < gap || r.y < gap || r.x + r.w + gap > sheetW || r.y + r.h + gap > sheetH) return false;
        // Testing an enlarged rectangle keeps the gap on each side: with a gap of 2, a 10 by 10
        // frame at (20, 20) is tested as 14 by 14 at (18, 18).
        Rect grown{r.x - gap, r.y - gap, r.w + 2 * gap, r.h + 2 * gap};
        for (const Rect& u : used)
            if (grown.overlaps(u)) return false;
        return true;
    };
    for (const FrameArt* f : free) {
        // Candidate corners: right of and below every used rectangle, and the sheet's corner.
        std::vector<std::pair<int, int>> cands{{gap, gap}};
        for (const Rect& u : used) {
            cands.push_back({u.x + u.w + gap, u.y});
            cands.push_back({u.x, u.y + u.h + gap});
            cands.push_back({u.x + u.w + gap, gap});
            cands.push_back({gap, u.y + u.h + gap});
            cands.push_back({u.x + u.w + gap, u.y + u.h + gap});
        }
        // Topmost first, then leftmost. The first corner that fits is taken, so the sheet fills
        // from the top.
        std::sort(cands.begin(), cands.end(),
                  [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        bool done = false;
        for (auto [x, y] : cands) {
            Rect r{x, y, f->width, f->height};
            if (fits(r)) {
                used.push_back(r);
                placed.push_back({f->name, r, f->trim});
                done = true;
                break;
            }
        }
        // Placed frames are not moved again, so one frame without room ends the whole run.
        if (!done) throw std::runtime_error("sheet full: no room for " + f->name);
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.name < b.name; });
    return placed;
}

void renderFrame(const FrameArt& f, cairo_t* cr) {
    // Drawing code works in the coordinates of the whole picture, even when only a crop is kept.
    double w = f.trim ? f.trim->sourceWidth : f.width;
    double h = f.trim ? f.trim->sourceHeight : f.height;
    cairo_save(cr);
    f.draw(cr, w, h);
    cairo_restore(cr);
}

std::vector<Placed> writeSheet(const std::vector<FrameArt>& frames, int sheetW, int sheetH, const std::string& pngPath,
                               const std::string& jsonPath) {
    // The packed result carries names, not drawings, so a repeated name would give two rectangles
    // the same drawing.
    std::map<std::string, const FrameArt*> byName;
    for (const auto& f : frames)
        if (!byName.emplace(f.name, &f).second) throw std::runtime_error("frame named twice: " + f.name);
    std::vector<Placed> placed = packFrames(frames, sheetW, sheetH);

    Image sheet(sheetW, sheetH);
    cairo_t* cr = sheet.cr();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    nlohmann::ordered_json index = nlohmann::ordered_json::object();
    int pos = 1;
    for (const Placed& p : placed) {
        const FrameArt& f = *byName.at(p.name);
        int pw = f.trim ? f.trim->sourceWidth : f.width;
        int ph = f.trim ? f.trim->sourceHeight : f.height;
        Image pic(pw, ph);
        renderFrame(f, pic.cr());
        cairo_surface_flush(pic.surface());
        int ox = f.trim ? f.trim->x : 0, oy = f.trim ? f.trim->y : 0;
        cairo_save(cr);
        cairo_rectangle(cr, p.rect.x, p.rect.y, p.rect.w, p.rect.h);
        cairo_clip(cr);
        // Moving the picture back by the trim offset puts the crop's corner on the rectangle's
        // corner: for a rectangle at y 1862 and an offset of 1 the picture starts at 1861, and the
        // clip hides its first row.
        cairo_set_source_surface(cr, pic.surface(), p.rect.x - ox, p.rect.y - oy);
        cairo_paint(cr);
        cairo_restore(cr);

        nlohmann::ordered_json j;
        j["x"] = p.rect.x;
        j["y"] = p.rect.y;
        j["width"] = p.rect.w;
        j["height"] = p.rect.h;
        if (f.trim) {
            j["sourceX"] = f.trim->x;
            j["sourceY"] = f.trim->y;
            j["sourceWidth"] = f.trim->sourceWidth;
            j["sourceHeight"] = f.trim->sourceHeight;
        }
        list.push_back(j);
        // Numbers start at 1, so the entry at position 0 of the list is frame 1.
        index[p.name] = pos++;
    }
    sheet.writePngWithQoiTwin(pngPath);

    nlohmann::ordered_json doc;
    doc["sheet"]["frames"] = list;
    doc["sheet"]["sheetContentWidth"] = sheetW;
    doc["sheet"]["sheetContentHeight"] = sheetH;
    doc["frameIndex"] = index;
    std::ofstream out(jsonPath, std::ios::binary);
    out << doc.dump(1) << "\n";
    if (!out) throw std::runtime_error("cannot write " + jsonPath);
    return placed;
}

void writeScaledFrames(const std::vector<FrameArt>& frames, int sheetW, int sheetH, int scale, const std::string& dir) {
    std::map<std::string, const FrameArt*> byName;
    for (const auto& f : frames) byName.emplace(f.name, &f);
    std::filesystem::create_directories(dir);
    int pos = 1;
    for (const Placed& p : packFrames(frames, sheetW, sheetH)) {
        const FrameArt& f = *byName.at(p.name);
        // The rectangle only: a trimmed frame's crop, as the sheet holds it.
        Image pic(scale * p.rect.w, scale * p.rect.h);
        cairo_t* cr = pic.cr();
        cairo_scale(cr, scale, scale);
        // The shift follows the scaling, so it counts in unscaled units: at scale 3 an offset of 1
        // moves by 3 pixels. The picture's edges then do the cropping.
        if (f.trim) cairo_translate(cr, -f.trim->x, -f.trim->y);
        renderFrame(f, cr);
        pic.writeQoi(dir + "/" + std::to_string(pos++) + ".qoi");
    }
}

} // namespace art
