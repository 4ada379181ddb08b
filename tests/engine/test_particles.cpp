// Particle emitters: description parsing, emission on the game clock, particle
// lives, stopping, determinism and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/Canvas.h"
#include "engine/Json.h"
#include "engine/Particles.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Checks particle emitters from the JSON description to the canvas calls they make. The parsing
// tests turn text straight into a description and look at values, defaults and reasons for
// refusal. The emitter tests write descriptions into a temporary resource root, load them under a
// group and step the shared runtime, then look at the live particles. The drawing tests build an
// emitter in code, advance it by hand and read back what it sent to a recording canvas. Expected
// counts come from rate times elapsed time, at 30 frames per second.
const char* const kSample = R"({
  "maxParticles": 60,
  "duration": -1,
  "emissionRate": 40,
  "particleLifespan": 0.8, "particleLifespanVariance": 0.3,
  "speed": 120, "speedVariance": 40,
  "angle": -90, "angleVariance": 180,
  "gravityx": 0, "gravityy": 0,
  "sourcePositionVariancex": 150, "sourcePositionVariancey": 6,
  "startColor": [1, 0.95, 0.4, 1], "startColorVariance": [0, 0.05, 0.2, 0],
  "finishColor": [1, 0.6, 0.1, 0], "finishColorVariance": [0, 0, 0, 0],
  "startParticleSize": 16, "startParticleSizeVariance": 6,
  "finishParticleSize": 4, "finishParticleSizeVariance": 2,
  "rotationStart": 0, "rotationStartVariance": 180,
  "rotationEnd": 0, "rotationEndVariance": 180,
  "textureFileName": "particles/star.png",
  "blendAdditive": true
})";

// Text that is not valid JSON gives nullopt and leaves error untouched, so a test that checks the
// reason must pass well-formed JSON.
std::optional<ParticleDescription> parse(const std::string& text, std::string* error = nullptr) {
    auto json = Json::parse(text);
    if (!json) return std::nullopt;
    return parseParticleDescription(*json, error);
}

// The expected values mirror kSample, so a change to a number there has to be made here too.
TEST(ParticleDescriptionTest, ReadsEveryField) {
    auto d = parse(kSample);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->maxParticles, 60);
    EXPECT_EQ(d->duration, -1);
    EXPECT_EQ(d->emissionRate, 40);
    EXPECT_DOUBLE_EQ(d->particleLifespan, 0.8);
    EXPECT_DOUBLE_EQ(d->particleLifespanVariance, 0.3);
    EXPECT_EQ(d->speed, 120);
    EXPECT_EQ(d->speedVariance, 40);
    EXPECT_EQ(d->angle, -90);
    EXPECT_EQ(d->angleVariance, 180);
    EXPECT_EQ(d->sourcePositionVariancex, 150);
    EXPECT_EQ(d->sourcePositionVariancey, 6);
    EXPECT_EQ(d->startColor, (Color{1, 0.95f, 0.4f, 1}));
    EXPECT_EQ(d->startColorVariance, (Color{0, 0.05f, 0.2f, 0}));
    EXPECT_EQ(d->finishColor, (Color{1, 0.6f, 0.1f, 0}));
    EXPECT_EQ(d->startParticleSize, 16);
    EXPECT_EQ(d->finishParticleSize, 4);
    EXPECT_EQ(d->finishParticleSizeVariance, 2);
    EXPECT_EQ(d->rotationStartVariance, 180);
    EXPECT_EQ(d->rotationEndVariance, 180);
    EXPECT_EQ(d->textureFileName, "particles/star.png");
    EXPECT_TRUE(d->blendAdditive);
}

// Two kinds of default are covered: fixed ones, and ones worked out from other fields. With 60
// particles living 2 s each, the rate becomes 60 / 2 = 30 per second, which keeps the emitter just
// full.
TEST(ParticleDescriptionTest, MissingFieldsTakeDefaults) {
    auto d = parse("{}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->maxParticles, 100);
    EXPECT_EQ(d->duration, -1);
    EXPECT_EQ(d->particleLifespan, 1);
    EXPECT_EQ(d->emissionRate, 100) << "maxParticles / particleLifespan";
    EXPECT_EQ(d->speed, 0);
    EXPECT_EQ(d->startColor, (Color{1, 1, 1, 1}));
    EXPECT_EQ(d->startColorVariance, (Color{0, 0, 0, 0}));
    EXPECT_TRUE(d->textureFileName.empty());
    EXPECT_FALSE(d->blendAdditive);

    auto partial = parse(R"({"maxParticles": 60, "particleLifespan": 2, "startColor": [0.5, 0, 1, 1],
                             "startParticleSize": 12})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->emissionRate, 30) << "maxParticles / particleLifespan";
    EXPECT_EQ(partial->finishColor, (Color{0.5f, 0, 1, 1})) << "finish colour follows the start colour";
    EXPECT_EQ(partial->finishParticleSize, 12) << "finish size follows the start size";
}

// Each input is well-formed JSON with a single bad value, so the refusal can only come from that
// value. A null speed is refused, although leaving speed out takes the default. Texture paths must
// be relative and must not climb with "..", even after a leading folder.
TEST(ParticleDescriptionTest, RejectsWrongTypesAndRanges) {
    struct Case {
        const char* json;
        const char* field; // named in the reason
    };
    const Case cases[] = {
        {"[]", "object"},
        {R"({"maxParticles": 0})", "maxParticles"},
        {R"({"maxParticles": 2.5})", "maxParticles"},
        {R"({"maxParticles": 20000})", "maxParticles"},
        {R"({"maxParticles": "60"})", "maxParticles"},
        {R"({"duration": -2})", "duration"},
        {R"({"particleLifespan": 0})", "particleLifespan"},
        {R"({"particleLifespan": -1})", "particleLifespan"},
        {R"({"particleLifespanVariance": -0.1})", "particleLifespanVariance"},
        {R"({"emissionRate": -5})", "emissionRate"},
        {R"({"speed": null})", "speed"},
        {R"({"angleVariance": -1})", "angleVariance"},
        {R"({"startColor": [1, 1, 1]})", "startColor"},
        {R"({"startColor": [1, 1, 1, 1.5]})", "startColor"},
        {R"({"finishColor": "white"})", "finishColor"},
        {R"({"finishColorVariance": [0, 0, -0.1, 0]})", "finishColorVariance"},
        {R"({"startParticleSize": -3})", "startParticleSize"},
        {R"({"blendAdditive": 1})", "blendAdditive"},
        {R"({"textureFileName": 7})", "textureFileName"},
        {R"({"textureFileName": "../secret.png"})", "textureFileName"},
        {R"({"textureFileName": "particles/../../x.png"})", "textureFileName"},
        {R"({"textureFileName": "/etc/x.png"})", "textureFileName"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto d = parse(c.json, &error);
        EXPECT_FALSE(d) << c.json;
        // The reason starts empty on each pass, so a refusal that gives no reason fails here too.
        EXPECT_NE(error.find(c.field), std::string::npos) << c.json << ": reason '" << error << "'";
    }
}

// Game-side tests run on the real frame: runtime().step() ticks the emitters.
class EmitterTest : public ::testing::Test {
protected:
    // The resource root is global, so the old one is kept for TearDown to put back. The process id
    // in the folder name keeps test processes running side by side out of each other's files.
    void SetUp() override {
        savedRoot = resourceRoot();
        dir = fs::temp_directory_path() / ("hf-particles-" + std::to_string(::getpid()));
        fs::create_directories(dir / "particles");
        setResourceRoot(dir.string());
        field = newGroup();
    }
    // The old root is restored before the folder is deleted, so the global setting is not left
    // pointing at a missing directory.
    void TearDown() override {
        field->removeSelf();
        setResourceRoot(savedRoot);
        fs::remove_all(dir);
    }

    void write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a caller loads it. Binary mode keeps line endings as given.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // Calls that leave out the name overwrite the same p.json, which is fine because the file is
    // read during the call. The result is null when the description is refused, so callers assert
    // on it before use.
    std::shared_ptr<ParticleEmitter> emitterFrom(const std::string& json, const std::string& name = "p.json") {
        write(name, json);
        return newEmitter(field.get(), name);
    }
    // The frame that makes an emitter advances it by nothing; n more frames advance it n/30 s.
    static void frames(int n) {
        // The runtime is shared, so one step moves the attached emitters on together. Emitters
        // made side by side therefore see the same frames.
        for (int i = 0; i < n; ++i) runtime().step();
    }

    std::string savedRoot;
    fs::path dir;
    GroupPtr field;
};

TEST_F(EmitterTest, LoadsFromTheResourceRootOrReportsNothing) {
    auto e = emitterFrom(kSample, "air_stars.json");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), "emitter");
    EXPECT_EQ(e->parent(), field.get());
    EXPECT_TRUE(e->isEmitting()) << "emits from the start";
    EXPECT_EQ(e->liveParticles(), 0);
    // The sample names particles/star.png, but nothing wrote that file under the temporary root.
    // The emitter still loads, with the name cleared.
    EXPECT_TRUE(e->description().textureFileName.empty()) << "unreadable texture: discs";

    EXPECT_EQ(newEmitter(field.get(), "missing.json"), nullptr);
    // This text breaks off after the colon and fails as JSON, while range.json below parses and
    // fails on its value. Both must end in null.
    write("broken.json", "{\"maxParticles\": ");
    EXPECT_EQ(newEmitter(field.get(), "broken.json"), nullptr);
    write("range.json", R"({"maxParticles": -4})");
    EXPECT_EQ(newEmitter(field.get(), "range.json"), nullptr);
    // Only the first emitter is a child: a failed load must not leave a half-made one in the
    // group.
    EXPECT_EQ(field->numChildren(), 1);
}

TEST_F(EmitterTest, KeepsATextureThatCanBeRead) {
    // A 1 × 1 BMP, white.
    const unsigned char bmp[] = {'B', 'M', 58,   0,    0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,  0,   0,   0, 1,    0,
                                 0,   0,   1,    0,    0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,   0,   0,   0, 0x13, 0x0B,
                                 0,   0,   0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 255, 255, 255, 0};
    // The particles folder has to exist already, since ofstream creates no directories; SetUp made
    // it.
    std::ofstream(dir / "particles" / "dot.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    auto e = emitterFrom(R"({"textureFileName": "particles/dot.bmp"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description().textureFileName, "particles/dot.bmp");
}

// The expected count is rate × frames / 30, cut off at maxParticles: 7.5 per second over 60 frames
// gives 15, and 300 per second over 3 frames would give 30 but stops at 25. Lifespans are longer
// than the runs, so no particle expires and spoils the count.
TEST_F(EmitterTest, EmitsAtItsRateWithinItsCap) {
    struct Case {
        const char* json;
        int frames;
        int expected;
    };
    const Case cases[] = {
        {R"({"emissionRate": 40, "maxParticles": 1000, "particleLifespan": 10})", 30, 40},
        {R"({"emissionRate": 40, "maxParticles": 1000, "particleLifespan": 10})", 15, 20},
        {R"({"emissionRate": 40, "maxParticles": 1000, "particleLifespan": 10})", 90, 120},
        {R"({"emissionRate": 40, "maxParticles": 25, "particleLifespan": 10})", 90, 25},
        {R"({"emissionRate": 300, "maxParticles": 25, "particleLifespan": 10})", 3, 25},
        {R"({"emissionRate": 7.5, "maxParticles": 1000, "particleLifespan": 10})", 60, 15},
        {R"({"maxParticles": 60, "particleLifespan": 2})", 30, 30}, // rate from max / life
        {R"({"emissionRate": 0, "maxParticles": 60, "particleLifespan": 2})", 30, 0},
    };
    for (const auto& c : cases) {
        auto e = emitterFrom(c.json);
        ASSERT_TRUE(e) << c.json;
        frames(1 + c.frames);
        // One particle of slack allows for an emission that falls right on a frame boundary. The
        // cap below gets no slack.
        EXPECT_NEAR(e->liveParticles(), c.expected, 1)
            << c.json << " after " << c.frames << " frames: expected " << c.expected << ", got " << e->liveParticles();
        EXPECT_LE(e->liveParticles(), e->description().maxParticles) << c.json;
        // Detached so that the next case does not go on ticking this emitter.
        e->removeSelf();
    }
}

TEST_F(EmitterTest, ParticlesExpireAtTheEndOfTheirLives) {
    auto e = emitterFrom(R"({"emissionRate": 10, "maxParticles": 100, "particleLifespan": 0.5})");
    ASSERT_TRUE(e);
    // 60 frames are 2 s, four lifespans, so births and deaths have long balanced at 10 × 0.5 = 5.
    frames(1 + 60);
    EXPECT_NEAR(e->liveParticles(), 5, 1) << "rate × lifespan alive in the steady state";
    for (const auto& p : e->particles()) {
        // The comparison is strict: a particle that has reached its life must already be gone when
        // the frame ends.
        EXPECT_LT(p.age, p.life);
        EXPECT_FLOAT_EQ(p.life, 0.5f);
    }
}

// Lives should fall in 5 ± 2, so 3 to 7 s. Only 1 s is run, shorter than the shortest life, so
// short-lived particles are still there to be measured among the roughly 100 emitted.
TEST_F(EmitterTest, LifespanVarianceSpreadsLives) {
    auto e = emitterFrom(R"({"emissionRate": 100, "maxParticles": 1000, "particleLifespan": 5,
                             "particleLifespanVariance": 2})");
    ASSERT_TRUE(e);
    frames(1 + 30);
    // The starting values lie outside the range, so the first particle replaces both. With no
    // particles, hi - lo would be -99 and the last check would fail.
    float lo = 99, hi = 0;
    for (const auto& p : e->particles()) {
        lo = std::min(lo, p.life);
        hi = std::max(hi, p.life);
    }
    EXPECT_GE(lo, 3.0f);
    EXPECT_LE(hi, 7.0f);
    EXPECT_GT(hi - lo, 2.0f) << "lives drawn across the range";
}

TEST_F(EmitterTest, StopLeavesLiveParticlesToFinish) {
    auto e = emitterFrom(R"({"emissionRate": 30, "maxParticles": 100, "particleLifespan": 0.5, "speed": 60})");
    ASSERT_TRUE(e);
    // 14 frames are about 0.47 s, just under the 0.5 s lifespan, so about 14 particles are out and
    // none has died yet.
    frames(1 + 14);
    const int live = e->liveParticles();
    ASSERT_GE(live, 13);
    e->stop();
    EXPECT_FALSE(e->isEmitting());
    EXPECT_EQ(e->liveParticles(), live) << "stopping removes nothing";
    // Particles are kept in emission order, newest last. The later comparison relies on removal
    // preserving that order, so that back() is still the same particle.
    const float youngestX = e->particles().back().x;
    frames(3);
    EXPECT_LT(e->liveParticles(), live) << "the oldest die";
    ASSERT_GT(e->liveParticles(), 0);
    EXPECT_GT(e->particles().back().x, youngestX) << "and the rest keep moving";
    // Together with the 3 frames above this is 0.6 s since the stop, longer than the 0.5 s even
    // the newest particle can live.
    frames(15);
    EXPECT_EQ(e->liveParticles(), 0);
    frames(30);
    EXPECT_EQ(e->liveParticles(), 0) << "nothing new once stopped";

    e->start();
    EXPECT_TRUE(e->isEmitting());
    frames(10);
    EXPECT_NEAR(e->liveParticles(), 10, 1);
}

TEST_F(EmitterTest, DurationStopsEmittingByItself) {
    auto e = emitterFrom(R"({"duration": 0.5, "emissionRate": 20, "maxParticles": 100, "particleLifespan": 5})");
    ASSERT_TRUE(e);
    // 10 frames are 0.33 s, inside the half second; the next 20 bring the total to 1 s, well past
    // it.
    frames(1 + 10);
    EXPECT_TRUE(e->isEmitting());
    frames(20);
    EXPECT_FALSE(e->isEmitting());
    EXPECT_NEAR(e->liveParticles(), 10, 1) << "half a second at 20 per second";
    frames(30);
    EXPECT_NEAR(e->liveParticles(), 10, 1);

    e->start(); // the duration counts again from here
    frames(30);
    EXPECT_FALSE(e->isEmitting());
    // The first 10 particles are at most 3 s old and live for 5, so they are counted along with
    // the 10 from the second run.
    EXPECT_NEAR(e->liveParticles(), 20, 1);
}

TEST_F(EmitterTest, ParticlesFollowSpeedAngleAndGravity) {
    // Straight up at 60 units/s, pulled down at 120 units/s²: y(t) = -60 t + 60 t².
    auto e = emitterFrom(R"({"emissionRate": 25, "maxParticles": 100, "particleLifespan": 3,
                             "speed": 60, "angle": -90, "gravityy": 120})");
    ASSERT_TRUE(e);
    e->x = 200; // the emitter's position does not enter the particles' local coordinates
    frames(1 + 45);
    ASSERT_GT(e->liveParticles(), 30);
    // Each particle is checked against the formula at its own age, so motion must be exact and not
    // pile up error per frame. Plain steps of 1/30 s would be about 2 units off at age 1, far
    // beyond the tolerance.
    for (const auto& p : e->particles()) {
        const float t = p.age;
        EXPECT_NEAR(p.x, 0, 1e-3);
        EXPECT_NEAR(p.y, -60 * t + 60 * t * t, 1e-2) << "age " << t;
        EXPECT_NEAR(p.vy, -60 + 120 * t, 1e-2) << "age " << t;
    }
}

TEST_F(EmitterTest, SameDescriptionGivesTheSameParticles) {
    auto a = emitterFrom(kSample, "a.json");
    auto b = emitterFrom(kSample, "b.json");
    std::string other = kSample;
    // The 12 is the length of the text being replaced. If kSample's speed changes, find returns
    // npos and replace throws.
    other.replace(other.find("\"speed\": 120"), 12, "\"speed\": 121");
    auto c = emitterFrom(other, "c.json");
    ASSERT_TRUE(a && b && c);
    b->x = 300; // placed elsewhere
    frames(1 + 20);
    ASSERT_GT(a->liveParticles(), 10);
    ASSERT_EQ(a->liveParticles(), b->liveParticles());
    bool differs = false;
    for (int i = 0; i < a->liveParticles(); ++i) {
        const auto& p = a->particles()[static_cast<std::size_t>(i)];
        const auto& q = b->particles()[static_cast<std::size_t>(i)];
        // Exact equality is meant: equal descriptions must give the same draws and the same
        // arithmetic, whatever the file name or the emitter's position.
        EXPECT_EQ(p.x, q.x) << "particle " << i;
        EXPECT_EQ(p.y, q.y) << "particle " << i;
        EXPECT_EQ(p.life, q.life) << "particle " << i;
        // The third emitter may hold a different number of particles, so its index is checked
        // first.
        if (i < c->liveParticles()) differs |= p.x != c->particles()[static_cast<std::size_t>(i)].x;
    }
    EXPECT_TRUE(differs) << "another description draws other numbers";
}

TEST_F(EmitterTest, RemovedEmitterIsNeverTickedAgain) {
    auto e = emitterFrom(R"({"emissionRate": 30, "maxParticles": 100, "particleLifespan": 2, "speed": 50})");
    ASSERT_TRUE(e);
    frames(1 + 10);
    ASSERT_GT(e->liveParticles(), 5);
    // This is a copy, so it keeps the state from before the removal. The test's own pointer keeps
    // the emitter alive to compare with.
    const auto before = e->particles();
    e->removeSelf();
    frames(10);
    ASSERT_EQ(e->liveParticles(), static_cast<int>(before.size()));
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(e->particles()[i].age, before[i].age);
        EXPECT_EQ(e->particles()[i].y, before[i].y);
    }

    // The inner scope drops the test's only strong pointer, so the weak one expires only if
    // neither the group nor the runtime still holds the emitter. It is removed before its first
    // frame, the moment when a newly registered emitter could linger.
    std::weak_ptr<ParticleEmitter> gone;
    {
        auto dropped = emitterFrom(R"({"emissionRate": 30})");
        gone = dropped;
        dropped->removeSelf();
    }
    frames(2);
    EXPECT_TRUE(gone.expired()) << "the runtime keeps no emitter alive";
}

// ---- Drawing ----------------------------------------------------------------

struct Drawn {
    bool image;
    std::string file;
    Affine m;
    float w, h, cx, cy, radius;
    Color color;
    bool additive;
};

// Keeps calls in the order they arrive instead of painting. A sheet frame fails the running test
// at once, since emitters should send only images and discs.
class RecordingCanvas : public Canvas {
public:
    std::vector<Drawn> calls;
    void drawImage(const std::string& file, const Affine& m, float w, float h, Color tint, bool additive) override {
        calls.push_back({true, file, m, w, h, 0, 0, 0, tint, additive});
    }
    void drawFrame(const ImageSheet&, int, const Affine&, float, float, Color, bool) override {
        ADD_FAILURE() << "emitters draw no sheet frames";
    }
    void fillCircle(const Affine& m, float cx, float cy, float radius, Color color) override {
        calls.push_back({false, {}, m, 0, 0, cx, cy, radius, color, false});
    }
};

// One particle from red and 10 units to transparent blue and 20 units over 1 s, not moving.
ParticleDescription oneParticle() {
    ParticleDescription d;
    d.maxParticles = 1;
    // At 1000 per second the single particle appears almost immediately, and the cap of one blocks
    // any more. Its age is therefore close to the time advanced.
    d.emissionRate = 1000;
    // With a life of 1 s, a particle's age is also the fraction of its life that has passed, so
    // the tests use it directly to blend start and finish values.
    d.particleLifespan = 1;
    d.startColor = {1, 0, 0, 1};
    d.finishColor = {0, 0, 1, 0};
    d.startParticleSize = 10;
    d.finishParticleSize = 20;
    d.rotationStart = 0;
    d.rotationEnd = 90;
    d.sourcePositionVariancex = 30;
    return d;
}

TEST(EmitterDrawTest, TexturedParticlesAreCentredTintedAndRotated) {
    ParticleDescription d = oneParticle();
    d.textureFileName = "particles/star.png";
    d.blendAdditive = true;
    // Made directly, not through newEmitter, so the texture name stays although no such file is
    // loaded. The emitter has no parent and must be advanced by hand.
    auto e = std::make_shared<ParticleEmitter>(d, 7);
    // The argument is a point on the runtime's clock in milliseconds, not a step, hence the
    // addition to now().
    e->advance(runtime().now() + 500);
    ASSERT_EQ(e->liveParticles(), 1);
    const auto& p = e->particles()[0];
    const float t = p.age; // about 0.5 s

    RecordingCanvas canvas;
    const Affine m = Affine::translate(100, 50) * Affine::scale(2, 2);
    e->drawCustom(canvas, m, 0.5f);
    ASSERT_EQ(canvas.calls.size(), 1u);
    const Drawn& c = canvas.calls[0];
    EXPECT_TRUE(c.image);
    EXPECT_EQ(c.file, "particles/star.png");
    EXPECT_TRUE(c.additive);
    // At age 0.5 the size is 15, red and blue are both 0.5, and alpha is 0.5 × 0.5 = 0.25.
    const float size = 10 + 10 * t;
    EXPECT_NEAR(c.w, size, 1e-3);
    EXPECT_NEAR(c.h, size, 1e-3);
    EXPECT_NEAR(c.color.r, 1 - t, 1e-3);
    EXPECT_NEAR(c.color.b, t, 1e-3);
    EXPECT_NEAR(c.color.a, (1 - t) * 0.5f, 1e-3) << "the particle's alpha times the emitter's";
    // The box's centre lands on the particle, and its edges turn with the rotation.
    Point centre = c.m.apply({size / 2, size / 2});
    // An image's position is carried by its matrix, so the centre of the w × h box is mapped
    // through it and compared with the particle mapped through the emitter's matrix.
    Point expected = m.apply({p.x, p.y});
    EXPECT_NEAR(centre.x, expected.x, 1e-3);
    EXPECT_NEAR(centre.y, expected.y, 1e-3);
    const float angle = 90 * t * 3.14159265f / 180;
    // The factor 2 is the scale in m. At age 0.5 the turn is 45 degrees, so both entries are about
    // 1.41.
    EXPECT_NEAR(c.m.a, 2 * std::cos(angle), 1e-3);
    EXPECT_NEAR(c.m.b, 2 * std::sin(angle), 1e-3);
}

TEST(EmitterDrawTest, WithoutTextureParticlesAreDiscs) {
    auto e = std::make_shared<ParticleEmitter>(oneParticle(), 7);
    e->advance(runtime().now() + 250);
    ASSERT_EQ(e->liveParticles(), 1);
    const auto& p = e->particles()[0];
    RecordingCanvas canvas;
    e->drawCustom(canvas, Affine{}, 1);
    ASSERT_EQ(canvas.calls.size(), 1u);
    const Drawn& c = canvas.calls[0];
    EXPECT_FALSE(c.image);
    // Unlike an image, a disc gets the particle's local position as its centre. At age 0.25 its
    // size is 12.5, so the radius is 6.25 and alpha 0.75.
    EXPECT_EQ(c.cx, p.x);
    EXPECT_EQ(c.cy, p.y);
    EXPECT_NEAR(c.radius, (10 + 10 * p.age) / 2, 1e-3);
    EXPECT_NEAR(c.color.a, 1 - p.age, 1e-3);

    canvas.calls.clear();
    // The particle is still alive here, so the empty list comes from the emitter's zero alpha
    // alone.
    e->drawCustom(canvas, Affine{}, 0);
    EXPECT_TRUE(canvas.calls.empty()) << "a transparent emitter draws nothing";
}

} // namespace
