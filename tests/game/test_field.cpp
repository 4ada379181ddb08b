// The play field: scrolling and spawning, the two ways a run ends, the shield,
// the colour bar, the restart and the speed settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "code/Help.h"
#include "engine/Display.h"
#include "engine/Particles.h"
#include "vokLib/vokNotifition.h"

namespace {

using hftest::cuePlaying;
using hftest::step;
using hftest::stepUntil;

// Counts the places where the prefix opens a line, either at the start of the text or right after
// a newline. The prefix must not be empty, because the search moves on by its length.
int countLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        // The test for position 0 comes first so that text[at - 1] is not read before the start of
        // the string.
        if (at == 0 || text[at - 1] == '\n') ++n;
        at += prefix.size();
    }
    return n;
}

// Children are numbered from 1 and the field's own five come first, so the helpers find the newest
// pattern by counting back from the end. Their answer shifts when another pattern spawns, so a
// test that follows one monster keeps the pointer it got.
class Field : public hftest::GameTest {
protected:
    const code::AudioConfigTable& cues = code::AudioConfig();

    // The newest pattern's monster A (Action2 adds its dots group, then A, then B).
    engine::DisplayObject* lastMonsterA() const { return field->child(field->numChildren() - 1); }
    engine::DisplayObject* lastMonsterB() const { return field->child(field->numChildren()); }

    // Puts the finger on the object, wherever it is on the screen.
    void moveOnto(const engine::DisplayObject& o) {
        // Touches are in screen units, while an object's x and y belong to the scrolling field. At
        // offset 4.5 a monster at field y -354.5 is at -350 on the screen, so passing its own y
        // would miss it by the offset.
        engine::Point p = o.contentPosition();
        move(p.x, p.y);
    }

    // Calls the ball's collision listener directly with a hand-made event, without waiting for the
    // physics, so a test can choose the exact order of began and ended phases.
    void contact(engine::DisplayObject& other,
                 engine::CollisionEvent::Phase phase = engine::CollisionEvent::Phase::began) {
        engine::CollisionEvent e;
        e.phase = phase;
        e.target = field->circle.get();
        // shared_from_this needs the object to be owned by a shared pointer already, as a child of
        // the field is.
        e.other = other.shared_from_this();
        field->circle->collisionListener()(e);
    }
};

TEST_F(Field, MadeWithItsFiveChildrenInPlace) {
    // A second field beside the fixture's own, so what is checked is the state straight after
    // creation, before any touch or scroll.
    auto g = code::newGame();
    ASSERT_EQ(g->numChildren(), 5);
    EXPECT_EQ(g->child(1), g->circle.get());
    EXPECT_EQ(g->child(2), g->colorBar.get());
    EXPECT_EQ(g->child(3), g->emitter.get());
    EXPECT_EQ(g->child(4), g->gameBomb.get());
    EXPECT_EQ(g->child(5), g->filmBome.get());
    EXPECT_FALSE(g->isgameOver);
    EXPECT_EQ(g->actionIndex, 0);
    EXPECT_FLOAT_EQ(g->scrollOffset(), 0);

    struct Case {
        const char* what;
        engine::DisplayObject* o;
        float x, y;
        bool visible;
    };
    const Case cases[] = {{"ball", g->circle.get(), 160, 400, true},
                          {"colour bar", g->colorBar.get(), 160, 600, true},
                          {"sparkle", g->emitter.get(), 160, 600, true},
                          {"explosion", g->gameBomb.get(), 160, 300, false},
                          {"shield burst", g->filmBome.get(), 100, 100, false}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.o->x, c.x) << c.what;
        EXPECT_FLOAT_EQ(c.o->y, c.y) << c.what;
        EXPECT_EQ(c.o->isVisible, c.visible) << c.what;
    }
    EXPECT_FLOAT_EQ(g->circle->xScale, 1.2f);
    EXPECT_FLOAT_EQ(g->circle->yScale, 1.2f);
    EXPECT_EQ(g->circle->sequence(), "collision1");
    ASSERT_NE(g->circle->body(), nullptr);
    EXPECT_TRUE(g->circle->body()->isBullet());
    EXPECT_EQ(g->colorBar->type, "colorBar");
    EXPECT_NE(g->colorBar->body(), nullptr);
    EXPECT_TRUE(g->isShowEmitter) << "the bar starts armed";
    EXPECT_FALSE(g->emitter->isEmitting());
    // The run settings are optionals: value_or(0) makes an unset one fail the comparison, as 0 is
    // none of the expected values.
    EXPECT_EQ(code::run().actionSpeed.value_or(0), 1);
    EXPECT_DOUBLE_EQ(code::run().gameSpeed.value_or(0), 4.5);
    EXPECT_DOUBLE_EQ(code::run().actionRunTotalTime.value_or(0), 1);
    // The test made this field itself, so it also takes it off again.
    g->removeSelf();
}

// After the spawn on tick 1, a pattern comes on the first tick whose offset reaches a multiple of
// 400. At 4.5 units a tick, 400 / 4.5 = 88.9 gives tick 89, 800 / 4.5 = 177.8 gives 178 and 1200 /
// 4.5 = 266.7 gives 267.
TEST_F(Field, FirstScrollTickSpawnsThenEvery400Units) {
    struct Case {
        double speed;
        std::vector<int> ticks;
    };
    // At 5 and 8 the offset hits 400 × k exactly: that tick spawns.
    const Case cases[] = {{4.5, {1, 89, 178, 267}}, {5, {1, 80, 160, 240}}, {8, {1, 50, 100, 150}}};
    for (const Case& c : cases) {
        // Each speed needs a field that has not spawned yet; the assertion that actionIndex is 0
        // stops the test if an earlier pass left something behind.
        hftest::World::get().ready();
        // Declared inside the loop, so the lines counted below belong to one speed.
        hftest::CoutCapture console;
        down();
        // Before the first scroll tick; scores under 100 leave the speed alone.
        field->setGameMovingSpeed(c.speed);
        std::vector<int> spawnTicks;
        int index = field->actionIndex;
        ASSERT_EQ(index, 0);
        // Ten frames past the last expected spawn, so that one coming too soon after it would show
        // up as an extra entry.
        for (int frame = 0; frame < c.ticks.back() + 10; ++frame) {
            step();
            if (field->actionIndex != index) {
                index = field->actionIndex;
                // The tick is worked out from the distance scrolled, not from the loop counter, so
                // a frame without a scroll tick would not shift it: 400.5 / 4.5 = 89. Rounding
                // removes the float error of the offset.
                spawnTicks.push_back(static_cast<int>(std::lround(field->scrollOffset() / c.speed)));
            }
        }
        EXPECT_EQ(spawnTicks, c.ticks) << "scroll ticks with a spawn at speed " << c.speed;
        EXPECT_EQ(countLines(console.text(), "gameGroup="), static_cast<int>(c.ticks.size())) << "speed " << c.speed;
        EXPECT_DOUBLE_EQ(code::run().gameSpeed.value_or(0), c.speed);
    }
}

TEST_F(Field, APatternIsAnchored250UnitsAboveTheTopEdge) {
    down();
    ASSERT_TRUE(stepUntil([&] { return field->actionIndex == 1; }, 5));
    // Spawned on the first tick: offset 4.5, anchor (160, -4.5 - 250). Action2's
    // monsters start at ring points 1 and 25.
    EXPECT_FLOAT_EQ(field->scrollOffset(), 4.5f);
    // The field's own five children plus the three that Action2 adds.
    ASSERT_EQ(field->numChildren(), 8);
    const float anchorY = -4.5f - 250;
    // The ring has radius 100 and its points are 7.2 degrees apart, so point 1 is at about (172.5,
    // -155.3). Point 25 is at 180 degrees, where the sine is 0 and the cosine -1: straight above
    // the anchor at y -354.5. The check has to come right at the spawn, because the monsters then
    // travel round the ring.
    EXPECT_NEAR(lastMonsterA()->x, 160 + 100 * std::sin(7.2 * M_PI / 180), 1e-3);
    EXPECT_NEAR(lastMonsterA()->y, anchorY + 100 * std::cos(7.2 * M_PI / 180), 1e-3);
    EXPECT_NEAR(lastMonsterB()->x, 160, 1e-3);
    EXPECT_NEAR(lastMonsterB()->y, anchorY - 100, 1e-3);
    // On the screen the anchor is 250 units above the top edge.
    EXPECT_NEAR(lastMonsterB()->contentPosition().y, -350, 1e-3);
}

TEST_F(Field, TheBallStaysUnderTheFingerWhileTheWorldScrolls) {
    down(100, 300);
    EXPECT_FLOAT_EQ(field->circle->x, 100);
    EXPECT_FLOAT_EQ(field->circle->y, 300);
    step(10);
    // Ten ticks of 4.5. To stay at 300 on the screen the ball must have moved to 255 in the field,
    // so its own y changes with the scroll although the finger rests.
    EXPECT_FLOAT_EQ(field->scrollOffset(), 45);
    EXPECT_NEAR(field->circle->contentPosition().y, 300, 1e-3);
    move(120, 350);
    step(3);
    EXPECT_NEAR(field->circle->contentPosition().x, 120, 1e-3);
    EXPECT_NEAR(field->circle->contentPosition().y, 350, 1e-3);
}

TEST_F(Field, ShieldAbsorbsOneMonsterContactAndTheNextEndsTheRun) {
    // Set before the touch-down, since the ball is expected to wear the shield look right after
    // it.
    code::run().useTool_film = true;
    down();
    EXPECT_EQ(field->circle->sequence(), "collision2") << "the shield look";
    ASSERT_TRUE(stepUntil([&] { return field->actionIndex == 1; }, 5));
    engine::DisplayObject* monster = lastMonsterA();
    // Compared again after the absorbed contact: the shield takes the blow without removing the
    // monster's body, so the same monster can be touched a second time below.
    const int bodiesBefore = engine::physics().bodyCount();

    moveOnto(*monster);
    EXPECT_TRUE(cuePlaying(cues.hitMusic)) << "hitMusic on the absorbed contact";
    EXPECT_TRUE(field->filmBome->isVisible) << "the shield burst";
    // The burst and the monster are both children of the field, so their coordinates compare
    // directly, without the scroll offset.
    EXPECT_FLOAT_EQ(field->filmBome->x, monster->x);
    EXPECT_FLOAT_EQ(field->filmBome->y, monster->y);
    EXPECT_EQ(field->circle->sequence(), "collision1");
    EXPECT_FALSE(code::isSet(code::run().useTool_film));
    EXPECT_FALSE(field->isgameOver) << "the run goes on";
    EXPECT_FALSE(code::isSet(code::run().gameRest));
    EXPECT_FALSE(field->gameBomb->isVisible);
    // Off the monster at once, so that the ring cannot come round to the ball.
    const float offset = field->scrollOffset();
    move(kSafeX, kSafeY);
    EXPECT_GT(field->scrollOffset(), offset) << "still scrolling";
    EXPECT_EQ(engine::physics().bodyCount(), bodiesBefore);

    // The burst fades out over 1000 ms and comes back hidden at alpha 1.
    hftest::stepThrough(hftest::now() + 1050);
    // The extra 50 ms leave room for the frame on which the fade finishes. Alpha must be back at
    // 1, or the next burst would be shown transparent.
    EXPECT_FALSE(field->filmBome->isVisible);
    EXPECT_FLOAT_EQ(field->filmBome->alpha, 1);

    // Silences the cue of the first contact; otherwise the check below could pass on a sound that
    // is still playing.
    myAudio().stopAll();
    moveOnto(*monster);
    EXPECT_TRUE(cuePlaying(cues.hitMusic));
    EXPECT_TRUE(field->isgameOver) << "the second contact ends the run";
    EXPECT_TRUE(code::isSet(code::run().gameRest));
    EXPECT_TRUE(field->gameBomb->isVisible) << "the explosion";
    EXPECT_TRUE(field->gameBomb->isPlaying());
    EXPECT_FLOAT_EQ(field->gameBomb->x, monster->x);
    EXPECT_TRUE(code::constant().getIsCollision());
}

// Contacts come per pair of shapes: a monster touching the ball with two of its
// shapes at once is one contact, which the shield absorbs whole. Once both
// pairs have ended, its next touch is a new contact.
TEST_F(Field, AMonsterTouchingWithTwoShapesIsOneContact) {
    using Phase = engine::CollisionEvent::Phase;
    code::run().useTool_film = true;
    down();
    ASSERT_TRUE(stepUntil([&] { return field->actionIndex == 1; }, 5));
    engine::DisplayObject* monster = lastMonsterA();
    // Touching pairs after each call: 1, 2, then 1 after the first end, 2 after the next start,
    // then 1 and 0 after two ends. The last start goes from 0 to 1, and that step alone counts as
    // a new contact, which now finds no shield.
    contact(*monster);
    contact(*monster);
    EXPECT_FALSE(code::isSet(code::run().useTool_film)) << "the shield took the contact";
    EXPECT_FALSE(field->isgameOver) << "the second shape of the same monster ended the run";
    contact(*monster, Phase::ended);
    contact(*monster);
    EXPECT_FALSE(field->isgameOver) << "one pair still touched: the same contact";
    contact(*monster, Phase::ended);
    contact(*monster, Phase::ended);
    contact(*monster);
    EXPECT_TRUE(field->isgameOver) << "a new contact after both pairs ended";
}

TEST_F(Field, TheShieldDoesNotAbsorbALift) {
    code::run().useTool_film = true;
    down();
    step(10);
    ASSERT_GT(field->scrollOffset(), 0);
    up();
    // Score 0: the field restarted in place within the lift.
    EXPECT_TRUE(cuePlaying(cues.releaseMusic));
    // Tells the two ways of losing the shield apart: an absorbed contact would have played
    // hitMusic, so here the flag was cleared by the restart.
    EXPECT_FALSE(cuePlaying(cues.hitMusic));
    EXPECT_TRUE(screen->faileBg()->isVisible);
    EXPECT_TRUE(screen->titleLetGo()->isVisible);
    EXPECT_FLOAT_EQ(field->scrollOffset(), 0);
    EXPECT_FALSE(code::isSet(code::run().useTool_film)) << "tools last one run";
    EXPECT_FALSE(field->gameBomb->isVisible);
}

TEST_F(Field, ACancelledTouchEndsTheRunLikeALift) {
    down();
    step(10);
    touch(engine::TouchPhase::cancelled, kSafeX, kSafeY);
    EXPECT_TRUE(cuePlaying(cues.releaseMusic));
    EXPECT_TRUE(screen->faileBg()->isVisible);
    EXPECT_FLOAT_EQ(field->scrollOffset(), 0);
    // The score survives the restart that put the scroll offset back to 0.
    EXPECT_EQ(code::constant().getCurrentScore(), 3);
}

TEST_F(Field, AContactDuringTheExplosionOnlyPlaysHitMusic) {
    down();
    ASSERT_TRUE(stepUntil([&] { return field->actionIndex == 1; }, 5));
    engine::DisplayObject* a = lastMonsterA();
    engine::DisplayObject* b = lastMonsterB();
    moveOnto(*a);
    ASSERT_TRUE(field->isgameOver);
    // Monster B sits elsewhere on the ring, so an explosion restarted by the second contact would
    // show in these coordinates.
    const float bombX = field->gameBomb->x, bombY = field->gameBomb->y;
    myAudio().stopAll();
    // Sent straight to the listener, so the check does not depend on the ball still being able to
    // move after the run has ended.
    contact(*b);
    EXPECT_TRUE(cuePlaying(cues.hitMusic));
    EXPECT_FLOAT_EQ(field->gameBomb->x, bombX) << "the explosion stays where it was";
    EXPECT_FLOAT_EQ(field->gameBomb->y, bombY);
    EXPECT_TRUE(field->isgameOver);
}

TEST_F(Field, TheColourBarFiresOncePerPlacement) {
    hftest::CoutCapture console;
    const float ballY = 200;
    down(kSafeX, ballY);
    step(2);
    auto& bar = *field->colorBar;
    auto& sparkle = *field->emitter;
    vokNotification().notify("addColorBar");
    EXPECT_TRUE(field->isShowEmitter);
    // 20 ticks of the current speed above the top edge.
    EXPECT_NEAR(bar.contentPosition().y, -20 * 4.5f, 1e-3);
    EXPECT_FALSE(sparkle.isEmitting());

    // The bar starts 90 units above the edge and the ball is at 200, so it has about 290 units to
    // cover, some 65 ticks at 4.5. The limit of 120 leaves ample room.
    ASSERT_TRUE(stepUntil([&] { return sparkle.isEmitting(); }, 120)) << "the scroll brings the bar to the ball";
    EXPECT_TRUE(cuePlaying(cues.level_hitMusic));
    EXPECT_FALSE(field->isShowEmitter);
    EXPECT_FLOAT_EQ(sparkle.x, bar.x);
    EXPECT_FLOAT_EQ(sparkle.y, bar.y);
    EXPECT_FALSE(field->isgameOver) << "the bar never ends a run";

    // A second crossing of the same placement does nothing.
    move(kSafeX, ballY + 100);
    // The step lets the first contact end now that the ball has left the bar; without that, going
    // back would not be a new crossing.
    step();
    // The cue and the sparkle are stopped by hand so that the checks after the second crossing can
    // tell a fresh start from a leftover.
    myAudio().stopSound(cues.level_hitMusic);
    sparkle.stop();
    const float sparkleY = sparkle.y;
    moveOnto(bar);
    step();
    EXPECT_FALSE(cuePlaying(cues.level_hitMusic));
    EXPECT_FALSE(sparkle.isEmitting());
    EXPECT_FLOAT_EQ(sparkle.y, sparkleY);

    // A new placement arms it again.
    move(kSafeX, ballY);
    vokNotification().notify("addColorBar");
    EXPECT_TRUE(field->isShowEmitter);
    ASSERT_TRUE(stepUntil([&] { return sparkle.isEmitting(); }, 120));
    EXPECT_TRUE(cuePlaying(cues.level_hitMusic));
    EXPECT_FALSE(field->isgameOver);
    EXPECT_LT(screen->score(), 80) << "no checkpoint bar came in between";
    // The first crossing, the one while disarmed and the one after the new placement: the report
    // is printed whether or not the bar fires.
    EXPECT_EQ(countLines(console.text(), "--createStart---"), 3) << "every contact with the bar is reported";
}

TEST_F(Field, TheBarComesDown20TicksAboveTheTopEdgeAtTheCurrentSpeed) {
    down(kSafeX, 200);
    // Makes the offset 45 first, so the placement has to allow for the scroll: at 4.5 the bar goes
    // to field y -45 - 90 = -135 to appear at -90.
    step(10);
    for (double speed : {4.5, 5.0, 7.0, 9.0}) {
        field->setGameMovingSpeed(speed);
        // Placed after the speed is set, because the distance depends on it: 90 units at 4.5 but
        // 180 at 9, which is the same 20 ticks of warning.
        vokNotification().notify("addColorBar");
        EXPECT_NEAR(field->colorBar->contentPosition().y, -20 * speed, 1e-3) << "speed " << speed;
        EXPECT_FLOAT_EQ(field->colorBar->x, 160);
        // It reaches the top edge 20 scroll ticks later.
        step(20);
        EXPECT_NEAR(field->colorBar->contentPosition().y, 0, 1e-3) << "speed " << speed;
    }
}

TEST_F(Field, TheSparkleStops1500msAfterItStarts) {
    down(kSafeX, 200);
    vokNotification().notify("addColorBar");
    auto& sparkle = *field->emitter;
    ASSERT_TRUE(stepUntil([&] { return sparkle.isEmitting(); }, 120));
    const double started = hftest::now();
    // Checked 100 ms before the end and then 40 ms after it, which leaves room for the length of a
    // frame.
    hftest::stepThrough(started + 1400);
    EXPECT_TRUE(sparkle.isEmitting());
    hftest::stepThrough(started + 1540);
    EXPECT_FALSE(sparkle.isEmitting());
}

TEST_F(Field, RestartLeavesTheFieldsOwnFiveChildren) {
    // Taken before the first touch, when no pattern has spawned, so it counts just the bodies that
    // must outlive a restart.
    const int ownBodies = engine::physics().bodyCount();
    down(kSafeX, 420);
    step(10);
    ASSERT_EQ(field->actionIndex, 1);
    // Two more patterns at the field's own spacing, 250 and 650 units above the top edge, so the
    // restart has several to clear without scrolling 800 units first.
    ASSERT_TRUE(code::GameActionConfig::createAction(160, -field->scrollOffset() - 250, *field, 2));
    ASSERT_TRUE(code::GameActionConfig::createAction(160, -field->scrollOffset() - 650, *field, 2));
    vokNotification().notify("addColorBar");
    step(5);
    // Three patterns of three children each, 14 in all. Placing the bar adds none, since the
    // existing bar is moved.
    ASSERT_EQ(field->numChildren(), 5 + 3 * 3);
    ASSERT_GT(field->numChildren(), 5);
    const float ballX = field->circle->x, ballY = field->circle->y;
    up(kSafeX, 420); // score 5: restarted in place within the lift
    EXPECT_EQ(field->numChildren(), 5);
    EXPECT_EQ(field->child(1), field->circle.get());
    EXPECT_EQ(field->child(2), field->colorBar.get());
    EXPECT_EQ(field->child(3), field->emitter.get());
    EXPECT_EQ(field->child(4), field->gameBomb.get());
    EXPECT_EQ(field->child(5), field->filmBome.get());
    EXPECT_FLOAT_EQ(field->scrollOffset(), 0);
    EXPECT_EQ(field->actionIndex, 0);
    EXPECT_FLOAT_EQ(field->colorBar->y, 600);
    EXPECT_FLOAT_EQ(field->colorBar->x, 160);
    EXPECT_FLOAT_EQ(field->emitter->y, 600);
    EXPECT_FALSE(field->isgameOver);
    EXPECT_FALSE(code::isSet(code::run().gameRest));
    EXPECT_EQ(engine::physics().bodyCount(), ownBodies) << "the patterns' bodies went with their monsters";
    // The ball keeps its field position until the next touch-down.
    EXPECT_FLOAT_EQ(field->circle->x, ballX);
    EXPECT_FLOAT_EQ(field->circle->y, ballY);
    down(200, 300);
    EXPECT_FLOAT_EQ(field->circle->x, 200);
    EXPECT_FLOAT_EQ(field->circle->y, 300);
}

// The cases pin one rule: setGameMovingSpeed with the speed already in force changes nothing, so a
// slow-down at 4.5 keeps 2 and 1.2, and odd settings of 3 and 0.5 stay. A different speed sets
// both other values back to 1.
TEST_F(Field, SpeedOperations) {
    auto& r = code::run();
    struct Case {
        const char* what;
        std::function<void()> before, op;
        int actionSpeed;
        double gameSpeed, lifetimeFactor;
    };
    const Case cases[] = {
        {"changeSpeed from 7", [&] { field->setGameMovingSpeed(7); }, [&] { field->changeSpeed(); }, 2, 4.5, 1.2},
        {"changeSpeed2 after changeSpeed", [&] { field->changeSpeed(); }, [&] { field->changeSpeed2(); }, 1, 4.5, 1},
        {"setGameMovingSpeed(4.5) during the slow-down", [&] { field->changeSpeed(); },
         [&] { field->setGameMovingSpeed(4.5); }, 2, 4.5, 1.2},
        {"setGameMovingSpeed(5) during the slow-down", [&] { field->changeSpeed(); },
         [&] { field->setGameMovingSpeed(5); }, 1, 5, 1},
        {"setGameMovingSpeed(5.5) at 5", [&] { field->setGameMovingSpeed(5); }, [&] { field->setGameMovingSpeed(5.5); },
         1, 5.5, 1},
        {"setGameMovingSpeed(5) at 5 with odd settings", [&] { code::GameActionConfig::setGameConfig(3, 5, 0.5); },
         [&] { field->setGameMovingSpeed(5); }, 3, 5, 0.5},
    };
    for (const Case& c : cases) {
        // Ends a slow-down left by the case before, so that each one's own preparation decides
        // where it starts.
        field->changeSpeed2();
        c.before();
        c.op();
        // -1 is expected by no case, so an unset setting fails here.
        EXPECT_EQ(r.actionSpeed.value_or(-1), c.actionSpeed) << c.what;
        EXPECT_DOUBLE_EQ(r.gameSpeed.value_or(-1), c.gameSpeed) << c.what;
        EXPECT_DOUBLE_EQ(r.actionRunTotalTime.value_or(-1), c.lifetimeFactor) << c.what;
    }
}

TEST_F(Field, CreateActionOutsideOneTo31LeavesTheFieldAlone) {
    const int children = field->numChildren();
    const int bodies = engine::physics().bodyCount();
    const int timers = static_cast<int>(vokTimer::timerArray().size());
    // 0 and 32 are the nearest numbers outside the range; -31 would slip through a check of the
    // size alone.
    for (int number : {0, 32, -1, 100, -31}) {
        EXPECT_FALSE(code::GameActionConfig::createAction(160, -250, *field, number)) << number;
        EXPECT_EQ(field->numChildren(), children) << "pattern number " << number;
        EXPECT_EQ(engine::physics().bodyCount(), bodies) << "pattern number " << number;
        EXPECT_EQ(static_cast<int>(vokTimer::timerArray().size()), timers) << "pattern number " << number;
    }
    EXPECT_TRUE(code::GameActionConfig::createAction(160, -250, *field, 2));
    EXPECT_EQ(field->numChildren(), children + 3);
    // Three children but two bodies: the monsters have one each, the dots group has none.
    EXPECT_EQ(engine::physics().bodyCount(), bodies + 2);
}

TEST_F(Field, TrailSegmentsFadeAndGo) {
    auto lines = [] {
        int n = 0;
        for (const auto& c : engine::stage().children())
            if (c->kind() == "line") ++n;
        return n;
    };
    // Segments of an earlier test's moves have gone by now.
    hftest::stepThrough(hftest::now() + 340);
    const int before = lines();
    down(100, 300);
    const double drawn = hftest::now();
    move(110, 310);
    EXPECT_EQ(lines(), before + 1) << "one segment per move";
    // The newest child of the stage is the last. The raw pointer is good only while the segment
    // lives, so it is read at 100 ms and not after the 300 ms are up.
    auto* segment = dynamic_cast<engine::Line*>(engine::stage().children().back().get());
    ASSERT_NE(segment, nullptr) << "drawn on the top level, over everything";
    EXPECT_FLOAT_EQ(segment->x, 100) << "from the previous point";
    EXPECT_FLOAT_EQ(segment->y, 300);
    ASSERT_EQ(segment->points.size(), 2u);
    // Points are relative to the segment's own position: (110, 310) less (100, 300) is (10, 10).
    EXPECT_FLOAT_EQ(segment->points[1].x, 10);
    EXPECT_FLOAT_EQ(segment->points[1].y, 10);
    EXPECT_NEAR(segment->stroke.r, 252 / 255.0, 1e-4);
    EXPECT_NEAR(segment->stroke.g, 237 / 255.0, 1e-4);
    EXPECT_NEAR(segment->stroke.b, 56 / 255.0, 1e-4);
    EXPECT_FLOAT_EQ(segment->stroke.a, 1);
    hftest::stepThrough(drawn + 100);
    // 100 of 300 ms have passed, so the width has lost 17 / 3 and is about 12.33, and alpha has
    // gone from 1 to 2 / 3.
    EXPECT_NEAR(segment->strokeWidth, 18 - 17 / 3.0f, 0.01f) << "a third of the way from 18 to 1 in 300 ms";
    EXPECT_NEAR(segment->alpha, 2 / 3.0f, 0.01f);
    move(120, 320);
    EXPECT_EQ(lines(), before + 2);
    hftest::stepThrough(hftest::now() + 340);
    EXPECT_EQ(lines(), before) << "each is gone 300 ms after it was drawn";

    // A short run ends within the lift and its game over cancels every timer:
    // the segments still go.
    move(130, 330);
    EXPECT_EQ(lines(), before + 1);
    up(130, 330);
    hftest::stepThrough(hftest::now() + 340);
    EXPECT_EQ(lines(), before);
}

TEST_F(Field, TouchesAfterTheRunAreIgnored) {
    down();
    ASSERT_TRUE(stepUntil([&] { return field->actionIndex == 1; }, 5));
    moveOnto(*lastMonsterA());
    ASSERT_TRUE(field->isgameOver);
    const float offset = field->scrollOffset();
    const float ballX = field->circle->x;
    touch(engine::TouchPhase::began, 250, 250);
    touch(engine::TouchPhase::moved, 260, 260);
    // Five ticks would add 22.5 units if the new touch had set the scroll going again.
    step(5);
    EXPECT_FLOAT_EQ(field->scrollOffset(), offset) << "no scroll after the run";
    EXPECT_FLOAT_EQ(field->circle->x, ballX);
    // Lifts the finger put down above, so the test does not end with an open touch.
    touch(engine::TouchPhase::ended, 260, 260);
}

} // namespace
