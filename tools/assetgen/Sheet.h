#pragma once
// Sprite sheets: frames drawn by code, placed at fixed rectangles where the
// game's catalogue fixes them and packed around those elsewhere, then written
// as one PNG plus its frame catalogue JSON.
#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace art {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// Where a trimmed frame's rectangle lies inside its full picture.
struct Trim {
    int x = 0, y = 0, sourceWidth = 0, sourceHeight = 0;
};

struct FrameArt {
    std::string name;
    int width = 0, height = 0;   // the rectangle in the sheet
    std::optional<Rect> fixedAt; // x, y (and the same size) fixed by the catalogue
    std::optional<Trim> trim;    // the frame is a crop of a larger picture
    // Draws the whole picture with its top-left at the origin; the picture is the
    // source size for a trimmed frame, the rectangle's size otherwise.
    std::function<void(cairo_t*, double w, double h)> draw;
};

struct Placed {
    std::string name;
    Rect rect;
    std::optional<Trim> trim;
};

// Places every frame without a fixed rectangle: tallest first, each at the
// lowest and then leftmost spot where it keeps a gap of `gap` pixels to every
// other frame and to the sheet's edges. Throws when the sheet is full.
std::vector<Placed> packFrames(const std::vector<FrameArt>& frames, int sheetW, int sheetH, int gap = 2);

// Draws, packs and writes sheet PNG and catalogue JSON. Frames are numbered in
// the byte order of their names. Returns the placement (in that order).
std::vector<Placed> writeSheet(const std::vector<FrameArt>& frames, int sheetW, int sheetH, const std::string& pngPath,
                               const std::string& jsonPath);

// Writes every frame's rectangle drawn at scale times its size, one QOI a
// frame: dir/<position>.qoi, positions from 1 in the catalogue's order (the
// byte order of the names), as a window of about that scale draws them
// instead of the sheet.
void writeScaledFrames(const std::vector<FrameArt>& frames, int sheetW, int sheetH, int scale, const std::string& dir);

// Renders one frame's full picture (for contact sheets and previews).
void renderFrame(const FrameArt& f, cairo_t* cr);

} // namespace art
