/*
 * Puts two tumbling shuttles on a longer version of the Action3 track.
 */
#include "code/action/action27.h"

#include "code/action/action3.h"

namespace code::action {

namespace {
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 200;
} // namespace

void Action27::start() {
    makeDotsGroup();
    layTracks({.lines = {Action3::slopingTrack(-20, 60, y)}, .dotEvery = 4});
    insertDotsGroup();
    const float startX = -0.7f * kindSize(1).x;
    SpritePtr a = makeMonster(1, startX, y);
    SpritePtr b = makeMonster(1, startX, y);
    addShuttle({.sprite = a, .index = 1});
    // Both monsters are made at one spot left of the screen; their indices part them, point 1
    // being x -160 and point 20 x -8.
    addShuttle({.sprite = b, .index = 20});
    setTurn(Action3::tumble);
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
