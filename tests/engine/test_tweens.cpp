// Tweens: when they complete on the 30 fps clock, the values in between,
// `from`, delays, cancel, pause and objects that go away.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Tween.h"

namespace {

using engine::Easing;
using engine::runtime;
using engine::transition;
using engine::TweenParams;

// Runs tweens on the simulated clock and checks object values and completion frames. A test
// creates an object, passes TweenParams to transition().to or from, and advances the clock with
// steps; the first frame after a reset is frame 0, so steps(n) ends on frame n - 1. A tween made
// between frames has progress 0 on the next frame, which is why a 300 ms tween needs ten steps to
// finish. Runtime and tween manager are reached through global accessors, so tests that loop over
// cases call reset before each one.
class TweenTest : public testing_support::RuntimeTest {};

// Frames needed to cover ms, in integer arithmetic (a frame is 100/3 ms).
long long framesFor(long long ms) { return (ms * 30 + 999) / 1000; }

TEST_F(TweenTest, CompletesOnTheFirstFrameAtOrPastItsTime) {
    // Started between frames at several points of the clock: the completion frame
    // depends only on the duration, never on rounding of the start time.
    const int startFrames[] = {0, 1, 2, 7, 8, 11, 40};
    // The first five durations are whole numbers of frames: 100 ms gives 3999 / 1000 = 3. 250 ms
    // is 7.5 frames and must round up, 8499 / 1000 = 8.
    const int durations[] = {100, 300, 400, 500, 1000, 250};
    for (int start : startFrames) {
        for (int ms : durations) {
            TweenTest::reset();
            // Runs frames 0 to start - 1, so the tween's first frame is number start. With start 2
            // and 250 ms, completion is expected on frame 10.
            steps(start);
            auto r = engine::newRect(nullptr, 0, 0, 10, 10);
            long long completed = -1;
            TweenParams p;
            p.time = ms;
            p.x = 100;
            p.onComplete = [&](engine::DisplayObject&) { completed = runtime().frame(); };
            transition().to(r, p);
            // Runs two frames beyond the expected end, so a slightly late completion is reported
            // with its frame number.
            steps(static_cast<int>(framesFor(ms)) + 3);
            EXPECT_EQ(completed, start + framesFor(ms)) << ms << " ms tween started before frame " << start;
            EXPECT_FLOAT_EQ(r->x, 100) << ms << " ms tween started before frame " << start;
        }
    }
}

TEST_F(TweenTest, ValuesAreInterpolatedEachFrame) {
    auto r = engine::newRect(nullptr, 0, 0, 10, 10);
    r->alpha = 1;
    TweenParams p;
    p.time = 300; // 9 frames
    p.x = 90;
    p.y = -45;
    p.alpha = 0;
    p.rotation = 180;
    p.xScale = 3;
    transition().to(r, p);
    // Ten steps give both ends: u is 0 on frame 0 and 1 on frame 9. On frame 3, x is 30 and xScale
    // is 1 + 2/3.
    for (int f = 0; f <= 9; ++f) {
        runtime().step(); // frame f, t = f × 100/3 ms
        double u = f / 9.0;
        EXPECT_NEAR(r->x, 90 * u, 1e-3) << "frame " << f;
        EXPECT_NEAR(r->y, -45 * u, 1e-3) << "frame " << f;
        EXPECT_NEAR(r->alpha, 1 - u, 1e-4) << "frame " << f;
        EXPECT_NEAR(r->rotation, 180 * u, 1e-3) << "frame " << f;
        EXPECT_NEAR(r->xScale, 1 + 2 * u, 1e-4) << "frame " << f;
        // yScale was not set in the parameters, and a channel left unset must keep its value.
        EXPECT_FLOAT_EQ(r->yScale, 1) << "untouched channel, frame " << f;
    }
}

TEST_F(TweenTest, StrokeWidthChannelOnLinesAndShapes) {
    auto line = engine::newLine(nullptr, 0, 0, 10, 0);
    line->strokeWidth = 2;
    auto rect = engine::newRect(nullptr, 0, 0, 10, 10);
    TweenParams p;
    p.time = 100;
    p.strokeWidth = 8;
    transition().to(line, p);
    // The same parameters serve a second tween. Each tween takes its start width from its own
    // object, and both must reach 8 on frame 3.
    transition().to(rect, p);
    steps(4);
    EXPECT_FLOAT_EQ(line->strokeWidth, 8);
    EXPECT_FLOAT_EQ(rect->strokeWidth, 8);
}

TEST_F(TweenTest, EasingCurvesMeetTheirEndsAndKnownMidpoints) {
    // The expected values follow from the usual formulas: outCubic at 0.5 is 1 - 0.5³ = 0.875,
    // inOutQuad at 0.25 is 2 × 0.25² = 0.125, and outExpo at 0.1 is 1 - 2^-1 = 0.5.
    struct Case {
        Easing e;
        const char* name;
        double at;
        double expected;
    } cases[] = {
        {Easing::linear, "linear", 0.25, 0.25},        {Easing::inQuad, "inQuad", 0.5, 0.25},
        {Easing::outQuad, "outQuad", 0.5, 0.75},       {Easing::inOutQuad, "inOutQuad", 0.25, 0.125},
        {Easing::inOutQuad, "inOutQuad", 0.75, 0.875}, {Easing::outCubic, "outCubic", 0.5, 0.875},
        {Easing::inOutSine, "inOutSine", 0.5, 0.5},    {Easing::outExpo, "outExpo", 0.1, 0.5},
        {Easing::inExpo, "inExpo", 0.9, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(engine::ease(c.e, c.at), c.expected, 1e-9) << c.name << " at " << c.at;
    }
    const Easing all[] = {Easing::linear,    Easing::inQuad,  Easing::outQuad, Easing::inOutQuad, Easing::outCubic,
                          Easing::inOutSine, Easing::outBack, Easing::inBack,  Easing::outExpo,   Easing::inExpo};
    for (Easing e : all) {
        // The looser tolerance admits the plain exponential 2^(10(t - 1)), which is about 0.00098
        // at 0 and not exactly 0.
        EXPECT_NEAR(engine::ease(e, 0), 0, 1e-3) << "easing " << static_cast<int>(e) << " at 0";
        // The end is held tightly, because a tween must land on its target. The plain 1 - 2^(-10t)
        // gives only 0.99902 here and would fail, so outExpo has to reach 1 exactly.
        EXPECT_NEAR(engine::ease(e, 1), 1, 1e-9) << "easing " << static_cast<int>(e) << " at 1";
    }
    EXPECT_GT(engine::ease(Easing::outBack, 0.7), 1.0) << "outBack overshoots";
    EXPECT_LT(engine::ease(Easing::inBack, 0.3), 0.0) << "inBack pulls back first";
}

TEST_F(TweenTest, FromJumpsToTheGivenValuesAndReturns) {
    auto r = engine::newRect(nullptr, 100, 50, 10, 10);
    TweenParams p;
    p.time = 300;
    // For from, these are the start values; the targets are what the object holds at the call, x =
    // 100 and alpha = 1.
    p.x = 0;
    p.alpha = 0;
    bool done = false;
    p.onComplete = [&](engine::DisplayObject&) { done = true; };
    transition().from(r, p);
    // Checked before any step: the jump belongs to the call itself and does not wait for a frame.
    EXPECT_FLOAT_EQ(r->x, 0) << "from sets the start values at once";
    EXPECT_FLOAT_EQ(r->alpha, 0);
    EXPECT_FLOAT_EQ(r->y, 50);
    steps(5); // frames 0..4: u = 4/9
    EXPECT_NEAR(r->x, 100 * 4.0 / 9.0, 1e-3);
    steps(5);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(r->x, 100);
    EXPECT_FLOAT_EQ(r->alpha, 1);
}

TEST_F(TweenTest, DelayHoldsTheValuesAndTakesTheStartValuesWhenItEnds) {
    auto r = engine::newRect(nullptr, 0, 0, 10, 10);
    TweenParams p;
    p.time = 100;
    p.delay = 200;
    p.x = 100;
    long long completed = -1;
    p.onComplete = [&](engine::DisplayObject&) { completed = runtime().frame(); };
    transition().to(r, p);
    steps(3); // frames 0..2 (t < 100 ms)
    EXPECT_FLOAT_EQ(r->x, 0);
    r->x = 40; // moved during the delay: the tween starts from here
    steps(3);  // frames 3..5 (t < 200 ms)
    EXPECT_FLOAT_EQ(r->x, 40);
    steps(1); // frame 6, t = 200 ms: the tween begins at its start value
    EXPECT_FLOAT_EQ(r->x, 40);
    steps(1); // frame 7: a third of the way
    // A third of the way from 40 to 100 is 60. Had the start value been taken when the tween was
    // made, x would be 33.3 here.
    EXPECT_NEAR(r->x, 60, 1e-3);
    steps(5);
    // 200 ms of delay and 100 ms of tween are 6 + 3 frames, so the delay adds to the duration and
    // is not part of it.
    EXPECT_EQ(completed, 9);
    EXPECT_FLOAT_EQ(r->x, 100);
}

TEST_F(TweenTest, CancelledTweenStopsWhereItIsAndNeverCompletes) {
    auto r = engine::newRect(nullptr, 0, 0, 10, 10);
    TweenParams p;
    p.time = 300;
    p.x = 90;
    bool done = false;
    p.onComplete = [&](engine::DisplayObject&) { done = true; };
    auto t = transition().to(r, p);
    steps(4); // frames 0..3: x = 30
    transition().cancel(t);
    float at = r->x;
    EXPECT_NEAR(at, 30, 1e-3);
    // Runs far past frame 9, where the tween would have completed had it still been alive.
    steps(20);
    EXPECT_FALSE(done);
    EXPECT_TRUE(t->cancelled());
    EXPECT_FALSE(t->running());
    EXPECT_FLOAT_EQ(r->x, at);
    EXPECT_EQ(transition().activeCount(), 0u);
    transition().cancel(t); // twice is harmless
    transition().cancel(nullptr);
}

TEST_F(TweenTest, CancelAllStopsEveryTweenOfOneObjectOnly) {
    auto a = engine::newRect(nullptr, 0, 0, 10, 10);
    auto b = engine::newRect(nullptr, 0, 0, 10, 10);
    TweenParams px;
    px.time = 100;
    px.x = 50;
    // Copying px and clearing x leaves a tween that drives y alone. Object a then has two tweens
    // on separate channels, and cancelAll must stop both.
    TweenParams py = px;
    py.x.reset();
    py.y = 50;
    transition().to(a, px);
    transition().to(a, py);
    transition().to(b, px);
    transition().cancelAll(a.get());
    steps(5);
    EXPECT_FLOAT_EQ(a->x, 0);
    EXPECT_FLOAT_EQ(a->y, 0);
    // b was started with the same parameters as a, so reaching 50 shows that cancelling goes by
    // object.
    EXPECT_FLOAT_EQ(b->x, 50);
}

TEST_F(TweenTest, PauseFreezesAndResumeShiftsTheCompletion) {
    auto r = engine::newRect(nullptr, 0, 0, 10, 10);
    TweenParams p;
    p.time = 300;
    p.x = 90;
    long long completed = -1;
    p.onComplete = [&](engine::DisplayObject&) { completed = runtime().frame(); };
    auto t = transition().to(r, p);
    steps(4); // frames 0..3: x = 30
    transition().pause(t);
    EXPECT_TRUE(t->paused());
    steps(6); // frames 4..9 paused (200 ms)
    EXPECT_NEAR(r->x, 30, 1e-3);
    EXPECT_EQ(completed, -1);
    transition().resume(t);
    steps(1); // frame 10: as frame 4 would have been
    // The six paused frames do not count, so frame 10 has progress 4/9 and x = 40. Without the
    // shift it would already be past its end.
    EXPECT_NEAR(r->x, 40, 1e-3);
    steps(10);
    EXPECT_EQ(completed, 9 + 6);
}

TEST_F(TweenTest, TweenOnARemovedObjectDoesNothingAndNeverCompletes) {
    struct Case {
        const char* name;
        bool removeBefore; // removed before the tween is made, or during it
        bool fromMode;
    } cases[] = {
        {"to, removed during", false, false},
        {"from, removed during", false, true},
        {"to, removed before", true, false},
        {"from, removed before", true, true},
    };
    for (const auto& c : cases) {
        TweenTest::reset();
        auto g = engine::newGroup();
        auto r = engine::newRect(g.get(), 10, 20, 10, 10);
        // Removing the group takes the rect out too, but r still owns the object, so its fields
        // can be read afterwards.
        if (c.removeBefore) g->removeSelf();
        TweenParams p;
        p.time = 200;
        p.x = 100;
        p.alpha = 0.5f;
        bool done = false;
        p.onComplete = [&](engine::DisplayObject&) { done = true; };
        auto t = c.fromMode ? transition().from(r, p) : transition().to(r, p);
        // Taken after the tween is made, so a jump made by from would already be in these values.
        // That is why the removed-before cases are also compared with the original 10 and 1 below.
        float x0 = r->x, a0 = r->alpha;
        if (!c.removeBefore) {
            // Two of the tween's frames run, up to progress 1/6: x is 25 for to and 85 for from.
            // The object is thus removed in mid-motion, and those values must stay.
            steps(2);
            x0 = r->x;
            a0 = r->alpha;
            g->removeSelf(); // the parent goes, and the rect with it
        }
        steps(15);
        EXPECT_FALSE(done) << c.name;
        // The handle is used without a null check, so to and from must return a real one even for
        // an object already removed.
        EXPECT_FALSE(t->running()) << c.name;
        EXPECT_FLOAT_EQ(r->x, x0) << c.name;
        EXPECT_FLOAT_EQ(r->alpha, a0) << c.name;
        if (c.removeBefore) {
            EXPECT_FLOAT_EQ(r->x, 10) << c.name << ": a removed object's values were changed";
            EXPECT_FLOAT_EQ(r->alpha, 1) << c.name << ": a removed object's values were changed";
        }
        EXPECT_EQ(transition().activeCount(), 0u) << c.name;
    }
}

TEST_F(TweenTest, TweenWhoseObjectIsDestroyedDoesNothing) {
    bool done = false;
    engine::TweenHandle t;
    {
        // r is the only owner in this test, so leaving the block destroys the shape unless the
        // tween itself keeps it alive. The handle lives outside the block so that its target can
        // be checked afterwards.
        auto r = std::shared_ptr<engine::RectShape>(new engine::RectShape(10, 10));
        TweenParams p;
        p.time = 100;
        p.x = 5;
        p.onComplete = [&](engine::DisplayObject&) { done = true; };
        t = transition().to(r, p);
    }
    steps(6);
    EXPECT_FALSE(done);
    EXPECT_EQ(t->target(), nullptr);
    EXPECT_EQ(transition().activeCount(), 0u);
}

TEST_F(TweenTest, ZeroTimeCompletesOnTheNextFrame) {
    auto r = engine::newRect(nullptr, 0, 0, 10, 10);
    TweenParams p;
    // Progress worked out as elapsed / time would be 0 / 0 on the first frame, so a zero duration
    // has to count as finished there.
    p.time = 0;
    p.y = 33;
    int calls = 0;
    p.onComplete = [&](engine::DisplayObject&) { ++calls; };
    transition().to(r, p);
    steps(1);
    EXPECT_FLOAT_EQ(r->y, 33);
    // The extra frames show that completion is reported once and not again on later frames.
    steps(3);
    EXPECT_EQ(calls, 1);
}

TEST_F(TweenTest, CompletionMayStartAnotherTween) {
    auto r = engine::newRect(nullptr, 0, 0, 10, 10);
    std::vector<long long> ends;
    // Declared before there, whose callback captures it by reference and uses it on a later frame.
    TweenParams back;
    back.time = 100;
    back.x = 0;
    back.onComplete = [&](engine::DisplayObject&) { ends.push_back(runtime().frame()); };
    TweenParams there;
    there.time = 100;
    there.x = 30;
    there.onComplete = [&](engine::DisplayObject& o) {
        ends.push_back(runtime().frame());
        // The callback gets a plain reference, while to takes shared ownership, so
        // shared_from_this recovers it. The new tween is added while the manager is still handling
        // the frame, which its update must allow.
        transition().to(o.shared_from_this(), back);
    };
    transition().to(r, there);
    steps(10);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], 3);
    // The second tween counts from the frame that started it: 3 + 3 = 6. Had it waited for the
    // following frame as its origin, it would end on frame 7.
    EXPECT_EQ(ends[1], 6);
    EXPECT_FLOAT_EQ(r->x, 0);
}

} // namespace
