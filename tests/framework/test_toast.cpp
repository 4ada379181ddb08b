/*
 * Checks Toast::show, from the box and text it builds to the fade that ends with its removal from
 * the stage. A test shows a toast, steps the shared runtime and then reads the toast's alpha and
 * removed state. Two stepping helpers differ in whether the frame exactly at the limit is run,
 * which lets a test look at the toast just before its end and right after it. Box and label have
 * to be fetched while the toast still has its children.
 */
#include "vokLib/Toast.h"

#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <string>

#include "engine/Display.h"
#include "engine/Runtime.h"

namespace {

// A fresh clock and a stage that holds only what the test made.
class ToastTest : public ::testing::Test {
protected:
    // Stage positions count from 1 and the rest move down after a removal, so removing position 1
    // until none is left empties the stage.
    void SetUp() override {
        testing_support::renewContext();
        while (engine::stage().numChildren() > 0) engine::stage().remove(1);
    }
    // The same clearing afterwards keeps a toast that is still fading from reaching the next test.
    void TearDown() override { SetUp(); }

    // Runs the frames whose game time is at most ms from now.
    static void runThrough(double ms) {
        // The slack of 1e-6 ms absorbs rounding in the frame times, so the frame at the limit
        // counts as reached. With ms of 0 this runs exactly the one frame that is due now.
        const double until = engine::runtime().now() + ms;
        while (engine::runtime().now() <= until + 1e-6) engine::runtime().step();
    }
    // Runs the frames whose game time is less than ms from now.
    static void runBefore(double ms) {
        // Here the slack works the other way and leaves the frame at the limit for the next call
        // to run; with ms of 0 nothing is stepped.
        const double until = engine::runtime().now() + ms;
        while (engine::runtime().now() < until - 1e-6) engine::runtime().step();
    }

    // Held, so that they can be asked after the toast let them go.
    static std::shared_ptr<const engine::RectShape> box(const engine::Group& toast) {
        // Null when the toast is empty or its first child is no rectangle, so callers assert on
        // the result before using it. This list counts from 0, unlike the stage positions.
        return toast.numChildren() > 0 ? std::dynamic_pointer_cast<const engine::RectShape>(toast.children()[0])
                                       : nullptr;
    }
    static std::shared_ptr<const engine::Text> label(const engine::Group& toast) {
        return toast.numChildren() > 1 ? std::dynamic_pointer_cast<const engine::Text>(toast.children()[1]) : nullptr;
    }
};

TEST_F(ToastTest, NetworkErrorToastIsABlackRoundedBoxWithWhiteText) {
    const auto toast = Toast::show("Network error");
    ASSERT_TRUE(toast);
    // Later positions are drawn on top, so the last one is the front.
    EXPECT_EQ(engine::stage().indexOf(toast.get()), engine::stage().numChildren()) << "drawn over everything";
    const engine::Point centre = toast->contentPosition();
    EXPECT_FLOAT_EQ(centre.x, 160);
    EXPECT_FLOAT_EQ(centre.y, 400);

    ASSERT_EQ(toast->numChildren(), 2);
    const auto b = box(*toast);
    const auto t = label(*toast);
    ASSERT_TRUE(b) << "first child: the box";
    ASSERT_TRUE(t) << "second child, over the box: the text";
    EXPECT_FLOAT_EQ(b->width(), 130) << "10 units for each of the 13 characters";
    EXPECT_FLOAT_EQ(b->height(), 35);
    EXPECT_FLOAT_EQ(b->cornerRadius, 10);
    EXPECT_EQ(b->kind(), "roundedRect");
    EXPECT_FLOAT_EQ(b->fill.r, 0);
    EXPECT_FLOAT_EQ(b->fill.g, 0);
    EXPECT_FLOAT_EQ(b->fill.b, 0);
    EXPECT_FLOAT_EQ(b->fill.a, 1);
    EXPECT_EQ(t->text(), "Network error");
    EXPECT_FLOAT_EQ(t->options().fontSize, 16);
    EXPECT_FLOAT_EQ(t->color.r, 1);
    EXPECT_FLOAT_EQ(t->color.g, 1);
    EXPECT_FLOAT_EQ(t->color.b, 1);
    // Both centred on the toast's centre.
    for (const engine::DisplayObject* o :
         {static_cast<const engine::DisplayObject*>(b.get()), static_cast<const engine::DisplayObject*>(t.get())}) {
        // Bounds are in stage coordinates: a box 130 wide centred on 160 spans 95 to 225, and one
        // 35 high centred on 400 spans 382.5 to 417.5.
        const engine::Rect r = o->contentBounds();
        EXPECT_NEAR(r.x + r.w / 2, 160, 1e-3) << o->kind();
        EXPECT_NEAR(r.y + r.h / 2, 400, 1e-3) << o->kind();
    }
}

TEST_F(ToastTest, FadesOutOverItsTimeAndIsRemoved) {
    struct Case {
        const char* call;
        double time;
        // Selects the call without time and position; the values in that row are then the defaults
        // that show is expected to apply.
        bool useDefault;
        float x, y;
    };
    const Case cases[] = {
        {"show(\"Network error\")", 3000, true, 160, 400},
        {"show(\"Saved\", 1000, 100, 50)", 1000, false, 100, 50},
    };
    for (const auto& c : cases) {
        testing_support::renewContext();
        const auto toast = c.useDefault ? Toast::show("Network error") : Toast::show("Saved", 1000, 100, 50);
        // Fetched before the fade, because the removal at its end is checked on these two objects
        // as well.
        const auto b = box(*toast);
        const auto t = label(*toast);
        ASSERT_TRUE(b && t) << "input: " << c.call;
        EXPECT_FLOAT_EQ(toast->contentPosition().x, c.x) << "input: " << c.call;
        EXPECT_FLOAT_EQ(toast->contentPosition().y, c.y) << "input: " << c.call;

        runBefore(c.time / 2);
        // A linear fade over the given time, as of the last frame run.
        const double last = engine::runtime().now() - engine::kFrameMs;
        // The clock already stands one frame past the last one run, so that frame is taken off
        // again. With 3000 ms the last frame run lies just below 1500, and alpha is just above
        // 0.5.
        EXPECT_NEAR(toast->alpha, 1 - last / c.time, 1e-4) << "input: " << c.call << " at " << last << " ms";
        runBefore(c.time / 2);
        EXPECT_FALSE(toast->removed()) << "input: " << c.call << ": still shown just before " << c.time << " ms";
        EXPECT_GT(toast->alpha, 0) << "input: " << c.call;

        // Both half runs left out the frame at their limit, so this single step is the one that
        // completes the fade and removes the toast.
        runThrough(0); // the frame at the fade's end
        EXPECT_TRUE(toast->removed()) << "input: " << c.call << ": expected gone after " << c.time << " ms, now "
                                      << engine::runtime().now() << " ms";
        EXPECT_TRUE(b->removed()) << "input: " << c.call;
        EXPECT_TRUE(t->removed()) << "input: " << c.call;
        // Position 0 means that the stage does not contain the object.
        EXPECT_EQ(engine::stage().indexOf(toast.get()), 0) << "input: " << c.call;
    }
}

// Each toast fades on its own clock. The first lasts 3000 ms; the second starts at about 500 ms
// and lasts 1000, so it ends at about 1500 ms.
TEST_F(ToastTest, TwoToastsInARowOverlap) {
    const auto first = Toast::show("Network error");
    runThrough(500);
    const auto second = Toast::show("Network error", 1000);

    EXPECT_EQ(engine::stage().indexOf(first.get()) + 1, engine::stage().indexOf(second.get()))
        << "the later toast is drawn over the earlier one";
    // At about 1000 ms the first toast has two thirds of its alpha left and the second about half.
    runThrough(500);
    EXPECT_FALSE(first->removed());
    EXPECT_FALSE(second->removed());
    EXPECT_GT(first->alpha, 0) << "both are on screen";
    EXPECT_GT(second->alpha, 0) << "both are on screen";

    // Passes 1500 ms but stays far below 3000 ms, so just the second toast may be gone.
    runThrough(600);
    EXPECT_TRUE(second->removed()) << "the second toast's shorter fade ends first";
    EXPECT_FALSE(first->removed()) << "and it does not take the first one with it";
    // Brings the clock to about 3600 ms, past the end of the first fade.
    runThrough(2000);
    EXPECT_TRUE(first->removed());
}

// Width is 10 units per byte, not per visible character: "Café" has four letters but five bytes
// and gets 50. An empty text still gets a box, of width 0.
TEST_F(ToastTest, BoxWidthCountsTheBytesOfTheUtf8Text) {
    struct Case {
        std::string text;
        float width;
    };
    const Case cases[] = {
        {"", 0},
        {"OK", 20},
        {"Caf\xc3\xa9", 50},              // é is two bytes
        {"\xe6\x97\xa5\xe6\x9c\xac", 60}, // two three-byte characters
        {"\xf0\x9f\x8e\x89 win", 80},     // a four-byte character, a space and three letters
    };
    for (const auto& c : cases) {
        const auto toast = Toast::show(c.text);
        const auto b = box(*toast);
        ASSERT_TRUE(b) << "input: \"" << c.text << "\"";
        EXPECT_FLOAT_EQ(b->width(), c.width) << "input: \"" << c.text << "\" (" << c.text.size()
                                             << " bytes)\nexpected: " << c.width << "\nactual: " << b->width();
        // No frame is stepped in this test, so the fade cannot clear the toast away; it is taken
        // off by hand before the next case.
        toast->removeSelf();
    }
}

} // namespace
