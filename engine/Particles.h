#pragma once
// Particle emitters made from a JSON particle description (docs/formats.md),
// advanced on the game clock and drawn by the emitter itself.
//
// Particles live in the emitter's local space: moving the emitter moves the
// particles already out. Each emitter draws from its own random source, seeded
// from its description's text, so two emitters of one description behave alike
// and a run repeats exactly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Display.h"
#include "engine/Geometry.h"
#include "engine/Random.h"

namespace engine {

class Json;

// One description. Every field may be left out; the defaults below apply, and
// the finish colour and size default to the start ones (no change over life).
struct ParticleDescription {
    int maxParticles = 100;
    double duration = -1;    // seconds; -1 emits until stopped
    double emissionRate = 0; // particles per second; absent: maxParticles / particleLifespan
    double particleLifespan = 1, particleLifespanVariance = 0;
    double speed = 0, speedVariance = 0;
    double angle = 0, angleVariance = 0; // degrees clockwise from +x
    double gravityx = 0, gravityy = 0;
    double sourcePositionVariancex = 0, sourcePositionVariancey = 0;
    Color startColor{1, 1, 1, 1}, startColorVariance{0, 0, 0, 0};
    Color finishColor{1, 1, 1, 1}, finishColorVariance{0, 0, 0, 0};
    double startParticleSize = 8, startParticleSizeVariance = 0;
    double finishParticleSize = 8, finishParticleSizeVariance = 0;
    double rotationStart = 0, rotationStartVariance = 0;
    double rotationEnd = 0, rotationEndVariance = 0;
    std::string textureFileName; // relative to the resource root; empty draws discs
    bool blendAdditive = false;
};

inline constexpr int kMaxParticlesLimit = 10000;

// Reads a description; nullopt, with the reason in *error, when a field has the
// wrong type or lies out of range.
std::optional<ParticleDescription> parseParticleDescription(const Json& json, std::string* error = nullptr);

class ParticleEmitter : public DisplayObject {
public:
    struct Particle {
        float x = 0, y = 0;      // local units
        float vx = 0, vy = 0;    // units per second
        float age = 0, life = 1; // seconds
        Color startColor, finishColor;
        float startSize = 0, finishSize = 0;
        float startRotation = 0, finishRotation = 0;

        float progress() const { return life > 0 ? age / life : 1.0f; }
        Color color() const;
        float size() const;
        float rotation() const;
    };

    // Starts emitting at once, from the current game time.
    ParticleEmitter(ParticleDescription description, std::uint64_t seed);

    std::string_view kind() const override { return "emitter"; }
    bool usesAnchor() const override { return false; }
    bool customDrawn() const override { return true; }
    void drawCustom(Canvas& canvas, const Affine& m, float alpha) const override;

    // Emits again; a duration counts from now.
    void start();
    // Stops emitting; live particles run out their lives.
    void stop();
    bool isEmitting() const { return emitting_; }
    int liveParticles() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }
    const ParticleDescription& description() const { return description_; }

    // Advances to game time nowMs. The runtime calls it every frame for every
    // emitter that is not removed.
    void advance(double nowMs);

private:
    void emit(double age);
    float spread(double base, double variance);

    ParticleDescription description_;
    Random random_;
    std::vector<Particle> particles_;
    bool emitting_ = true;
    double lastMs_ = 0;
    double elapsed_ = 0;   // seconds since start()
    double emitClock_ = 0; // seconds of emission not yet turned into particles
};

// An emitter from a description file (relative to the resource root), placed at
// the top of parent (the stage when null) and emitting. nullptr, with a console
// line, when the file is missing or is not a valid description.
std::shared_ptr<ParticleEmitter> newEmitter(Group* parent, const std::string& descriptionFile);

} // namespace engine
