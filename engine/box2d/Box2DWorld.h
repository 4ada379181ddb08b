#pragma once
// The physics world on Box2D 2.4.
#include <memory>

#include "engine/Physics.h"

namespace engine::box2d {

std::unique_ptr<PhysicsWorld> makeWorld();

} // namespace engine::box2d
