// The advertising stand-in and the two wrappers over it.
#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <filesystem>

#include "engine/Ads.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Services.h"
#include "vokLib/vokAdsLib_charboost.h"
#include "vokLib/vokAdsLib_video.h"
#include "vokLib/vokAdsState.h"

namespace {

class AdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::renewContext();
        engine::ads::reset();
        cached_ = false;
        vokAds::bindVideoCachedFlag([this] { cached_ = true; }, [this] { return cached_; });
    }
    void TearDown() override {
        engine::ads::reset();
        while (engine::stage().numChildren() > 0) engine::stage().remove(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine::runtime().step();
    }
    bool cached_ = false;
};

TEST_F(AdsTest, InitReportsCachedOnALaterFrameUnlessTheAnswerIsNone) {
    struct Case {
        engine::ads::Answer answer;
        bool cached;
    } cases[] = {{engine::ads::Answer::interactive, true},
                 {engine::ads::Answer::complete, true},
                 {engine::ads::Answer::none, false}};
    for (const auto& c : cases) {
        SetUp();
        engine::ads::setAnswer(c.answer);
        adsLib_video().init({.apple = "a", .google = "g"});
        EXPECT_FALSE(cached_) << "cached must not be reported inside init";
        frames(2);
        EXPECT_EQ(cached_, c.cached) << "answer " << static_cast<int>(c.answer);
    }
}

TEST_F(AdsTest, FixedAnswersReachTheCallbackAtOnce) {
    struct Case {
        engine::ads::Answer answer;
        std::optional<bool> heard;
    } cases[] = {{engine::ads::Answer::complete, true}, {engine::ads::Answer::abort, false}, {engine::ads::Answer::none, std::nullopt}};
    for (const auto& c : cases) {
        SetUp();
        engine::ads::setAnswer(c.answer);
        adsLib_video().init({});
        frames(1);
        std::optional<bool> heard;
        adsLib_video().showVideoAd(std::function<void(bool)>([&](bool done) { heard = done; }));
        EXPECT_EQ(heard, c.heard) << "answer " << static_cast<int>(c.answer);
    }
}

TEST_F(AdsTest, InteractiveVideoCompletesAfterFiveSecondsOrFailsWhenClosed) {
    adsLib_video().init({});
    frames(1);
    std::optional<bool> heard;
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool done) { heard = done; }));
    EXPECT_TRUE(engine::ads::isShowing());
    frames(140); // 4.67 s
    EXPECT_FALSE(heard.has_value());
    frames(20);
    ASSERT_TRUE(heard.has_value());
    EXPECT_TRUE(*heard);
    EXPECT_FALSE(engine::ads::isShowing());

    heard.reset();
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool done) { heard = done; }));
    frames(10);
    // The close button sits at the panel's top right.
    engine::input().queueTouch(engine::TouchPhase::began, 272, 158);
    engine::input().queueTouch(engine::TouchPhase::ended, 272, 158);
    frames(1);
    ASSERT_TRUE(heard.has_value());
    EXPECT_FALSE(*heard);
}

TEST_F(AdsTest, OnlyTheLatestCallbackHearsAndARecordHearsOnlyCompleteViews) {
    engine::ads::setAnswer(engine::ads::Answer::interactive);
    adsLib_video().init({});
    frames(1);
    int first = 0, second = 0;
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool) { ++first; }));
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool) { ++second; }));
    frames(160);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    engine::ads::setAnswer(engine::ads::Answer::abort);
    int complete = 0;
    adsLib_video().showVideoAd(vokAdsLib_video::CompleteRecord{[&] { ++complete; }});
    EXPECT_EQ(complete, 0);
    engine::ads::setAnswer(engine::ads::Answer::complete);
    adsLib_video().showVideoAd(vokAdsLib_video::CompleteRecord{[&] { ++complete; }});
    EXPECT_EQ(complete, 1);
}

TEST_F(AdsTest, ShowBeforeAnyCachedAdvertInitialisesAgain) {
    engine::ads::setAnswer(engine::ads::Answer::complete);
    adsLib_video().init({.apple = "apple-id", .google = "google-id"});
    // No frame ran: nothing is cached yet.
    testing::internal::CaptureStdout();
    adsLib_video().showVideoAd(std::function<void(bool)>([](bool) {}));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("rewarded video initialised"), std::string::npos) << out;
}

TEST_F(AdsTest, EachReturnToTheForegroundStartsASessionAndNoSecretIsPrinted) {
    testing::internal::CaptureStdout();
    adsLib_charboost().init({.apple = {"aaaaaaaaaaaaaaaaaaaaaaaa", "s1"},
                             .google = {"0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567"}});
    engine::runtime().notifyForeground();
    engine::runtime().notifyForeground();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine::ads::interstitialSessionCount(), 2);
    EXPECT_EQ(out.find("0123456789abcdef0123456789abcdef01234567"), std::string::npos) << out;
    EXPECT_EQ(out.find("0123456789abcdef01234567"), std::string::npos) << "app id printed whole: " << out;
    EXPECT_NE(out.find("cached"), std::string::npos) << out;
}

} // namespace
