#pragma once
// The game's start-up order, and its part of the headless driver's dump.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "code/Replay.h"
#include "engine/Json.h"

struct StartUpOptions {
    // Every pattern draw yields this number (tests).
    std::optional<int> forcePattern;
    // The advertising stand-in's answer: "complete", "abort" or "none".
    std::optional<std::string> adsAnswer;
    // A run to watch instead of the menu (the menu comes after it).
    std::optional<code::Replay> watch;
    // The verified run at this rank of the leaderboard, fetched and watched.
    std::optional<int> watchRank;
};

// Brings up the framework's services, saved progress and the pattern data, in
// that order, then goes to the main menu and listens for the back key.
void startUp(const StartUpOptions& options);

// The frames the first screen draws largest (sheet file, frame index), for a
// window to read ahead while it opens: the menu's background, unless a replay
// is watched first.
std::vector<std::pair<std::string, int>> firstScreenFrames(const StartUpOptions& options);

// Brings up only what a run needs (no menu, no leaderboard, no promotion feed)
// and plays the replay on the run screen. For a context of its own, made for
// this one replay: the service's check and the tests.
void startUpForPlayback(code::Replay replay);

// Watching from the menu: plays the replay on the run screen, then returns to
// the menu. Nothing saved changes.
void watchReplay(code::Replay replay);
// Fetches the verified run at the rank from the leaderboard service and
// watches it; where there is none, says so on the console and stays.
void watchRank(int rank);

// Adds globals (screen metrics, platform, run state) and saved values to a dump.
void addGameDump(engine::Json& dump);

// The back-key rule: on Android, unhandled on the main menu (so the app quits),
// handled everywhere else; every other key and system: unhandled.
bool handleBackKey(const std::string& keyName);
// The same rule for the back key of the other systems (the desktop's Escape):
// unhandled on the main menu when the game can leave (not in a browser page),
// handled everywhere else; every other key and Android: unhandled.
bool handleDesktopBack(const std::string& keyName, bool canLeave);
