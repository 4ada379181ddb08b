/*
 * Steps the runtime until the played run ends, then compares its end frame and score with the
 * replay's. The loop gives up early, with a reason and verified left false, when time runs out,
 * the run does not start, or it goes on past its claimed end.
 */
#include "ReplayCheck.h"

#include "StartUp.h"
#include "code/RunReplay.h"
#include "engine/Runtime.h"

namespace {
// The run screen is up within a few frames of start-up.
constexpr long long kStartFrames = 300;
constexpr long long kTimeCheckEvery = 32;
} // namespace

ReplayVerdict checkReplay(const code::Replay& replay, const std::function<bool()>& outOfTime) {
    ReplayVerdict v;
    startUpForPlayback(replay);
    auto& rt = engine::runtime();
    const code::PlaybackResult& played = code::playbackResult();
    const long long first = rt.frame();
    long long startedAt = -1;
    while (!played.ended) {
        // Asked before the first frame and then after every 32 played; an empty function means no
        // limit.
        if (v.frames % kTimeCheckEvery == 0 && outOfTime && outOfTime()) {
            v.reason = "over the time limit for checking";
            return v;
        }
        rt.step();
        ++v.frames;
        if (played.started && startedAt < 0) startedAt = rt.frame() - 1;
        if (!played.started && rt.frame() - first > kStartFrames) {
            v.reason = "the run did not start";
            return v;
        }
        // With endFrame 100 and startedAt 50, a run still going when frame() reaches 152 is given
        // up.
        if (played.started && !played.ended && rt.frame() - startedAt > static_cast<long long>(replay.endFrame) + 1) {
            v.reason = "the run does not end at frame " + std::to_string(replay.endFrame);
            return v;
        }
    }
    v.score = played.score;
    v.endFrame = played.endFrame;
    // The end frame is compared first, so a replay wrong in both gets the frame as its reason.
    if (played.endFrame != replay.endFrame) {
        v.reason = "the run ends at frame " + std::to_string(played.endFrame) + ", not at frame " +
                   std::to_string(replay.endFrame);
    } else if (played.score != replay.score) {
        v.reason = "the run reaches " + std::to_string(played.score) + " points, not " + std::to_string(replay.score);
    } else {
        v.verified = true;
    }
    return v;
}
