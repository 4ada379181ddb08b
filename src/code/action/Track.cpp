#include "code/action/Track.h"

#include <algorithm>

namespace code::action {

engine::Point Line::at(int i) const {
    const double x = static_cast<double>(x0) + static_cast<double>(dx) * i;
    const double y = static_cast<double>(y0) + static_cast<double>(dy) * i + static_cast<double>(slope) * x;
    return {static_cast<float>(x), static_cast<float>(y)};
}

std::vector<PointList> buildTracks(const TrackSpec& spec, const std::function<void(engine::Point)>& dot) {
    std::vector<PointList> tracks(spec.lines.size());
    for (std::size_t k = 0; k < spec.lines.size(); ++k)
        tracks[k].reserve(static_cast<std::size_t>(std::max(spec.lines[k].count(), 0)));
    auto lay = [&](std::size_t k, int i) {
        const engine::Point p = spec.lines[k].at(i);
        tracks[k].push_back(p);
        if (spec.dotEvery > 0 && i % spec.dotEvery == 0 && dot) dot(p);
    };
    if (spec.order == LayOrder::trackByTrack) {
        for (std::size_t k = 0; k < spec.lines.size(); ++k)
            for (int i = spec.lines[k].from; i <= spec.lines[k].to; ++i) lay(k, i);
    } else if (!spec.lines.empty()) {
        for (int i = spec.lines[0].from; i <= spec.lines[0].to; ++i)
            for (std::size_t k = 0; k < spec.lines.size(); ++k) lay(k, i);
    }
    return tracks;
}

} // namespace code::action
