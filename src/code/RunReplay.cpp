/*
 * Records a run's touches by frame number and feeds a stored replay back through the engine's
 * touch queue. Both states live in the engine context: beginRun opens a recording, recordRunInput
 * appends to it, and endRunRecording moves it to last, where keepBestRun finds it. startPlayback
 * only stores a replay; a frame hook starts the run and queues its touches, and endRunRecording
 * fills in the result. Until stopPlayback is called, beginRun and recordRunInput do nothing.
 */
#include "code/RunReplay.h"

#include <cstring>
#include <iostream>
#include <utility>

#include "code/GameActionConfig.h"
#include "code/RunRandom.h"
#include "code/RunState.h"
#include "engine/Context.h"
#include "engine/Digest.h"
#include "engine/Display.h"
#include "engine/Random.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/Storage.h"

namespace code {

namespace {

struct Recording {
    bool active = false;
    long long startFrame = 0;
    Replay current;
    std::optional<Replay> last;
};

struct Playback {
    std::optional<Replay> replay;
    bool hooked = false;
    long long startFrame = 0;
    std::size_t next = 0;
    std::optional<int> forcedBefore;
    bool watched = false;
    PlaybackResult result;
};

// Declared ahead because feedPlayback needs it before its definition further down.
std::string fieldBytes(int& count);

// Walks depth first, each object before its children, so a changed display order changes the
// digest even when every body stands in the same place.
void addBodies(const engine::DisplayObject& o, std::string& bytes, int& count) {
    if (const engine::PhysicsBody* body = o.body()) {
        const auto at = body->placement();
        for (float v : {o.x, o.y, o.rotation, at.x, at.y, at.sin, at.cos}) {
            char b[sizeof v];
            // Copies the raw bits rather than printed numbers, so a difference in the last bit of
            // a float still shows.
            std::memcpy(b, &v, sizeof v);
            bytes.append(b, sizeof b);
        }
        ++count;
    }
    if (const auto* g = dynamic_cast<const engine::Group*>(&o))
        for (const auto& c : g->children()) addBodies(*c, bytes, count);
}

Recording& recording() { return engine::context().local<Recording>(); }
Playback& playback() { return engine::context().local<Playback>(); }

// Zero is kept for "nothing forced", so a forced 7 is stored as 7, but a forced 0 or 300 as 255.
std::uint8_t forcedForReplay() {
    auto k = GameActionConfig::forcedPattern();
    if (!k) return 0;
    // Every number outside 1 to 255 makes nothing, as 255 does.
    return *k >= 1 && *k <= 255 ? static_cast<std::uint8_t>(*k) : 255;
}

// Starts the played run between two frames: the frame about to run is its frame 0.
void startPlayedRun(Playback& p) {
    const Replay& r = *p.replay;
    // If the hook runs in frame 99, startFrame becomes 100, and feedPlayback then computes 99 + 1
    // - 100 = 0, so touches of frame 0 are queued in the same call.
    p.startFrame = engine::runtime().frame() + 1;
    p.result = {};
    p.result.started = true;
    // Saved before the replay's own value replaces it; stopPlayback puts it back.
    p.forcedBefore = GameActionConfig::forcedPattern();
    GameActionConfig::forcePattern(r.forcedPattern ? std::optional<int>(r.forcedPattern) : std::nullopt);
    run().useTool_film = r.shield;
    run().useTool_time = r.slowDown;
    seedRunRandom(r.seed);
}

// Late in each frame: queues the touches of the frame about to run.
void feedPlayback() {
    Playback& p = playback();
    if (!p.replay || p.result.ended) return;
    if (p.watched && p.result.started) {
        int bodies = 0;
        // Chains the digests: the previous 16 digits are hashed together with this frame's bytes,
        // so one differing frame alters every later value. It stands before the start check below,
        // so the first frame hashed is the run's frame 0, once it has run.
        p.result.everyFrame = engine::sha256Hex(p.result.everyFrame + fieldBytes(bodies)).substr(0, 16);
    }
    if (!p.result.started) {
        auto& c = engine::composer();
        if (c.currentSceneName() != "ScreenMain" || c.transitioning() || c.overlay()) return;
        startPlayedRun(p);
    }
    const long long frame = engine::runtime().frame() + 1 - p.startFrame;
    const auto& inputs = p.replay->inputs;
    // Takes all touches of this frame in recorded order. The match is exact, so inputs must be
    // sorted by frame: one with a frame already past would hold back everything after it.
    while (p.next < inputs.size() && inputs[p.next].frame == frame) {
        const ReplayInput& in = inputs[p.next++];
        engine::input().queueTouch(static_cast<engine::TouchPhase>(in.phase), in.x, in.y, kPlaybackTouchId);
    }
}

} // namespace

void beginRun() {
    // Drawing a new seed here would overwrite the one the replay brought.
    if (playingBack()) return;
    Recording& rec = recording();
    const std::uint64_t seed = engine::random().next();
    seedRunRandom(seed);
    rec.active = true;
    rec.startFrame = engine::runtime().frame();
    rec.current = Replay{.seed = seed,
                         .shield = isSet(run().useTool_film),
                         .slowDown = isSet(run().useTool_time),
                         .forcedPattern = forcedForReplay(),
                         .inputs = {}};
}

void recordRunInput(const engine::TouchEvent& e) {
    Recording& rec = recording();
    if (!rec.active || playingBack()) return;
    rec.current.inputs.push_back({.frame = static_cast<std::uint32_t>(engine::runtime().frame() - rec.startFrame),
                                  .phase = static_cast<std::uint8_t>(e.phase),
                                  .x = e.x,
                                  .y = e.y});
}

void endRunRecording(int score) {
    Playback& p = playback();
    if (p.replay && p.result.started && !p.result.ended) {
        p.result.ended = true;
        p.result.endFrame = static_cast<std::uint32_t>(engine::runtime().frame() - p.startFrame);
        p.result.score = static_cast<std::uint32_t>(score);
        p.result.field = fieldState();
        if (p.watched)
            std::cout << "watch: the run ended at frame " << p.result.endFrame << " with " << score << " points; "
                      << p.result.field.bodies << " bodies, state " << p.result.field.digest << "; every frame "
                      << p.result.everyFrame << std::endl;
        return;
    }
    Recording& rec = recording();
    // The flag falls at the first end, so a second call for the same run leaves last untouched.
    if (!rec.active) return;
    rec.active = false;
    rec.current.endFrame = static_cast<std::uint32_t>(engine::runtime().frame() - rec.startFrame);
    rec.current.score = static_cast<std::uint32_t>(score);
    rec.last = std::move(rec.current);
    rec.current = {};
}

const std::optional<Replay>& lastRunReplay() { return recording().last; }

void keepBestRun(int score) {
    const auto& last = recording().last;
    // Guards against saving the replay of some other run: last may be empty or come from a run
    // with a different score.
    if (!last || last->score != static_cast<std::uint32_t>(score)) return;
    engine::preference().writeFile(kBestReplayFolder, kBestReplayFile, encodeReplay(*last));
}

namespace {
std::string fieldBytes(int& count) {
    std::string bytes;
    addBodies(engine::stage(), bytes, count);
    return bytes;
}
} // namespace

// fieldBytes adds to the count it is given, so it relies on bodies starting at 0.
FieldState fieldState() {
    FieldState f;
    f.digest = engine::sha256Hex(fieldBytes(f.bodies)).substr(0, 16);
    return f;
}

void startPlayback(Replay replay, bool watched) {
    Playback& p = playback();
    p.replay = std::move(replay);
    p.watched = watched;
    p.next = 0;
    p.result = {};
    // Drops a recording in progress; the last finished one stays available.
    recording().active = false;
    // The hook is added once per context and stays; without a replay it returns at once.
    if (!p.hooked) {
        p.hooked = true;
        engine::runtime().addFrameHook([](double) { feedPlayback(); });
    }
}

bool playingBack() { return playback().replay.has_value(); }

const PlaybackResult& playbackResult() { return playback().result; }

void stopPlayback() {
    Playback& p = playback();
    if (!p.replay) return;
    // forcedBefore is only filled when the played run starts, so a playback stopped earlier has
    // nothing to restore. The result is kept and can still be read afterwards.
    if (p.result.started) GameActionConfig::forcePattern(p.forcedBefore);
    p.replay.reset();
}

} // namespace code
