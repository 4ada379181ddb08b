#pragma once
// Checking a replay: plays it with the game's own run, headless, and compares
// what the run reaches with what the replay claims.
#include <cstdint>
#include <functional>
#include <string>

#include "code/Replay.h"

struct ReplayVerdict {
    bool verified = false;
    std::string reason;      // why not, when not
    std::uint32_t score = 0; // what the played run reached
    std::uint32_t endFrame = 0;
    long long frames = 0; // frames played
};

// On the current context, made for this replay alone (the headless backend, a
// data directory of its own, nothing else done on it). outOfTime is asked
// every few frames; true stops the play, and the replay is not verified.
ReplayVerdict checkReplay(const code::Replay& replay, const std::function<bool()>& outOfTime = {});
