/*
 * Builds the tiles of the 2048 board and animates them with the engine's tweens. A tile keeps two
 * tween handles, one for the pop-in and one shared by slides and bounces, so a new slide or bounce
 * ends the previous one while a pop-in has a handle of its own. The tweens are given a shared
 * pointer to the tile, so a tile must be owned by a shared_ptr, as newTile makes it, before it is
 * animated.
 */
#include "smallgame/2048/Tile.h"

#include <cmath>

#include "smallgame/2048/Art.h"

namespace smallgame {

namespace {
constexpr double kPopInMs = 200;
constexpr double kBounceHalfMs = 65;
constexpr float kBounceScale = 1.1f;

// Over the printed "2048": a patch of the picture's own colour and the real value.
void writeValueOver(Tile& tile, int value) {
    auto patch = engine::newRoundedRect(&tile, 0, 1, 54, 28, 7);
    patch->setFillColor(0.604f, 0.310f, 0.941f);
    const std::string text = std::to_string(value);
    // The size falls with the digits so that the number fits the patch: 4096 is drawn at 19, 16384
    // at 15 and 131072 at 12.
    auto label = engine::newText(&tile, {.text = text,
                                         .x = 0,
                                         .y = 1,
                                         .fontSize = text.size() <= 4   ? 19.0f
                                                     : text.size() == 5 ? 15.0f
                                                                        : 12.0f,
                                         .bold = true});
    if (label) label->setFillColor(1, 1, 1);
}

engine::TweenParams scaleTo(double ms, float scale) {
    engine::TweenParams p;
    p.time = ms;
    p.xScale = p.yScale = scale;
    return p;
}

std::shared_ptr<Tile> self(Tile& tile) { return std::static_pointer_cast<Tile>(tile.shared_from_this()); }

void endSlideOrBounce(Tile& tile) {
    // A handle whose tween has already ended is only dropped; the scale is reset just when a
    // running one is cut.
    if (tile.transTo && tile.transTo->running()) {
        engine::transition().cancel(tile.transTo);
        // A bounce cut short would leave the tile swollen.
        tile.xScale = tile.yScale = 1;
    }
    tile.transTo.reset();
}
} // namespace

std::shared_ptr<Tile> newTile(engine::Group& parent, int value, float x, float y) {
    auto tile = std::make_shared<Tile>();
    parent.insert(tile);
    tile->x = x;
    tile->y = y;
    tile->value = value;
    // For 4096 this gives 2048, so the frame asked for is "square_2048" and the real number is
    // written over it below.
    const int picture = value <= Tile::kLargestPicture ? value : Tile::kLargestPicture;
    engine::newImageRect(tile.get(), sheet(), frame("square_" + std::to_string(picture)), Tile::kSize, Tile::kSize);
    if (value > Tile::kLargestPicture) writeValueOver(*tile, value);
    return tile;
}

void applyPopInAnimation(Tile& tile) {
    if (tile.transFrom) engine::transition().cancel(tile.transFrom);
    // from() ends at the scale the tile has when it is called, so a pop-in cut short must first be
    // put back to full size, or the tile would stay small.
    tile.xScale = tile.yScale = 1;
    tile.transFrom = engine::transition().from(self(tile), scaleTo(kPopInMs, 0.01f));
}

void applyMoveToPointAnimation(Tile& tile, float x, float y, std::function<void()> completion) {
    endSlideOrBounce(tile);
    // The distance serves as the time in milliseconds, so tiles move at one speed: 30 across and
    // 40 down takes 50 ms.
    const double distance = std::hypot(x - tile.x, y - tile.y);
    engine::TweenParams p;
    p.time = distance;
    p.x = x;
    p.y = y;
    if (completion) p.onComplete = [fn = std::move(completion)](engine::DisplayObject&) { fn(); };
    tile.transTo = engine::transition().to(self(tile), std::move(p));
}

void applyBounceAnimation(Tile& tile) {
    endSlideOrBounce(tile);
    engine::TweenParams grow = scaleTo(kBounceHalfMs, kBounceScale);
    grow.onComplete = [](engine::DisplayObject& o) {
        auto& t = static_cast<Tile&>(o);
        // The way back starts only when the swelling is done. Its handle takes the place of the
        // first one, so that a later slide can still cancel it.
        t.transTo = engine::transition().to(self(t), scaleTo(kBounceHalfMs, 1));
    };
    tile.transTo = engine::transition().to(self(tile), std::move(grow));
}

} // namespace smallgame
