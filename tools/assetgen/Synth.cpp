/*
 * Builds sounds by adding voices into a sample buffer owned by the caller. Tones and noise enlarge
 * the buffer when they run past its end and add to what is there, so layers mix in any order and
 * may exceed 1 until normalize scales them. Each sample is an oscillator or filtered noise value
 * times the amplitude and the envelope. Noise draws from the caller's Rng, whose state moves on
 * with each sample. Filtering, folding, levelling and fading then work on the finished mix.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace snd {

float Rng::next() {
    // Zero would map to itself forever, which is why the constructor replaces a zero seed with 1.
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return static_cast<float>(s_ / 4294967295.0 * 2 - 1);
}

// Note 69 is 440 Hz and twelve steps double it, so 57 gives 220 Hz.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12); }

Buffer silence(double seconds) { return Buffer(static_cast<std::size_t>(seconds * kRate), 0.f); }

namespace {
double envelope(const Env& e, double t, double dur) {
    if (t < 0) return 0;
    double level;
    if (t < e.attack) level = t / e.attack;
    else if (t < e.attack + e.decay) level = 1 - (1 - e.sustain) * (t - e.attack) / e.decay;
    else level = e.sustain;
    // The release starts from the level reached at note-off, not from the sustain level, so a
    // short note does not jump. A closed hat of 0.015 s with attack 0.001, decay 0.02 and sustain
    // 0.1 is let go at 1 - 0.9 * 0.014 / 0.02 = 0.37.
    if (t > dur) {
        double r = (t - dur) / e.release;
        if (r >= 1) return 0;
        // level at note-off, then down
        double off = dur < e.attack             ? dur / e.attack
                     : dur < e.attack + e.decay ? 1 - (1 - e.sustain) * (dur - e.attack) / e.decay
                                                : e.sustain;
        return off * (1 - r);
    }
    return level;
}

void ensure(Buffer& b, std::size_t n) {
    if (b.size() < n) b.resize(n, 0.f);
}
} // namespace

void tone(Buffer& b, double start, double dur, double hz0, double hz1, Wave w, double amp, Env env, double vibratoHz,
          double vibratoDepth) {
    const std::size_t s0 = static_cast<std::size_t>(start * kRate);
    const std::size_t n = static_cast<std::size_t>((dur + env.release) * kRate);
    ensure(b, s0 + n);
    // Phase is summed sample by sample, so the wave stays continuous while the pitch glides or
    // wobbles.
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        // Progress stops at 1, so the release holds the final pitch. The glide is by ratio, not by
        // difference: 260 to 520 Hz passes about 368 halfway. Both frequencies must be above zero.
        double k = std::min(1.0, t / std::max(dur, 1e-6));
        double hz = hz0 * std::pow(hz1 / hz0, k);
        if (vibratoDepth > 0) hz *= 1 + vibratoDepth * std::sin(2 * M_PI * vibratoHz * t);
        phase += hz / kRate;
        phase -= std::floor(phase);
        double v;
        switch (w) {
        case Wave::sine: v = std::sin(2 * M_PI * phase); break;
        case Wave::square: v = phase < 0.5 ? 0.7 : -0.7; break;
        case Wave::triangle: v = 1 - 4 * std::fabs(phase - 0.5); break;
        case Wave::saw: v = (2 * phase - 1) * 0.7; break;
        case Wave::bell:
            v = std::sin(2 * M_PI * phase) + 0.35 * std::sin(2 * M_PI * phase * 2.76) * std::exp(-t * 18) +
                0.2 * std::sin(2 * M_PI * phase * 4) * std::exp(-t * 10);
            v *= 0.7;
            break;
        default: v = 0;
        }
        b[s0 + i] += static_cast<float>(v * amp * envelope(env, t, dur));
    }
}

void noise(Buffer& b, double start, double dur, double amp, Env env, double cutoff, Rng& rng, double highpass) {
    const std::size_t s0 = static_cast<std::size_t>(start * kRate);
    const std::size_t n = static_cast<std::size_t>((dur + env.release) * kRate);
    ensure(b, s0 + n);
    double lp = 0, hpState = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        double x = rng.next();
        // Each step moves the state by the fraction cutoff towards the new value, so 0.95 passes
        // nearly everything and 0.2 sounds dull. The high-pass subtracts a second running average.
        lp += cutoff * (x - lp);
        double v = lp;
        if (highpass > 0) {
            hpState += highpass * (v - hpState);
            v -= hpState;
        }
        b[s0 + i] += static_cast<float>(v * amp * envelope(env, t, dur));
    }
}

void kick(Buffer& b, double start, double amp) {
    tone(b, start, 0.12, 150, 45, Wave::sine, amp, {0.002, 0.1, 0.3, 0.08});
}

void snare(Buffer& b, double start, double amp, Rng& rng) {
    noise(b, start, 0.06, amp * 0.8, {0.001, 0.06, 0.2, 0.08}, 0.6, rng, 0.08);
    tone(b, start, 0.05, 220, 160, Wave::triangle, amp * 0.4, {0.001, 0.05, 0.1, 0.04});
}

void hat(Buffer& b, double start, double amp, Rng& rng, bool open) {
    noise(b, start, open ? 0.08 : 0.015, amp, {0.001, open ? 0.08 : 0.02, 0.1, open ? 0.1 : 0.03}, 0.95, rng, 0.5);
}

void lowpass(Buffer& b, double cutoff) {
    double y = 0;
    for (float& s : b) {
        y += cutoff * (s - y);
        s = static_cast<float>(y);
    }
}

void normalize(Buffer& b, double peak) {
    float m = 0;
    for (float s : b) m = std::max(m, std::fabs(s));
    // A silent or empty buffer is left as it is; there is no peak to divide by.
    if (m <= 0) return;
    float k = static_cast<float>(peak / m);
    for (float& s : b) s *= k;
}

void fadeIn(Buffer& b, double seconds) {
    std::size_t n = std::min(b.size(), static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < n; ++i) b[i] *= static_cast<float>(i) / static_cast<float>(n);
}

void fadeOut(Buffer& b, double seconds) {
    std::size_t n = std::min(b.size(), static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < n; ++i) b[b.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(n);
}

void foldLoop(Buffer& b, std::size_t length) {
    if (b.size() <= length) {
        b.resize(length, 0.f);
        return;
    }
    // The modulo wraps a tail longer than the loop round again. Writes stay below length, so
    // samples still to be read are untouched.
    for (std::size_t i = length; i < b.size(); ++i) b[(i - length) % length] += b[i];
    b.resize(length);
}

} // namespace snd
