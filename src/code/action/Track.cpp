/*
 * Samples each line of a layout into a point list and reports the dotted points through a callback
 * while laying them. The lists come back in the order of layout.lines, whichever laying order is
 * used.
 */
#include "code/action/Track.h"

#include <algorithm>

namespace code::action {

engine::Point Line::at(int i) const {
    const double x = static_cast<double>(x0) + static_cast<double>(dx) * i;
    const double y = static_cast<double>(y0) + static_cast<double>(dy) * i + static_cast<double>(slope) * x;
    return {static_cast<float>(x), static_cast<float>(y)};
}

std::vector<PointList> buildTracks(const TrackLayout& layout, const std::function<void(engine::Point)>& dot) {
    std::vector<PointList> tracks(layout.lines.size());
    for (std::size_t k = 0; k < layout.lines.size(); ++k)
        tracks[k].reserve(static_cast<std::size_t>(std::max(layout.lines[k].count(), 0)));
    auto lay = [&](std::size_t k, int i) {
        const engine::Point p = layout.lines[k].at(i);
        tracks[k].push_back(p);
        // Tests the running number, not the list position: -20 ... 20 with dotEvery 5 gives 9
        // dots, one of them at 0.
        if (layout.dotEvery > 0 && i % layout.dotEvery == 0 && dot) dot(p);
    };
    if (layout.order == LayOrder::trackByTrack) {
        for (std::size_t k = 0; k < layout.lines.size(); ++k)
            for (int i = layout.lines[k].from; i <= layout.lines[k].to; ++i) lay(k, i);
    } else if (!layout.lines.empty()) {
        // The first line's range serves every track here.
        for (int i = layout.lines[0].from; i <= layout.lines[0].to; ++i)
            for (std::size_t k = 0; k < layout.lines.size(); ++k) lay(k, i);
    }
    return tracks;
}

} // namespace code::action
