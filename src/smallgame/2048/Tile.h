#pragma once
// A tile of the 2048 board and the three animations the mini-game gives it.
//
// A tile is a group positioned by its centre holding its picture drawn 64 × 64.
// The sheet has pictures up to 2048; a larger value is drawn on the 2048
// picture with its number written over the printed one.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Display.h"
#include "engine/Tween.h"

namespace smallgame {

class Tile : public engine::Group {
public:
    static constexpr float kSize = 64;
    static constexpr int kLargestPicture = 2048;

    std::string dumpName() const override { return "tile"; }

    // Absent while the tile slides into a merge.
    std::optional<int> value;
    engine::TweenHandle transFrom; // the running pop-in
    engine::TweenHandle transTo;   // the running slide or bounce
};

// A tile of the value at (x, y) in parent.
std::shared_ptr<Tile> newTile(engine::Group& parent, int value, float x, float y);

// Grows the tile from almost nothing to its size over 200 ms.
void applyPopInAnimation(Tile& tile);
// Slides the tile in a straight line to (x, y); one content unit takes one
// millisecond. Ends a running slide or bounce first (at full size).
void applyMoveToPointAnimation(Tile& tile, float x, float y, std::function<void()> completion = {});
// Swells the tile to 1.1 and back over 130 ms. Ends a running slide or bounce first.
void applyBounceAnimation(Tile& tile);

} // namespace smallgame
