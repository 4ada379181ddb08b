#pragma once
// A run's replay: recorded while the run is played, and played again.
//
// Recording: beginRun() at the run's start (the tool dialog's go, or the
// restart in place) draws the run seed from the game's source, seeds the run
// generator and starts a new recording with the tools in play; every touch the
// play field takes is recorded with its frame; at the run's end the replay is
// finished with the end frame and the score.
//
// Playing: startPlayback() sets a replay to be played on the run screen. Once
// the run screen is up with no effect running, the run starts between two
// frames from the replay's seed and tools, and the replay's touches are queued
// so that each is delivered in its own frame. The run screen then skips the
// tool dialog, records nothing, saves nothing and posts nothing; after the run
// the game goes back to the menu.
#include <cstdint>
#include <optional>
#include <string>

#include "code/Replay.h"
#include "engine/Input.h"

namespace code {

// The touch id of played touches: a window's own touches are ignored meanwhile.
inline constexpr int kPlaybackTouchId = 0x5250;

void beginRun();
void recordRunInput(const engine::TouchEvent& e);
void endRunRecording(int score);

// The replay of the last run that was recorded from its start to its end.
const std::optional<Replay>& lastRunReplay();
// Keeps the last run's replay as the best run (replays/best.hfr in the data
// directory, written durably), when it is the run that reached score.
void keepBestRun(int score);
inline constexpr const char* kBestReplayFolder = "replays";
inline constexpr const char* kBestReplayFile = "best.hfr";

// Every body's place at one moment: the objects with a physics body, in the
// display tree's order, and a digest (16 hex digits) of the bits of their x, y
// and rotation and of the body's place as the physics world holds it (its
// rotation's sine and cosine too), which two builds that play a run alike
// agree on.
struct FieldState {
    int bodies = 0;
    std::string digest;
};
FieldState fieldState();

// What a played replay reached.
struct PlaybackResult {
    bool started = false;
    bool ended = false;
    std::uint32_t endFrame = 0; // since the run's start
    std::uint32_t score = 0;
    FieldState field;       // at the end frame
    std::string everyFrame; // watched: a digest of the field states of every frame of the run
};

// watched: a player watches (not the service's check); the end of the run is
// a console line, "watch: the run ended at frame F with S points; N bodies,
// state D; every frame E".
void startPlayback(Replay replay, bool watched = false);
// A replay is being played (from startPlayback to the menu after its end).
bool playingBack();
const PlaybackResult& playbackResult();
// Ends the playback (the run screen calls it on its way back to the menu).
void stopPlayback();

} // namespace code
