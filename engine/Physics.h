#pragma once
// The physics world: bodies attached to display objects, contacts reported to
// their collision listeners. Game code sets positions; the world only reports
// contacts. The world keeps metres internally (60 pixels per metre); gravity is 0.
//
// Contacts are recorded during the step and delivered after it, one at a time.
// A listener may remove bodies and objects: a removed body reports nothing more.
#include <memory>
#include <vector>

#include "engine/PhysicsTypes.h"

namespace engine {

class DisplayObject;

struct CollisionEvent {
    enum class Phase { began, ended } phase = Phase::began;
    // The object whose listener is called, and the other one. The shared pointer
    // keeps the other object alive for the duration of the call.
    DisplayObject* target = nullptr;
    std::shared_ptr<DisplayObject> other;
    int selfElement = 1; // fixture position (1-based) on each body
    int otherElement = 1;
};

struct BodyOptions {
    enum class Type { dynamicBody, kinematicBody, staticBody } bodyType = Type::dynamicBody;
    bool isBullet = false;
    // Used for the default outline only (no fixtures given).
    bool isSensor = false;
    double density = 1, friction = 0.3, bounce = 0;
    FixtureFilter filter;
};

// Opaque per-object body; owned by its display object.
class PhysicsBody {
public:
    virtual ~PhysicsBody() = default;
    virtual bool isBullet() const = 0;
    virtual void setBullet(bool on) = 0;
    virtual int fixtureCount() const = 0;
    // Where the world last put the body: position in metres, and the sine and
    // cosine of its rotation as the world computed them (for comparing builds).
    struct Placement {
        float x = 0, y = 0, sin = 0, cos = 1;
    };
    virtual Placement placement() const = 0;
};

class PhysicsWorld {
public:
    static constexpr float kPixelsPerMetre = 60;

    virtual ~PhysicsWorld() = default;
    // Attaches a body to the object, made of one fixture per record (polygon or
    // circle). With no records, the default outline: an image's rectangle, or for
    // a group the bounds of its content. Returns false when the object already
    // has a body or is removed. Not to be called inside the step.
    virtual bool addBody(DisplayObject& object, const BodyOptions& options,
                         const std::vector<FixtureDef>& fixtures) = 0;
    // Removes the object's body; harmless when it has none.
    virtual void removeBody(DisplayObject& object) = 0;
    // Moves every body to its object's position and rotation in the object's
    // parent group, steps the world by dt seconds, then delivers the contacts.
    virtual void step(double dtSeconds) = 0;
    virtual int bodyCount() const = 0;
};

// The current context's world (made from the backend on first use).
PhysicsWorld& physics();

} // namespace engine
