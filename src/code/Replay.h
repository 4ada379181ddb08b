#pragma once
// The replay file (.hfr): one run, enough to play it again. docs/formats.md
// gives the layout byte by byte.
//
// A run is played again from its seed, its starting state and its inputs: the
// game clock is a frame count and every random draw of a run comes from the
// run's own generator, so the same inputs at the same frames give the same run.
// Frames count from the run's start (the tool dialog's go, or the restart in
// place after a short let-go). The reader is strict: anything it cannot prove
// consistent it refuses, with a reason a person can read.
//
// Plain data and bytes only: the service reads replays with this module too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace code {

// Changes whenever a change to the game would change how a recorded run plays
// (patterns, speeds, scores, tools, physics outlines, the frame order).
inline constexpr std::uint16_t kSimulationVersion = 1;
inline constexpr std::uint16_t kReplayFormatVersion = 1;
// Larger files are refused unread.
inline constexpr std::size_t kMaxReplayBytes = 256 * 1024;

struct ReplayInput {
    std::uint32_t frame = 0; // since the run's start
    std::uint8_t phase = 0;  // engine::TouchPhase: 0 began, 1 moved, 2 ended, 3 cancelled
    float x = 0, y = 0;      // content coordinates, exactly as delivered

    bool operator==(const ReplayInput&) const = default;
};

struct Replay {
    std::uint16_t simulationVersion = kSimulationVersion;
    std::uint64_t seed = 0;         // the run generator's seed
    bool shield = false;            // the shield tool was in play
    bool slowDown = false;          // the slow-down tool was in play
    std::uint8_t forcedPattern = 0; // every pattern draw yields this (tests); 0: drawn
    std::vector<ReplayInput> inputs;
    std::uint32_t endFrame = 0; // the frame the run ended in
    std::uint32_t score = 0;    // the score it reached

    bool operator==(const Replay&) const = default;
};

std::string encodeReplay(const Replay& replay);

struct ReplayRead {
    std::optional<Replay> replay;
    std::string error; // why it was refused, when it was
};

// Reads a whole file. Refuses (with a reason) anything over kMaxReplayBytes,
// truncated, of another format or simulation version, with frames going
// backwards, inputs after the end, unknown phases or flags, or trailing bytes.
ReplayRead decodeReplay(std::string_view bytes);

} // namespace code
