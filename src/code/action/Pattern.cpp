/*
 * Carries a pattern from its first monster to its teardown, leaving the movement itself to step()
 * in the derived class. Monsters made here are also recorded in monsters_, so that teardown() can
 * remove their bodies and sprites. The run state is read again at each tick, so a change of speed
 * or the end of the run takes effect on patterns already moving.
 */
#include "code/action/Pattern.h"

#include <cmath>
#include <iostream>

#include "code/Constant.h"
#include "engine/ExactMath.h"
#include "code/RunState.h"
#include "code/action/actionUtils.h"
#include "engine/Physics.h"
#include "sheet_phsics.h"

namespace code::action {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Built on first use and then shared by every pattern, so callers must copy an outline before
// changing it.
const sheet_phsics::ShapeCatalogue& shapes() {
    static const sheet_phsics::ShapeCatalogue c = sheet_phsics::physicsData(1);
    return c;
}
} // namespace

// With n = 4, point 1 is at 90 degrees, (cx + radius, cy), point 2 at (cx, cy - radius) and point
// 4 at (cx, cy + radius). An n of 0 gives an empty list.
PointList ringTrack(int n, float radius, float cx, float cy) {
    PointList pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        double t = i * 360.0 / n * kPi / 180.0;
        pts.push_back({static_cast<float>(cx + radius * engine::exact::sin(t)),
                       static_cast<float>(cy + radius * engine::exact::cos(t))});
    }
    return pts;
}

Pattern::Pattern(float ax, float ay, engine::Group& field) : x(ax), y(ay), field_(&field) {
    // Shares ownership of the field so that field_ stays valid as long as the pattern. The field
    // must already be held by a shared_ptr, or shared_from_this() throws.
    fieldRef_ = std::static_pointer_cast<engine::Group>(field.shared_from_this());
}

void Pattern::makeDotsGroup() {
    // Made without a parent, then inserted into the field once its dots are in.
    struct Dots : engine::Group {};
    circleGroup = std::make_shared<Dots>();
}

std::shared_ptr<engine::Circle> Pattern::addDot(engine::Point p) {
    auto dot = engine::newCircle(circleGroup.get(), p.x, p.y, 5);
    const auto& c = circleColor();
    dot->setFillColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    return dot;
}

void Pattern::insertDotsGroup() {
    if (circleGroup) field_->insert(circleGroup);
}

SpritePtr Pattern::makeMonster(int kind, float px, float py, engine::Group* parent) {
    return makeMonsterAnchored(kind, px, py, parent, 0.5f);
}

SpritePtr Pattern::makeLeftAnchoredMonster(int kind, float px, float py) {
    return makeMonsterAnchored(kind, px, py, nullptr, 0);
}

SpritePtr Pattern::makeMonsterAnchored(int kind, float px, float py, engine::Group* parent, float anchorX) {
    auto s = engine::newSprite(parent ? parent : field_, myImageSheet(), {sequenceData_role(kind)});
    s->play();
    s->anchorX = anchorX;
    engine::BodyOptions body;
    // Monsters only ever meet the ball, which is dynamic.
    body.bodyType = engine::BodyOptions::Type::kinematicBody;
    const auto& outline = shapes().get(roleShapeName(kind));
    if (anchorX == 0.5f) {
        engine::physics().addBody(*s, body, outline);
    } else {
        // The outline is drawn about the box's centre; the body turns about the
        // anchor, so the centre lies (0.5 - anchorX) × w along the sprite's x.
        const double shift = (0.5 - anchorX) * s->width();
        auto moved = outline;
        for (auto& f : moved)
            for (std::size_t i = 0; i < f.shape.size(); i += 2) f.shape[i] += shift;
        engine::physics().addBody(*s, body, moved);
    }
    s->x = px;
    s->y = py;
    monsters_.push_back(s);
    return s;
}

void Pattern::startTicker(double baseLifetime, double periodMs, bool tickAtOnce) {
    counter_ = 0;
    lifetime_ = baseLifetime * run().actionRunTotalTime.value_or(1);
    if (tickAtOnce) tick();
    // The immediate tick may already have torn the pattern down; a timer started now would keep a
    // dead pattern alive.
    if (gone_) return;
    auto self = shared_from_this();
    timer_ = vokTimer::performWithDelay(
        periodMs, [self](const engine::TimerEvent&) { self->tick(); }, 0);
}

void Pattern::tick() {
    if (gone_) return;
    // Read after the step too: the reference follows what the step may change.
    const RunState& r = run();
    int speed = r.actionSpeed.value_or(1);
    // Keeps the remainder below from dividing by zero. A larger value means slower movement: at 3,
    // steps fall on counters 0, 3, 6 and so on.
    if (speed < 1) speed = 1;
    if (counter_ % speed == 0) step();
    // The counter stands still until the game has started, so waiting uses up no lifetime. The
    // step comes before the lifetime test, so with a lifetime of 100 the tick at counter 100 can
    // still move the monsters.
    if (isSet(r.gameStart)) {
        if (counter_ >= lifetime_ || isSet(r.gameRest)) {
            teardown();
            return;
        }
        ++counter_;
    }
}

void Pattern::teardown() {
    // Set first, so that any further tick() returns at once.
    gone_ = true;
    if (const char* line = endLine(); line && *line) std::cout << line << std::endl;
    // Bodies are removed while their sprites still exist, and the list is cleared only after both
    // passes.
    for (auto& m : monsters_) engine::physics().removeBody(*m);
    removeBlocks();
    for (auto& m : monsters_) m->removeSelf();
    monsters_.clear();
    // There is no timer yet when the immediate tick in startTicker() ends the pattern.
    if (timer_) vokTimer::cancel(timer_);
    if (circleGroup) {
        while (circleGroup->numChildren() > 0) circleGroup->remove(circleGroup->numChildren());
        circleGroup->removeSelf();
        circleGroup.reset();
    }
    pointGroups.clear();
    // The timer's listener holds the last reference; the runtime drops it.
    timer_.reset();
}

} // namespace code::action
