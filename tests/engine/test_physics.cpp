// The physics world: bodies from fixture lists and default outlines, contacts
// delivered after the step, and listeners that remove things mid-delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Physics.h"
#include "engine/box2d/Box2DWorld.h"

using namespace engine;

namespace {

constexpr double kStep = 1.0 / 30.0;

FixtureDef circleFixture(double radius) {
    FixtureDef f;
    f.isSensor = true;
    f.radius = radius;
    return f;
}

FixtureDef polygonFixture(std::vector<double> shape) {
    FixtureDef f;
    f.isSensor = true;
    f.shape = std::move(shape);
    return f;
}

// A box as a clockwise (on screen) polygon.
FixtureDef boxFixture(double x0, double y0, double x1, double y1) {
    return polygonFixture({x0, y0, x1, y0, x1, y1, x0, y1});
}

struct Seen {
    CollisionEvent::Phase phase;
    DisplayObject* other;
    int selfElement;
    int otherElement;
};

// Records what an object's collision listener receives.
struct Recorder {
    std::vector<Seen> events;
    void attach(DisplayObject& o) {
        o.setCollisionListener([this](const CollisionEvent& e) {
            events.push_back({e.phase, e.other.get(), e.selfElement, e.otherElement});
        });
    }
    int count(CollisionEvent::Phase p) const {
        int n = 0;
        for (const auto& e : events) n += e.phase == p;
        return n;
    }
    int began() const { return count(CollisionEvent::Phase::began); }
    int ended() const { return count(CollisionEvent::Phase::ended); }
};

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        field = newGroup();
        baseBodies = physics().bodyCount();
    }
    void TearDown() override {
        field->removeSelf();
        EXPECT_EQ(physics().bodyCount(), baseBodies) << "bodies left behind by the test";
    }

    // A display circle carrying the given fixtures.
    std::shared_ptr<Circle> bodyAt(Group* parent, float x, float y, std::vector<FixtureDef> fixtures,
                                   BodyOptions options = {}) {
        auto c = newCircle(parent, x, y, 4);
        EXPECT_TRUE(physics().addBody(*c, options, fixtures));
        return c;
    }
    std::shared_ptr<Circle> probe(float x, float y, float radius = 2) {
        return bodyAt(field.get(), x, y, {circleFixture(radius)});
    }
    static void step(int n = 1) {
        for (int i = 0; i < n; ++i) physics().step(kStep);
    }

    GroupPtr field;
    int baseBodies = 0;
};

TEST_F(PhysicsTest, SensorsReportBeganOnceWhileOverlappingAndEndedWhenApart) {
    auto ball = probe(0, 0, 6);
    auto monster = bodyAt(field.get(), 100, 0, {polygonFixture({-10, -10, 10, -10, 10, 10, -10, 10})});
    Recorder ballSeen, monsterSeen;
    ballSeen.attach(*ball);
    monsterSeen.attach(*monster);

    step(2);
    EXPECT_TRUE(ballSeen.events.empty());

    ball->x = 95; // 6 + 10 > 5: overlapping
    step();
    ASSERT_EQ(ballSeen.began(), 1) << "began on the first step that overlaps";
    EXPECT_EQ(ballSeen.events[0].other, monster.get());
    ASSERT_EQ(monsterSeen.began(), 1);
    EXPECT_EQ(monsterSeen.events[0].other, ball.get());

    step(5);
    EXPECT_EQ(ballSeen.began(), 1) << "staying inside reports nothing more";
    EXPECT_EQ(ballSeen.ended(), 0);

    ball->x = 60;
    step();
    EXPECT_EQ(ballSeen.ended(), 1);
    EXPECT_EQ(monsterSeen.ended(), 1);
    EXPECT_EQ(ballSeen.events.back().other, monster.get());

    step(3);
    ball->x = 100;
    step();
    EXPECT_EQ(ballSeen.began(), 2) << "entering again begins again";
    EXPECT_EQ(ballSeen.events.size(), 3u);
}

TEST_F(PhysicsTest, TeleportingAcrossInOneStepStillEndsTheContact) {
    auto ball = probe(0, 0, 6);
    auto monster = probe(0, 0, 6);
    Recorder seen;
    seen.attach(*ball);
    step();
    ASSERT_EQ(seen.began(), 1);
    ball->x = 1000; // far beyond the broad-phase margins
    step();
    EXPECT_EQ(seen.ended(), 1);
}

TEST_F(PhysicsTest, FiltersDecideWhichBodiesMeet) {
    struct Case {
        const char* name;
        FixtureFilter a, b;
        bool meet;
    };
    const Case cases[] = {
        {"defaults", {}, {}, true},
        {"a's mask leaves out b's category", {1, 0xFFFF ^ 2, 0}, {2, 0xFFFF, 0}, false},
        {"b's mask leaves out a's category", {1, 0xFFFF, 0}, {2, 0xFFFF ^ 1, 0}, false},
        {"masks match the categories", {4, 8, 0}, {8, 4, 0}, true},
        {"same negative group never meets", {1, 0xFFFF, -3}, {1, 0xFFFF, -3}, false},
        {"same positive group meets despite masks", {1, 0, 5}, {1, 0, 5}, true},
        {"different groups fall back to masks", {1, 0, 5}, {1, 0xFFFF, 6}, false},
    };
    for (const auto& c : cases) {
        auto fa = circleFixture(5);
        fa.filter = c.a;
        auto fb = circleFixture(5);
        fb.filter = c.b;
        auto a = bodyAt(field.get(), 0, 0, {fa});
        auto b = bodyAt(field.get(), 3, 0, {fb});
        Recorder seen;
        seen.attach(*a);
        step();
        EXPECT_EQ(seen.began(), c.meet ? 1 : 0) << c.name << ": expected " << (c.meet ? "a contact" : "none");
        a->removeSelf();
        b->removeSelf();
    }
}

TEST_F(PhysicsTest, BulletFlagIsKeptAndBulletsStillReportContacts) {
    BodyOptions bullet;
    bullet.isBullet = true;
    auto ball = bodyAt(field.get(), 0, 0, {circleFixture(6)}, bullet);
    auto plain = probe(200, 0);
    ASSERT_NE(ball->body(), nullptr);
    EXPECT_TRUE(ball->body()->isBullet());
    EXPECT_FALSE(plain->body()->isBullet());

    Recorder seen;
    seen.attach(*ball);
    ball->x = 198;
    step();
    EXPECT_EQ(seen.began(), 1);

    ball->body()->setBullet(false);
    EXPECT_FALSE(ball->body()->isBullet());
    plain->body()->setBullet(true);
    EXPECT_TRUE(plain->body()->isBullet());
}

// A 40 × 20 image at (100, 100) probed with a circle of radius 2; polygons carry
// Box2D's skin of 0.6 units, so probes sit at least 1.5 units clear of edges.
TEST_F(PhysicsTest, DefaultOutlineOfAnImageIsItsRectangleAroundTheAnchor) {
    struct Case {
        float anchorX, anchorY;
        float px, py;
        bool touches;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 121, 100, true},                                  // right edge at 120
        {0.5f, 0.5f, 124.5f, 100, false}, {0.5f, 0.5f, 79, 100, true}, // left edge at 80
        {0.5f, 0.5f, 100, 111, true},                                  // bottom edge at 110
        {0.5f, 0.5f, 100, 114.5f, false}, {0.f, 0.f, 139, 119, true},  // box from (100, 100) to (140, 120)
        {0.f, 0.f, 95.5f, 95.5f, false},  {1.f, 1.f, 61, 81, true},    // box from (60, 80) to (100, 100)
        {1.f, 1.f, 104.5f, 100, false},
    };
    for (const auto& c : cases) {
        auto img = std::make_shared<Image>();
        img->w = 40;
        img->h = 20;
        img->x = 100;
        img->y = 100;
        img->anchorX = c.anchorX;
        img->anchorY = c.anchorY;
        img->xScale = 3; // the outline is the unscaled box
        field->insert(img);
        BodyOptions sensor;
        sensor.isSensor = true;
        ASSERT_TRUE(physics().addBody(*img, sensor, {}));
        ASSERT_EQ(img->body()->fixtureCount(), 1);
        auto p = probe(c.px, c.py);
        Recorder seen;
        seen.attach(*p);
        step();
        EXPECT_EQ(seen.began(), c.touches ? 1 : 0)
            << "anchor (" << c.anchorX << ", " << c.anchorY << ") probe (" << c.px << ", " << c.py << "): expected "
            << (c.touches ? "contact" : "none") << ", got " << seen.began();
        img->removeSelf();
        p->removeSelf();
    }
}

TEST_F(PhysicsTest, DefaultOutlineOfAGroupIsTheBoundsOfItsContent) {
    // The group's origin lies outside its content: content spans x 55..85, y 45..55.
    auto block = newGroup(field.get());
    block->x = 50;
    block->y = 50;
    newRect(block.get(), 20, 0, 30, 10);
    ASSERT_TRUE(physics().addBody(*block, {}, {}));

    struct Case {
        float px, py;
        bool touches;
    };
    const Case cases[] = {{80, 50, true}, {56, 54, true}, {50, 50, false}, {89, 50, false}, {70, 58.5f, false}};
    for (const auto& c : cases) {
        auto p = probe(c.px, c.py);
        Recorder seen;
        seen.attach(*p);
        step();
        EXPECT_EQ(seen.began(), c.touches ? 1 : 0) << "probe (" << c.px << ", " << c.py << ")";
        EXPECT_EQ(seen.events.empty() ? nullptr : seen.events[0].other, c.touches ? block.get() : nullptr);
        p->removeSelf();
    }
}

TEST_F(PhysicsTest, ObjectsWithoutSizeOrWithBadFixturesGetNoBody) {
    struct Case {
        const char* name;
        std::vector<FixtureDef> fixtures;
    };
    FixtureDef both = circleFixture(3);
    both.shape = {0, 0, 10, 0, 10, 10};
    FixtureDef badDensity = circleFixture(3);
    badDensity.density = -1;
    const Case cases[] = {
        {"two vertices", {polygonFixture({0, 0, 10, 0})}},
        {"odd number of coordinates", {polygonFixture({0, 0, 10, 0, 10, 10, 3})}},
        {"nine vertices", {polygonFixture({0, 0, 1, -1, 2, -1.5, 3, -1.7, 4, -1.5, 5, -1, 6, 0, 5, 3, 1, 3})}},
        {"collinear", {polygonFixture({0, 0, 10, 0, 20, 0})}},
        {"points welded together", {polygonFixture({0, 0, 0.05, 0, 0, 30})}},
        {"tiny", {boxFixture(0, 0, 0.5, 0.5)}},
        {"zero radius", {circleFixture(0)}},
        {"negative radius", {circleFixture(-2)}},
        {"neither radius nor shape", {FixtureDef{}}},
        {"radius and shape", {both}},
        {"negative density", {badDensity}},
        {"a good fixture then a bad one", {circleFixture(3), circleFixture(-1)}},
    };
    for (const auto& c : cases) {
        auto o = newCircle(field.get(), 0, 0, 4);
        EXPECT_FALSE(physics().addBody(*o, {}, c.fixtures)) << c.name;
        EXPECT_EQ(o->body(), nullptr) << c.name;
        EXPECT_EQ(physics().bodyCount(), baseBodies) << c.name;
    }
    auto emptyGroup = newGroup(field.get());
    EXPECT_FALSE(physics().addBody(*emptyGroup, {}, {})) << "group without content";
    auto noSize = std::make_shared<Image>();
    field->insert(noSize);
    EXPECT_FALSE(physics().addBody(*noSize, {}, {})) << "image of size 0";
    step(); // nothing half-made is left in the world
}

TEST_F(PhysicsTest, PolygonWindingDoesNotMatter) {
    // The game lists vertices clockwise on screen; the reverse must work the same.
    const std::vector<double> clockwise = {-24.5, 24.5, -23.5, -25.5, 22.5, -24.5, 22.5, 24.5};
    std::vector<double> counter;
    for (std::size_t i = clockwise.size(); i >= 2; i -= 2) {
        counter.push_back(clockwise[i - 2]);
        counter.push_back(clockwise[i - 1]);
    }
    for (const std::vector<double>* shape : {&clockwise, static_cast<const std::vector<double>*>(&counter)}) {
        auto monster = bodyAt(field.get(), 100, 100, {polygonFixture(*shape)});
        auto inside = probe(120, 120);
        auto outside = probe(127, 100);
        Recorder in, out;
        in.attach(*inside);
        out.attach(*outside);
        step();
        EXPECT_EQ(in.began(), 1) << (shape == &clockwise ? "clockwise" : "counter-clockwise");
        EXPECT_EQ(out.began(), 0) << (shape == &clockwise ? "clockwise" : "counter-clockwise");
        monster->removeSelf();
        inside->removeSelf();
        outside->removeSelf();
    }
}

TEST_F(PhysicsTest, ListenerRemovingTheOtherObjectStopsItsEvents) {
    auto a = probe(0, 0, 5);
    auto b = probe(3, 0, 5);
    int calls = 0;
    // Whichever hears first removes the other; the other must then hear nothing.
    for (auto [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
        std::weak_ptr<Circle> victim = other;
        self->setCollisionListener([&calls, victim](const CollisionEvent& e) {
            ++calls;
            EXPECT_EQ(e.other, victim.lock());
            if (auto v = victim.lock()) v->removeSelf();
        });
    }
    step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(physics().bodyCount(), baseBodies + 1);
    bool aGone = a->removed();
    EXPECT_NE(aGone, b->removed());
    EXPECT_EQ((aGone ? a : b)->body(), nullptr);

    auto survivor = aGone ? b : a;
    survivor->x = 500;
    step(3);
    EXPECT_EQ(calls, 1) << "no ended event for the removed object";
}

TEST_F(PhysicsTest, ListenerRemovingItsOwnObjectGetsNothingMore) {
    auto ball = probe(0, 0, 5);
    auto m1 = probe(2, 0, 5);
    auto m2 = probe(-2, 0, 5);
    int ballCalls = 0;
    auto counter = std::make_shared<int>(0);
    ball->setCollisionListener([&ballCalls, counter, keep = std::weak_ptr<Circle>(ball)](const CollisionEvent&) {
        ++ballCalls;
        if (auto self = keep.lock()) self->removeSelf();
        ++*counter; // the listener's own state outlives the removal of its object
    });
    step();
    EXPECT_EQ(ballCalls, 1) << "two contacts began, the first removes the ball";
    EXPECT_EQ(*counter, 1);
    EXPECT_TRUE(ball->removed());
    EXPECT_EQ(physics().bodyCount(), baseBodies + 2);
    m1->x = 300;
    step(2);
    EXPECT_EQ(ballCalls, 1);
}

TEST_F(PhysicsTest, ListenerRemovingAGroupOfBodiesMidDelivery) {
    // A block group whose monsters all touch the ball: the first contact tears the block down.
    auto block = newGroup(field.get());
    std::vector<std::shared_ptr<Circle>> monsters;
    // Around the ball, touching it but not each other.
    for (Point at : {Point{7, 0}, Point{-7, 0}, Point{0, 7}, Point{0, -7}})
        monsters.push_back(bodyAt(block.get(), at.x, at.y, {circleFixture(2)}));
    auto ball = probe(0, 0, 6);
    int calls = 0;
    ball->setCollisionListener([&](const CollisionEvent&) {
        ++calls;
        block->removeSelf();
    });
    Recorder monsterSeen;
    for (auto& m : monsters) monsterSeen.attach(*m);
    step();
    EXPECT_EQ(calls, 1);
    // A monster may hear its contact before the ball does; none hears anything after.
    EXPECT_LE(monsterSeen.events.size(), 1u);
    EXPECT_EQ(physics().bodyCount(), baseBodies + 1);
}

TEST_F(PhysicsTest, ListenerRemovingOnlyTheOtherBodyKeepsTheObject) {
    auto a = probe(0, 0, 5);
    auto b = probe(3, 0, 5);
    int calls = 0;
    for (auto [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
        DisplayObject* victim = other.get();
        self->setCollisionListener([&calls, victim](const CollisionEvent&) {
            ++calls;
            physics().removeBody(*victim);
        });
    }
    step();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(a->removed());
    EXPECT_FALSE(b->removed());
    EXPECT_NE(a->body() == nullptr, b->body() == nullptr);
    step();
    EXPECT_EQ(calls, 1);
}

TEST_F(PhysicsTest, BodyFollowsItsObjectInItsParentGroup) {
    // A moved group, as the scrolling play field is.
    auto world = newGroup(field.get());
    world->y = 200;
    world->x = -30;
    auto bar = bodyAt(world.get(), 100, 100, {boxFixture(-50, -2, 50, 2)});
    auto ball = bodyAt(world.get(), 100, 140, {circleFixture(3)});
    Recorder seen;
    seen.attach(*ball);

    step();
    EXPECT_EQ(seen.began(), 0) << "a level bar stays clear of the ball 40 units below";

    bar->rotation = 90; // now upright, reaching down to y 150
    step();
    EXPECT_EQ(seen.began(), 1);

    world->y += 500; // moving the shared parent changes nothing between its children
    step();
    EXPECT_EQ(seen.events.size(), 1u);

    bar->rotation = 45; // clockwise: the ends go to (135, 135) and (65, 65), clear of the ball
    step();
    EXPECT_EQ(seen.ended(), 1);

    ball->x = 135;
    ball->y = 135; // on the lower end of the 45° bar
    step();
    EXPECT_EQ(seen.began(), 2);

    bar->rotation = -45; // the ends swing to (135, 65) and (65, 135)
    step();
    EXPECT_EQ(seen.ended(), 2);
}

TEST_F(PhysicsTest, BodyPositionsAreParentCoordinatesNotScreenOnes) {
    // Two groups placed differently: their children meet where their own x and y agree.
    auto upper = newGroup(field.get());
    auto lower = newGroup(field.get());
    lower->y = 300;
    auto a = bodyAt(upper.get(), 50, 50, {circleFixture(5)});
    auto b = bodyAt(lower.get(), 50, 50, {circleFixture(5)});
    Recorder seen;
    seen.attach(*a);
    step();
    EXPECT_EQ(seen.began(), 1);
}

TEST_F(PhysicsTest, SolidDynamicBodiesStayWhereTheGamePutsThem) {
    // Overlapping solid bodies get pushed apart by the solver; the world puts them
    // back every step, so a probe in the overlap keeps touching both.
    FixtureDef solid = boxFixture(-10, -10, 10, 10);
    solid.isSensor = false;
    auto a = bodyAt(field.get(), 0, 0, {solid});
    auto b = bodyAt(field.get(), 5, 0, {solid});
    auto p = probe(-3, 0, 0.5f);
    Recorder seen;
    seen.attach(*p);
    step(10);
    EXPECT_EQ(seen.began(), 2);
    EXPECT_EQ(seen.ended(), 0);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(b->x, 5);
}

TEST_F(PhysicsTest, RemovingAnObjectRemovesItsBody) {
    auto group = newGroup(field.get());
    auto a = bodyAt(group.get(), 0, 0, {circleFixture(3)});
    auto b = bodyAt(group.get(), 50, 0, {circleFixture(3)});
    auto c = bodyAt(field.get(), 100, 0, {circleFixture(3)});
    EXPECT_EQ(physics().bodyCount(), baseBodies + 3);

    EXPECT_FALSE(physics().addBody(*a, {}, {circleFixture(3)})) << "already has a body";
    EXPECT_EQ(a->body()->fixtureCount(), 1);

    a->removeSelf();
    EXPECT_EQ(a->body(), nullptr);
    EXPECT_EQ(physics().bodyCount(), baseBodies + 2);
    EXPECT_FALSE(physics().addBody(*a, {}, {circleFixture(3)})) << "removed object";

    group->removeSelf(); // takes b's body with it
    EXPECT_EQ(b->body(), nullptr);
    EXPECT_EQ(physics().bodyCount(), baseBodies + 1);

    physics().removeBody(*c);
    EXPECT_EQ(c->body(), nullptr);
    EXPECT_EQ(physics().bodyCount(), baseBodies);
    physics().removeBody(*c); // harmless without a body
    EXPECT_TRUE(physics().addBody(*c, {}, {circleFixture(3)})) << "a body can be given again";
    EXPECT_EQ(physics().bodyCount(), baseBodies + 1);
    step();
}

TEST_F(PhysicsTest, DroppedObjectTakesItsBodyAlong) {
    // An object that is never removed but whose last handle goes away.
    {
        auto loose = std::make_shared<Image>();
        loose->w = loose->h = 10;
        ASSERT_TRUE(physics().addBody(*loose, {}, {}));
        EXPECT_EQ(physics().bodyCount(), baseBodies + 1);
    }
    EXPECT_EQ(physics().bodyCount(), baseBodies);
    step();
}

TEST_F(PhysicsTest, ElementsNumberFixturesInTheOrderGiven) {
    // Fixture 1 on the left, 2 on the right, 3 a circle in the middle.
    auto monster = bodyAt(field.get(), 0, 0,
                          {boxFixture(-30, -5, -10, 5), boxFixture(10, -5, 30, 5), circleFixture(5)});
    ASSERT_EQ(monster->body()->fixtureCount(), 3);
    Recorder monsterSeen;
    monsterSeen.attach(*monster);

    struct Case {
        float px;
        int element;
    };
    for (const Case c : {Case{-20, 1}, Case{20, 2}, Case{0, 3}}) {
        auto p = probe(c.px, 0);
        Recorder seen;
        seen.attach(*p);
        monsterSeen.events.clear();
        step();
        ASSERT_EQ(seen.events.size(), 1u) << "probe at x " << c.px;
        EXPECT_EQ(seen.events[0].selfElement, 1) << "probe at x " << c.px;
        EXPECT_EQ(seen.events[0].otherElement, c.element) << "probe at x " << c.px;
        ASSERT_EQ(monsterSeen.events.size(), 1u) << "probe at x " << c.px;
        EXPECT_EQ(monsterSeen.events[0].selfElement, c.element) << "probe at x " << c.px;
        EXPECT_EQ(monsterSeen.events[0].otherElement, 1) << "probe at x " << c.px;
        p->removeSelf();
    }
}

} // namespace

// The world moves its bodies through Box2D's tree itself and finds its new
// pairs without querying the tree for each moved kinematic body; the
// contacts must still come as SetTransform and Box2D's own pair finding make
// them, in the same order within a step. Kinematic and dynamic bodies
// of two fixtures each wander, jump, stay, and come and go.
TEST_F(PhysicsTest, ContactsComeInBox2DsOwnOrder) {
    using box2d::MirrorWorld;
    std::mt19937 random(7);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const auto make = [&](bool dynamic) {
        BodyOptions options;
        if (!dynamic) options.bodyType = BodyOptions::Type::kinematicBody;
        return bodyAt(field.get(), uniform(0, 200), uniform(0, 200),
                      {circleFixture(uniform(3, 12)), boxFixture(-4, -4, 8, 6)}, options);
    };
    std::vector<std::shared_ptr<Circle>> balls, monsters;
    // Proxy numbers of the balls amid the monsters' (pairs of two moved proxies come from the larger's query).
    for (int i = 0; i < 40; ++i) {
        if (i % 12 == 6) balls.push_back(make(true));
        monsters.push_back(make(false));
    }
    MirrorWorld ours(physics(), MirrorWorld::Step::contacts);
    MirrorWorld theirs(physics(), MirrorWorld::Step::box2d);
    int crowdedSteps = 0; // steps that began two contacts or more
    for (int n = 0; n < 2000; ++n) {
        for (auto* list : {&balls, &monsters}) {
            for (auto& o : *list) {
                const float roll = uniform(0, 1);
                if (roll < 0.3f) continue;
                const float reach = roll < 0.95f ? 3.0f : 60.0f;
                o->x = std::clamp(o->x + uniform(-reach, reach), 0.0f, 200.0f);
                o->y = std::clamp(o->y + uniform(-reach, reach), 0.0f, 200.0f);
                o->rotation = uniform(0, 360);
            }
        }
        if (n % 40 == 39) {
            monsters[n % monsters.size()]->removeSelf();
            monsters[n % monsters.size()] = make(false);
        }
        if (n % 90 == 89) {
            balls[n % balls.size()]->removeSelf();
            balls[n % balls.size()] = make(true);
        }
        step();
        ours.match();
        theirs.match();
        const long long before = theirs.began();
        ours.step(kStep);
        theirs.step(kStep);
        crowdedSteps += theirs.began() - before >= 2;
        ASSERT_EQ(ours.contacts().size(), theirs.contacts().size()) << "step " << n;
        ASSERT_TRUE(ours.contacts() == theirs.contacts()) << "another order at step " << n;
    }
    EXPECT_GT(crowdedSteps, 50);
    EXPECT_GT(theirs.contacts().size(), 500u);
}

// The world moves its bodies with fewer steps than b2Body::SetTransform: the
// result must be SetTransform's to the bit (the transform, the centre, the
// angle, each fixture's box and its box in the broad phase), for bodies that
// move, turn, stay turned, jump out of their boxes or keep to them, at angles
// of 0 and -0 among them.
TEST_F(PhysicsTest, PlacedBodiesAreWhereSetTransformPutsThem) {
    using box2d::MirrorWorld;
    std::mt19937 random(11);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<std::shared_ptr<Circle>> bodies;
    for (int i = 0; i < 24; ++i) {
        BodyOptions options;
        if (i % 4 != 0) options.bodyType = BodyOptions::Type::kinematicBody;
        std::vector<FixtureDef> fixtures = {boxFixture(-6, -4, 9, 5)};
        if (i % 3 == 0) fixtures.push_back(circleFixture(uniform(2, 10)));
        if (i % 5 == 0) fixtures.push_back(polygonFixture({0, -8, 7, 3, -5, 6}));
        bodies.push_back(bodyAt(field.get(), uniform(0, 300), uniform(0, 300), fixtures, options));
    }
    // Made where the bodies were made, so that their boxes in the broad phase
    // have the same history.
    MirrorWorld mirror(physics(), MirrorWorld::Step::box2d);
    for (std::size_t i = 0; i < bodies.size(); i += 2) bodies[i]->rotation = uniform(-90, 90);
    for (int n = 0; n < 300; ++n) {
        for (auto& o : bodies) {
            const float roll = uniform(0, 1);
            if (roll < 0.2f) continue;
            const float reach = roll < 0.6f ? 0.5f : roll < 0.95f ? 8.0f : 120.0f;
            o->x += uniform(-reach, reach);
            o->y += uniform(-reach, reach);
            const float turn = uniform(0, 1);
            if (turn < 0.3f) o->rotation = uniform(-400, 400);
            else if (turn < 0.4f) o->rotation = turn < 0.35f ? 0.0f : -0.0f;
        }
        step();
        mirror.step(kStep);
        ASSERT_EQ(mirror.differences(), 0) << "step " << n;
    }
}
