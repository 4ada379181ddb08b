#pragma once
// What the last 2048 game left behind: its score and the best at its end, read
// by the game-over overlay and shown in the state dump among the run-state
// globals. Absent until a game has ended; never saved.
#include <optional>

#include "engine/Context.h"

namespace smallgame {

struct Scores {
    std::optional<double> current2048Best;
    std::optional<double> current2048Score;
};

inline Scores& scores() { return engine::context().local<Scores>(); }

} // namespace smallgame
