// Scenes and overlays: the order of the handlers, kept scenes, effects on the
// frame clock, overlay replacement and modal overlays.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace {

using engine::composer;
using engine::GotoOptions;
using engine::Group;
using engine::OverlayOptions;
using engine::runtime;
using engine::Scene;
using engine::SceneEffect;
using engine::ScenePhase;
using Log = std::vector<std::string>;

// Drives the global composer and runtime through scene changes, overlays and touches, and checks
// the exact order in which handlers run. Scenes made by the fixture's factories append tagged
// entries to one shared log, which a test empties with take() and compares as text through show().
// Effects advance only when steps() or tap() runs frames, so a test can look at the state before,
// during and after an effect. The runtime outlives a single test, so it is reset before and after
// each one, and again inside the tests that loop over cases.
class LoggingScene : public Scene {
public:
    LoggingScene(std::string tag, Log& log) : tag_(std::move(tag)), log_(log) {}
    void create() override {
        log_.push_back(tag_ + ":create");
        // Something to see and touch: a full-screen rect.
        auto r = engine::newRect(&view(), 160, 240, 320, 480);
        // Returns true for every phase, so the rect takes the whole touch, but only the press is
        // logged: one tap gives one entry.
        r->setTouchListener([this](const engine::TouchEvent& e) {
            if (e.phase == engine::TouchPhase::began) log_.push_back(tag_ + ":touch");
            return true;
        });
    }
    void show(ScenePhase p) override { log_.push_back(tag_ + ":show " + engine::toString(p)); }
    void hide(ScenePhase p) override { log_.push_back(tag_ + ":hide " + engine::toString(p)); }
    void destroy() override { log_.push_back(tag_ + ":destroy"); }

protected:
    std::string tag_;
    // Refers to the fixture's log, shared by all scenes of a test, so the order of calls between
    // different scenes is visible too. The log must outlive the scenes.
    Log& log_;
};

// Also logs when an overlay shown on it has ended.
class ParentScene : public LoggingScene {
public:
    using LoggingScene::LoggingScene;
    // The prefix is fixed rather than taken from tag_; it matches the tag "P" that addParent()
    // passes.
    void overlayEnded(const std::string& name) override { log_.push_back("P:overlayEnded " + name); }
};

class SceneTest : public ::testing::Test {
protected:
    // Some tests also call this by hand inside a loop, to start each case with a fresh runtime and
    // the four scenes registered. It leaves log and made as they are, so such cases discard old
    // entries with take().
    void SetUp() override {
        reset();
        for (const char* name : {"A", "B", "O1", "O2"}) {
            std::string n = name;
            // The name is captured by value because the factory runs later, when the loop variable
            // is gone. The count goes up on each creation, which is how tests tell a kept scene
            // from one made again.
            composer().registerScene(n, [this, n] {
                ++made[n];
                return std::make_unique<LoggingScene>(n, log);
            });
        }
    }
    // The factories capture this and the scenes refer to log, so the runtime is reset while the
    // fixture's members still exist.
    void TearDown() override { reset(); }
    void addParent() {
        composer().registerScene("P", [this] { return std::make_unique<ParentScene>("P", log); });
    }
    static void reset() { testing_support::resetRuntime(); }
    static void steps(int n) { testing_support::steps(n); }
    // A tap: began and ended at one point, dispatched in the next frame.
    static void tap(float x, float y) {
        engine::input().queueTouch(engine::TouchPhase::began, x, y);
        engine::input().queueTouch(engine::TouchPhase::ended, x, y);
        runtime().step();
    }
    // Hands over the entries since the last call and leaves the log empty, so each check sees only
    // what happened after the previous one. The clear() is needed because a moved-from vector has
    // no guaranteed content.
    Log take() {
        Log out = std::move(log);
        log.clear();
        return out;
    }

    Log log;
    std::map<std::string, int> made;
};

// Joins a log into one string, so a failed comparison prints both sequences in full. For example,
// {"A:create", "A:show will"} becomes "[A:create, A:show will]", and an empty log becomes "[]".
std::string show(const Log& l) {
    std::string s;
    for (auto& e : l) s += (s.empty() ? "" : ", ") + e;
    return "[" + s + "]";
}

TEST_F(SceneTest, GotoWithoutEffectRunsEveryPhaseAtOnce) {
    composer().gotoScene("A");
    EXPECT_EQ(show(take()), show({"A:create", "A:show will", "A:show did"}));
    EXPECT_EQ(composer().currentSceneName(), "A");
    composer().gotoScene("B");
    // The new scene is created before the old one hears anything, and both "will" phases come
    // before either "did" phase.
    EXPECT_EQ(show(take()), show({"B:create", "A:hide will", "B:show will", "A:hide did", "B:show did"}));
    EXPECT_FALSE(composer().findScene("A")->view().isVisible) << "the hidden scene's view stays on screen";
    EXPECT_TRUE(composer().findScene("B")->view().isVisible);
}

TEST_F(SceneTest, SceneIsKeptAndNotMadeAgainOnASecondVisit) {
    composer().gotoScene("A");
    Scene* first = composer().currentScene();
    composer().gotoScene("B");
    take();
    composer().gotoScene("A");
    // No create entry here: the second visit goes straight to the show phases of the kept scene.
    EXPECT_EQ(show(take()), show({"B:hide will", "A:show will", "B:hide did", "A:show did"}));
    EXPECT_EQ(composer().currentScene(), first);
    EXPECT_EQ(made["A"], 1);
    EXPECT_EQ(made["B"], 1);
}

TEST_F(SceneTest, GotoTheCurrentSceneDoesNothing) {
    composer().gotoScene("A");
    take();
    composer().gotoScene("A");
    EXPECT_TRUE(take().empty());
    // A name that was never registered leaves the current scene in place.
    composer().gotoScene("nowhere");
    EXPECT_EQ(composer().currentSceneName(), "A");
}

TEST_F(SceneTest, SlideLeftRunsTheDidPhasesAfterItsTime) {
    // Started at several points of the clock: 400 ms is 12 frames wherever it starts.
    for (int start : {0, 5, 8, 11}) {
        SceneTest::reset();
        SetUp();
        composer().gotoScene("A");
        // Moves the clock on before the change, so that an effect whose length depended on the
        // frame it started in would fail for some of the starts.
        steps(start);
        take();
        composer().gotoScene("B", GotoOptions{SceneEffect::slideLeft, 400});
        EXPECT_EQ(show(take()), show({"B:create", "A:hide will", "B:show will"})) << "start " << start;
        EXPECT_TRUE(composer().transitioning());
        Group& bView = composer().findScene("B")->view();
        // Holds before any frame has run: the start position is set by gotoScene itself.
        EXPECT_FLOAT_EQ(bView.x, 320) << "the new scene comes in from the right";
        // The first step after the start is at t = 0, so six steps reach 5 frames, about 167 of
        // 400 ms. Both views are then strictly between their end positions.
        steps(6);
        EXPECT_GT(bView.x, 0);
        EXPECT_LT(bView.x, 320);
        EXPECT_LT(composer().findScene("A")->view().x, 0) << "the old scene leaves to the left";
        steps(5); // frames start .. start+10 done
        EXPECT_TRUE(take().empty()) << "start " << start << ": did phases before 400 ms";
        steps(1); // frame start+11: t = 366.7 ms after the start
        EXPECT_TRUE(take().empty()) << "start " << start << ": did phases before 400 ms";
        steps(1); // frame start+12: 400 ms
        EXPECT_EQ(show(take()), show({"A:hide did", "B:show did"})) << "start " << start;
        EXPECT_FALSE(composer().transitioning());
        EXPECT_FLOAT_EQ(bView.x, 0);
        EXPECT_FALSE(composer().findScene("A")->view().isVisible);
        EXPECT_FLOAT_EQ(composer().findScene("A")->view().x, 0) << "the old view is put back for its next visit";
    }
}

TEST_F(SceneTest, TouchesAreBlockedDuringASceneChange) {
    composer().gotoScene("A");
    composer().gotoScene("B", GotoOptions{SceneEffect::fade, 300});
    take();
    tap(160, 240);
    EXPECT_TRUE(take().empty()) << "a touch reached a scene during the change";
    // The tap used one step, so this makes 13. A 300 ms effect is 9 frames and ends on the tenth
    // step, counting the one at t = 0.
    steps(12);
    take();
    tap(160, 240);
    EXPECT_EQ(show(take()), show({"B:touch"}));
}

TEST_F(SceneTest, OverlayReplacementHidesAndDestroysTheFirstBeforeMakingTheSecond) {
    composer().gotoScene("A");
    composer().showOverlay("O1");
    EXPECT_EQ(composer().overlay()->parentScene(), composer().currentScene());
    take();
    // A weak pointer, so the test does not itself keep the view alive. The check below accepts
    // either outcome: the view freed, or still held somewhere but removed from the stage.
    std::weak_ptr<engine::Group> firstView = composer().overlay()->viewPtr();
    composer().showOverlay("O2");
    EXPECT_EQ(show(take()),
              show({"O1:hide will", "O1:hide did", "O1:destroy", "O2:create", "O2:show will", "O2:show did"}));
    EXPECT_EQ(composer().overlayName(), "O2");
    auto v = firstView.lock();
    EXPECT_TRUE(!v || v->removed()) << "the first overlay's view is still on the stage";
}

TEST_F(SceneTest, OverlayIsMadeAfreshEachTime) {
    composer().gotoScene("A");
    composer().showOverlay("O1");
    composer().hideOverlay();
    composer().showOverlay("O1");
    EXPECT_EQ(made["O1"], 2);
    EXPECT_EQ(show(take()),
              show({"A:create", "A:show will", "A:show did", "O1:create", "O1:show will", "O1:show did", "O1:hide will",
                    "O1:hide did", "O1:destroy", "O1:create", "O1:show will", "O1:show did"}));
}

TEST_F(SceneTest, GotoSceneHidesTheOverlayFirst) {
    composer().gotoScene("A");
    composer().showOverlay("O1");
    take();
    composer().gotoScene("B");
    Log l = take();
    // Must be an ASSERT: the next line indexes the first three entries, and a shorter log would be
    // read past its end.
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(show({l[0], l[1], l[2]}), show({"O1:hide will", "O1:hide did", "O1:destroy"}));
    EXPECT_EQ(composer().overlay(), nullptr);
}

TEST_F(SceneTest, TheParentHearsOfItsOverlaysEndAfterItIsDestroyedWhateverHidItAndOnlyOnce) {
    addParent();
    struct Case {
        const char* how;
        std::function<void()> hide;
        int framesBeforeEnd; // frames after hide() in which the parent has not heard yet
    } cases[] = {
        {"hideOverlay at once", [] { composer().hideOverlay(SceneEffect::none, 0); }, 0},
        {"hideOverlay with a 300 ms fade", [] { composer().hideOverlay(SceneEffect::fade, 300); }, 8},
        {"another overlay takes its place", [] { composer().showOverlay("O2"); }, 0},
        {"a scene change", [] { composer().gotoScene("B"); }, 0},
    };
    for (const auto& c : cases) {
        reset();
        addParent();
        // The reset above dropped the registrations, so the scenes are registered again, here
        // without counting them in made. P stands in for A as the scene beneath.
        for (const char* name : {"B", "O1", "O2"}) {
            std::string n = name;
            composer().registerScene(n, [this, n] { return std::make_unique<LoggingScene>(n, log); });
        }
        composer().gotoScene("P");
        composer().showOverlay("O1");
        take();
        c.hide();
        if (c.framesBeforeEnd > 0) {
            // Eight steps reach t = 7 frames, about 233 of 300 ms. The three steps further down
            // make eleven, one past the tenth, on which the effect ends.
            steps(c.framesBeforeEnd);
            // Reads log directly instead of calling take(), so the entries stay for the order
            // checks below.
            EXPECT_EQ(std::count(log.begin(), log.end(), "P:overlayEnded O1"), 0)
                << c.how << ": heard while the effect still runs: " << show(log);
            steps(3);
        }
        Log l = take();
        EXPECT_EQ(std::count(l.begin(), l.end(), "P:overlayEnded O1"), 1) << c.how << ": " << show(l);
        auto destroyed = std::find(l.begin(), l.end(), "O1:destroy");
        auto ended = std::find(l.begin(), l.end(), "P:overlayEnded O1");
        // If the destroy entry is missing, find returns end(), which is not less than ended, so
        // the check fails in that case too.
        EXPECT_LT(destroyed, ended) << c.how << ": the parent heard before the overlay was gone: " << show(l);
        auto parentHidden = std::find(l.begin(), l.end(), "P:hide will");
        // Only the scene change hides the parent as well; there it must hear of the overlay's end
        // before its own hide begins.
        if (parentHidden != l.end()) {
            EXPECT_LT(ended, parentHidden) << c.how << ": " << show(l);
        }
    }
}

TEST_F(SceneTest, ModalOverlayTakesEveryTouch) {
    // A wide window: the letterbox bars are part of the screen too.
    runtime().setViewport(engine::computeViewport(1920, 1080));
    composer().gotoScene("A");
    int runtimeTouches = 0;
    // Counts touches that nothing on the stage took. It refers to a local variable, so no touch
    // may be dispatched once the test body has ended.
    engine::input().addTouchListener([&](const engine::TouchEvent&) {
        ++runtimeTouches;
        return true;
    });
    composer().showOverlay("O1", OverlayOptions{true});
    // The overlay's own full-screen rect takes touches; remove it so only the modal guard is left.
    Group& ov = composer().overlay()->view();
    ov.remove(ov.numChildren());
    take();
    // The stage is 320 by 480, so the first three points lie on it and the last two, at x = -200
    // and x = 500, lie in the bars to its left and right.
    const engine::Point points[] = {{160, 240}, {1, 1}, {319, 479}, {-200, 240}, {500, 100}};
    for (auto p : points) {
        tap(p.x, p.y);
        EXPECT_TRUE(take().empty()) << "touch at " << p.x << "," << p.y << " reached the scene";
        EXPECT_EQ(runtimeTouches, 0) << "touch at " << p.x << "," << p.y << " reached the runtime listener";
    }
    // With the overlay its guard must go too, so the same tap now reaches the scene.
    composer().hideOverlay();
    take();
    tap(160, 240);
    EXPECT_EQ(show(take()), show({"A:touch"}));
}

TEST_F(SceneTest, NonModalOverlayLetsTouchesThrough) {
    composer().gotoScene("A");
    composer().showOverlay("O1", OverlayOptions{false});
    Group& ov = composer().overlay()->view();
    // Without its rect the overlay has nothing of its own to take a touch, so the tap shows
    // whether a guard was put up.
    ov.remove(ov.numChildren());
    take();
    tap(160, 240);
    EXPECT_EQ(show(take()), show({"A:touch"}));
}

TEST_F(SceneTest, HideOverlayWithAnEffectTakesTheDefaultDuration) {
    composer().gotoScene("A");
    steps(2);
    composer().showOverlay("O1");
    take();
    composer().hideOverlay(SceneEffect::fade); // default time: 500 ms = 15 frames
    EXPECT_EQ(show(take()), show({"O1:hide will"}));
    // The overlay stops being the current one as soon as the hide starts, although its "did" phase
    // and destroy wait for the effect to end.
    EXPECT_EQ(composer().overlay(), nullptr);
    // Fifteen steps reach only t = 14 frames, because the first is at t = 0; the sixteenth reaches
    // 500 ms.
    steps(15);
    EXPECT_TRUE(take().empty()) << "hidden before the default duration";
    steps(1);
    EXPECT_EQ(show(take()), show({"O1:hide did", "O1:destroy"}));
    EXPECT_FALSE(composer().transitioning());
}

TEST_F(SceneTest, OverlayFadeInRunsShowDidAtItsEnd) {
    composer().gotoScene("A");
    take();
    composer().showOverlay("O1", OverlayOptions{true, SceneEffect::fade, 300});
    EXPECT_EQ(show(take()), show({"O1:create", "O1:show will"}));
    steps(9);
    EXPECT_TRUE(take().empty());
    steps(1);
    EXPECT_EQ(show(take()), show({"O1:show did"}));
    EXPECT_FLOAT_EQ(composer().overlay()->view().alpha, 1);
}

TEST_F(SceneTest, OverlayHiddenWhileFadingInLeavesNoTouchBlock) {
    struct Case {
        const char* name;
        int how; // 0: hideOverlay, 1: another overlay, 2: another scene
    } cases[] = {{"hidden", 0}, {"replaced", 1}, {"scene changed", 2}};
    for (const auto& c : cases) {
        SceneTest::reset();
        SetUp();
        composer().gotoScene("A");
        composer().showOverlay("O1", OverlayOptions{true, SceneEffect::fade, 300});
        // Three steps leave the 300 ms fade unfinished, so each case below cuts it off midway.
        steps(3);
        if (c.how == 0) composer().hideOverlay();
        if (c.how == 1) {
            // Non-modal and stripped of its rect, so O2 takes no touch itself. If the tap fails to
            // reach A, a block left over from O1's fade is the cause.
            composer().showOverlay("O2", OverlayOptions{false});
            Group& ov = composer().overlay()->view();
            ov.remove(ov.numChildren());
        }
        if (c.how == 2) composer().gotoScene("B");
        // Longer than the whole 300 ms fade, so even an effect that had kept running would be over
        // by now.
        steps(20);
        EXPECT_FALSE(composer().transitioning()) << c.name;
        take();
        tap(160, 240);
        EXPECT_EQ(show(take()), show({c.how == 2 ? "B:touch" : "A:touch"})) << c.name;
    }
}

TEST_F(SceneTest, TheRunningEffectIsNamedUntilItEnds) {
    const struct Case {
        const char* what;
        std::function<void()> start;
        const char* expected;
        // 400 ms is 12 frames, plus the step at t = 0, which gives 13. Zero marks the case without
        // an effect, where transitioning() must be false from the start.
        int frames; // until it has ended
    } cases[] = {
        {"scene change",
         [] {
             composer().gotoScene("B", GotoOptions{SceneEffect::slideLeft, 400});
         },
         "goto B", 13},
        {"overlay shown",
         [] {
             composer().showOverlay("O1", OverlayOptions{true, SceneEffect::zoomOutIn, 400});
         },
         "show O1", 13},
        {"overlay hidden",
         [] {
             composer().showOverlay("O1");
             composer().hideOverlay(SceneEffect::zoomOutIn, 400);
         },
         "hide O1", 13},
        {"no effect", [] { composer().showOverlay("O1"); }, "", 0},
    };
    for (const auto& c : cases) {
        SceneTest::reset();
        SetUp();
        composer().gotoScene("A");
        c.start();
        EXPECT_EQ(composer().runningEffect(), c.expected) << c.what;
        EXPECT_EQ(composer().transitioning(), c.frames > 0) << c.what;
        steps(c.frames);
        EXPECT_EQ(composer().runningEffect(), "") << c.what << ": after " << c.frames << " frames";
        EXPECT_FALSE(composer().transitioning()) << c.what;
    }
}

// A press that the effect's blocker took stays the blocker's after the effect
// has ended: its moves and its lift never reach the scene or the runtime.
TEST_F(SceneTest, ATouchPressedDuringAnEffectIsNotHeardBeneathAfterIt) {
    composer().gotoScene("A");
    Log heard;
    engine::input().addTouchListener([&](const engine::TouchEvent& e) {
        heard.push_back(std::string("runtime:") + engine::toString(e.phase));
        return true;
    });
    // The scene's own rect is gone: what is beneath is the runtime listener.
    Group& v = composer().currentScene()->view();
    v.remove(v.numChildren());
    composer().showOverlay("O1");
    composer().hideOverlay(SceneEffect::zoomOutIn, 400);
    steps(6);
    engine::input().queueTouch(engine::TouchPhase::began, 160, 240);
    // The press goes out in the first of these steps, the seventh since the hide began. The effect
    // ends on the thirteenth, so the finger is still down when it is over.
    steps(10);
    ASSERT_FALSE(composer().transitioning());
    engine::input().queueTouch(engine::TouchPhase::moved, 100, 300);
    engine::input().queueTouch(engine::TouchPhase::ended, 100, 300);
    steps(1);
    // Neither the press, the move nor the lift may show up here.
    EXPECT_EQ(show(heard), show({}));
    engine::input().queueTouch(engine::TouchPhase::began, 160, 240);
    engine::input().queueTouch(engine::TouchPhase::ended, 160, 240);
    steps(1);
    EXPECT_EQ(show(heard), show({"runtime:began", "runtime:ended"})) << "the next touch is the scene's again";
}

TEST_F(SceneTest, ResetForgetsScenesAndTheirViews) {
    composer().gotoScene("A");
    std::weak_ptr<engine::Group> view = composer().currentScene()->viewPtr();
    // The composer's own reset, not the fixture's, which resets the runtime. It drops the
    // registrations as well as the scenes, so hasScene() is false afterwards.
    composer().reset();
    EXPECT_EQ(composer().currentScene(), nullptr);
    EXPECT_FALSE(composer().hasScene("A"));
    auto v = view.lock();
    EXPECT_TRUE(!v || v->removed());
}

} // namespace
