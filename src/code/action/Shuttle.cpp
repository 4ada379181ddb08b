/*
 * Bounces sprites along the tracks held in pointGroups. layTracks() replaces those lists, so it
 * has to run before addShuttle(), which may read a track's length, and before step().
 */
#include "code/action/Shuttle.h"

#include "code/Constant.h"
#include "code/action/actionUtils.h"

namespace code::action {

engine::Point ShuttlePattern::kindSize(int kind) {
    const engine::SheetFrame* f = myImageSheet() ? myImageSheet()->frame(frameIndex(roleShapeName(kind))) : nullptr;
    if (!f) return {0, 0};
    return {static_cast<float>(f->drawWidth()), static_cast<float>(f->drawHeight())};
}

void ShuttlePattern::layTracks(const TrackLayout& layout) {
    pointGroups = buildTracks(layout, [this](engine::Point p) { addDot(p); });
}

void ShuttlePattern::addShuttle(Shuttle s) {
    // An unset range, with from and to both 1, becomes the whole track: 1 ... 50 on a 50-point
    // column.
    if (s.to <= s.from) s.to = static_cast<int>(pointGroups[s.track].size());
    shuttles_.push_back(std::move(s));
}

void ShuttlePattern::place(const Shuttle& s) const {
    const PointList& t = pointGroups[s.track];
    const engine::Point& p = t[static_cast<std::size_t>(s.index - 1)];
    s.sprite->x = p.x;
    s.sprite->y = p.y;
    if (s.follower) {
        // The range must end early enough that to + followOffset stays within the track.
        const engine::Point& q = t[static_cast<std::size_t>(s.index + s.followOffset - 1)];
        s.follower->x = q.x;
        s.follower->y = q.y;
    }
}

void ShuttlePattern::step() {
    for (const Shuttle& s : shuttles_) place(s);
    if (turn_ != 0)
        for (const Shuttle& s : shuttles_) s.sprite->rotation += turn_;
    for (Shuttle& s : shuttles_) advance(s);
}

} // namespace code::action
