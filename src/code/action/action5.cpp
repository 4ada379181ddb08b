#include "code/action/action5.h"

#include "code/action/action4.h"

namespace code::action {

namespace {
constexpr double kPeriodMs = 20;
constexpr double kLifetime = 200;
} // namespace

void Action5::start() {
    makeDotsGroup();
    layTracks(Action4::levelTrack(y));
    insertDotsGroup();
    SpritePtr first = makeMonster(3, 80, y);
    SpritePtr second = makeMonster(3, 250, y);
    // x 130 going left over x 0 ... 140; x 200 going right over x 200 ... 340.
    addShuttle({.sprite = first, .index = 14, .dir = -1, .from = 1, .to = 15});
    addShuttle({.sprite = second, .index = 21, .dir = 1, .from = 21, .to = 35});
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
