// Cost of one physics step in a busy run: the ball and 40 monster sensors, all
// placed by game code every tick, as several ring patterns alive at once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "HeadlessMain.h"
#include "engine/Display.h"
#include "engine/Physics.h"

using namespace engine;

namespace {

// The shape is a flat list of alternating x and y values, so eight numbers describe a
// quadrilateral. It is taken by value and moved into the fixture.
FixtureDef sensorPolygon(std::vector<double> shape) {
    FixtureDef f;
    f.density = 2;
    f.friction = 0;
    f.isSensor = true;
    f.shape = std::move(shape);
    return f;
}

// Monster outlines of the size the game uses (one and two fixtures).
std::vector<FixtureDef> monsterFixtures(int kind) {
    // Even kinds get one four-cornered fixture. Odd kinds get two, of seven and four corners, that
    // share the edge from (-17.5, -17.5) to (23.5, -3.5). With 40 monsters that makes 20 × 1 + 20
    // × 2 = 60 monster fixtures.
    if (kind % 2 == 0) return {sensorPolygon({-24.5, 24.5, -23.5, -25.5, 22.5, -24.5, 22.5, 24.5})};
    return {sensorPolygon({-10.5, 21.5, -21.5, 10.5, -23.5, -6.5, -17.5, -17.5, 23.5, -3.5, 19.5, 10.5, 7.5, 22.5}),
            sensorPolygon({15.5, -19.5, 23.5, -3.5, -17.5, -17.5, -0.5, -25.5})};
}

struct Field {
    static constexpr int kMonsters = 40;
    static constexpr int kRingPoints = 50;

    GroupPtr group = newGroup();
    std::shared_ptr<Circle> ball;
    std::vector<std::shared_ptr<Circle>> monsters;
    std::vector<Point> ring;
    int tick = 0;
    int contacts = 0;

    Field() {
        for (int i = 1; i <= kRingPoints; ++i) {
            // Points lie 7.2 degrees apart, and the first is already one step round because i
            // starts at 1. The last, i = 50, closes the circle at (0, 100).
            double t = i * 360.0 / kRingPoints * 3.14159265358979323846 / 180.0;
            ring.push_back({static_cast<float>(100 * std::sin(t)), static_cast<float>(100 * std::cos(t))});
        }
        ball = newCircle(group.get(), 160, 400, 6);
        BodyOptions bullet;
        bullet.isBullet = true;
        FixtureDef ballFixture;
        ballFixture.isSensor = true;
        ballFixture.radius = 6;
        physics().addBody(*ball, bullet, {ballFixture});
        // The listener holds this Field's address, so a Field has to stay where it was built.
        ball->setCollisionListener([this](const CollisionEvent&) { ++contacts; });
        for (int i = 0; i < kMonsters; ++i) {
            auto m = newCircle(group.get(), 0, 0, 20);
            physics().addBody(*m, {}, monsterFixtures(i));
            monsters.push_back(m);
        }
        // Without this first placement all monsters would sit at (0, 0), and the still benchmark
        // would step one heap.
        place();
    }
    ~Field() { group->removeSelf(); }

    // Ten rings of four monsters stacked up the field, scrolling down.
    void place() {
        // The scroll runs from 0 to 399 * 4.5 = 1795.5 and then starts over.
        float scroll = static_cast<float>(tick % 400) * 4.5f;
        for (int i = 0; i < kMonsters; ++i) {
            int ringIndex = i / 4;
            // Monsters of a ring are 12 points apart: at tick 0 they use points 0, 12, 24 and 36.
            // The modulo carries them round the ring as the tick grows.
            const Point& p = ring[static_cast<std::size_t>((tick + (i % 4) * 12) % kRingPoints)];
            monsters[static_cast<std::size_t>(i)]->x = 160 + p.x;
            monsters[static_cast<std::size_t>(i)]->y = p.y - 400.0f * static_cast<float>(ringIndex) + scroll;
            monsters[static_cast<std::size_t>(i)]->rotation = static_cast<float>(tick % 360);
        }
        // The ball sways between x = 100 and 220 and climbs while the rings come down, so it meets
        // the centre of ring 0 at scroll 200 and that of ring 1 at scroll 400.
        ball->x = 160 + 60 * std::sin(static_cast<float>(tick) * 0.05f);
        ball->y = 400 - scroll;
        ++tick;
    }
};

void BM_StepMovingSensors(benchmark::State& state) {
    Field field;
    for (auto _ : state) {
        // Placing is inside the timed loop, so the result covers the position writes as well as
        // the step.
        field.place();
        physics().step(1.0 / 30.0);
    }
    state.counters["bodies"] = physics().bodyCount();
    state.counters["contacts/step"] = benchmark::Counter(field.contacts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StepMovingSensors)->Unit(benchmark::kMicrosecond);

void BM_StepStillSensors(benchmark::State& state) {
    // The constructor's placement is the only one here; the loop then steps bodies that game code
    // leaves alone.
    Field field;
    for (auto _ : state) physics().step(1.0 / 30.0);
    state.counters["bodies"] = physics().bodyCount();
}
BENCHMARK(BM_StepStillSensors)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarksHeadless(argc, argv); }
