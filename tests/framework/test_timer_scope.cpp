/*
 * Checks the vokTimer wrapper by starting timers, stepping the engine's runtime by hand and
 * counting how often the listeners fire. The fixture's helpers advance game time, look a handle up
 * in the registry and capture what a call prints. Listeners run inside those steps, so a test
 * reads its counters after a known stretch of game time. Clock and registry are shared state,
 * which is why the tests that loop over cases renew the context before each case. The last test
 * drives a TimerScope, which reaches its timers by name instead of by handle.
 */
#include "vokLib/vokTimer.h"

#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Runtime.h"

namespace {

using vokTimer::TimerHandle;

// Each test runs on a fresh context: a clean clock and an empty registry.
class TimerWrapperTest : public ::testing::Test {
protected:
    // Advances by a number of frames instead of by game time; zero or less steps nothing.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) engine::runtime().step();
    }
    // Steps until the clock has passed ms of game time.
    static void runFor(double ms) {
        // The limit counts from the current clock, and the loop still steps when the clock equals
        // it, so a firing due exactly at the limit is included: runFor(300) covers three firings
        // of a 100 ms timer just started. The clock ends past the limit, and a following runFor
        // counts from there.
        const double until = engine::runtime().now() + ms;
        while (engine::runtime().now() <= until) engine::runtime().step();
    }

    // Searches the array returned at this moment for an equal handle, so the answer holds for the
    // time of the call and must be asked again after a cancel or a run.
    static bool registered(const TimerHandle& t) {
        auto all = vokTimer::timerArray();
        return std::find(all.begin(), all.end(), t) != all.end();
    }

    // Returns what fn wrote to stdout. Google Test allows one open stdout capture at a time, so fn
    // must not start its own and has to return normally for the capture to be closed.
    template <class F> static std::string printedBy(F fn) {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }

    // A listener that counts its firings into counter.
    static vokTimer::Listener counting(int& counter) {
        // The counter is held by reference, so it must outlive each step in which the timer can
        // still fire.
        return [&counter](const engine::TimerEvent&) { ++counter; };
    }
};

// Cancelling a null handle is a reported no-op: one warning line, and the registered timer goes on
// untouched.
TEST_F(TimerWrapperTest, CancellingANullHandleWarnsOnceAndChangesNothing) {
    int fired = 0;
    // A count of 0 repeats without end, so the 500 ms run below brings firings at 100, 200, 300,
    // 400 and 500 ms.
    TimerHandle running = vokTimer::performWithDelay(100, counting(fired), 0);
    TimerHandle never; // a timer field that was never set

    const std::string out = printedBy([&] { vokTimer::cancel(never); });

    // The whole output is compared, newline included, so a second warning would fail here too.
    EXPECT_EQ(out, "okvTimer Warning timer.cancel a nil value\n");
    ASSERT_EQ(vokTimer::timerArray().size(), 1u);
    EXPECT_FALSE(running->cancelled());
    runFor(500);
    EXPECT_EQ(fired, 5) << "the running timer must go on after the warning";
}

// What the third argument of a start means, and whether the timer joins the registry.
struct StartCase {
    const char* call;
    // Takes the listener as a parameter, so the test can hand each row a counter of its own.
    std::function<TimerHandle(vokTimer::Listener)> start;
    int expectedFirings; // over ten periods
    bool expectedRegistered;
};

// The type of the third argument decides its meaning: a bool is the register flag and leaves a
// single firing, a number is the repeat count. So false gives one firing off the registry, while 0
// gives endless firings on it. With a count, or nullopt for none, the flag moves to fourth place;
// left out, it counts as true.
TEST_F(TimerWrapperTest, ThirdArgumentIsRepeatCountOrRegisterFlag) {
    const StartCase cases[] = {
        {"performWithDelay(100, fn)", [](auto fn) { return vokTimer::performWithDelay(100, fn); }, 1, true},
        {"performWithDelay(100, fn, true)", [](auto fn) { return vokTimer::performWithDelay(100, fn, true); }, 1, true},
        {"performWithDelay(100, fn, false)", [](auto fn) { return vokTimer::performWithDelay(100, fn, false); }, 1,
         false},
        {"performWithDelay(100, fn, 0)", [](auto fn) { return vokTimer::performWithDelay(100, fn, 0); }, 10, true},
        {"performWithDelay(100, fn, 1)", [](auto fn) { return vokTimer::performWithDelay(100, fn, 1); }, 1, true},
        {"performWithDelay(100, fn, 3)", [](auto fn) { return vokTimer::performWithDelay(100, fn, 3); }, 3, true},
        {"performWithDelay(100, fn, 3, false)", [](auto fn) { return vokTimer::performWithDelay(100, fn, 3, false); },
         3, false},
        {"performWithDelay(100, fn, nullopt, true)",
         [](auto fn) { return vokTimer::performWithDelay(100, fn, std::nullopt, true); }, 1, true},
    };
    for (const auto& c : cases) {
        // The previous row's counter is out of scope by now, and a timer of that row may still be
        // repeating, so the context has to be renewed before anything is stepped again.
        testing_support::renewContext();
        int fired = 0;
        TimerHandle t = c.start(counting(fired));
        // Read before the run, so it shows what the start itself did and not what the firings
        // changed.
        const bool isRegistered = registered(t);
        // Ten periods of 100 ms: the endless row reaches 10, and rows with a count stop at it well
        // before the end.
        runFor(1000);
        EXPECT_EQ(fired, c.expectedFirings)
            << "input: " << c.call << "\nexpected firings: " << c.expectedFirings << "\nactual: " << fired;
        EXPECT_EQ(isRegistered, c.expectedRegistered)
            << "input: " << c.call << "\nexpected registered: " << c.expectedRegistered << "\nactual: " << isRegistered;
    }
}

// Both ways of passing the flag are covered, as third and as fourth argument. The rows with a
// boolean third argument are single-shot timers, the others repeat without end.
TEST_F(TimerWrapperTest, CancelAllSparesOnlyTimersStartedWithRegisterFlagFalse) {
    struct Case {
        const char* call;
        std::function<TimerHandle(vokTimer::Listener)> start;
        bool survives;
    };
    const Case cases[] = {
        {"flag absent", [](auto fn) { return vokTimer::performWithDelay(100, fn, 0); }, false},
        {"flag true", [](auto fn) { return vokTimer::performWithDelay(100, fn, 0, true); }, false},
        {"flag false", [](auto fn) { return vokTimer::performWithDelay(100, fn, 0, false); }, true},
        {"boolean third argument true", [](auto fn) { return vokTimer::performWithDelay(100, fn, true); }, false},
        {"boolean third argument false", [](auto fn) { return vokTimer::performWithDelay(100, fn, false); }, true},
    };
    for (const auto& c : cases) {
        testing_support::renewContext();
        int fired = 0;
        TimerHandle t = c.start(counting(fired));
        // Called before the first step, so a cancelled timer has had no chance to fire and its
        // count must stay 0.
        vokTimer::cancelAll();
        runFor(500);
        // One firing is enough proof, since a spared single-shot timer reaches 1 while a spared
        // repeating one reaches 5.
        const bool survived = fired > 0;
        EXPECT_EQ(survived, c.survives) << "input: " << c.call << "\nexpected to survive cancelAll: " << c.survives
                                        << "\nactual: " << survived << " (fired " << fired << ")";
        // The last row has fired and ended by now, yet it must not report itself as cancelled:
        // running out and being cancelled are different states.
        EXPECT_EQ(t->cancelled(), !c.survives) << "input: " << c.call;
    }
}

TEST_F(TimerWrapperTest, CancelAllOnEmptyRegistryIsHarmlessAndRegistryEndsEmpty) {
    std::string out = printedBy([] { vokTimer::cancelAll(); });
    EXPECT_EQ(out, "") << "nothing to cancel, nothing to say";
    EXPECT_TRUE(vokTimer::timerArray().empty());

    int a = 0, b = 0;
    // Both handles stay held to the end of the test. The registry is weak, so this makes sure that
    // it empties through cancelAll and not because the timers were freed.
    TimerHandle ta = vokTimer::performWithDelay(100, counting(a), 0);
    TimerHandle tb = vokTimer::performWithDelay(50, counting(b), 2);
    ASSERT_EQ(vokTimer::timerArray().size(), 2u);
    vokTimer::cancelAll();
    EXPECT_TRUE(vokTimer::timerArray().empty());
    // A second cancelAll right after finds nothing and says nothing.
    out = printedBy([] { vokTimer::cancelAll(); });
    EXPECT_EQ(out, "");

    // The wrapper still works afterwards.
    int c = 0;
    TimerHandle tc = vokTimer::performWithDelay(100, counting(c), 2);
    runFor(500);
    // Both would have fired within these 500 ms, so zeros show that the cancel reached them before
    // their first firing.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // The count of 2 is used up at 200 ms, and the remaining 300 ms add nothing.
    EXPECT_EQ(c, 2);
}

// Through vokTimer::cancel a timer stops but keeps its registry entry, so being listed does not
// mean that a timer is running. Code that walks timerArray has to expect cancelled timers in it.
TEST_F(TimerWrapperTest, GuardedCancelLeavesTimerRegisteredUntilCancelAll) {
    int fired = 0;
    TimerHandle held = vokTimer::performWithDelay(100, counting(fired), 0);
    vokTimer::cancel(held);

    EXPECT_TRUE(held->cancelled());
    EXPECT_TRUE(registered(held)) << "the guarded cancel does not take the timer off the registry";
    runFor(300);
    EXPECT_EQ(fired, 0);

    // cancelAll cancels it again: no warning, no effect beyond emptying the registry.
    const std::string out = printedBy([] { vokTimer::cancelAll(); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(registered(held));
    EXPECT_TRUE(vokTimer::timerArray().empty());
    runFor(300);
    EXPECT_EQ(fired, 0);
}

// Unlike vokTimer::cancel, cancelOwn also takes the entry out at once. The middle one of three
// timers is cancelled, so the check covers that its neighbours keep both their order and their
// firings.
TEST_F(TimerWrapperTest, HandlesOwnCancelStopsTheTimerAndTakesItOffTheRegistry) {
    int first = 0, second = 0, third = 0;
    TimerHandle t1 = vokTimer::performWithDelay(100, counting(first), 0);
    TimerHandle t2 = vokTimer::performWithDelay(100, counting(second), 0);
    TimerHandle t3 = vokTimer::performWithDelay(100, counting(third), 0);

    vokTimer::cancelOwn(t2);

    EXPECT_TRUE(t2->cancelled());
    const auto all = vokTimer::timerArray();
    // Must stop the test on a mismatch, because the next lines index into the array.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], t1) << "the registry keeps start order";
    EXPECT_EQ(all[1], t3);
    runFor(300);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 3);
}

// A registry entry does not keep its timer alive. A running timer stays listed even when the
// caller dropped its handle, but once it has ended, a handle held elsewhere is what keeps it
// listed.
TEST_F(TimerWrapperTest, RegistryHoldsTimersWeakly) {
    int fired = 0;
    {
        // Nobody keeps this one: once it has fired it drops out.
        vokTimer::performWithDelay(50, counting(fired));
    }
    TimerHandle kept = vokTimer::performWithDelay(50, counting(fired));
    EXPECT_EQ(vokTimer::timerArray().size(), 2u) << "both run, so both are registered";
    // Both are single-shot timers of 50 ms, so both have ended by 100 ms and differ just in who
    // holds them.
    runFor(100);
    EXPECT_EQ(fired, 2);
    const auto all = vokTimer::timerArray();
    ASSERT_EQ(all.size(), 1u) << "an ended timer held by nobody drops out";
    // The held timer has ended too and is still listed, so being listed does not prove that more
    // firings will come.
    EXPECT_EQ(all[0], kept);
}

TEST_F(TimerWrapperTest, TimersCancelledByCancelAllNeverFireAgain) {
    int repeating = 0, counted = 0, delayed = 0, spared = 0;
    TimerHandle a = vokTimer::performWithDelay(100, counting(repeating), 0);
    TimerHandle b = vokTimer::performWithDelay(100, counting(counted), 10);
    TimerHandle c = vokTimer::performWithDelay(750, counting(delayed));
    TimerHandle d = vokTimer::performWithDelay(100, counting(spared), 0, false);
    // Firings fall at 100, 200 and 300 ms, so both 100 ms timers stand at 3, and the 750 ms one is
    // still waiting.
    runFor(350);
    ASSERT_EQ(repeating, 3);
    ASSERT_EQ(counted, 3);
    ASSERT_EQ(delayed, 0);

    vokTimer::cancelAll();
    // Long enough to pass the 750 ms mark and the seven firings left of the count of 10, so any
    // timer that escaped the cancel would show up.
    runFor(2000);

    EXPECT_EQ(repeating, 3);
    EXPECT_EQ(counted, 3);
    EXPECT_EQ(delayed, 0);
    // About 23 firings are due by 2350 ms; the lower bound leaves room for the exact frame times.
    EXPECT_GE(spared, 20) << "the unregistered timer keeps running";
}

TEST_F(TimerWrapperTest, CancelAllFromInsideAListener) {
    std::vector<std::string> log;
    // Declared outside the listener, so the handle set there outlives the call and can be compared
    // with the registry at the end.
    TimerHandle later;
    // The first timer ends the "run" on its second firing, as the run screen does
    // at a game over; timers due in the same frame after it must not fire.
    TimerHandle gameOver = vokTimer::performWithDelay(
        100,
        [&](const engine::TimerEvent& e) {
            log.push_back("gameOver#" + std::to_string(e.count));
            if (e.count == 2) {
                vokTimer::cancelAll();
                // A timer started right after cancelAll is a new one and runs.
                later = vokTimer::performWithDelay(100, [&](const engine::TimerEvent&) { log.push_back("later"); });
            }
        },
        0);
    // Started after gameOver and due in the same frames, so at 200 ms it is cancelled while its
    // second firing is already due.
    TimerHandle pattern = vokTimer::performWithDelay(
        100, [&](const engine::TimerEvent& e) { log.push_back("pattern#" + std::to_string(e.count)); }, 0);
    TimerHandle unregistered = vokTimer::performWithDelay(
        100, [&](const engine::TimerEvent& e) { log.push_back("free#" + std::to_string(e.count)); }, 3, false);

    runFor(600);

    // Timers due in one frame fire in start order. At 100 ms all three fire. At 200 ms gameOver
    // cancels itself and pattern, and the unregistered timer still gets its second firing. At 300
    // ms come its third and last one and then the timer started at 200 ms.
    const std::vector<std::string> expected = {"gameOver#1", "pattern#1", "free#1", "gameOver#2",
                                               "free#2",     "free#3",    "later"};
    std::ostringstream actual;
    for (auto& s : log) actual << s << ' ';
    EXPECT_EQ(log, expected) << "actual: " << actual.str();
    EXPECT_TRUE(gameOver->cancelled());
    EXPECT_TRUE(pattern->cancelled());
    const auto all = vokTimer::timerArray();
    // The ended timer stays listed because the variable later holds it; the unregistered one was
    // not listed at any time.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], later);
}

// Named timers: one per name, and each name's timer stopped, paused and resumed
// by name or all together.
TEST_F(TimerWrapperTest, ScopeKeepsOneTimerPerNameAndControlsThemByName) {
    vokTimer::TimerScope scope;
    int a = 0, b = 0, replaced = 0;
    // Counts into its own variable, so firings of the replaced timer could not be mistaken for
    // those of its successor.
    scope.startTimer("a", 100, counting(replaced), 0);
    scope.startTimer("a", 100, counting(a), 0); // the name's earlier timer stops
    scope.startTimer("b", 100, counting(b), 0);
    runFor(300);
    EXPECT_EQ(replaced, 0) << "a second timer under a name replaces the first";
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);

    // Pausing one name must leave the other running: over the next 300 ms b goes from 3 to 6 while
    // a stays at 3.
    scope.pauseTimer("a");
    runFor(300);
    EXPECT_EQ(a, 3) << "paused";
    EXPECT_EQ(b, 6);
    scope.resumeTimer("a");
    runFor(300);
    EXPECT_EQ(a, 6);

    EXPECT_EQ(b, 9);
    // Stopping drops the name as well, so looking it up gives null, unlike pausing, which keeps
    // the timer for a later resume.
    scope.stopTimer("b");
    EXPECT_EQ(scope.timer("b"), nullptr);
    EXPECT_NE(scope.timer("a"), nullptr);
    runFor(300);
    EXPECT_EQ(b, 9) << "stopped";
    EXPECT_EQ(a, 9);

    scope.pauseAllTimers();
    runFor(300);
    EXPECT_EQ(a, 9) << "paused with all";
    scope.resumeAllTimers();
    runFor(300);
    // From 9 to 12 is three firings in the 300 ms after the resume; the 300 ms spent paused are
    // not made up for.
    EXPECT_EQ(a, 12);

    const int before = a;
    scope.stopAllTimers();
    EXPECT_EQ(scope.timer("a"), nullptr);
    runFor(300);
    EXPECT_EQ(a, before);
    EXPECT_TRUE(printedBy([&] { scope.stopTimer("never started"); }).empty()) << "an unknown name is not an error";
}

} // namespace
