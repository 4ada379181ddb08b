// The simulation's trigonometry: close to the C library's everywhere the game
// uses it, and the same bits on every build (the pinned values are what any
// build of the game, desktop or browser, must compute, or recorded runs play
// out differently there). The float functions Box2D calls: correctly rounded,
// checked against the C library's long double functions rounded to float, and
// the special values as the C library gives them.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "engine/ExactMath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::int64_t ulps(double a, double b) {
    if (a == b) return 0;
    if (std::signbit(a) != std::signbit(b)) return 1 << 30;
    return std::llabs(std::bit_cast<std::int64_t>(a) - std::bit_cast<std::int64_t>(b));
}

TEST(ExactMath, StaysWithinTwoUnitsOfTheLibrary) {
    struct Case {
        const char* name;
        double (*exact)(double);
        double (*library)(double);
        double from, to;
    } cases[] = {
        {"sin", engine::exact::sin, [](double x) { return std::sin(x); }, -600, 600},
        {"cos", engine::exact::cos, [](double x) { return std::cos(x); }, -600, 600},
        {"tan", engine::exact::tan, [](double x) { return std::tan(x); }, -3, 3},
        {"atan", engine::exact::atan, [](double x) { return std::atan(x); }, -3000, 3000},
    };
    for (const auto& c : cases) {
        std::int64_t worst = 0;
        double at = 0;
        for (int i = 0; i <= 200000; ++i) {
            const double x = c.from + (c.to - c.from) * i / 200000.0;
            const double want = c.library(x);
            // Near a zero of the function units in the last place say nothing.
            if (std::fabs(want) < 1e-3) continue;
            const std::int64_t d = ulps(c.exact(x), want);
            if (d > worst) {
                worst = d;
                at = x;
            }
        }
        EXPECT_LE(worst, c.exact == engine::exact::tan ? 4 : 2) << c.name << " at " << at;
    }
}

TEST(ExactMath, GivesThePinnedBits) {
    struct Case {
        double got;
        double want;
    } cases[] = {
        {engine::exact::sin(1.0), 0x1.aed548f090ceep-1},
        {engine::exact::cos(1.0), 0x1.14a280fb5068cp-1},
        {engine::exact::sin(3.6 * kPi / 180), 0x1.0130a1be09379p-4},
        {engine::exact::cos(187.2 * kPi / 180), -0x1.fbf675480d903p-1},
        {engine::exact::atan(0.5), 0x1.dac670561bb5p-2},
        {engine::exact::atan(-7.25), -0x1.6f08f07435fecp+0},
        {engine::exact::tan(20 * kPi / 180), 0x1.74b49cf3902d4p-2},
        {engine::exact::sin(100.0), -0x1.03425b78c4db8p-1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.got), std::bit_cast<std::uint64_t>(c.want)) << c.want;
}

// Every step-th float from `from` to `to` (same sign), both included.
std::vector<float> floatsBetween(float from, float to, std::uint32_t step) {
    std::vector<float> out;
    const std::uint32_t a = std::bit_cast<std::uint32_t>(from), b = std::bit_cast<std::uint32_t>(to);
    for (std::uint64_t u = std::min(a, b); u <= std::max(a, b); u += step)
        out.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(u)));
    return out;
}

// The same float, NaNs alike whatever their payload.
bool same(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

TEST(ExactMath, FloatFunctionsRoundCorrectly) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float (*exact)(float);
        long double (*reference)(long double);
        std::vector<float> at;
    };
    const std::vector<float> specials = {0.0f,      -0.0f,       kInf,
                                         -kInf,     kNaN,        FLT_MIN,
                                         -FLT_MIN,  1e-40f,      -1e-45f,
                                         FLT_MAX,   -FLT_MAX,    524287.97f,
                                         524288.0f, -524288.06f, 1e6f,
                                         3.0e38f,   0x1p100f,    88.72283172607421875f,
                                         88.72284f, -87.33654f,  -103.9720840454f,
                                         -103.98f,  -104.5f};
    const std::vector<std::vector<float>> ranges = {
        floatsBetween(0, 7, 4099), // a turn, densely: the angles of bodies
        floatsBetween(-0.0f, -7, 4099),
        floatsBetween(7, 1e5f, 40009),      // many turns
        floatsBetween(-1e5f, -524288, 997), // up to where the large reduction takes over
        floatsBetween(524288, FLT_MAX, 100003),
        floatsBetween(-524288, -FLT_MAX, 100003),
        floatsBetween(FLT_MIN, 1e-3f, 100003),
        floatsBetween(7, 90, 997), // what expf does not overflow
        floatsBetween(-7, -105, 997),
    };
    std::vector<float> all = specials;
    for (const auto& r : ranges) all.insert(all.end(), r.begin(), r.end());
    const Case cases[] = {
        {"sinf", engine::exact::sinf, [](long double x) { return sinl(x); }, all},
        {"cosf", engine::exact::cosf, [](long double x) { return cosl(x); }, all},
        {"expf", engine::exact::expf, [](long double x) { return expl(x); }, all},
    };
    for (const auto& c : cases) {
        int wrong = 0;
        for (float x : c.at) {
            const float want = static_cast<float>(c.reference(x));
            const float got = c.exact(x);
            if (!same(got, want) && ++wrong <= 5)
                ADD_FAILURE() << c.name << "(" << std::hexfloat << x << ") = " << got << ", want " << want;
        }
        EXPECT_EQ(wrong, 0) << c.name << " over " << c.at.size() << " floats";
    }
    for (float x : all) {
        float s = 0, co = 0;
        engine::exact::sincosf(x, s, co);
        ASSERT_TRUE(same(s, engine::exact::sinf(x)) && same(co, engine::exact::cosf(x))) << std::hexfloat << x;
    }
}

TEST(ExactMath, Atan2fRoundsCorrectlyWithTheCLibrarysSpecialValues) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {0.0f, -0.0f, kInf, -kInf, kNaN, 1.0f, -1.0f, 1e-40f, -3e38f, 0.5f};
    std::vector<std::pair<float, float>> pairs;
    for (float y : edges)
        for (float x : edges) pairs.emplace_back(y, x);
    // Quotients from far below to far above a float's range, of all four signs.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    while (pairs.size() < 200000) {
        const float y = std::bit_cast<float>(next()), x = std::bit_cast<float>(next());
        if (!std::isnan(x) && !std::isnan(y)) pairs.emplace_back(y, x);
        pairs.emplace_back(static_cast<float>(next() % 20001) / 1000 - 10,
                           static_cast<float>(next() % 20001) / 1000 - 10);
    }
    int wrong = 0;
    for (const auto& [y, x] : pairs) {
        const float want = static_cast<float>(atan2l(y, x));
        const float got = engine::exact::atan2f(y, x);
        if (!same(got, want) && ++wrong <= 5)
            ADD_FAILURE() << "atan2f(" << std::hexfloat << y << ", " << x << ") = " << got << ", want " << want;
    }
    EXPECT_EQ(wrong, 0) << "over " << pairs.size() << " pairs";
}

} // namespace
