#pragma once
// The physics world on Box2D 2.4.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Physics.h"

namespace engine::box2d {

std::unique_ptr<PhysicsWorld> makeWorld();

// For benchmarks: the bodies of a world made by makeWorld, copied into a
// b2World of its own and stepped from there, so that two ways of stepping
// meet the same bodies and the same moves.
class MirrorWorld {
public:
    enum class Step {
        plain,    // what a bare Box2D program does: b2World::Step
        contacts, // what the world above does: only find and update contacts
        box2d,    // the same with Box2D's own b2ContactManager::FindNewContacts
    };
    // A contact begun or ended: the source bodies (as numbers that tell them
    // apart) and the 1-based fixture numbers.
    struct Contact {
        bool began;
        std::uintptr_t bodyA;
        int elementA;
        std::uintptr_t bodyB;
        int elementB;
        bool operator==(const Contact&) const = default;
    };
    MirrorWorld(const PhysicsWorld& source, Step how);
    ~MirrorWorld();
    MirrorWorld(const MirrorWorld&) = delete;
    MirrorWorld& operator=(const MirrorWorld&) = delete;

    // Makes and removes bodies as the source has them (not a step's cost).
    void match();
    // Each body moved to the source body's place where it differs (as the
    // world above moves its bodies for Step::contacts, otherwise with
    // b2Body::SetTransform; velocities zero), then one step of dtSeconds.
    void step(double dtSeconds);
    // Contacts begun in all steps so far.
    long long began() const;
    // Every contact begun or ended so far, in the order Box2D reported them.
    const std::vector<Contact>& contacts() const;
    // Bodies placed otherwise than here (after step): their transform, centre
    // or angle, or a fixture's box or its box in the broad phase, differs in
    // a bit from the source body's; one more when the broad phases' trees
    // differ in a node (alike when both worlds made the same bodies in the
    // same order and moved them alike).
    int differences() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace engine::box2d
