/*
 * Builds a level track in one pass, passing the dotted points to the caller's callback in index
 * order while the list grows.
 */
#include "code/action/actionTrack.h"

namespace code::action {

PointList levelTrack(int first, int last, float spacing, float y, int dotEvery,
                     const std::function<void(engine::Point)>& dot) {
    PointList line;
    // Both ends count, hence the + 1: -2 to 3 gives 6 points.
    line.reserve(static_cast<std::size_t>(last - first + 1));
    for (int i = first; i <= last; ++i) {
        line.push_back({spacing * i, y});
        if (i % dotEvery == 0) dot(line.back());
    }
    return line;
}

} // namespace code::action
