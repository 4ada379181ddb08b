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
        // Bound after the context is renewed, because renewing also starts the cached flag afresh.
        vokAds::bindVideoCachedFlag([this] { cached_ = true; }, [this] { return cached_; });
    }
    // Takes leftover advert panels off the stage. The first child is removed until none is left,
    // so shifting indexes do not matter.
    void TearDown() override {
        engine::ads::reset();
        while (engine::stage().numChildren() > 0) engine::stage().remove(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine::runtime().step();
    }
    bool cached_ = false;
};

// For the tests below that do without the fixture.
void frames1() { engine::runtime().step(); }

TEST_F(AdsTest, InitReportsCachedOnALaterFrameUnlessTheAnswerIsNone) {
    struct Case {
        engine::ads::Answer answer;
        bool cached;
    } cases[] = {{engine::ads::Answer::interactive, true},
                 {engine::ads::Answer::complete, true},
                 {engine::ads::Answer::none, false}};
    for (const auto& c : cases) {
        // Run again by hand so that each case begins with a new context and a lowered flag;
        // otherwise a true from the case before would hide a missing report.
        SetUp();
        engine::ads::setAnswer(c.answer);
        adsLib_video().init({.apple = "a", .google = "g"});
        EXPECT_FALSE(cached_) << "cached must not be reported inside init";
        frames(2);
        EXPECT_EQ(cached_, c.cached) << "answer " << static_cast<int>(c.answer);
    }
}

TEST_F(AdsTest, FixedAnswersReachTheCallbackAtOnce) {
    // A function hears every view; a record's complete only a complete one.
    struct Case {
        engine::ads::Answer answer;
        // Three outcomes: true for a full view, false for one broken off, and empty when the
        // callback was never called.
        std::optional<bool> heard;
        int completes;
    } cases[] = {{engine::ads::Answer::complete, true, 1},
                 {engine::ads::Answer::abort, false, 0},
                 {engine::ads::Answer::none, std::nullopt, 0}};
    for (const auto& c : cases) {
        SetUp();
        engine::ads::setAnswer(c.answer);
        adsLib_video().init({});
        frames(1);
        std::optional<bool> heard;
        // No frame is stepped between this call and the check, so a fixed answer has to arrive
        // inside showVideoAd itself.
        adsLib_video().showVideoAd(std::function<void(bool)>([&](bool done) { heard = done; }));
        EXPECT_EQ(heard, c.heard) << "answer " << static_cast<int>(c.answer);
        int completes = 0;
        // The same answer through a record: an abort, which the function above hears as false,
        // leaves this count at 0.
        adsLib_video().showVideoAd(vokAdsLib_video::CompleteRecord{[&] { ++completes; }});
        EXPECT_EQ(completes, c.completes) << "record, answer " << static_cast<int>(c.answer);
        EXPECT_TRUE(engine::ads::requests().backButtonDisabled) << "the back button must be off while a video shows";
    }
}

TEST_F(AdsTest, InteractiveVideoCompletesAfterFiveSecondsOrFailsWhenClosed) {
    adsLib_video().init({});
    // One frame lets the cached report arrive, so the show below finds an advert ready.
    frames(1);
    std::optional<bool> heard;
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool done) { heard = done; }));
    EXPECT_TRUE(engine::ads::isShowing());
    frames(140); // 4.67 s
    EXPECT_FALSE(heard.has_value());
    // 160 frames in all, at 30 a second, make 5.33 s: just past the five seconds.
    frames(20);
    ASSERT_TRUE(heard.has_value());
    EXPECT_TRUE(*heard);
    EXPECT_FALSE(engine::ads::isShowing());

    // Cleared so that the first view's answer cannot pass for the second's.
    heard.reset();
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool done) { heard = done; }));
    frames(10);
    // The close button sits at the panel's top right.
    engine::input().queueTouch(engine::TouchPhase::began, 272, 158);
    // Press and release are both queued before the one frame that handles them. Only 11 frames
    // have run by then, so the answer comes from the tap and not from the five seconds running
    // out.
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
    // Asked for while the first video is still open. It takes over the callback, and the first
    // hears nothing at all, not even false.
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
    // Still 1 after two shows: the aborted one added nothing.
    EXPECT_EQ(complete, 1);
}

TEST_F(AdsTest, ShowBeforeAnyCachedAdvertInitialisesAgain) {
    engine::ads::setAnswer(engine::ads::Answer::complete);
    adsLib_video().init({.apple = "apple-id", .google = "google-id"});
    // No frame ran: nothing is cached yet.
    testing::internal::CaptureStdout();
    // The capture began after init, so the line looked for can only come from this call.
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
    // Two returns make two sessions; init by itself starts none.
    EXPECT_EQ(engine::ads::interstitialSessionCount(), 2);
    EXPECT_EQ(out.find("0123456789abcdef0123456789abcdef01234567"), std::string::npos) << out;
    // The app id is also the start of the signature, so this search would catch either one printed
    // whole.
    EXPECT_EQ(out.find("0123456789abcdef01234567"), std::string::npos) << "app id printed whole: " << out;
    EXPECT_NE(out.find("cached"), std::string::npos) << out;
}

TEST_F(AdsTest, OnlyAnAdvertCachedStopsTheReInitialisationAndTheFlagStaysUp) {
    engine::ads::setAnswer(engine::ads::Answer::complete);
    adsLib_video().init({.apple = "apple-id", .google = "google-id"});
    // A reference, so the checks below see the counts as they stand after each call.
    const auto& asked = engine::ads::requests();
    EXPECT_EQ(asked.videoProvider, "vungle");
    adsLib_video().showVideoAd(std::function<void(bool)>([](bool) {}));
    EXPECT_EQ(asked.videoInits, 2) << "nothing was cached: show initialises again";
    EXPECT_EQ(asked.videoAppId, "google-id") << "with the remembered settings";
    // The repeated initialisation does not swallow the request: the advert is still shown.
    EXPECT_EQ(asked.shows, 1);
    frames(1);
    ASSERT_TRUE(cached_);
    // Three more views bring the shows from 1 to 4 while the initialisations stay at 2.
    for (int i = 0; i < 3; ++i) adsLib_video().showVideoAd(std::function<void(bool)>([](bool) {}));
    EXPECT_EQ(asked.videoInits, 2) << "a cached advert was reported: no more initialisation";
    EXPECT_EQ(asked.shows, 4);
    EXPECT_TRUE(cached_) << "views never lower the flag";
}

TEST_F(AdsTest, ACallbackMayAskForTheNextVideo) {
    engine::ads::setAnswer(engine::ads::Answer::complete);
    adsLib_video().init({});
    frames(1);
    int first = 0, second = 0;
    // With a fixed answer the callback runs inside showVideoAd, so the second request is made
    // while the first is still being answered. Each callback must run exactly once, though the
    // inner request replaces the outer one's callback.
    adsLib_video().showVideoAd(std::function<void(bool)>([&](bool) {
        ++first;
        adsLib_video().showVideoAd(std::function<void(bool)>([&](bool) { ++second; }));
    }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "the video asked for inside the first's callback answers its own";
}

// The name has to match exactly: other case, an empty name and Mac OS X all get the Google
// settings.
TEST(AdWrapperSettings, TheAppleSettingsServeOnlyIPhoneOs) {
    struct Case {
        const char* platformName;
        bool apple;
    } cases[] = {{"iPhone OS", true}, {"Android", false},   {"Linux", false},
                 {"Mac OS X", false}, {"iphone os", false}, {"", false}};
    // Every value differs from the others, so a mix-up of platform or of id and signature shows.
    const std::string videoApple = "video-apple-0001", videoGoogle = "video-google-0002";
    const vokAdsLib_charboost::Ids apple{"aaaaaaaaaaaaaaaaaaaa0001", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa0001"},
        google{"bbbbbbbbbbbbbbbbbbbb0002", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb0002"};
    for (const auto& c : cases) {
        engine::ContextOptions options;
        // The platform is part of the context's options, so it must be set before the context is
        // made.
        options.system.platformName = c.platformName;
        testing_support::renewContext(std::move(options));
        testing::internal::CaptureStdout();
        adsLib_video().init({.apple = videoApple, .google = videoGoogle});
        adsLib_charboost().init({.apple = apple, .google = google});
        const std::string out = testing::internal::GetCapturedStdout();
        const auto& asked = engine::ads::requests();
        const std::string input = std::string("input: platform '") + c.platformName + "'";
        EXPECT_EQ(asked.videoAppId, c.apple ? videoApple : videoGoogle) << input;
        const auto& ids = c.apple ? apple : google;
        EXPECT_EQ(asked.interstitialAppId, ids.AppID) << input;
        EXPECT_EQ(asked.interstitialSignature, ids.AppSignature) << input;
        // Still 1 in every round, so the counts start over with each context.
        EXPECT_EQ(asked.interstitialCaches, 1) << input;
        for (const std::string& secret :
             {videoApple, videoGoogle, apple.AppID, apple.AppSignature, google.AppID, google.AppSignature})
            EXPECT_EQ(out.find(secret), std::string::npos) << input << ": printed whole: " << out;
    }
}

TEST(AdWrapperSettings, EachGameStartsWithNoVideoCached) {
    adsLib_video().init({});
    // The report comes on a frame after init, so one has to run before the flag can be up.
    frames1();
    EXPECT_TRUE(vokAds::videoCached());
    testing_support::renewContext();
    EXPECT_FALSE(vokAds::videoCached()) << "the cached flag outlived its game";
}

} // namespace
