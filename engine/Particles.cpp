/*
 * Turns a JSON description into an emitter that spawns, moves and draws particles. newEmitter
 * reads and validates the file, inserts the emitter into the display tree and puts it on the
 * context's live list, which a frame hook walks to call advance. Each advance moves and expires
 * the old particles before it emits new ones, and drawCustom only reads the result. Random draws
 * come from a seed hashed from the description's text, so their number and order decide what a run
 * looks like.
 */
#include "engine/Particles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/Canvas.h"
#include "engine/Json.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Context.h"

namespace engine {

// ---- Description -------------------------------------------------------------

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Reads optional fields into variables that already hold their defaults. An absent key leaves the
// variable alone, and so does a bad one, which also records a failure. The caller can therefore
// read every field in a row and test ok() once at the end. The JSON value and the error string are
// borrowed and must outlive the reader.
class Reader {
public:
    Reader(const Json& json, std::string* error) : json_(json), error_(error) {}

    bool ok() const { return ok_; }

    void number(const char* key, double& out, double lo, double hi) {
        const Json* v = json_.find(key);
        if (!v) return;
        // NaN has to be caught here, since it would pass both range comparisons below.
        if (!v->isNumber() || !std::isfinite(v->asNumber())) return fail(key, "is not a number");
        double d = v->asNumber();
        if (d < lo || d > hi) return fail(key, "is out of range");
        out = d;
    }

    // An infinite bound means no bound, as number() has already refused infinite values.
    void finite(const char* key, double& out) { number(key, out, -HUGE_VAL, HUGE_VAL); }
    void nonNegative(const char* key, double& out) { number(key, out, 0, HUGE_VAL); }

    void color(const char* key, Color& out) {
        const Json* v = json_.find(key);
        if (!v) return;
        const auto& a = v->asArray();
        if (!v->isArray() || a.size() != 4) return fail(key, "is not a list of four numbers");
        float c[4];
        for (std::size_t i = 0; i < 4; ++i) {
            // Written as a negated range so that NaN fails as well.
            if (!a[i].isNumber() || !(a[i].asNumber() >= 0 && a[i].asNumber() <= 1))
                return fail(key, "has a component outside 0 to 1");
            c[i] = static_cast<float>(a[i].asNumber());
        }
        out = Color{c[0], c[1], c[2], c[3]};
    }

    void flag(const char* key, bool& out) {
        const Json* v = json_.find(key);
        if (!v) return;
        if (!v->isBool()) return fail(key, "is not true or false");
        out = v->asBool();
    }

    void text(const char* key, std::string& out) {
        const Json* v = json_.find(key);
        if (!v) return;
        if (!v->isString()) return fail(key, "is not a string");
        out = v->asString();
    }

    bool has(const char* key) const { return json_.find(key) != nullptr; }

    void fail(const char* key, const char* why) {
        // Only the first failure is reported; later ones leave its message in place.
        if (!ok_) return;
        ok_ = false;
        if (error_) *error_ = std::string(key) + " " + why;
    }

private:
    const Json& json_;
    std::string* error_;
    bool ok_ = true;
};

// A texture name must stay inside the resource root.
bool safeRelativePath(const std::string& p) {
    // A leading slash would make the path absolute, a backslash is a separator on Windows, and C
    // file functions would cut the name at a NUL.
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        // Only a whole segment counts: "a/../b" is refused, while "a..b/c" passes.
        if (p.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<ParticleDescription> parseParticleDescription(const Json& json, std::string* error) {
    if (!json.isObject()) {
        if (error) *error = "not a JSON object";
        return std::nullopt;
    }
    ParticleDescription d;
    Reader r(json, error);

    // Read as a double so that 2.5 is refused instead of being cut to 2. On a range failure the
    // default stays, so the cast below is in range either way.
    double maxParticles = d.maxParticles;
    r.number("maxParticles", maxParticles, 1, kMaxParticlesLimit);
    if (maxParticles != std::floor(maxParticles)) r.fail("maxParticles", "is not a whole number");
    d.maxParticles = static_cast<int>(maxParticles);

    r.finite("duration", d.duration);
    // -1 is the one negative value with a meaning: emit until stopped.
    if (d.duration < 0 && d.duration != -1) r.fail("duration", "is neither -1 nor a time");

    // The lower bound keeps the lifespan above zero for the division that gives the default rate.
    r.number("particleLifespan", d.particleLifespan, 1e-6, HUGE_VAL);
    r.nonNegative("particleLifespanVariance", d.particleLifespanVariance);
    // Must come after maxParticles and particleLifespan are read. With 100 particles living 2
    // seconds the default is 50 per second, about what keeps the emitter full; a rate in the file
    // replaces it.
    d.emissionRate = d.maxParticles / d.particleLifespan;
    r.nonNegative("emissionRate", d.emissionRate);

    r.finite("speed", d.speed);
    r.nonNegative("speedVariance", d.speedVariance);
    r.finite("angle", d.angle);
    r.nonNegative("angleVariance", d.angleVariance);
    r.finite("gravityx", d.gravityx);
    r.finite("gravityy", d.gravityy);
    r.nonNegative("sourcePositionVariancex", d.sourcePositionVariancex);
    r.nonNegative("sourcePositionVariancey", d.sourcePositionVariancey);

    r.color("startColor", d.startColor);
    r.color("startColorVariance", d.startColorVariance);
    // Set between the two reads, so that a description naming only startColor keeps that colour
    // for life. The particle size below works the same way.
    d.finishColor = d.startColor;
    r.color("finishColor", d.finishColor);
    r.color("finishColorVariance", d.finishColorVariance);

    r.nonNegative("startParticleSize", d.startParticleSize);
    r.nonNegative("startParticleSizeVariance", d.startParticleSizeVariance);
    d.finishParticleSize = d.startParticleSize;
    r.nonNegative("finishParticleSize", d.finishParticleSize);
    r.nonNegative("finishParticleSizeVariance", d.finishParticleSizeVariance);

    r.finite("rotationStart", d.rotationStart);
    r.nonNegative("rotationStartVariance", d.rotationStartVariance);
    r.finite("rotationEnd", d.rotationEnd);
    r.nonNegative("rotationEndVariance", d.rotationEndVariance);

    r.text("textureFileName", d.textureFileName);
    if (!d.textureFileName.empty() && !safeRelativePath(d.textureFileName))
        r.fail("textureFileName", "is not a path inside the resource root");
    r.flag("blendAdditive", d.blendAdditive);

    if (!r.ok()) return std::nullopt;
    return d;
}

// ---- Particles -----------------------------------------------------------------

namespace {
float lerp(float a, float b, float t) { return a + (b - a) * t; }
} // namespace

Color ParticleEmitter::Particle::color() const {
    float t = std::clamp(progress(), 0.0f, 1.0f);
    return Color{lerp(startColor.r, finishColor.r, t), lerp(startColor.g, finishColor.g, t),
                 lerp(startColor.b, finishColor.b, t), lerp(startColor.a, finishColor.a, t)};
}

float ParticleEmitter::Particle::size() const {
    // A particle going from size 8 to 4 over a 2 second life is 7 at age 0.5, as t is 0.25. The
    // clamp keeps the result between the two ends.
    return lerp(startSize, finishSize, std::clamp(progress(), 0.0f, 1.0f));
}

float ParticleEmitter::Particle::rotation() const {
    return lerp(startRotation, finishRotation, std::clamp(progress(), 0.0f, 1.0f));
}

// ---- Emitter -------------------------------------------------------------------

ParticleEmitter::ParticleEmitter(ParticleDescription description, std::uint64_t seed)
    : description_(std::move(description)), random_(seed), lastMs_(runtime().now()) {
    // advance never lets the list grow past maxParticles, so emitting does not reallocate it.
    particles_.reserve(static_cast<std::size_t>(description_.maxParticles));
}

// Particles already out are kept. lastMs_ needs no reset because advance updates it even while
// emission is stopped. With the clock at zero, the first new particle is due one full interval
// later.
void ParticleEmitter::start() {
    emitting_ = true;
    elapsed_ = 0;
    emitClock_ = 0;
}

void ParticleEmitter::stop() { emitting_ = false; }

float ParticleEmitter::spread(double base, double variance) {
    // Always draws, so the sequence of draws does not depend on the values.
    double r = random_.unit() * 2 - 1;
    // A draw of 0.75 makes r 0.5, so base 10 with variance 4 gives 12. Variance is thus the
    // largest distance from base, not a statistical variance.
    return static_cast<float>(base + variance * r);
}

// age is the time in seconds between the particle's birth and the end of the current frame. All
// draws happen before the early return, so a particle that is dropped uses up as many as one that
// is kept. Adding or reordering spread calls changes every later particle of a given seed.
void ParticleEmitter::emit(double age) {
    const ParticleDescription& d = description_;
    Particle p;
    p.x = spread(0, d.sourcePositionVariancex);
    p.y = spread(0, d.sourcePositionVariancey);
    double angle = spread(d.angle, d.angleVariance) * kRadiansPerDegree;
    double speed = spread(d.speed, d.speedVariance);
    p.vx = static_cast<float>(std::cos(angle) * speed);
    p.vy = static_cast<float>(std::sin(angle) * speed);
    // A variance above the lifespan can make this zero or negative; the test against age then
    // drops the particle.
    p.life = spread(d.particleLifespan, d.particleLifespanVariance);
    auto channel = [&](float base, float variance) { return std::clamp(spread(base, variance), 0.0f, 1.0f); };
    // Braced lists are evaluated left to right, so the channels are drawn in a fixed order;
    // function arguments would not promise that.
    p.startColor = {channel(d.startColor.r, d.startColorVariance.r), channel(d.startColor.g, d.startColorVariance.g),
                    channel(d.startColor.b, d.startColorVariance.b), channel(d.startColor.a, d.startColorVariance.a)};
    p.finishColor = {
        channel(d.finishColor.r, d.finishColorVariance.r), channel(d.finishColor.g, d.finishColorVariance.g),
        channel(d.finishColor.b, d.finishColorVariance.b), channel(d.finishColor.a, d.finishColorVariance.a)};
    p.startSize = std::max(0.0f, spread(d.startParticleSize, d.startParticleSizeVariance));
    p.finishSize = std::max(0.0f, spread(d.finishParticleSize, d.finishParticleSizeVariance));
    p.startRotation = spread(d.rotationStart, d.rotationStartVariance);
    p.finishRotation = spread(d.rotationEnd, d.rotationEndVariance);
    if (!(p.life > age)) return; // its whole life fell inside this frame
    // Born part-way through the frame: catch up to the frame's end.
    float a = static_cast<float>(age);
    // Position comes first because it needs the velocity at birth. With vx 10, gravityx 20 and a
    // 0.5, x moves 5 + 2.5 = 7.5, and only then does vx become 20.
    p.x += p.vx * a + 0.5f * static_cast<float>(d.gravityx) * a * a;
    p.y += p.vy * a + 0.5f * static_cast<float>(d.gravityy) * a * a;
    p.vx += static_cast<float>(d.gravityx) * a;
    p.vy += static_cast<float>(d.gravityy) * a;
    p.age = a;
    particles_.push_back(p);
}

void ParticleEmitter::advance(double nowMs) {
    if (removed()) return;
    double dt = (nowMs - lastMs_) / 1000.0;
    // Updated before the test, so after a clock that stood still or ran backwards the next step is
    // measured from the new time.
    lastMs_ = nowMs;
    if (!(dt > 0)) return;
    const ParticleDescription& d = description_;

    const float fdt = static_cast<float>(dt);
    const float gx = static_cast<float>(d.gravityx), gy = static_cast<float>(d.gravityy);
    // Under constant gravity this step is exact, so apart from rounding a path does not depend on
    // the frame rate.
    for (Particle& p : particles_) {
        p.age += fdt;
        p.x += p.vx * fdt + 0.5f * gx * fdt * fdt;
        p.y += p.vy * fdt + 0.5f * gy * fdt * fdt;
        p.vx += gx * fdt;
        p.vy += gy * fdt;
    }
    // Done before emission, so places freed in this frame can be filled in this frame.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });

    // Placed after the motion so that a stopped emitter's particles still move and die.
    if (!emitting_) return;
    // Time of this frame during which the emitter was on, and how long ago it went off.
    double on = dt, sinceOff = 0;
    if (d.duration >= 0) {
        // With duration 1, elapsed_ 0.9 and dt 0.25, the emitter is on for 0.1 seconds and went
        // off 0.15 seconds before the frame's end. elapsed_ must still hold its value from before
        // this frame.
        on = std::clamp(d.duration - elapsed_, 0.0, dt);
        sinceOff = dt - on;
    }
    elapsed_ += dt;
    if (d.emissionRate > 0) {
        const double interval = 1.0 / d.emissionRate;
        const auto cap = static_cast<std::size_t>(d.maxParticles);
        // While the emitter is full, no emission time is saved up.
        if (particles_.size() < cap) emitClock_ += on;
        // The slack keeps whole multiples of the interval from losing a particle to rounding.
        while (emitClock_ + 1e-9 >= interval && particles_.size() < cap) {
            // At 10 particles per second a clock of 0.25 gives two births, aged 0.15 and 0.05, and
            // leaves 0.05 for the next frame. The remainder is also the age, so particles are
            // spaced evenly instead of bunching at frame ends. max() covers the slack, which can
            // take the difference just below zero.
            emitClock_ = std::max(0.0, emitClock_ - interval);
            emit(emitClock_ + sinceOff);
        }
        // No burst to catch up once room frees again.
        if (particles_.size() >= cap) emitClock_ = 0;
    }
    // Switched off only after emitting, so the last partial frame still gives its share.
    if (d.duration >= 0 && elapsed_ >= d.duration) emitting_ = false;
}

void ParticleEmitter::drawCustom(Canvas& canvas, const Affine& m, float alpha) const {
    const ParticleDescription& d = description_;
    for (const Particle& p : particles_) {
        Color c = p.color();
        // The emitter's own alpha scales the particle's, so fading the emitter fades all that it
        // has out.
        c.a *= alpha;
        float size = p.size();
        if (c.a <= 0 || size <= 0) continue;
        if (d.textureFileName.empty()) {
            // Size is a diameter, hence the half. blendAdditive has no effect on discs; only the
            // image call receives it.
            canvas.fillCircle(m, p.x, p.y, size / 2, c);
            continue;
        }
        // The shift by half the size puts the image's centre on the particle, so it turns about
        // its middle and not about a corner.
        Affine q = m * Affine::translate(p.x, p.y) * Affine::rotate(p.rotation()) *
                   Affine::translate(-size / 2, -size / 2);
        canvas.drawImage(d.textureFileName, q, size, size, c, d.blendAdditive);
    }
}

// ---- Factory and the per-frame tick ----------------------------------------------

namespace {

// The context's live emitters; the first one made hooks the tick into its frame.
struct LiveEmitters {
    // Weak, so that being listed here does not keep an emitter alive.
    std::vector<std::weak_ptr<ParticleEmitter>> list;
    bool hooked = false;
};

void tickEmitters(double nowMs) {
    auto& list = context().local<LiveEmitters>().list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The lock holds the emitter for the length of its advance.
        auto e = list[i].lock();
        if (e && !e->removed()) e->advance(nowMs);
    }
    // Only newEmitter adds to the list, so an emitter dropped here is not ticked again.
    std::erase_if(list, [](const std::weak_ptr<ParticleEmitter>& w) {
        auto e = w.lock();
        return !e || e->removed();
    });
}

void track(const std::shared_ptr<ParticleEmitter>& e) {
    auto& live = context().local<LiveEmitters>();
    // The flag stays set when the list empties, so later emitters reuse the one hook.
    if (!live.hooked) {
        live.hooked = true;
        runtime().addFrameHook(tickEmitters);
    }
    live.list.push_back(e);
}

// FNV-1a: the same description text gives the same seed on every machine.
std::uint64_t seedFromText(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are taken as unsigned because plain char is signed on some platforms, which would
    // change the hash for text outside ASCII. The multiplication wraps modulo 2^64, as the
    // algorithm expects.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace

// Each failure returns before anything is inserted or tracked, so the display tree is unchanged
// after a nullptr.
std::shared_ptr<ParticleEmitter> newEmitter(Group* parent, const std::string& descriptionFile) {
    // Binary mode stops line endings from being translated, which would change the text and with
    // it the seed.
    std::ifstream in(resourcePath(descriptionFile), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "particles: cannot read '%s'\n", descriptionFile.c_str());
        return nullptr;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    auto json = Json::parse(text);
    if (!json) {
        std::fprintf(stderr, "particles: '%s' is not JSON\n", descriptionFile.c_str());
        return nullptr;
    }
    std::string error;
    auto description = parseParticleDescription(*json, &error);
    if (!description) {
        std::fprintf(stderr, "particles: '%s': %s\n", descriptionFile.c_str(), error.c_str());
        return nullptr;
    }
    // An unreadable texture is not fatal: clearing the name sends drawCustom down its disc branch.
    if (!description->textureFileName.empty() &&
        !context().backend().imageSize(resourcePath(description->textureFileName))) {
        std::fprintf(stderr, "particles: '%s': cannot read texture '%s'; drawing discs\n", descriptionFile.c_str(),
                     description->textureFileName.c_str());
        description->textureFileName.clear();
    }
    // The seed covers the raw text, so even a change of whitespace in the file gives another
    // sequence.
    auto emitter = std::make_shared<ParticleEmitter>(std::move(*description), seedFromText(text));
    (parent ? parent : &stage())->insert(emitter);
    // Without this the emitter would be drawn but never advanced.
    track(emitter);
    return emitter;
}

} // namespace engine
