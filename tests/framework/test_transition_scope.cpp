/*
 * Checks TransitionScope, which files engine tweens under a name or a number and cancels, pauses
 * or resumes them by that key. The fixture's parameter builders give each tween a tag, and its
 * completion appends that tag to a shared list. The tests start tweens, step the runtime and
 * compare the list, so its order shows which tweens ended and when, and a missing tag shows a
 * cancelled or paused one. A key is taken while its tween is live and free again once the tween
 * has ended or been cancelled.
 */
#include "vokLib/vokTransition.h"

#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Tween.h"

namespace {

using vokTransition::Key;
using vokTransition::TransitionScope;

// A fresh clock, a scope of its own and two objects to tween.
class TransitionScopeTest : public ::testing::Test {
protected:
    // The context is renewed first, so the clock and the tweens of a test start fresh before its
    // objects exist.
    void SetUp() override {
        testing_support::renewContext();
        gauge = engine::newRect(nullptr, 160, 240, 40, 10);
        hand = engine::newRect(nullptr, 0, 0, 10, 10);
    }
    // Runs before the fixture's members are destroyed. The completion callbacks point into the
    // fixture, so the context is renewed while they are still valid.
    void TearDown() override {
        gauge->removeSelf();
        hand->removeSelf();
        testing_support::renewContext();
    }

    // Steps until the clock has passed ms of game time.
    static void runFor(double ms) {
        const double until = engine::runtime().now() + ms;
        while (engine::runtime().now() <= until) engine::runtime().step();
    }

    // A fade to alpha 0 that logs its completion.
    engine::TweenParams fade(double ms, const std::string& tag) {
        engine::TweenParams p;
        p.time = ms;
        p.alpha = 0;
        // The tag is copied, but the list is reached through this, so a tween must not complete
        // after its fixture is gone.
        p.onComplete = [this, tag](engine::DisplayObject&) { completed.push_back(tag); };
        return p;
    }
    // Tweens x instead of alpha, so it can run beside a fade and end at a position that can be
    // checked.
    engine::TweenParams moveX(double ms, float x, const std::string& tag) {
        engine::TweenParams p;
        p.time = ms;
        p.x = x;
        p.onComplete = [this, tag](engine::DisplayObject&) { completed.push_back(tag); };
        return p;
    }

    std::string log() const {
        std::string s;
        for (auto& c : completed) s += c + ' ';
        return s;
    }

    TransitionScope scope;
    std::shared_ptr<engine::RectShape> gauge, hand;
    // Tags in order of completion; a cancelled tween must leave none.
    std::vector<std::string> completed;
};

TEST_F(TransitionScopeTest, NewTweenUnderALiveNameCancelsTheOldWithoutItsCompletion) {
    // Two gauge ticks 100 ms apart both start the end-of-slow-down fade.
    scope.transitionTo(gauge, fade(500, "first"), "tool_time");
    // The handle has to be taken now, since after the second start the name leads to the new
    // tween.
    engine::TweenHandle first = scope.transition(Key{"tool_time"});
    ASSERT_TRUE(first);
    runFor(100);
    scope.transitionTo(gauge, fade(500, "second"), "tool_time");

    EXPECT_TRUE(first->cancelled());
    // The second fade ends at about 600 ms; the run also passes the 500 ms mark, where the first
    // would have logged its completion.
    runFor(700);
    EXPECT_EQ(completed, (std::vector<std::string>{"second"})) << "actual: " << log();
    EXPECT_FLOAT_EQ(gauge->alpha, 0);
}

// The rule that a new tween cancels the live one under the same name applies to each way of
// filing, including a handle that was started directly on the engine.
TEST_F(TransitionScopeTest, SameNameRuleHoldsForTransitionFromAndFiledHandles) {
    scope.transitionFrom(gauge, fade(300, "from-1"), "shoushi");
    runFor(50);
    Key k = scope.transitionFrom(gauge, fade(300, "from-2"), "shoushi");
    EXPECT_EQ(k, Key{"shoushi"});

    // Started outside the scope, which learns of the tween when the handle is added in the next
    // step.
    engine::TweenHandle own = engine::transition().to(hand, moveX(200, 50, "handle-1"));
    scope.addTransitionHandle(own, "hand");
    // For a moment both tweens run on the same object; the older one is cancelled by filing the
    // new one under its name, not by starting it.
    engine::TweenHandle replacement = engine::transition().to(hand, moveX(200, 80, "handle-2"));
    scope.addTransitionHandle(replacement, "hand");
    EXPECT_TRUE(own->cancelled());

    runFor(500);
    // Both replacements start at about 50 ms; the 200 ms one ends at about 250 and the 300 ms one
    // at about 350, hence the order.
    EXPECT_EQ(completed, (std::vector<std::string>{"handle-2", "from-2"})) << "actual: " << log();
}

TEST_F(TransitionScopeTest, CancellingAnUnknownKeyDoesNothing) {
    scope.transitionTo(gauge, fade(200, "gauge"), "tool_time");
    // Names must match exactly, so the trailing space makes a different key. The numbers are
    // unknown because no unnamed tween has been started here.
    const Key unknown[] = {Key{"tool_time "}, Key{"shoushi"}, Key{1}, Key{42}};
    for (const Key& k : unknown) {
        testing::internal::CaptureStdout();
        scope.cancelTransition(k);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "") << "input: cancelTransition(" << vokTransition::toString(k) << ")";
    }
    // The live tween under the real name must have survived the four failed lookups.
    EXPECT_EQ(scope.liveCount(), 1u);
    runFor(300);
    EXPECT_EQ(completed, (std::vector<std::string>{"gauge"}));

    // Once the tween has ended, cancelling its name is the same no-op.
    scope.cancelTransition(Key{"tool_time"});
    EXPECT_EQ(completed, (std::vector<std::string>{"gauge"}));
}

// Without a name the scope hands out numbers from 1. A named tween uses none up, so the first
// unnamed one still gets 1.
TEST_F(TransitionScopeTest, TransitionToReturnsTheGivenNameOrAFreshNumber) {
    const Key named = scope.transitionTo(hand, moveX(100, 10, "named"), "shoushi");
    EXPECT_EQ(named, Key{"shoushi"}) << "actual: " << vokTransition::toString(named);

    const Key a = scope.transitionTo(gauge, fade(300, "unnamed-a"));
    // Moves the same object as the named tween and overlaps with it. The scope compares keys, not
    // targets, so neither cancels the other, and hand ends at 90 because this one finishes last.
    const Key b = scope.transitionTo(hand, moveX(300, 90, "unnamed-b"));
    EXPECT_EQ(a, Key{1}) << "actual: " << vokTransition::toString(a);
    EXPECT_EQ(b, Key{2}) << "actual: " << vokTransition::toString(b);
    EXPECT_NE(a, b);

    runFor(400);
    // Both unnamed tweens ran to the end: neither cancelled the other.
    EXPECT_EQ(completed, (std::vector<std::string>{"named", "unnamed-a", "unnamed-b"})) << "actual: " << log();
    EXPECT_FLOAT_EQ(gauge->alpha, 0);
    EXPECT_FLOAT_EQ(hand->x, 90);
}

TEST_F(TransitionScopeTest, FreshNumbersAreReusedOnlyAfterTheirTweenLapsed) {
    // A third object keeps the extra tweens apart from the two already running; the test removes
    // it itself, as the fixture does not know it.
    auto other = engine::newRect(nullptr, 0, 0, 5, 5);
    const Key shortOne = scope.transitionTo(gauge, fade(100, "short"));
    const Key longOne = scope.transitionTo(hand, moveX(1000, 200, "long"));
    ASSERT_EQ(shortOne, Key{1});
    ASSERT_EQ(longOne, Key{2});

    // While both run, a paused one included, the next number is past them.
    scope.pauseTransition(longOne);
    // A paused tween still holds its number, so with 1 and 2 taken the next one is 3.
    EXPECT_EQ(scope.transitionTo(other, fade(50, "third")), Key{3});
    scope.resumeTransition(longOne);
    runFor(200);
    // 1 and 3 have finished, 2 still runs: the run of held numbers is empty again.
    ASSERT_EQ(completed, (std::vector<std::string>{"third", "short"})) << "actual: " << log();
    // Numbers are filled from the bottom: 1 is free again, then 2 is skipped as still in use, and
    // 3 follows.
    EXPECT_EQ(scope.transitionTo(gauge, fade(100, "reuse")), Key{1});
    EXPECT_EQ(scope.transitionTo(other, fade(100, "next")), Key{3}) << "2 is still live";

    runFor(1000);
    // The pause and resume had no step between them, so the long tween lost no time and ends at
    // about 1000 ms, after the two short ones.
    EXPECT_EQ(completed, (std::vector<std::string>{"third", "short", "reuse", "next", "long"})) << "actual: " << log();

    // A cancelled tween's number is free at once.
    const Key k = scope.transitionTo(gauge, fade(500, "cancelled"));
    EXPECT_EQ(k, Key{1});
    scope.cancelTransition(k);
    // No step lies between the cancel and this start, so the number is released by the cancel
    // itself.
    EXPECT_EQ(scope.transitionTo(gauge, fade(100, "after-cancel")), Key{1});
    runFor(700);
    EXPECT_EQ(completed.back(), "after-cancel") << "actual: " << log();
    // The 700 ms run passes the point where the cancelled 500 ms fade would have completed.
    EXPECT_EQ(std::count(completed.begin(), completed.end(), "cancelled"), 0) << "actual: " << log();
    other->removeSelf();
}

TEST_F(TransitionScopeTest, PauseAndResumeByKey) {
    scope.transitionTo(hand, moveX(300, 300, "hand"), "shoushi");
    scope.transitionTo(gauge, fade(300, "gauge"), "tool_time");
    runFor(100);
    const float handAtPause = hand->x;
    // The pause must catch the tween midway, otherwise the later check that it stands still would
    // prove nothing.
    ASSERT_GT(handAtPause, 0);
    ASSERT_LT(handAtPause, 300);

    scope.pauseTransition(Key{"shoushi"});
    scope.pauseTransition(Key{"nothing here"}); // harmless
    // Longer than what is left of either tween, so hand would reach 300 if the pause had no
    // effect.
    runFor(500);
    EXPECT_FLOAT_EQ(hand->x, handAtPause) << "a paused tween does not move";
    EXPECT_EQ(completed, (std::vector<std::string>{"gauge"})) << "only the other tween went on; actual: " << log();
    EXPECT_TRUE(scope.transition(Key{"shoushi"})) << "the entry stays while paused";

    scope.resumeTransition(Key{"shoushi"});
    // Brings the tween to about 200 of its 300 ms. Had the pause counted, it would be finished by
    // now.
    runFor(100);
    EXPECT_GT(hand->x, handAtPause);
    EXPECT_LT(hand->x, 300) << "the paused time is not counted";
    runFor(200);
    EXPECT_EQ(completed, (std::vector<std::string>{"gauge", "hand"})) << "actual: " << log();
    EXPECT_FLOAT_EQ(hand->x, 300);
}

// One tween has a name and the other a number, so both kinds of key must be reached.
TEST_F(TransitionScopeTest, PauseAllAndResumeAll) {
    scope.transitionTo(hand, moveX(200, 100, "hand"), "shoushi");
    scope.transitionTo(gauge, fade(200, "gauge"));
    runFor(50);
    scope.pauseAllTransitions();
    runFor(500);
    EXPECT_TRUE(completed.empty()) << "actual: " << log();
    scope.resumeAllTransitions();
    // With the 50 ms before the pause this makes 300 ms of running time, enough for both 200 ms
    // tweens.
    runFor(250);
    EXPECT_EQ(completed, (std::vector<std::string>{"hand", "gauge"})) << "actual: " << log();
}

// The scope's reach ends at the tweens filed with it; one started directly on the engine runs to
// its end.
TEST_F(TransitionScopeTest, CancelAllTransitionsLeavesDirectTweensAlone) {
    auto other = engine::newRect(nullptr, 0, 0, 5, 5);
    scope.transitionTo(hand, moveX(200, 100, "named"), "shoushi");
    scope.transitionTo(gauge, fade(200, "unnamed"));
    engine::transition().to(other, moveX(200, 100, "direct"));

    scope.cancelAllTransitions();
    // Checked without a step in between, so the entries must stop counting as live at the cancel
    // and not at the next frame.
    EXPECT_EQ(scope.liveCount(), 0u);
    runFor(400);
    EXPECT_EQ(completed, (std::vector<std::string>{"direct"})) << "actual: " << log();
    EXPECT_EQ(scope.transitionTo(gauge, fade(100, "fresh")), Key{1}) << "cancelled entries lapse";
    other->removeSelf();
}

} // namespace
