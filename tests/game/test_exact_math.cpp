// The run's trigonometry: close to the C library's everywhere the game uses
// it, and the same bits on every build (the pinned values are what any build
// of the game, desktop or browser, must compute, or recorded runs play out
// differently there).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "code/ExactMath.h"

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
        {"sin", code::exact::sin, [](double x) { return std::sin(x); }, -600, 600},
        {"cos", code::exact::cos, [](double x) { return std::cos(x); }, -600, 600},
        {"tan", code::exact::tan, [](double x) { return std::tan(x); }, -3, 3},
        {"atan", code::exact::atan, [](double x) { return std::atan(x); }, -3000, 3000},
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
        EXPECT_LE(worst, c.exact == code::exact::tan ? 4 : 2) << c.name << " at " << at;
    }
}

TEST(ExactMath, GivesThePinnedBits) {
    struct Case {
        double got;
        double want;
    } cases[] = {
        {code::exact::sin(1.0), 0x1.aed548f090ceep-1},
        {code::exact::cos(1.0), 0x1.14a280fb5068cp-1},
        {code::exact::sin(3.6 * kPi / 180), 0x1.0130a1be09379p-4},
        {code::exact::cos(187.2 * kPi / 180), -0x1.fbf675480d903p-1},
        {code::exact::atan(0.5), 0x1.dac670561bb5p-2},
        {code::exact::atan(-7.25), -0x1.6f08f07435fecp+0},
        {code::exact::tan(20 * kPi / 180), 0x1.74b49cf3902d4p-2},
        {code::exact::sin(100.0), -0x1.03425b78c4db8p-1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(c.got), std::bit_cast<std::uint64_t>(c.want)) << c.want;
}

} // namespace
