/*
 * Keeps one generator in the engine context's local storage; reseeding it restarts the sequence
 * for later draws.
 */
#include "code/RunRandom.h"

#include "engine/Context.h"

namespace code {

namespace {
struct RunSource {
    engine::Random random;
};
} // namespace

engine::Random& runRandom() { return engine::context().local<RunSource>().random; }

void seedRunRandom(std::uint64_t seed) { runRandom().seed(seed); }

} // namespace code
