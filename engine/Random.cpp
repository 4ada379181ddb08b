#include "engine/Random.h"

#include <chrono>
#include <utility>

namespace engine {

std::uint64_t clockSeed() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // splitmix64 finaliser: nearby clock readings give unrelated seeds.
    std::uint64_t z = ticks + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int Random::range(int lo, int hi) {
    if (lo > hi) std::swap(lo, hi);
    // The span fits in 64 bits for any pair of ints.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    // Reject the lowest (2^64 mod span) outputs; what is left is a whole number
    // of copies of [0, span), so the remainder is uniform. std::uniform_int_distribution
    // is not used because each standard library draws differently.
    const std::uint64_t rejectBelow = (0 - span) % span;
    std::uint64_t x = engine_();
    while (x < rejectBelow) x = engine_();
    return static_cast<int>(static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(x % span));
}

double Random::unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

void seedRandom(std::uint64_t seed) { random().seed(seed); }

double wallClockSeconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

} // namespace engine
