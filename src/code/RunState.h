#pragma once
// The run-state globals: plain values through which the screens, the play field,
// the patterns and the dialogs share the state of a run. Absent (std::nullopt)
// means not set yet; an absent flag counts as false. None of them is saved.
#include <optional>
#include <string>
#include <vector>

#include "engine/Context.h"
#include "engine/Json.h"

namespace code {

struct RankRecord {
    std::string did;
    engine::Json score; // a number or a text, shown as it arrived
};

// A promoted app whose picture is in the download cache.
struct QorbFile {
    std::string filename;
    std::string filedirectory;
    std::string appurl;
};

struct RunState {
    std::optional<std::string> currentShow;
    bool isFirstLogin = false;
    std::optional<bool> gameStart;
    std::optional<bool> gameRest;
    std::optional<double> gameSpeed;
    std::optional<int> actionSpeed;
    std::optional<double> actionRunTotalTime;
    std::optional<bool> useTool_film;
    std::optional<bool> useTool_time;
    std::optional<bool> doubleCoin;
    std::optional<std::string> myRank;
    std::optional<std::string> totalPlay;
    std::optional<std::vector<RankRecord>> playRank;
    bool adsLib_videoIsCached = false;
    std::vector<QorbFile> fileQORB;
    std::optional<std::string> filename;
    std::optional<std::string> filedirectory;
};

// The current game's run state. Inline: ticks read it several times a frame.
inline RunState& run() { return engine::context().local<RunState>(); }
inline bool isSet(const std::optional<bool>& flag) { return flag.value_or(false); }

// Every run-state value of the run game by its own name (the mini-game keeps its
// own scores); absent values are left out.
engine::Json dumpRunState();

} // namespace code
