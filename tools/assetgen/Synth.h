#pragma once
// A small synthesiser for the game's sounds: oscillators with envelopes, noise,
// drums, and helpers to make a seamless loop. Mono, 44100 Hz, float samples.
#include <cstdint>
#include <vector>

namespace snd {

constexpr int kRate = 44100;
using Buffer = std::vector<float>;

// Deterministic noise (xorshift), so every build makes the same sounds.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : s_(seed ? seed : 1) {}
    float next(); // -1 .. 1
private:
    std::uint32_t s_;
};

enum class Wave { sine, square, triangle, saw, bell };

struct Env {
    double attack = 0.005, decay = 0.1, sustain = 0.6, release = 0.05;
};

double midiHz(double note);
Buffer silence(double seconds);
// A tone from hz0 gliding to hz1 over its duration; dur excludes the release.
void tone(Buffer& b, double start, double dur, double hz0, double hz1, Wave w, double amp, Env env,
          double vibratoHz = 0, double vibratoDepth = 0);
// Noise through a one-pole low-pass (cutoff 0..1 of the band), enveloped.
void noise(Buffer& b, double start, double dur, double amp, Env env, double cutoff, Rng& rng, double highpass = 0);
void kick(Buffer& b, double start, double amp);
void snare(Buffer& b, double start, double amp, Rng& rng);
void hat(Buffer& b, double start, double amp, Rng& rng, bool open = false);
void lowpass(Buffer& b, double cutoff);
void normalize(Buffer& b, double peak);
void fadeIn(Buffer& b, double seconds);
void fadeOut(Buffer& b, double seconds);
// Folds everything past `length` samples back onto the start, so that notes
// ringing over the loop point sound at the head of the next pass.
void foldLoop(Buffer& b, std::size_t length);

} // namespace snd
