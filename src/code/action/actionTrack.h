#pragma once
// Point lists by their 1-based index, and the level straight track.
#include <functional>

#include "code/action/Pattern.h"

namespace code::action {

inline const engine::Point& pointAt(const PointList& list, int index) {
    return list[static_cast<std::size_t>(index - 1)];
}

inline void placeAt(engine::DisplayObject& o, const PointList& list, int index) {
    const engine::Point& p = pointAt(list, index);
    o.x = p.x;
    o.y = p.y;
}

// Points i = first..last at (spacing × i, y), x measured from the screen's left
// edge; dot is called on each point whose i is a multiple of dotEvery.
PointList levelTrack(int first, int last, float spacing, float y, int dotEvery,
                     const std::function<void(engine::Point)>& dot);

} // namespace code::action
