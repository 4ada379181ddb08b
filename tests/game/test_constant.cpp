// Saved progress and the coin rule.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <limits>
#include <variant>

#include "GameFixture.h"
#include "code/Constant.h"
#include "engine/Services.h"
#include "engine/Display.h"
#include "engine/Storage.h"

#include <sys/resource.h>

namespace {

using code::Constant;

// The table fits one coin per 10 points up to 100, then one per 5 up to 200, then one per 3,
// rounded down: 199 gives 10 + 99/5 = 29, and 1000 gives 30 + 800/3 = 296.
TEST(CountScore, ThreeBandsJoinWithoutAStep) {
    struct Case {
        int score, coins;
    };
    // Values sit in pairs around each step and each join, such as 99 and 100, 104 and 105, 199 and
    // 200, 202 and 203, where a wrong comparison or rounding shows first.
    const Case cases[] = {{0, 0},    {9, 0},    {10, 1},   {19, 1},   {99, 9},    {100, 10},
                          {104, 10}, {105, 11}, {150, 20}, {199, 29}, {200, 30},  {201, 30},
                          {202, 30}, {203, 31}, {300, 63}, {400, 96}, {600, 163}, {1000, 296}};
    for (const Case& c : cases) {
        int got = Constant::countScore(c.score);
        EXPECT_EQ(got, c.coins) << "countScore(" << c.score << "): expected " << c.coins << ", got " << got;
    }
}

// Each test writes what it reads; the first-start values were read by the
// shared game before anything could write.
class SavedProgress : public ::testing::Test {
protected:
    // Makes the shared game if there is none yet; k() has nothing to refer to before that.
    void SetUp() override { hftest::World::get(); }
    // The current game's; the game is made in SetUp, after the fixture.
    static Constant& k() { return code::constant(); }
};

TEST_F(SavedProgress, FirstStartDefaults) {
    // Read from the snapshot and not through k(), because other tests in this process may already
    // have overwritten the saved values.
    const hftest::FirstStart& f = hftest::World::get().firstStart();
    EXPECT_EQ(f.bestScore, 0);
    EXPECT_EQ(f.currentScore, 0);
    EXPECT_EQ(f.totalCoin, 500);
    EXPECT_EQ(f.badgePassNum, 0);
    EXPECT_FALSE(f.collision);
}

TEST_F(SavedProgress, NumbersReadBackUnchangedAndStayNumbers) {
    // No range or sign check: keeping the balance above 0 is the callers' job.
    const int values[] = {0, 1, 500, -1, -250, 99999, 123456789, INT_MAX, INT_MIN};
    for (int v : values) {
        k().setTotalCoin(v);
        EXPECT_EQ(k().getTotalCoin(), v) << "setTotalCoin(" << v << ") then getTotalCoin()";
        // Looks beneath Constant at the stored variant itself, since a getter that converted text
        // would hide a change of type.
        auto stored = engine::preference().get("totalCoin");
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(std::holds_alternative<double>(*stored)) << "totalCoin " << v << " is not kept as a number";
    }
}

// Counts beyond an int come back whole; a saved value that is no whole number
// in range is damaged for its key: said, the file kept as it was, the default.
TEST_F(SavedProgress, CountsAre64BitAndADamagedOneFallsBackToItsDefault) {
    // The value is written straight into storage under the key and read through the getter, so a
    // case can hold what the integer setters could not write.
    struct Case {
        const char* what;
        const char* key;
        engine::StoredValue saved;
        std::int64_t (Constant::*get)() const;
        std::int64_t expected;
        bool damaged;
    };
    // NaN compares false with everything, so a range check written as two rejecting comparisons
    // would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"a best of 3e9", "bestScore", 3e9, &Constant::getBestScore, 3000000000LL, false},
        {"2^53 coins", "totalCoin", 9007199254740992.0, &Constant::getTotalCoin, 9007199254740992LL, false},
        {"a negative balance", "totalCoin", -250.0, &Constant::getTotalCoin, -250, false},
        {"1e300 coins", "totalCoin", 1e300, &Constant::getTotalCoin, 500, true},
        {"NaN coins", "totalCoin", nan, &Constant::getTotalCoin, 500, true},
        {"half a badge", "badgePassNum", 2.5, &Constant::getBadgePassNum, 0, true},
        {"a score as text", "currentScore", std::string("12"), &Constant::getCurrentScore, 0, true},
    };
    namespace fs = std::filesystem;
    const fs::path dir = engine::dataDirectory();
    for (const auto& c : cases) {
        ASSERT_TRUE(engine::preference().set(c.key, c.saved)) << c.what;
        std::error_code ec;
        // Clears copies left by an earlier case; otherwise the checks for damaged-1 and damaged-2
        // would see the wrong case's files.
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) fs::remove(e.path(), ec);
        // The capture spans just this one read, so the message found belongs to it.
        testing::internal::CaptureStderr();
        const std::int64_t got = (k().*c.get)();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(err.find("not a whole number in range") != std::string::npos, c.damaged) << c.what << ": " << err;
        EXPECT_EQ(fs::exists(dir / "preferences.json.damaged-1"), c.damaged) << c.what;
        if (c.damaged) {
            // The first read replaced the bad value with the default, so the second finds a sound
            // one and sets nothing aside again.
            EXPECT_EQ((k().*c.get)(), c.expected) << c.what << ": read again";
            // std::get throws if the key holds anything but a double, so this also proves that the
            // text "12" was replaced by a number.
            EXPECT_EQ(std::get<double>(*engine::preference().get(c.key)), static_cast<double>(c.expected))
                << c.what << ": the key holds its default now";
            EXPECT_FALSE(fs::exists(dir / "preferences.json.damaged-2")) << c.what << ": kept aside once";
        }
    }
}

TEST_F(SavedProgress, EveryKeyRoundTrips) {
    // Setter and getter are paired as member pointers, with a different value per key, so two keys
    // mixed up in one of them would show.
    struct Case {
        const char* key;
        void (Constant::*set)(std::int64_t);
        std::int64_t (Constant::*get)() const;
        std::int64_t value;
    };
    const Case cases[] = {{"bestScore", &Constant::setBestScore, &Constant::getBestScore, 1234},
                          {"currentScore", &Constant::setCurrentScore, &Constant::getCurrentScore, 77},
                          {"totalCoin", &Constant::setTotalCoin, &Constant::getTotalCoin, 42},
                          {"badgePassNum", &Constant::setBadgePassNum, &Constant::getBadgePassNum, 3}};
    for (const Case& c : cases) {
        (k().*c.set)(c.value);
        EXPECT_EQ((k().*c.get)(), c.value) << c.key;
    }
    // The flag is a bool and does not fit the table's 64-bit signatures, so it makes its round
    // trip by hand.
    k().setIsCollision(true);
    EXPECT_TRUE(k().getIsCollision());
    auto stored = engine::preference().get("collision");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(std::holds_alternative<bool>(*stored)) << "collision is not kept as true/false";
    k().setIsCollision(false);
    EXPECT_FALSE(k().getIsCollision());
}

TEST_F(SavedProgress, ReadsGoToStorageNotAMemoryCopy) {
    k().setTotalCoin(10);
    // Changes the value behind Constant's back; a copy cached by setTotalCoin() would still answer
    // 10.
    engine::preference().set("totalCoin", 321.0);
    EXPECT_EQ(k().getTotalCoin(), 321);
}

TEST_F(SavedProgress, ValuesSurviveANewStorageOnTheSameDirectory) {
    // What the next start reads: a fresh storage object on the same files.
    k().setBestScore(601);
    k().setCurrentScore(19);
    k().setTotalCoin(-3);
    k().setBadgePassNum(4);
    k().setIsCollision(true);
    // Built while the game's own storage still exists, so it can know only what has already
    // reached the files.
    engine::Storage again(engine::dataDirectory());
    struct Case {
        const char* key;
        engine::StoredValue expected;
    };
    const Case cases[] = {
        {"bestScore", 601.0}, {"currentScore", 19.0}, {"totalCoin", -3.0}, {"badgePassNum", 4.0}, {"collision", true}};
    for (const Case& c : cases) {
        auto v = again.get(c.key);
        ASSERT_TRUE(v.has_value()) << c.key << " is missing after a restart";
        // index() tells which type the variant holds, so a changed type is reported apart from a
        // changed value.
        EXPECT_EQ(v->index(), c.expected.index()) << c.key << " changed its type";
        EXPECT_TRUE(*v == c.expected) << c.key;
    }
    // The storage is shared with later tests, so the flag is put back.
    k().setIsCollision(false);
}

// A data folder that takes no more writes (here: the file size limit): the
// best and the coins stay in memory, the player hears of it once, and the next
// save that works writes them.
TEST_F(SavedProgress, AFailedSaveKeepsTheValuesTellsThePlayerOnceAndTheNextSaveWritesThem) {
    // Counts groups standing directly on the stage that have a text child with exactly this
    // wording.
    auto toasts = [] {
        int n = 0;
        for (const auto& child : engine::stage().children()) {
            auto* g = dynamic_cast<const engine::Group*>(child.get());
            if (!g) continue;
            for (const auto& part : g->children()) {
                auto* t = dynamic_cast<const engine::Text*>(part.get());
                if (t && t->text() == "Progress not saved") ++n;
            }
        }
        return n;
    };
    // A toast from an earlier test may still be standing, so the checks below use the difference.
    const int toastsBefore = toasts();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. Ignored, a write past the limit fails with an error
    // that the storage can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process may raise that again but not
    // the hard one. Until it is restored, the limit applies to whatever file this process writes.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    k().setBestScore(4321);
    k().setTotalCoin(777);
    testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(k().getBestScore(), 4321);
    EXPECT_EQ(k().getTotalCoin(), 777);
    // Two saves failed, and one toast stands for both.
    EXPECT_EQ(toasts() - toastsBefore, 1);
    // A fresh Storage sees what is on disk, where the failed value must not have arrived.
    EXPECT_FALSE(engine::Storage(engine::dataDirectory()).get("bestScore") == engine::StoredValue(4321.0));

    testing::internal::CaptureStderr();
    // Setting a different key is enough: the save that works also writes the best and the coins
    // that were held in memory.
    k().setBadgePassNum(2);
    testing::internal::GetCapturedStderr();
    engine::Storage again(engine::dataDirectory());
    EXPECT_TRUE(again.get("bestScore") == engine::StoredValue(4321.0));
    EXPECT_TRUE(again.get("totalCoin") == engine::StoredValue(777.0));
    EXPECT_EQ(toasts() - toastsBefore, 1);
}

} // namespace
