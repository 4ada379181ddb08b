// Placeholder until the Box2D world lands: a world that holds no bodies.
#include "engine/Physics.h"

namespace engine::detail {
namespace {
class EmptyWorld : public PhysicsWorld {
public:
    bool addBody(DisplayObject&, const BodyOptions&, const std::vector<FixtureDef>&) override { return false; }
    void removeBody(DisplayObject&) override {}
    void step(double) override {}
    int bodyCount() const override { return 0; }
};
} // namespace
std::unique_ptr<PhysicsWorld> makePhysicsWorld() { return std::make_unique<EmptyWorld>(); }
} // namespace engine::detail
