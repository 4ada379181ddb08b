// The game's sounds. Music loops are whole bars long; notes ringing past the
// loop point are folded onto its head, and both ends get a few milliseconds of
// fade so that the MP3 encoder's delay and padding meet silence, not a step.
#include "Sounds.h"

#include <cmath>
#include <filesystem>

#include "AudioFiles.h"
#include "Synth.h"

namespace snd {
namespace {

// Both markers are zero or below, so one test can tell them from real notes, which are positive
// MIDI numbers.
constexpr int R = -1; // rest
constexpr int H = 0;  // hold the previous note

// Plays a line of eighth notes: R rests, H holds.
void eighths(Buffer& b, const std::vector<int>& notes, double start, double eighth, Wave w, double amp, Env env,
             double vib = 0, double vibDepth = 0) {
    // Each pass handles one position, and a sounding note looks ahead to collect its own holds. A
    // hold after a rest, or at the start of the list, stays silent. The game passes one bar at a
    // time, so a hold cannot extend a note over a bar line.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        int n = notes[i];
        if (n <= 0) continue;
        // With {79, H, H, H, 74} the first note gets a length of 4. At 0.25 s an eighth that is 4
        // * 0.25 * 0.9 = 0.9 s, the missing tenth separating it from the next note before the
        // release is added.
        std::size_t len = 1;
        while (i + len < notes.size() && notes[i + len] == H) ++len;
        double t = start + static_cast<double>(i) * eighth;
        tone(b, t, eighth * static_cast<double>(len) * 0.9, midiHz(n), midiHz(n), w, amp, env, vib, vibDepth);
    }
}

Buffer gameMusic() {
    // 120 beats a minute, 12 bars of 4/4: 24 s, C major, upbeat chiptune.
    const double beat = 0.5, bar = 4 * beat, eighth = beat / 2;
    const int bars = 12;
    // Chord roots as MIDI numbers, one a bar, read in step with minor and melody. The bars on 45
    // are the minor ones, so changing a root means checking its flag as well.
    const int chords[bars] = {48, 43, 45, 41, 48, 43, 41, 43, 45, 41, 48, 43};
    const bool minor[bars] = {false, false, true, false, false, false, false, false, true, false, false, false};
    const std::vector<std::vector<int>> melody = {
        {72, H, 76, 79, 81, 79, 76, H}, {74, H, 71, 74, 79, H, 77, 76}, {76, H, 72, 76, 81, H, 79, 77},
        {77, 76, 74, 72, 74, H, R, R},  {79, H, 84, H, 83, 81, 79, 76}, {74, 76, 79, H, 83, H, 81, 79},
        {77, H, 81, 77, 72, H, 74, 77}, {79, H, H, H, 74, 76, 77, 79},  {81, H, 76, 81, 84, H, 83, 81},
        {81, 79, 77, H, 72, 77, 81, H}, {79, 76, 72, 76, 79, H, 84, H}, {83, H, 79, H, 74, H, 71, 74},
    };
    // 12 bars of 2 s at 44100 Hz make 1,058,400 samples, the exact length the file keeps.
    const std::size_t loop = static_cast<std::size_t>(bars * bar * kRate);
    // The two extra seconds give the last bar's notes room to ring; foldLoop later moves that tail
    // to the start.
    Buffer b(loop + kRate * 2, 0.f);
    // One generator feeds the drums in turn, so adding or moving a noise hit changes the noise of
    // those after it, though each run still gives the same result.
    Rng rng(20240611);
    for (int i = 0; i < bars; ++i) {
        double t0 = i * bar;
        int root = chords[i];
        int third = minor[i] ? 3 : 4;
        // lead
        eighths(b, melody[static_cast<std::size_t>(i)], t0, eighth, Wave::square, 0.16, {0.005, 0.08, 0.55, 0.06}, 5.5,
                0.006);
        // echo of the lead, an octave down and softer
        eighths(b, melody[static_cast<std::size_t>(i)], t0 + eighth * 0.75, eighth, Wave::triangle, 0.05,
                {0.005, 0.1, 0.4, 0.1});
        // bass: root and octave bouncing
        for (int e = 0; e < 8; ++e) {
            // Even eighths play an octave below the chord root and odd ones the root itself: 36
            // and 48 for the first bar.
            int n = root - 12 + ((e % 2) ? 12 : 0);
            tone(b, t0 + e * eighth, eighth * 0.8, midiHz(n), midiHz(n), Wave::triangle, 0.32,
                 {0.004, 0.05, 0.7, 0.03});
        }
        // arpeggio in sixteenths
        const int arp[4] = {0, third, 7, 12};
        // Four notes a beat, so the four-note pattern repeats on every beat. For the minor root 45
        // it plays 57, 60, 64 and 69.
        for (int s = 0; s < 16; ++s) {
            int n = root + 12 + arp[s % 4];
            tone(b, t0 + s * eighth / 2, eighth / 2 * 0.6, midiHz(n), midiHz(n), Wave::square, 0.035,
                 {0.002, 0.04, 0.3, 0.03});
        }
        // drums
        for (int q = 0; q < 4; ++q) {
            double t = t0 + q * beat;
            if (q == 0 || q == 2) kick(b, t, 0.55);
            if (q == 1 || q == 3) snare(b, t, 0.28, rng);
            hat(b, t, 0.06, rng);
            // The off-beat hat rings open at the end of each fourth bar, where the extra kick
            // below lands at the same moment, 1.75 s into the bar, to lead into the next phrase.
            hat(b, t + eighth, 0.09, rng, q == 3 && i % 4 == 3);
        }
        if (i % 4 == 3) kick(b, t0 + 3.5 * beat, 0.4);
    }
    // The order matters. Folding adds tails to the head and can raise the peak, so the level is
    // set after it. The fades come last, because a tail folded in later would bring back sound at
    // the very start.
    foldLoop(b, loop);
    normalize(b, 0.85);
    fadeIn(b, 0.01);
    fadeOut(b, 0.01);
    return b;
}

// A bar lasts 2.67 s here. The build-up is the same as in gameMusic, layers first and then fold,
// level and fades, with a lower peak of 0.7.
Buffer calmLoop() {
    // 2048's background loop: 90 beats a minute, 8 bars: about 21 s, F major, marimba.
    const double beat = 60.0 / 90, bar = 4 * beat, eighth = beat / 2;
    const int bars = 8;
    const int chords[bars] = {41, 46, 48, 41, 38, 46, 48, 48};
    const std::vector<std::vector<int>> melody = {
        {77, H, 81, H, 84, H, 81, H}, {82, H, 77, H, 74, H, 77, H}, {79, H, 76, H, 72, H, 76, 79},
        {77, H, H, H, R, R, 72, 74},  {74, H, 77, H, 81, H, 77, H}, {82, H, 81, H, 79, H, 77, H},
        {76, H, 79, H, 84, H, 82, H}, {81, H, 79, H, 76, H, 72, H},
    };
    const std::size_t loop = static_cast<std::size_t>(bars * bar * kRate);
    // Three seconds are spare for the tails; they are folded back or dropped with the resize.
    Buffer b(loop + kRate * 3, 0.f);
    Rng rng(777);
    for (int i = 0; i < bars; ++i) {
        double t0 = i * bar;
        eighths(b, melody[static_cast<std::size_t>(i)], t0, eighth, Wave::bell, 0.22, {0.003, 0.35, 0.15, 0.4});
        int root = chords[i];
        // Two bass notes share the bar, the root an octave down and then the fifth above that: 29
        // and 36 for root 41. Each lasts 1.8 of its 2 beats before its release.
        tone(b, t0, beat * 1.8, midiHz(root - 12), midiHz(root - 12), Wave::sine, 0.3, {0.01, 0.3, 0.5, 0.3});
        tone(b, t0 + 2 * beat, beat * 1.8, midiHz(root - 5), midiHz(root - 5), Wave::sine, 0.22, {0.01, 0.3, 0.5, 0.3});
        for (int e = 0; e < 8; ++e) {
            const int arp[4] = {0, 4, 7, 4};
            int n = root + 12 + arp[e % 4];
            tone(b, t0 + e * eighth, eighth * 0.5, midiHz(n), midiHz(n), Wave::bell, 0.06, {0.003, 0.2, 0.1, 0.2});
            hat(b, t0 + e * eighth, e % 2 ? 0.025 : 0.04, rng);
        }
    }
    foldLoop(b, loop);
    normalize(b, 0.7);
    fadeIn(b, 0.01);
    fadeOut(b, 0.01);
    return b;
}

// The effects start from an empty buffer that each layer enlarges as needed. Here the layers start
// together: a sine dropping from 190 to 48 Hz for weight, a short square for bite and dull noise
// for the impact. The longest layer sets the length, 0.18 + 0.1 = 0.28 s.
Buffer hit() {
    Buffer b;
    Rng rng(11);
    tone(b, 0, 0.18, 190, 48, Wave::sine, 0.9, {0.001, 0.15, 0.3, 0.1});
    tone(b, 0, 0.08, 140, 70, Wave::square, 0.35, {0.001, 0.08, 0.2, 0.06});
    noise(b, 0, 0.12, 0.7, {0.001, 0.1, 0.2, 0.12}, 0.35, rng);
    normalize(b, 0.9);
    fadeOut(b, 0.01);
    return b;
}

Buffer release() {
    Buffer b;
    Rng rng(12);
    // A falling whistle with a 9 Hz wobble; the layer below follows about an octave lower and 20
    // ms later, which thickens it.
    tone(b, 0, 0.38, 820, 170, Wave::triangle, 0.6, {0.005, 0.1, 0.7, 0.08}, 9, 0.03);
    tone(b, 0.02, 0.34, 410, 90, Wave::sine, 0.3, {0.005, 0.1, 0.6, 0.08});
    noise(b, 0, 0.3, 0.12, {0.05, 0.2, 0.3, 0.1}, 0.2, rng);
    normalize(b, 0.8);
    fadeOut(b, 0.01);
    return b;
}

// Four rising notes start 60 ms apart but each rings for 0.47 s, so they pile up into a chord. The
// level is set after all are mixed, since the overlap decides the peak.
Buffer levelMarker() {
    Buffer b;
    const int notes[] = {84, 88, 91, 96};
    for (int i = 0; i < 4; ++i)
        tone(b, i * 0.06, 0.12, midiHz(notes[i]), midiHz(notes[i]), Wave::bell, 0.45, {0.002, 0.12, 0.3, 0.35});
    normalize(b, 0.8);
    fadeOut(b, 0.02);
    return b;
}

Buffer recordMarker() {
    Buffer b;
    Rng rng(13);
    const int notes[] = {79, 84, 88, 91, 96, 100};
    for (int i = 0; i < 6; ++i)
        tone(b, i * 0.07, 0.2, midiHz(notes[i]), midiHz(notes[i]), Wave::bell, 0.4, {0.002, 0.15, 0.35, 0.5});
    // Strong high-pass filtering leaves a thin hiss that swells in slowly under the last notes.
    noise(b, 0.3, 0.4, 0.06, {0.1, 0.2, 0.5, 0.3}, 0.9, rng, 0.6);
    normalize(b, 0.8);
    fadeOut(b, 0.03);
    return b;
}

Buffer button() {
    Buffer b;
    tone(b, 0, 0.05, 1100, 520, Wave::sine, 0.8, {0.001, 0.04, 0.2, 0.03});
    tone(b, 0, 0.02, 2400, 1800, Wave::triangle, 0.2, {0.0005, 0.015, 0.1, 0.01});
    normalize(b, 0.75);
    fadeOut(b, 0.005);
    return b;
}

Buffer badgeFanfare() {
    Buffer b;
    Rng rng(14);
    const double trip = 0.09;
    const int lead[] = {72, 76, 79};
    for (int i = 0; i < 3; ++i)
        tone(b, i * trip, trip * 0.85, midiHz(lead[i]), midiHz(lead[i]), Wave::square, 0.25, {0.003, 0.05, 0.6, 0.03});
    // The chord enters when the three pickup notes are over, at 0.27 s.
    double t = 3 * trip;
    for (int n : {72, 76, 79, 84})
        tone(b, t, 0.9, midiHz(n), midiHz(n), Wave::saw, 0.14, {0.02, 0.3, 0.6, 0.35}, 5, 0.004);
    tone(b, t, 0.9, midiHz(84), midiHz(84), Wave::square, 0.2, {0.01, 0.2, 0.5, 0.35}, 5.5, 0.006);
    tone(b, t, 0.9, midiHz(48), midiHz(48), Wave::triangle, 0.35, {0.01, 0.2, 0.6, 0.3});
    noise(b, t, 0.6, 0.12, {0.002, 0.6, 0.2, 0.4}, 0.95, rng, 0.5);
    kick(b, t, 0.5);
    // The filter softens the saw and square edges of the whole mix. It also lowers the peak, so it
    // has to run before normalize.
    lowpass(b, 0.5);
    normalize(b, 0.85);
    fadeOut(b, 0.05);
    return b;
}

Buffer choosterJingle() {
    // The menu character's giggle: two boings and a quick run up.
    Buffer b;
    // Each boing glides up an octave with a fast 14 Hz wobble. The second ends at 0.41 s including
    // its release, just before the run starts at 0.42 s.
    tone(b, 0, 0.16, 260, 520, Wave::sine, 0.6, {0.003, 0.1, 0.6, 0.05}, 14, 0.05);
    tone(b, 0.2, 0.16, 330, 660, Wave::sine, 0.6, {0.003, 0.1, 0.6, 0.05}, 14, 0.05);
    const int run[] = {84, 88, 91, 88, 96};
    for (int i = 0; i < 5; ++i)
        tone(b, 0.42 + i * 0.075, 0.06, midiHz(run[i]), midiHz(run[i]), Wave::triangle, 0.35, {0.002, 0.05, 0.5, 0.06});
    normalize(b, 0.8);
    fadeOut(b, 0.02);
    return b;
}

Buffer softClick() {
    Buffer b;
    tone(b, 0, 0.04, 760, 600, Wave::triangle, 0.7, {0.001, 0.035, 0.2, 0.05});
    tone(b, 0, 0.03, 1520, 1200, Wave::sine, 0.25, {0.001, 0.02, 0.1, 0.03});
    normalize(b, 0.7);
    fadeOut(b, 0.005);
    return b;
}

Buffer tileSlide() {
    Buffer b;
    Rng rng(15);
    noise(b, 0, 0.1, 0.5, {0.01, 0.08, 0.4, 0.04}, 0.25, rng, 0.05);
    // The closing tick comes at 0.09 s, as the sliding noise begins to die away, so the tile seems
    // to stop against something.
    tone(b, 0.09, 0.03, 520, 420, Wave::sine, 0.35, {0.001, 0.02, 0.2, 0.03});
    normalize(b, 0.6);
    fadeOut(b, 0.005);
    return b;
}

} // namespace

// The folders are created first, which is harmless when they exist and throws when they cannot be
// made. Each sound is synthesised just before it is written, so the order of the calls does not
// affect any result: every generator is local and seeded afresh.
void writeAllSounds(const std::string& root) {
    namespace fs = std::filesystem;
    const std::string music = root + "/assets/music/";
    const std::string mini = root + "/assets/smallgame/2048/music/";
    fs::create_directories(music);
    fs::create_directories(mini);
    writeMp3(music + "game.mp3", gameMusic());
    writeWav(music + "Hit.wav", hit());
    writeWav(music + "Release.wav", release());
    writeWav(music + "Level_Marker_Hit.wav", levelMarker());
    writeWav(music + "Record_Marker_Hit.wav", recordMarker());
    writeWav(music + "Button.wav", button());
    writeMp3(music + "badge.mp3", badgeFanfare());
    writeMp3(music + "chooster.mp3", choosterJingle());
    writeMp3(mini + "all_button.mp3", softClick());
    writeMp3(mini + "bg.mp3", calmLoop());
    writeMp3(mini + "square.mp3", tileSlide());
}

} // namespace snd
