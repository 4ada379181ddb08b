#pragma once
// The game's one random source and its clock. Every random draw of the game goes
// through engine::random(), so a run started with the same seed draws the same
// numbers on every machine and standard library.
#include <cstdint>
#include <random>

namespace engine {

class Random {
public:
    explicit Random(std::uint64_t seed = 5489u) : engine_(seed) {}

    void seed(std::uint64_t seed) { engine_.seed(seed); }

    // Uniform whole number in [lo, hi], both ends included. When lo > hi the
    // bounds are swapped.
    int range(int lo, int hi);
    // Uniform in [0, 1), with 53 random bits.
    double unit();
    // The next raw 64-bit output of the generator.
    std::uint64_t next() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

// The current context's source (seeded when the context is made).
Random& random();
void seedRandom(std::uint64_t seed);
// A seed from the real-time clock; nearby readings give unrelated seeds.
std::uint64_t clockSeed();

// Seconds since the Unix epoch, from the system's real-time clock.
double wallClockSeconds();

} // namespace engine
