// Box2D turns bodies with sinf and cosf (b2Rot::Set, inside its own compiled
// library): the program's definitions of them (engine/box2d/FloatMath.cpp)
// must be what it calls, on the desktop where libbox2d.so is bound by the
// dynamic linker, or a turned body's rotation differs in its last bits from
// one system's C library to another's. The angles include ones where this
// system's C library rounds otherwise than the exact functions, so the test
// fails where Box2D reaches the C library's own functions.
#include <box2d/box2d.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/ExactMath.h"
#include "engine/box2d/Box2DWorld.h"

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Angles of the game's kind (degrees times pi/180 as floats) where glibc's
// sinf or cosf is off by one unit, and some where musl's is; and ordinary ones.
const float kAngles[] = {-0x1.8ac3fcp+1f, -0x1.869738p+1f, -0x1.856e8ap+1f, -0x1.83042cp+1f, -0x1.54e23ep+1f,
                         -0x1.40bfeap+1f, -0x1.294adcp+1f, -0x1.d98e84p+0f, -0x1.bee356p+0f, 0.0f,
                         0.785398185f,    1.57079637f,     3.14159274f,     -2.0f,           1000.0f};

struct Turned {
    float angle, s, c;
};

void expectExact(const std::vector<Turned>& got) {
    for (const auto& t : got) {
        EXPECT_EQ(bits(t.s), bits(engine::exact::sinf(t.angle))) << std::hexfloat << "sin " << t.angle;
        EXPECT_EQ(bits(t.c), bits(engine::exact::cosf(t.angle))) << std::hexfloat << "cos " << t.angle;
    }
}

TEST(FloatMath, BoxTwoDTurnsBodiesWithTheExactFunctions) {
    ASSERT_NE(engine::box2d::makeWorld(),
              nullptr); // the program links FloatMath.cpp as every program with a world does
    b2World world(b2Vec2(0, 0));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* body = world.CreateBody(&def);

    std::vector<Turned> placed;
    for (float a : kAngles) {
        body->SetTransform(b2Vec2(1, 2), a);
        placed.push_back({a, body->GetTransform().q.s, body->GetTransform().q.c});
    }
    expectExact(placed);

    // A step turns a spinning body by its solver (b2Island::Solve, the sweep).
    body->SetTransform(b2Vec2(0, 0), 0.3f);
    body->SetAngularVelocity(2.7f);
    std::vector<Turned> stepped;
    for (int i = 0; i < 300; ++i) {
        world.Step(1.0f / 30.0f, 8, 3);
        stepped.push_back({body->GetAngle(), body->GetTransform().q.s, body->GetTransform().q.c});
    }
    expectExact(stepped);

    // The C library's own functions, found past the program's: they must differ
    // somewhere here, or the checks above would pass without the program's.
    using Fn = float (*)(float);
    const auto librarySin = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sinf"));
    const auto libraryCos = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "cosf"));
    ASSERT_TRUE(librarySin && libraryCos);
    int differs = 0;
    for (const auto* list : {&placed, &stepped})
        for (const auto& t : *list)
            differs += bits(librarySin(t.angle)) != bits(t.s) || bits(libraryCos(t.angle)) != bits(t.c);
    EXPECT_GT(differs, 0) << "the C library agrees at every angle: pick angles where it rounds otherwise";
}

} // namespace
