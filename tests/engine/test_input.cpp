// Touch dispatch and keys: who takes a touch, focus, what can never be hit,
// and the widgets built on it (image button, switch, table view).
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Timer.h"
#include "engine/Widgets.h"

namespace {

using engine::input;
using engine::runtime;
using engine::TouchEvent;
using engine::TouchPhase;
using Log = std::vector<std::string>;

// The runtime and its input are global, so they are reset both before and after each test;
// objects, listeners or touches would otherwise leak into the next one. The target() listeners
// write to the shared log, which a test reads and empties with take().
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { testing_support::resetRuntime(); }
    // One touch phase, dispatched in its own frame as the backend would.
    static void touch(TouchPhase p, float x, float y, int id = 0) {
        input().queueTouch(p, x, y, id);
        // Queuing alone delivers nothing; the step dispatches the touch. It also moves the runtime
        // on by one frame, so a series of touches takes time, which matters for timers and
        // momentum.
        runtime().step();
    }
    static void tap(float x, float y) {
        touch(TouchPhase::began, x, y);
        touch(TouchPhase::ended, x, y);
    }
    // A rect whose listener logs "name:phase" and answers `claims`.
    std::shared_ptr<engine::RectShape> target(engine::Group* parent, const std::string& name, float x, float y, float w,
                                              float h, bool claims = true) {
        // x and y are the centre: a rect at 100, 100 with size 80 × 80 covers 60..140 both ways. A
        // null parent puts it on the stage, which keeps it alive even when the caller drops the
        // returned pointer.
        auto r = engine::newRect(parent, x, y, w, h);
        r->setTouchListener([this, name, claims](const TouchEvent& e) {
            log.push_back(name + ":" + engine::toString(e.phase));
            return claims;
        });
        return r;
    }
    Log take() {
        // A moved-from vector has no guaranteed content, so it is cleared explicitly before it is
        // used again.
        Log out = std::move(log);
        log.clear();
        return out;
    }
    Log log;
};

// Joins the entries into one line, such as "[a:began, a:ended]", so a failed comparison shows both
// sequences readably.
std::string show(const Log& l) {
    std::string s;
    for (auto& e : l) s += (s.empty() ? "" : ", ") + e;
    return "[" + s + "]";
}

TEST_F(InputTest, TopMostClaimingListenerTakesTheTouchAndRefusalsFallThrough) {
    // The flags say who claims the touch. Asking goes from the top down and stops at the first
    // claim, so each row's expected log ends with the taker.
    struct Case {
        bool top, middle, bottom, runtimeWide;
        Log expected;
    } cases[] = {
        {true, true, true, true, {"top:began"}},
        {false, true, true, true, {"top:began", "middle:began"}},
        {false, false, true, true, {"top:began", "middle:began", "bottom:began"}},
        {false, false, false, true, {"top:began", "middle:began", "bottom:began", "runtime:began"}},
        {false, false, false, false, {"top:began", "middle:began", "bottom:began", "runtime:began", "runtime2:began"}},
    };
    for (const auto& c : cases) {
        // The table runs inside one test, so objects and listeners of the previous case must be
        // cleared by hand.
        InputTest::reset();
        log.clear();
        // The middle one sits in a group above the bottom one; the top one is the stage's last child.
        target(nullptr, "bottom", 100, 100, 80, 80, c.bottom);
        // Created between the two rects, so the group lies above "bottom" and below "top"; drawing
        // order decides who is asked first.
        auto g = engine::newGroup();
        target(g.get(), "middle", 100, 100, 80, 80, c.middle);
        target(nullptr, "top", 100, 100, 80, 80, c.top);
        // Runtime-wide listeners come after the objects and in the order they were added. They
        // stand for no object, hence the null target.
        input().addTouchListener([&, c](const TouchEvent& e) {
            log.push_back(std::string("runtime:") + engine::toString(e.phase));
            EXPECT_EQ(e.target, nullptr);
            return c.runtimeWide;
        });
        // Asked just when the first runtime listener refuses, as in the last case.
        input().addTouchListener([&](const TouchEvent& e) {
            log.push_back(std::string("runtime2:") + engine::toString(e.phase));
            return true;
        });
        touch(TouchPhase::began, 100, 100);
        EXPECT_EQ(show(take()), show(c.expected)) << "claims top " << c.top << " middle " << c.middle << " bottom "
                                                  << c.bottom << " runtime " << c.runtimeWide;
    }
}

TEST_F(InputTest, OnlyObjectsUnderThePressAreAsked) {
    target(nullptr, "left", 50, 100, 40, 40);
    target(nullptr, "right", 250, 100, 40, 40);
    // Inside "right", which covers 230..270 × 80..120, but away from its centre, so the whole box
    // counts.
    tap(240, 90);
    touch(TouchPhase::began, 160, 100); // between the two
    touch(TouchPhase::ended, 160, 100);
    EXPECT_EQ(show(take()), show({"right:began", "right:ended"}));
}

TEST_F(InputTest, RotatedAndScaledObjectsAreHitByTheirOwnBox) {
    // A 100 × 20 bar rotated 90° is 20 wide and 100 tall; scaled 2 it is 40 × 200.
    auto bar = target(nullptr, "bar", 160, 240, 100, 20);
    bar->rotation = 90;
    // Scales the bar's own long side alone: 100 becomes 200 and the 20 stays. After the quarter
    // turn the box covers x 150..170 and y 140..340, so 169, 145 is a hit and 175, 150 is not.
    bar->xScale = 2;
    struct P {
        float x, y;
        bool hit;
    } points[] = {{160, 240, true},  {165, 335, true}, {165, 345, false},
                  {215, 240, false}, {169, 145, true}, {175, 150, false}};
    for (auto p : points) {
        // Drops what an earlier point logged, so the check below sees this point alone.
        take();
        touch(TouchPhase::began, p.x, p.y);
        // Ends the touch, so that the next point starts with a press of its own instead of
        // belonging to the object that took this one.
        touch(TouchPhase::cancelled, p.x, p.y);
        EXPECT_EQ(!take().empty(), p.hit) << "point " << p.x << "," << p.y;
    }
}

TEST_F(InputTest, RemovedAndInvisibleObjectsAreNeverHit) {
    // Hiding works on the object itself or on its group. isHitTestable brings back an object that
    // is invisible or has alpha 0, but the two group cases do not set it.
    struct Case {
        const char* name;
        bool expectHit;
        std::function<void(engine::RectShape&, engine::Group&)> change;
    } cases[] = {
        {"plain", true, [](engine::RectShape&, engine::Group&) {}},
        {"invisible", false, [](engine::RectShape& r, engine::Group&) { r.isVisible = false; }},
        {"fully transparent", false, [](engine::RectShape& r, engine::Group&) { r.alpha = 0; }},
        {"removed", false, [](engine::RectShape& r, engine::Group&) { r.removeSelf(); }},
        {"in an invisible group", false, [](engine::RectShape&, engine::Group& g) { g.isVisible = false; }},
        {"in a removed group", false, [](engine::RectShape&, engine::Group& g) { g.removeSelf(); }},
        {"invisible but hit-testable", true,
         [](engine::RectShape& r, engine::Group&) {
             r.isVisible = false;
             r.isHitTestable = true;
         }},
        {"transparent but hit-testable", true,
         [](engine::RectShape& r, engine::Group&) {
             r.alpha = 0;
             r.isHitTestable = true;
         }},
    };
    for (const auto& c : cases) {
        InputTest::reset();
        log.clear();
        int fallThrough = 0;
        input().addTouchListener([&](const TouchEvent&) {
            ++fallThrough;
            return true;
        });
        // The rect sits in a group so that a case can change either the object or its parent.
        auto g = engine::newGroup();
        auto r = target(g.get(), "r", 100, 100, 50, 50);
        c.change(*r, *g);
        tap(100, 100);
        EXPECT_EQ(!take().empty(), c.expectHit) << c.name;
        // tap() sends two phases. If the rect is missed, both reach the runtime listener, giving
        // 2; if it is hit, the rect claims them and nothing falls through.
        EXPECT_EQ(fallThrough, c.expectHit ? 0 : 2) << c.name;
    }
}

TEST_F(InputTest, GroupListenerIsHitThroughItsVisibleChildren) {
    // The children have no listeners, so a press on one is passed up to the group. The hidden
    // child at 200, 200 does not count, and neither does 120, 120, which lies between the
    // children: the group has no area of its own.
    auto g = engine::newGroup();
    g->setTouchListener([&](const TouchEvent& e) {
        log.push_back(std::string("group:") + engine::toString(e.phase));
        return true;
    });
    engine::newRect(g.get(), 50, 50, 20, 20);
    auto hidden = engine::newRect(g.get(), 200, 200, 20, 20);
    hidden->isVisible = false;
    tap(50, 50);
    tap(200, 200);
    tap(120, 120);
    EXPECT_EQ(show(take()), show({"group:began", "group:ended"}));
}

TEST_F(InputTest, FocusSendsTheRestOfATouchToOneObject) {
    auto a = engine::newRect(nullptr, 50, 50, 60, 60);
    // The listener holds a raw pointer because a shared one, stored inside the object's own
    // listener, would keep the object alive through itself.
    engine::DisplayObject* aRaw = a.get();
    std::vector<TouchEvent> seen;
    a->setTouchListener([&, aRaw](const TouchEvent& e) {
        seen.push_back(e);
        // Set during the press with the id of this touch, so the moves that follow go to a without
        // being hit-tested.
        if (e.phase == TouchPhase::began) input().setFocus(aRaw, e.id);
        return true;
    });
    target(nullptr, "b", 250, 250, 100, 100); // on top of a, elsewhere
    touch(TouchPhase::began, 40, 45);
    EXPECT_EQ(input().focus(0), a.get());
    // This point is in the middle of b, which would claim the move if it were asked.
    touch(TouchPhase::moved, 250, 250);
    touch(TouchPhase::moved, 1000, -50); // off the screen: still a's
    touch(TouchPhase::ended, 260, 240);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(take().empty()) << "b was asked while a held the focus";
    for (auto& e : seen) {
        EXPECT_EQ(e.target, a.get());
        // xStart and yStart stay at the press point for the whole touch, also in events far away
        // from it.
        EXPECT_FLOAT_EQ(e.xStart, 40);
        EXPECT_FLOAT_EQ(e.yStart, 45);
    }
    EXPECT_FLOAT_EQ(seen[2].x, 1000);
    EXPECT_EQ(seen[3].phase, TouchPhase::ended);
    // Focus ends with its touch. If it stayed, the next tap over b would still go to a.
    EXPECT_EQ(input().focus(0), nullptr) << "focus outlives its touch";
    // The next touch is hit-tested again.
    tap(250, 250);
    EXPECT_EQ(show(take()), show({"b:began", "b:ended"}));
}

TEST_F(InputTest, FocusIsPerTouchAndReleasingItGivesTheTouchBackToItsOwner) {
    auto a = target(nullptr, "a", 50, 50, 60, 60);
    auto b = target(nullptr, "b", 250, 250, 60, 60);
    touch(TouchPhase::began, 50, 50, 1);
    touch(TouchPhase::began, 250, 250, 2);
    // Redirects touch 1, although a took its press; touch 2 is left alone.
    input().setFocus(b.get(), 1);
    touch(TouchPhase::moved, 50, 50, 1); // focused: b
    touch(TouchPhase::moved, 50, 50, 2); // b took its press
    // Clearing the focus does not end the touch. Its later phases go back to a, which took the
    // press, even though the finger is lifted over b.
    input().setFocus(nullptr, 1);
    touch(TouchPhase::ended, 250, 250, 1); // a took its press
    touch(TouchPhase::ended, 50, 50, 2);
    // The two "b:moved" entries have different causes: the first comes through the focus on touch
    // 1, the second from b's own press with touch 2.
    EXPECT_EQ(show(take()), show({"a:began", "b:began", "b:moved", "b:moved", "a:ended", "b:ended"}));
}

// Where the later phases of a touch go, by who took its press. The press is at
// (100, 100) over "low"; "high" lies above it there; the moves and the lift
// happen over "other" at (250, 250).
TEST_F(InputTest, LaterPhasesGoWhereThePressWent) {
    // Names who claims the press. In each case the listeners that are asked before the taker
    // refuse it.
    enum class Taker { high, low, runtimeWide, nobody };
    const struct Case {
        const char* what;
        Taker taker;
        // Removes the taker between the press and the move. The remaining phases are then dropped
        // and not passed on to "low" or "other", so lifting a blocker does not set off what lies
        // behind it.
        bool removeTakerAfterPress;
        Log expected;
    } cases[] = {
        {"an object took it", Taker::high, false, {"high:began", "high:moved", "high:ended"}},
        {"the one beneath took it", Taker::low, false, {"high:began", "low:began", "low:moved", "low:ended"}},
        {"a runtime listener took it",
         Taker::runtimeWide,
         false,
         {"high:began", "low:began", "runtime:began", "runtime:moved", "runtime:ended"}},
        {"its taker went meanwhile (a blocker lifted)", Taker::high, true, {"high:began"}},
        {"its runtime listener went meanwhile", Taker::runtimeWide, true, {"high:began", "low:began", "runtime:began"}},
        {"nobody took it: each phase is asked again",
         Taker::nobody,
         false,
         {"high:began", "low:began", "runtime:began", "other:moved", "other:ended"}},
    };
    for (const auto& c : cases) {
        InputTest::reset();
        log.clear();
        // "low" covers 60..140 and "high" 80..120, so both lie under the press, while "other" at
        // 220..280 sees just the moves and the lift.
        auto low = target(nullptr, "low", 100, 100, 80, 80, c.taker == Taker::low);
        auto high = target(nullptr, "high", 100, 100, 40, 40, c.taker == Taker::high);
        auto other = target(nullptr, "other", 250, 250, 60, 60);
        int listener = input().addTouchListener([&, c](const TouchEvent& e) {
            log.push_back(std::string("runtime:") + engine::toString(e.phase));
            return c.taker == Taker::runtimeWide;
        });
        touch(TouchPhase::began, 100, 100);
        if (c.removeTakerAfterPress) {
            if (c.taker == Taker::runtimeWide) input().removeTouchListener(listener);
            else high->removeSelf();
        }
        touch(TouchPhase::moved, 250, 250);
        touch(TouchPhase::ended, 250, 250);
        EXPECT_EQ(show(take()), show(c.expected)) << c.what;
        // The touch must be forgotten after its end even if the object that took it is gone.
        EXPECT_TRUE(input().activeTouches().empty()) << c.what;
    }
}

TEST_F(InputTest, AFocusedObjectThatIsRemovedGetsNothingMore) {
    auto a = engine::newRect(nullptr, 100, 100, 60, 60);
    int aEvents = 0;
    engine::DisplayObject* aRaw = a.get();
    a->setTouchListener([&, aRaw](const TouchEvent& e) {
        ++aEvents;
        if (e.phase == TouchPhase::began) input().setFocus(aRaw, e.id);
        return true;
    });
    touch(TouchPhase::began, 100, 100);
    // The test still holds a shared pointer, so the object exists but is off the stage; removal
    // alone must cut it off and clear its focus.
    a->removeSelf();
    touch(TouchPhase::moved, 100, 100);
    touch(TouchPhase::ended, 100, 100);
    EXPECT_EQ(aEvents, 1);
    EXPECT_EQ(input().focus(0), nullptr);
}

// A removed object gets nothing more of a touch it held, as owner or as focus,
// even when something gives it a listener again; a removed focus gives the rest
// of the touch back to the owner, as releasing the focus does.
TEST_F(InputTest, ARemovedOwnerOrFocusGetsNothingMoreOfItsTouch) {
    const struct Case {
        const char* what;
        bool focusOnOther; // the owner sends its touch to "focus" at the press
        bool removeOwner;  // else the focus object is removed
        Log expected;
    } cases[] = {
        {"the owner went", false, true, {"owner:began"}},
        {"the focus went: the owner has the rest", true, false, {"owner:began", "owner:moved", "owner:ended"}},
        {"owner and focus went", true, true, {"owner:began"}},
    };
    for (const auto& c : cases) {
        InputTest::reset();
        log.clear();
        // Placed where the later phases happen. In the first case it is not the focus, yet it lies
        // under the move with a listener of its own; the expected log shows that a touch whose
        // owner went is not hit-tested again.
        auto focus = target(nullptr, "focus", 250, 250, 60, 60);
        auto owner = target(nullptr, "owner", 100, 100, 60, 60);
        engine::DisplayObject* focusRaw = focus.get();
        owner->setTouchListener([&, c, focusRaw](const TouchEvent& e) {
            log.push_back(std::string("owner:") + engine::toString(e.phase));
            if (e.phase == TouchPhase::began && c.focusOnOther) input().setFocus(focusRaw, e.id);
            return true;
        });
        touch(TouchPhase::began, 100, 100);
        auto gone = c.removeOwner ? owner : focus;
        gone->removeSelf();
        if (c.focusOnOther && c.removeOwner) focus->removeSelf();
        // Something late (a callback of the removed screen) gives it a listener again.
        for (auto& o : {owner, focus}) {
            if (!o->removed()) continue;
            // The prefix does not appear in the expected logs, so an event that reaches a removed
            // object makes the comparison fail.
            const std::string name = o == owner ? "removed owner:" : "removed focus:";
            o->setTouchListener([this, name](const TouchEvent& e) {
                log.push_back(name + engine::toString(e.phase));
                return true;
            });
        }
        touch(TouchPhase::moved, 250, 250);
        touch(TouchPhase::ended, 250, 250);
        EXPECT_EQ(show(take()), show(c.expected)) << c.what;
        EXPECT_TRUE(input().activeTouches().empty()) << c.what;
    }
}

TEST_F(InputTest, PhasesWithoutABeganAreDropped) {
    target(nullptr, "r", 100, 100, 60, 60);
    // The point is over a listening rect, so the phases are dropped for the missing press and not
    // for a missed hit.
    touch(TouchPhase::moved, 100, 100);
    touch(TouchPhase::ended, 100, 100);
    EXPECT_TRUE(take().empty());
}

TEST_F(InputTest, QueuedTouchesAreDispatchedBeforeTheFramesTimers) {
    bool touched = false;
    bool seenByTimer = false;
    input().addTouchListener([&](const TouchEvent&) {
        touched = true;
        return true;
    });
    // The timer copies touched at the moment it fires. If timers ran before the queued touches, it
    // would copy false, and as a one-time timer it would not correct that later.
    engine::timers().performWithDelay(100, [&](const engine::TimerEvent&) { seenByTimer = touched; });
    runtime().step();
    runtime().step();
    runtime().step();
    // Three frames have passed and the timer is due in the next one, so the touch and the timer
    // meet in the same step.
    input().queueTouch(TouchPhase::began, 10, 10); // dispatched in frame 3, with the timer
    EXPECT_FALSE(touched) << "queued touches wait for the frame";
    runtime().step();
    EXPECT_TRUE(seenByTimer);
}

TEST_F(InputTest, KeysGoToListenersAndAnUnhandledBackQuits) {
    Log keys;
    int id = input().addKeyListener([&](const engine::KeyEvent& e) {
        keys.push_back(e.keyName + (e.phase == engine::KeyEvent::Phase::down ? " down" : " up"));
        // Returning true marks the key as handled, which keeps back from quitting the app. Other
        // keys are reported as unhandled.
        return e.keyName == "back";
    });
    input().queueKey("back");
    input().queueKey("back", engine::KeyEvent::Phase::up);
    runtime().step();
    EXPECT_EQ(show(keys), show({"back down", "back up"}));
    EXPECT_FALSE(runtime().quitRequested()) << "a handled back key quit the app";
    // With no listener left, the next back goes unhandled and asks the runtime to quit. The key
    // count stays at 2, which shows that the removed listener was not called.
    input().removeKeyListener(id);
    input().queueKey("back");
    runtime().step();
    EXPECT_TRUE(runtime().quitRequested());
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(InputTest, APrependedKeyListenerIsAskedBeforeTheOnesAlreadyThere) {
    Log asked;
    // Builds a listener that notes its tag and returns a fixed answer. The inner lambda copies tag
    // and handles, as they are gone once the outer call returns.
    auto listener = [&](const char* tag, bool handles) {
        return [&asked, tag, handles](const engine::KeyEvent&) {
            asked.push_back(tag);
            return handles;
        };
    };
    int first = input().addKeyListener(listener("first", true));
    int later = input().addKeyListener(listener("later", false));
    // Added last but asked first. It handles the key, so neither of the older listeners hears of
    // it.
    int top = input().prependKeyListener(listener("top", true));
    input().queueKey("back");
    runtime().step();
    EXPECT_EQ(show(asked), show({"top"}));
    input().removeKeyListener(top);
    asked.clear();
    input().queueKey("back");
    runtime().step();
    // With "top" removed, the order of adding applies again: "first" handles the key and "later"
    // is not asked.
    EXPECT_EQ(show(asked), show({"first"}));
    EXPECT_FALSE(runtime().quitRequested());
    input().removeKeyListener(first);
    input().removeKeyListener(later);
}

// ---- widgets ---------------------------------------------------------------------

engine::SheetFrame frameAt(int x, int y, int w, int h) {
    engine::SheetFrame f;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

std::shared_ptr<engine::ImageSheet> widgetSheet() {
    engine::SheetOptions o;
    // Frame numbers in the widget options count from 1: frames 1 and 2 are the 60 × 30 button
    // looks, 3 and 4 the 40 × 40 switch looks. The widgets' hit boxes used below follow from these
    // sizes.
    o.frames = {frameAt(0, 0, 60, 30), frameAt(60, 0, 60, 30), frameAt(0, 30, 40, 40), frameAt(40, 30, 40, 40)};
    return engine::newImageSheet("widgets-not-drawn.png", o);
}

TEST_F(InputTest, ImageButtonShowsThePressedLookWhileHeldAndActsOnlyWhenReleasedOnIt) {
    int presses = 0, releases = 0;
    engine::ButtonOptions o;
    o.sheet = widgetSheet();
    o.defaultFrame = 1;
    o.overFrame = 2;
    o.x = 100;
    o.y = 100; // box 70..130 × 85..115
    o.onPress = [&](engine::ImageButton&) { ++presses; };
    o.onRelease = [&](engine::ImageButton&) { ++releases; };
    auto b = engine::newButton(nullptr, o);
    ASSERT_TRUE(b);
    // The cast relies on the button's visible child being an Image. Returns 0, which is not a
    // valid frame, when nothing is visible.
    auto look = [&]() {
        // The visible child tells the look: frame 1 at rest, frame 2 pressed.
        for (auto& c : b->children())
            if (c->isVisible) return static_cast<engine::Image&>(*c).frameIndex;
        return 0;
    };
    EXPECT_EQ(look(), 1);

    touch(TouchPhase::began, 100, 100);
    EXPECT_TRUE(b->isPressed());
    EXPECT_EQ(look(), 2);
    EXPECT_EQ(presses, 1);
    // Sliding off gives the rest look but does not give up the touch: the button still receives
    // the moves, so sliding back presses it again.
    touch(TouchPhase::moved, 200, 300); // off the button
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(look(), 1);
    touch(TouchPhase::moved, 125, 110); // back on it
    EXPECT_TRUE(b->isPressed());
    EXPECT_EQ(look(), 2);
    // The lift itself happens off the button, so it counts as leaving, although the last move was
    // on it.
    touch(TouchPhase::ended, 300, 300); // released elsewhere
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(look(), 1);

    // Press and lift are in opposite corners of the box; the distance between them does not matter
    // as long as both are on the button.
    touch(TouchPhase::began, 75, 90);
    touch(TouchPhase::ended, 128, 112);
    EXPECT_EQ(releases, 1);
    // Two touches, two presses: sliding back on during the first touch did not fire onPress again.
    EXPECT_EQ(presses, 2);

    // A touch that begins elsewhere and slides onto the button does nothing.
    touch(TouchPhase::began, 10, 10);
    touch(TouchPhase::moved, 100, 100);
    EXPECT_FALSE(b->isPressed()) << "a touch that began elsewhere pressed the button";
    touch(TouchPhase::ended, 100, 100);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(presses, 2);

    // Cancelled: no action, rest look.
    touch(TouchPhase::began, 100, 100);
    touch(TouchPhase::cancelled, 100, 100);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(b->isPressed());
}

TEST_F(InputTest, DisabledImageButtonTakesTouchesButDoesNothing) {
    int releases = 0, below = 0;
    // Covers 0..200 both ways and was created first, so it lies beneath the button. It would count
    // a touch that the disabled button let through.
    engine::newRect(nullptr, 100, 100, 200, 200)->setTouchListener([&](const TouchEvent&) {
        ++below;
        return true;
    });
    engine::ButtonOptions o;
    o.sheet = widgetSheet();
    o.defaultFrame = 1;
    o.x = 100;
    o.y = 100;
    o.onRelease = [&](engine::ImageButton&) { ++releases; };
    auto b = engine::newButton(nullptr, o);
    b->setEnabled(false);
    tap(100, 100);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(below, 0);
    EXPECT_FALSE(b->isPressed());
}

TEST_F(InputTest, SwitchFlipsOnReleaseAndSetStateFiresNothing) {
    // Collects the state passed to each onRelease call, which is the state after the flip.
    std::vector<bool> fired;
    engine::SwitchOptions o;
    o.sheet = widgetSheet();
    o.frameOn = 3;
    o.frameOff = 4;
    o.x = 200;
    o.y = 200; // box 180..220
    o.onRelease = [&](engine::Switch&, bool on) { fired.push_back(on); };
    auto s = engine::newSwitch(nullptr, o);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(s->dumpName(), "off");
    tap(200, 200);
    EXPECT_TRUE(s->isOn());
    tap(215, 185);
    EXPECT_FALSE(s->isOn());
    // The second tap at 215, 185 is near a corner of the 180..220 box, so the switch reacts on its
    // whole area.
    EXPECT_EQ(fired, (std::vector<bool>{true, false}));

    // Pressed on it, released off it: no flip.
    touch(TouchPhase::began, 200, 200);
    touch(TouchPhase::ended, 20, 20);
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(fired.size(), 2u);

    // Pressed off it, released on it: no flip either.
    touch(TouchPhase::began, 20, 20);
    touch(TouchPhase::moved, 200, 200);
    touch(TouchPhase::ended, 200, 200);
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(fired.size(), 2u);

    // Changing the state from code updates the look and the name but does not call onRelease, so a
    // program can show a stored setting without reacting to it.
    s->setState(true);
    EXPECT_TRUE(s->isOn());
    EXPECT_EQ(s->dumpName(), "on");
    EXPECT_EQ(fired.size(), 2u) << "setState fired the listener";
    int visibleFrame = 0;
    for (auto& c : s->children())
        if (c->isVisible) visibleFrame = static_cast<engine::Image&>(*c).frameIndex;
    EXPECT_EQ(visibleFrame, 3) << "the on look is not shown";

    // The options still carry the same listener, so the unchanged count shows that the starting
    // state is not announced either.
    o.initialSwitchState = true;
    auto s2 = engine::newSwitch(nullptr, o);
    EXPECT_TRUE(s2->isOn());
    EXPECT_EQ(fired.size(), 2u);
}

// Builds a list of 20 rows with default options. They are 40 high, so the content is 800, the
// visible band 200 and the largest scroll offset 600; the row numbers and offsets in the tests
// come from these figures.
class TableViewTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        engine::TableViewOptions o;
        o.left = 0;
        o.top = 40;
        o.width = 320;
        o.height = 200; // content 40..240
        o.onRowRender = [this](engine::TableRow& r) {
            // Logs each call, repeats included, while rendered() shows just the present state. The
            // view must already exist here, because the callback is meant to fill it.
            renders.push_back(r.index);
            EXPECT_TRUE(r.view);
        };
        o.onRowTouch = [this](engine::TableRow& r) { touched.push_back(r.index); };
        table = engine::newTableView(nullptr, o);
        for (int i = 0; i < 20; ++i) table->insertRow({});
    }
    // Rows rendered now, in order.
    std::vector<int> rendered() const {
        std::vector<int> out;
        for (int i = 1; i <= table->numRows(); ++i)
            if (table->row(i)->rendered) out.push_back(i);
        return out;
    }
    // Rows that overlap the visible band of the list.
    std::vector<int> inSight() const {
        // Works the rows out from the 40-unit height alone, as an independent check on the table's
        // own flags.
        std::vector<int> out;
        float off = table->scrollOffset();
        for (int i = 1; i <= table->numRows(); ++i) {
            float top = 40.0f * static_cast<float>(i - 1), bottom = top + 40;
            // Strict comparisons leave out rows that merely touch the edge. At offset 80 the band
            // is 80..280: row 2 ends at 80 and row 8 starts at 280, so the answer is 3 to 7.
            if (bottom > off && top < off + 200) out.push_back(i);
        }
        return out;
    }
    std::shared_ptr<engine::TableView> table;
    std::vector<int> renders, touched;
};

std::string rows(const std::vector<int>& v) {
    std::string s;
    // GCC 12 at -O3 sees a false overlap in a literal + std::string temporary (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i : v) s += (s.empty() ? "" : " ") + std::to_string(i);
#pragma GCC diagnostic pop
    return "[" + s + "]";
}

TEST_F(TableViewTest, RowsAreRenderedAsTheyComeIntoSight) {
    EXPECT_FLOAT_EQ(table->contentHeight(), 800);
    EXPECT_EQ(rows(rendered()), rows({1, 2, 3, 4, 5}));
    EXPECT_EQ(rows(renders), rows({1, 2, 3, 4, 5}));
    // At a multiple of 40 five rows fill the band. At 100 it covers 100..300 and cuts rows 3 and
    // 8, so six are needed. 5000 becomes 600 and -30 becomes 0.
    struct Case {
        float offset;
        std::vector<int> rows;
    } cases[] = {
        {80, {3, 4, 5, 6, 7}},       {100, {3, 4, 5, 6, 7, 8}},
        {600, {16, 17, 18, 19, 20}}, {5000, {16, 17, 18, 19, 20}}, // clamped to the end
        {-30, {1, 2, 3, 4, 5}},                                    // clamped to the top
    };
    for (const auto& c : cases) {
        table->scrollTo(c.offset);
        EXPECT_EQ(rows(rendered()), rows(c.rows)) << "offset " << c.offset << " (now " << table->scrollOffset() << ")";
    }
    EXPECT_FLOAT_EQ(table->scrollOffset(), 0);
    // A row that comes back is rendered again into a fresh view.
    EXPECT_EQ(std::count(renders.begin(), renders.end(), 16), 1);
    // Row 1 was rendered at the start and again on return to the top. Row 16 was rendered once,
    // because the clamped 5000 led to the offset it was already at.
    EXPECT_EQ(std::count(renders.begin(), renders.end(), 1), 2);
}

TEST_F(TableViewTest, RowViewsLieAtTheirRowsOnScreen) {
    table->scrollTo(100);
    const engine::TableRow* r4 = table->row(4);
    ASSERT_TRUE(r4->view);
    engine::Point p = r4->view->contentPosition();
    EXPECT_FLOAT_EQ(p.x, 0);
    // The list's top plus the 120 taken by three rows above, less the scroll offset: row 4 appears
    // at y 60.
    EXPECT_FLOAT_EQ(p.y, 40 + 120 - 100);
}

TEST_F(TableViewTest, DraggingScrollsAndMomentumCarriesOn) {
    touch(TouchPhase::began, 160, 200);
    touch(TouchPhase::moved, 160, 150);
    // The content follows the finger by the full 50, so the distance used up by the drag threshold
    // is not lost.
    EXPECT_FLOAT_EQ(table->scrollOffset(), 50);
    touch(TouchPhase::moved, 160, 100);
    EXPECT_FLOAT_EQ(table->scrollOffset(), 100);
    EXPECT_EQ(rows(rendered()), rows(inSight()));
    touch(TouchPhase::ended, 160, 100);
    EXPECT_TRUE(touched.empty()) << "a drag touched a row";
    float last = table->scrollOffset();
    int still = 0;
    // Counts frames in a row without movement. Five of them mean the list has come to rest; 120
    // frames is the limit for getting there.
    for (int f = 0; f < 120 && still < 5; ++f) {
        runtime().step();
        float now = table->scrollOffset();
        EXPECT_GE(now, last) << "momentum reversed at frame " << f;
        EXPECT_LE(now, 600);
        EXPECT_EQ(rows(rendered()), rows(inSight())) << "offset " << now;
        // A single changed frame starts the count again, so a short pause does not pass as rest.
        still = now == last ? still + 1 : 0;
        last = now;
    }
    EXPECT_GT(last, 100) << "no momentum after the drag";
    EXPECT_EQ(still, 5) << "the list never came to rest";
}

TEST_F(TableViewTest, DragDownAtTheTopStaysAtTheTop) {
    touch(TouchPhase::began, 160, 100);
    touch(TouchPhase::moved, 160, 200);
    EXPECT_FLOAT_EQ(table->scrollOffset(), 0);
    touch(TouchPhase::ended, 160, 200);
    // Runs a few frames on, since momentum after the lift could still pull the list above its top.
    for (int i = 0; i < 10; ++i) runtime().step();
    EXPECT_FLOAT_EQ(table->scrollOffset(), 0);
}

TEST_F(TableViewTest, TapTouchesTheRowUnderIt) {
    tap(160, 40 + 85); // row 3 (80..120)
    table->scrollTo(100);
    tap(160, 40 + 5);   // content 105: row 3 again
    // The list starts at y 40, so this is 195 into the band. With the offset of 100 that is
    // content 295, inside row 8 (280..320).
    tap(160, 40 + 195); // content 295: row 8
    touch(TouchPhase::began, 160, 100);
    touch(TouchPhase::moved, 160, 103); // within the drag threshold: still a tap
    // The finger moved by 3, which neither scrolls nor cancels the tap. 103 - 40 + 100 = 163 falls
    // in row 5 (160..200).
    touch(TouchPhase::ended, 160, 103); // content 163: row 5
    EXPECT_EQ(rows(touched), rows({3, 3, 8, 5}));
    tap(160, 20); // above the list
    EXPECT_EQ(touched.size(), 4u);
}

TEST_F(TableViewTest, APressedRowShowsItsOverColourUntilLiftedOrDragged) {
    // Placed below the fixture's own table, which ends at y 240, so the touches here reach this
    // list alone.
    auto list = engine::newTableView(nullptr, {.left = 0, .top = 300, .width = 200, .height = 100});
    // The blue parts differ, 0.5 at rest and 1 when pressed, so that channel is enough to tell the
    // two colours apart.
    const engine::Color rest{0.5f, 0.5f, 0.5f, 0.5f}, over{0, 0.5f, 1, 1};
    for (int i = 0; i < 10; ++i) list->insertRow({.rowHeight = 32, .rowColor = rest, .overColor = over});
    const struct Case {
        const char* what;
        float moveToY; // after the press at y 340 (row 2)
        int pressedAfterMove;
    } cases[] = {{"held still", 340, 2}, {"moved within the threshold", 344, 2}, {"dragged", 320, 0}};
    for (const auto& c : cases) {
        // 340 is 40 below the list's top. With rows 32 high that lies in row 2 (32..64).
        touch(TouchPhase::began, 50, 340);
        EXPECT_EQ(list->pressedRow(), 2) << c.what;
        EXPECT_EQ(list->row(2)->background->fill.b, 1) << c.what;
        touch(TouchPhase::moved, 50, c.moveToY);
        // A move of 4 keeps the row pressed, while a move of 20 turns the touch into a drag and
        // clears the press before the finger is lifted.
        EXPECT_EQ(list->pressedRow(), c.pressedAfterMove) << c.what;
        touch(TouchPhase::ended, 50, c.moveToY);
        EXPECT_EQ(list->pressedRow(), 0) << c.what;
        for (int i = 1; i <= list->numRows(); ++i) {
            // Rows out of sight may have no background, so just those that have one are checked.
            if (list->row(i)->background) {
                EXPECT_EQ(list->row(i)->background->fill.b, 0.5f) << c.what << ", row " << i;
            }
        }
        // The drag moved the list; without going back to the top, a later case would not find row
        // 2 under y 340.
        list->scrollTo(0);
    }
}

TEST_F(TableViewTest, DeleteAllRowsEmptiesTheList) {
    // Scrolls away from the top first. If the old offset survived the deletion, the new single row
    // would lie above the visible band and would not be rendered.
    table->scrollTo(300);
    table->deleteAllRows();
    EXPECT_EQ(table->numRows(), 0);
    EXPECT_FLOAT_EQ(table->scrollOffset(), 0);
    table->insertRow({});
    EXPECT_EQ(rows(rendered()), rows({1}));
}

} // namespace
