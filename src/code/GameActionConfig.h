#pragma once
// The pattern registry and the three speed settings it shares with the patterns.
#include <optional>

#include "engine/Display.h"

namespace code::GameActionConfig {

inline constexpr int kPatternCount = 31;

// Sets actionSpeed, gameSpeed and actionRunTotalTime; each absent argument takes
// its default (1, 4.5, 1).
void setGameConfig(std::optional<int> actionSpeed = std::nullopt, std::optional<double> gameSpeed = std::nullopt,
                   std::optional<double> actionRunTotalTime = std::nullopt);

// Makes pattern `number` (1 to 31) with its anchor at (x, y) in group. A number
// outside 1 to 31, or one with no pattern, makes nothing. Returns whether one was made.
bool createAction(float x, float y, engine::Group& group, int number);

// A pattern number drawn uniformly from 1 to 31 (or the forced one).
int drawPatternNumber();
// Makes every draw yield k (the driver's --force-pattern); nullopt draws again.
void forcePattern(std::optional<int> k);
std::optional<int> forcedPattern();

} // namespace code::GameActionConfig
