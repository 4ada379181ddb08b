/*
 * Builds one shared physics world on first use and keeps it.
 */
#include "engine/Physics.h"

namespace engine {

PhysicsWorld& physics() {
    static std::unique_ptr<PhysicsWorld> world = detail::makePhysicsWorld();
    return *world;
}

} // namespace engine
