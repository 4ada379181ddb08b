// Timers on the game clock: pacing against the 30 fps frame, repeat counts,
// cancelling, pausing and the order of firings within one frame.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Timer.h"

namespace {

using engine::runtime;
using engine::TimerEvent;
using engine::TimerHandle;
using engine::timers;

class TimerTest : public testing_support::RuntimeTest {};

// The first frame whose time (frame × 1000/30 ms) is at or past dueMs, in
// integer arithmetic so that it does not share the runtime's rounding.
long long firstFrameAtOrAfter(long long dueMs) { return (dueMs * 30 + 999) / 1000; }

struct PacingCase {
    const char* name;
    int periodMs;
    std::optional<int> iterations;
    int steps;
    std::vector<long long> frames; // frames at which the timer fires
};

std::vector<long long> expectedFrames(int periodMs, int firings) {
    // At most once per frame, next due = last due + period.
    std::vector<long long> out;
    long long frame = -1;
    for (int k = 1; k <= firings; ++k) {
        long long f = std::max(frame + 1, firstFrameAtOrAfter(static_cast<long long>(k) * periodMs));
        out.push_back(f);
        frame = f;
    }
    return out;
}

std::string show(const std::vector<long long>& v) {
    std::string s = "[";
    // GCC 12 at -O3 sees a false overlap in a literal + std::string temporary (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
#pragma GCC diagnostic pop
    return s + "]";
}

TEST_F(TimerTest, PacingAgainstTheFrame) {
    std::vector<long long> everyFrameFromOne;
    for (long long f = 1; f < 12; ++f) everyFrameFromOne.push_back(f);
    const PacingCase cases[] = {
        // Shorter than a frame: once per frame, never bunched.
        {"1 ms forever", 1, 0, 12, everyFrameFromOne},
        {"10 ms forever", 10, 0, 12, everyFrameFromOne},
        // 100 ms lands exactly on frame 3 (t = 100 ms).
        {"100 ms once", 100, std::nullopt, 12, {3}},
        {"100 ms three times", 100, 3, 40, {3, 6, 9}},
        // 50 ms: frames 2, 3, 5, 6, ... — 20 firings up to t = 1000 ms (frame 30).
        {"50 ms forever", 50, 0, 31, expectedFrames(50, 20)},
        {"40 ms forever", 40, 0, 31, expectedFrames(40, 25)},
        {"250 ms twice", 250, 2, 40, {8, 15}},
    };
    for (const auto& c : cases) {
        TimerTest::reset();
        std::vector<long long> fired;
        std::vector<double> times;
        timers().performWithDelay(
            c.periodMs,
            [&](const TimerEvent& e) {
                fired.push_back(runtime().frame());
                times.push_back(e.time);
                EXPECT_EQ(static_cast<std::size_t>(e.count), fired.size()) << c.name;
            },
            c.iterations);
        steps(c.steps);
        EXPECT_EQ(show(fired), show(c.frames))
            << c.name << ": period " << c.periodMs << " ms over " << c.steps << " frames";
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_DOUBLE_EQ(times[i], static_cast<double>(fired[i]) * 1000.0 / 30.0) << c.name << " firing " << i;
    }
}

TEST_F(TimerTest, FiftyMillisecondsFireTwentyTimesInEverySimulatedSecond) {
    int count = 0;
    timers().performWithDelay(
        50, [&](const TimerEvent&) { ++count; }, 0);
    steps(31); // frames 0..30, up to t = 1000 ms
    EXPECT_EQ(count, 20);
    count = 0;
    steps(30); // frames 31..60, (1000, 2000] ms
    EXPECT_EQ(count, 20);
    count = 0;
    steps(300); // ten more seconds
    EXPECT_EQ(count, 200);
}

TEST_F(TimerTest, RepeatCounts) {
    struct Case {
        const char* name;
        std::optional<int> iterations;
        int expected;
        bool stillRunning;
    } cases[] = {
        {"absent fires once", std::nullopt, 1, false},
        {"1 fires once", 1, 1, false},
        {"0 fires until cancelled", 0, 59, true},
        {"4 fires four times", 4, 4, false},
    };
    for (const auto& c : cases) {
        TimerTest::reset();
        int count = 0;
        TimerHandle t = timers().performWithDelay(
            20, [&](const TimerEvent&) { ++count; }, c.iterations);
        steps(60);
        EXPECT_EQ(count, c.expected) << c.name;
        EXPECT_EQ(!t->finished(), c.stillRunning) << c.name;
        EXPECT_EQ(timers().activeCount(), c.stillRunning ? 1u : 0u) << c.name;
    }
}

TEST_F(TimerTest, CancelFromInsideItsOwnListenerStopsItAndReleasesTheListener) {
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watch = kept;
    int count = 0;
    TimerHandle handle;
    handle = timers().performWithDelay(
        10,
        [&count, &handle, kept](const TimerEvent& e) {
            ++count;
            if (e.count == 3) timers().cancel(handle);
        },
        0);
    kept.reset();
    steps(20);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(handle->cancelled());
    EXPECT_EQ(timers().activeCount(), 0u);
    EXPECT_TRUE(watch.expired()) << "a cancelled timer keeps its listener's captures alive";
}

TEST_F(TimerTest, CancelIsHarmlessForNullFinishedAndCancelledHandles) {
    timers().cancel(nullptr);
    TimerHandle once = timers().performWithDelay(10, [](const TimerEvent&) {});
    steps(3);
    EXPECT_TRUE(once->finished());
    timers().cancel(once);
    timers().cancel(once);
    timers().pause(nullptr);
    timers().resume(nullptr);
    EXPECT_EQ(timers().activeCount(), 0u);
}

TEST_F(TimerTest, CancelledBeforeItsFrameNeverFires) {
    int count = 0;
    TimerHandle t = timers().performWithDelay(100, [&](const TimerEvent&) { ++count; });
    steps(2);
    timers().cancel(t);
    steps(10);
    EXPECT_EQ(count, 0);
}

TEST_F(TimerTest, AListenerCancellingALaterTimerInTheSameFrameStopsIt) {
    std::vector<std::string> order;
    TimerHandle second;
    timers().performWithDelay(100, [&](const TimerEvent&) {
        order.push_back("first");
        timers().cancel(second);
    });
    second = timers().performWithDelay(100, [&](const TimerEvent&) { order.push_back("second"); });
    steps(10);
    EXPECT_EQ(order, std::vector<std::string>{"first"});
}

TEST_F(TimerTest, PauseAndResumeShiftTheNextFiring) {
    std::vector<long long> fired;
    TimerHandle t = timers().performWithDelay(
        100, [&](const TimerEvent&) { fired.push_back(runtime().frame()); }, 0);
    steps(1); // now 33.3 ms: 66.7 ms left until the first firing
    timers().pause(t);
    EXPECT_TRUE(t->paused());
    steps(9); // now 333.3 ms; nothing fires while paused
    EXPECT_TRUE(fired.empty());
    timers().resume(t); // due at 333.3 + 66.7 = 400 ms (frame 12), then every 100 ms
    steps(7);           // frames 10..16
    EXPECT_EQ(show(fired), show({12, 15}));
}

TEST_F(TimerTest, PauseInsideTheListenerHoldsTheWholePeriod) {
    std::vector<long long> fired;
    TimerHandle t;
    t = timers().performWithDelay(
        100,
        [&](const TimerEvent& e) {
            fired.push_back(runtime().frame());
            if (e.count == 1) timers().pause(t); // at frame 3, next due 200 ms: 100 ms left
        },
        0);
    steps(10); // frames 0..9
    EXPECT_EQ(show(fired), show({3}));
    timers().resume(t); // now 333.3 ms: due 433.3 ms, frame 13
    steps(5);           // frames 10..14
    EXPECT_EQ(show(fired), show({3, 13}));
}

TEST_F(TimerTest, DueTimersFireInStartOrderWhateverTheirPeriods) {
    std::vector<std::string> order;
    auto log = [&](const char* name) {
        return [&order, name](const TimerEvent&) {
            if (runtime().frame() == 3) order.push_back(name);
        };
    };
    // All three are due at frame 3 (100 ms); started in the order long, short, tiny.
    timers().performWithDelay(100, log("long"), 0);
    timers().performWithDelay(50, log("short"), 0);
    timers().performWithDelay(1, log("tiny"), 0);
    steps(4);
    EXPECT_EQ(order, (std::vector<std::string>{"long", "short", "tiny"}));
}

TEST_F(TimerTest, ATimerStartedByAListenerFiresNoEarlierThanTheNextFrame) {
    std::vector<long long> inner;
    timers().performWithDelay(100, [&](const TimerEvent&) {
        timers().performWithDelay(0, [&](const TimerEvent&) { inner.push_back(runtime().frame()); });
    });
    steps(6);
    EXPECT_EQ(show(inner), show({4}));
}

} // namespace
