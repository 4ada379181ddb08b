#pragma once
// The run's own random source. At the start of each run it is seeded with a
// number drawn from the game's source (engine::random()); every random draw
// inside the run (pattern numbers, pattern directions) comes from it, so a run
// plays again from its seed alone, whatever happened before it.
#include <cstdint>

#include "engine/Random.h"

namespace code {

engine::Random& runRandom();
void seedRunRandom(std::uint64_t seed);

} // namespace code
