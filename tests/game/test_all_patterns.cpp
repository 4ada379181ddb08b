// All 31 patterns together: every number the registry can draw makes a pattern,
// and seeded runs of draws, as the field makes them, meet every one of them.
#include "GameFixture.h"

#include <set>

#include "code/GameActionConfig.h"
#include "engine/Random.h"

namespace {

using hftest::PatternTest;
namespace config = code::GameActionConfig;

TEST_F(PatternTest, EveryNumberFrom1To31MakesAPatternThatGoesAtGameRest) {
    for (int k = 1; k <= config::kPatternCount; ++k) {
        const int before = field->numChildren();
        ASSERT_TRUE(config::createAction(160, -field->scrollOffset() - 250, *field, k)) << "pattern " << k;
        EXPECT_GT(field->numChildren(), before) << "pattern " << k << " made nothing";
    }
    const int bodies = engine::physics().bodyCount();
    EXPECT_GT(bodies, 31) << "every pattern brings monsters with bodies";
    code::run().gameRest = true;
    hftest::CoutCapture console;
    hftest::step(3);
    EXPECT_EQ(patternChildren(), 0) << "every pattern tore down at gameRest";
}

TEST_F(PatternTest, SeededRunsOfDrawsMeetEveryPattern) {
    config::forcePattern(std::nullopt);
    std::set<int> met;
    hftest::CoutCapture console;
    for (std::uint64_t seed : {1, 2, 3}) {
        engine::seedRandom(seed);
        for (int spawn = 0; spawn < 80; ++spawn) {
            const int k = config::drawPatternNumber();
            ASSERT_GE(k, 1);
            ASSERT_LE(k, config::kPatternCount);
            const int before = field->numChildren();
            ASSERT_TRUE(config::createAction(160, -field->scrollOffset() - 250, *field, k)) << "pattern " << k;
            EXPECT_GT(field->numChildren(), before) << "pattern " << k << " made nothing";
            met.insert(k);
            // As far apart as the field spawns them at its first speed.
            hftest::step(89);
        }
    }
    EXPECT_EQ(met.size(), static_cast<std::size_t>(config::kPatternCount));
}

} // namespace
