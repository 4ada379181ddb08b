#pragma once
// Straight point lists: level and sloping tracks, columns, the edges of a
// frame and slanted crossings are all one shape, a line sampled at whole
// running numbers i = from ... to:
//   x = x0 + dx * i,  y = y0 + dy * i + slope * x.
// The slope term lets a sloping track keep its screen-x formula y = m x + Y + c.
#include <functional>
#include <vector>

#include "code/action/Pattern.h"

namespace code::action {

struct Line {
    int from = 1, to = 1;
    float x0 = 0, dx = 0;
    float y0 = 0, dy = 0;
    float slope = 0;

    int count() const { return to - from + 1; }
    engine::Point at(int i) const;
};

// x = s i, y = m x + Y + c, for i = from ... to (x from the screen's left edge).
inline Line straightLine(int from, int to, float s, float Y, float m = 0, float c = 0) {
    return {.from = from, .to = to, .x0 = 0, .dx = s, .y0 = Y + c, .dy = 0, .slope = m};
}
// A fixed x and y = y0 + s i.
inline Line columnLine(int from, int to, float x, float y0, float s) {
    return {.from = from, .to = to, .x0 = x, .dx = 0, .y0 = y0, .dy = s, .slope = 0};
}
// From (x0, y0) by (dx, dy) per running number.
inline Line stepLine(int from, int to, engine::Point origin, float dx, float dy) {
    return {.from = from, .to = to, .x0 = origin.x, .dx = dx, .y0 = origin.y, .dy = dy, .slope = 0};
}

// The order in which several tracks are laid, which is the order of their dots.
enum class LayOrder {
    trackByTrack, // every point of track 1, then of track 2, ...
    pointByPoint, // running number i on every track, then i + 1 (the tracks share from ... to)
};

struct TrackLayout {
    std::vector<Line> lines{};
    int dotEvery = 0; // a dot where i mod dotEvery is 0; 0 for none
    LayOrder order = LayOrder::trackByTrack;
};

// One point list per line; dot(p) is called for each dotted point as it is laid.
std::vector<PointList> buildTracks(const TrackLayout& layout, const std::function<void(engine::Point)>& dot);

} // namespace code::action
