#pragma once
// Patterns whose monsters bounce along straight tracks.
//
// Each moving monster is a Shuttle: its track (one of the pattern's point
// lists), its index and direction, and the range it bounces over. A shuttle
// may carry a follower that always stands a fixed number of points further
// on; only the leader's index is tested against the range. A step puts every
// shuttle at its point, turns the tumbling ones, then advances every index.
#include <vector>

#include "code/action/Pattern.h"
#include "code/action/Track.h"

namespace code::action {

struct Shuttle {
    SpritePtr sprite{};
    std::size_t track = 0; // position in pointGroups
    int index = 1, dir = 1;
    int from = 1, to = 1; // bounce range, indices into the track
    SpritePtr follower{};
    int followOffset = 0;
};

class ShuttlePattern : public Pattern {
public:
    const std::vector<Shuttle>& shuttles() const { return shuttles_; }
    // Degrees added to every shuttle's rotation at each step.
    float turnPerStep() const { return turn_; }

    // Width and height of a sprite of the kind (its first frame).
    static engine::Point kindSize(int kind);

protected:
    using Pattern::Pattern;

    // Lays the pattern's tracks into pointGroups, with their dots.
    void layTracks(const TrackLayout& layout);
    // A shuttle over its whole track unless from/to are given.
    void addShuttle(Shuttle s);
    void setTurn(float degrees) { turn_ = degrees; }

    void place(const Shuttle& s) const;
    static void advance(Shuttle& s) { bounceStep(s.index, s.dir, s.from, s.to); }
    void step() override;

    std::vector<Shuttle> shuttles_;

private:
    float turn_ = 0;
};

} // namespace code::action
