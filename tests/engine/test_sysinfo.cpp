// System information, the device identifier, the random source and the clock.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

#include "engine/Random.h"
#include "engine/Settings.h"
#include "engine/SystemInfo.h"

namespace {

namespace fs = std::filesystem;

// Checks the engine's system information, random numbers and clock against references that do not
// go through the engine: tables of expected values, a second implementation of the range draw, and
// the C library's clocks. The system-information tests write small files into a temporary folder
// and pass their paths in SystemInfoSources, so the outcome does not hang on the machine id or
// product name of the host. Most random tests own a generator with a fixed seed, which makes a
// failure repeatable. The test of the global source reseeds state shared by the whole process, so
// it seeds again before each sequence it compares.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "hf-sysinfo-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
        // std::string. The pointer it returns points into that buffer, and path_ copies the text
        // before pattern goes away.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec. The throwing overload could
        // end the test process, because destructors are noexcept by default.
        fs::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& content) const {
        std::string p = path_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before the caller gets the path. Writing the same name again
        // replaces the old content.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Only builds the path and creates nothing, which is how the tests name a file that does not
    // exist.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// ---- app-specific id ----

// Expected values computed independently (Python's hmac, and for the first
// app id cross-checked with `systemd-id128 machine-id --app-specific`).
TEST(AppSpecificId, MatchesReferenceValues) {
    struct Case {
        const char* machineId;
        const char* appId;
        const char* expected;
    };
    // The first three rows share one result: a trailing newline and upper-case digits must not
    // change the id. The last two rows change only the machine id or only the app id, and each
    // must give a different result.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", "191e624ab43342aaa96d856c8a99b8f0", "5e6870f9aa0b4052a31b667be83f77a3"},
        {"0123456789abcdef0123456789abcdef\n", "191e624ab43342aaa96d856c8a99b8f0", "5e6870f9aa0b4052a31b667be83f77a3"},
        {"0123456789ABCDEF0123456789ABCDEF", "191e624ab43342aaa96d856c8a99b8f0", "5e6870f9aa0b4052a31b667be83f77a3"},
        {"fedcba9876543210fedcba9876543210", "191e624ab43342aaa96d856c8a99b8f0", "05f46242eb3e4619b41e0df555c0760f"},
        {"0123456789abcdef0123456789abcdef", "7bd8bd7a64fa40c7b3a9b4f9af845ead", "56328e7626214629acb02e2f7c010f08"},
    };
    for (const auto& c : cases) {
        auto actual = engine::appSpecificId(c.machineId, c.appId);
        ASSERT_TRUE(actual.has_value()) << "machine id " << c.machineId;
        EXPECT_EQ(*actual, c.expected) << "machine id " << c.machineId << ", app id " << c.appId;
    }
}

TEST(AppSpecificId, MalformedIdsGiveNothing) {
    const char* good = "0123456789abcdef0123456789abcdef";
    // Among these are 31 digits, 33 digits, a non-hex last character and a leading space. A
    // trailing newline is accepted after a full id, but space in front is not.
    const char* bad[] = {"",
                         "\n",
                         "uninitialized\n",
                         "0123456789abcdef0123456789abcde",
                         "0123456789abcdef0123456789abcdef0",
                         "0123456789abcdef0123456789abcdeg",
                         "00000000000000000000000000000000",
                         " 0123456789abcdef0123456789abcdef"};
    for (const char* b : bad) {
        // Each bad value is tried in both positions beside a good one, so neither argument can
        // escape validation.
        EXPECT_FALSE(engine::appSpecificId(b, good).has_value()) << "machine id '" << b << "'";
        EXPECT_FALSE(engine::appSpecificId(good, b).has_value()) << "app id '" << b << "'";
    }
}

// ---- readSystemInfo ----

TEST(SystemInfo, DeviceIdentifierComesFromTheMachineIdFile) {
    TempFolder dir;
    const std::string machineId = "0123456789abcdef0123456789abcdef";
    engine::SystemInfoSources sources;
    sources.machineIdPath = dir.write("machine-id", machineId + "\n");
    // The product name file is missing on purpose: that must not stop the identifier from being
    // read.
    sources.productNamePath = dir.file("no-such-file");

    auto info = engine::readSystemInfo(engine::Settings{}, sources);
    ASSERT_TRUE(info.deviceIdentifier.has_value());
    EXPECT_EQ(*info.deviceIdentifier, engine::deviceIdentifierFromMachineId(machineId).value());
    EXPECT_EQ(info.deviceIdentifier->size(), 32u);
    EXPECT_NE(*info.deviceIdentifier, machineId) << "the raw machine id must never be the device id";
    // Keyed by the machine id: another machine gets another id.
    EXPECT_NE(*info.deviceIdentifier, engine::deviceIdentifierFromMachineId("fedcba9876543210fedcba9876543210"));
}

TEST(SystemInfo, NoUsableMachineIdMeansNoDeviceIdentifier) {
    TempFolder dir;
    const std::map<std::string, std::optional<std::string>> cases = {
        {"missing file", std::nullopt},
        {"empty file", ""},
        {"not yet initialised", "uninitialized\n"},
        {"garbage", "hello world\n"},
    };
    for (const auto& [what, content] : cases) {
        engine::SystemInfoSources sources;
        // An absent value and an empty string are different cases: no file at all, and a file with
        // nothing in it. The missing case needs a name of its own, because the map runs in key
        // order and earlier cases have already left a machine-id file in the shared folder.
        sources.machineIdPath = content ? dir.write("machine-id", *content) : dir.file("absent");
        auto info = engine::readSystemInfo(engine::Settings{}, sources);
        EXPECT_FALSE(info.deviceIdentifier.has_value()) << what << ": got " << info.deviceIdentifier.value_or("");
    }
}

TEST(SystemInfo, ReportsTheRunningSystem) {
    TempFolder dir;
    engine::SystemInfoSources sources;
    sources.machineIdPath = dir.file("absent");
    // The surrounding blanks and the newline must be trimmed while the inner spaces stay.
    sources.productNamePath = dir.write("product_name", "  Example Board 9000 \n");
    auto info = engine::readSystemInfo(engine::Settings{}, sources);
    EXPECT_EQ(info.platformName, "Linux");
    EXPECT_FALSE(info.architecture.empty());
    EXPECT_EQ(info.model, "Example Board 9000");
    EXPECT_EQ(info.environment, "device");
    EXPECT_TRUE(info.androidPackageName.empty());
    EXPECT_FALSE(info.displayWidthInches.has_value());
    EXPECT_FALSE(info.displayHeightInches.has_value());
}

TEST(SystemInfo, SettingsOverrideWhatTheSystemSays) {
    TempFolder dir;
    engine::SystemInfoSources sources;
    sources.machineIdPath = dir.file("absent");
    // The file holds a usable name, so the model check below proves precedence and not just a
    // fallback.
    sources.productNamePath = dir.write("product_name", "Example Board\n");
    engine::Settings settings;
    settings.platformName = "Android";
    settings.deviceModel = "KFTHWI";
    settings.displayWidthInches = 4.2;
    settings.displayHeightInches = 5.6;
    auto info = engine::readSystemInfo(settings, sources);
    EXPECT_EQ(info.platformName, "Android");
    EXPECT_EQ(info.model, "KFTHWI");
    // Comparing an optional with a plain number is false when the optional is empty, so this
    // checks presence as well as value.
    EXPECT_EQ(info.displayWidthInches, 4.2);
    EXPECT_EQ(info.displayHeightInches, 5.6);
}

// ---- Random ----

TEST(Random, GeneratorIsTheStandardMersenneTwister) {
    // The C++ standard fixes the 10000th output of a default-seeded mt19937_64.
    engine::Random r;
    std::uint64_t x = 0;
    for (int i = 0; i < 10000; ++i) x = r.next();
    EXPECT_EQ(x, 9981545732273789042ull);
}

// Independent statement of the draw: raw outputs below 2^64 mod span are
// skipped, the rest taken modulo span.
int referenceRange(std::mt19937_64& g, int lo, int hi) {
    // Widened before subtracting, since hi - lo overflows int for INT_MIN..INT_MAX. There the span
    // is 2^32, while 1..31 gives 31.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<long long>(hi) - lo) + 1;
    // 2^64 does not fit the type, so its remainder is built from UINT64_MAX. For span 31 that is
    // 15 + 1 = 16, so outputs 0 to 15 are skipped and the rest divide evenly. For span 2 it is (1
    // + 1) % 2 = 0, and nothing is skipped; the outer modulo is needed for that.
    const std::uint64_t skipBelow = (UINT64_MAX % span + 1) % span;
    for (;;) {
        std::uint64_t x = g();
        if (x >= skipBelow) return static_cast<int>(lo + static_cast<long long>(x % span));
    }
}

TEST(Random, RangeDrawsTheSameOnEveryStandardLibrary) {
    struct Case {
        int lo, hi;
    };
    // The list covers a span of one, negative bounds and the full int range. The last two spans
    // are ones for which rejection sampling on 32-bit outputs would discard about a quarter of
    // them.
    const Case cases[] = {{1, 31},      {100, 1000},
                          {0, 1},       {-5, 5},
                          {7, 7},       {INT_MIN, INT_MAX},
                          {0, INT_MAX}, {INT_MIN, 0},
                          {0, 1 << 30}, {0, (1 << 30) + (1 << 29)}};
    for (const auto& c : cases) {
        engine::Random r(1234);
        // Both generators start from one seed and must consume outputs in step. A single extra or
        // missing output would shift the draws that follow.
        std::mt19937_64 g(1234);
        for (int i = 0; i < 2000; ++i) {
            const int expected = referenceRange(g, c.lo, c.hi);
            const int actual = r.range(c.lo, c.hi);
            ASSERT_EQ(actual, expected) << "range(" << c.lo << ", " << c.hi << ") draw " << i;
        }
    }
}

TEST(Random, RangeStaysInBoundsAndReachesBothEnds) {
    struct Case {
        int lo, hi;
    };
    const Case cases[] = {{1, 31}, {100, 1000}, {0, 1}, {-3, 2}, {9, 3}};
    for (const auto& c : cases) {
        engine::Random r(99);
        // The pair {9, 3} is given in reverse, and range must treat it as 3..9.
        const int lo = std::min(c.lo, c.hi), hi = std::max(c.lo, c.hi);
        bool sawLo = false, sawHi = false;
        // The widest case has 901 values, so the chance of missing a given end in 20000 draws is
        // about e^-22.
        for (int i = 0; i < 20000; ++i) {
            int v = r.range(c.lo, c.hi);
            ASSERT_GE(v, lo) << "range(" << c.lo << ", " << c.hi << ")";
            ASSERT_LE(v, hi) << "range(" << c.lo << ", " << c.hi << ")";
            sawLo = sawLo || v == lo;
            sawHi = sawHi || v == hi;
        }
        EXPECT_TRUE(sawLo && sawHi) << "range(" << c.lo << ", " << c.hi << ") never drew an end";
    }
}

TEST(Random, RangeIsUniform) {
    // A biased draw (e.g. a plain modulo of a 31-value range on 32 bits, or an
    // off-by-one at an end) shows up as a large chi-square for 31 bins.
    engine::Random r(2024);
    const int bins = 31, draws = 310000;
    // One slot more than bins lets a drawn value index its own counter; slot 0 stays unused.
    std::vector<int> count(bins + 1, 0);
    for (int i = 0; i < draws; ++i) ++count[static_cast<std::size_t>(r.range(1, bins))];
    double chi2 = 0;
    const double expected = static_cast<double>(draws) / bins;
    // 10000 draws are expected per bin, so a bin holding 10100 adds 100² / 10000 = 1 to the sum.
    for (int b = 1; b <= bins; ++b) chi2 += (count[b] - expected) * (count[b] - expected) / expected;
    // 30 degrees of freedom: 59.7 is the 0.1 % tail.
    EXPECT_LT(chi2, 59.7);
}

TEST(Random, UnitIsInTheHalfOpenInterval) {
    engine::Random r(5);
    double sum = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        double u = r.unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    // The mean of 100000 uniform draws has a standard deviation near 0.0009, so the tolerance is
    // about eleven times that.
    EXPECT_NEAR(sum / n, 0.5, 0.01);
}

TEST(Random, GlobalSourceRepeatsForTheSameSeed) {
    engine::seedRandom(77);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i) first.push_back(engine::random().range(1, 31));
    engine::seedRandom(77);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(engine::random().range(1, 31), first[static_cast<std::size_t>(i)]);

    const std::uint64_t seed = engine::clockSeed();
    engine::seedRandom(seed);
    const double a = engine::random().unit();
    engine::seedRandom(seed);
    // Exact equality is intended: the same seed must give the same bits.
    EXPECT_EQ(engine::random().unit(), a) << "the returned clock seed must reproduce the run";
}

// Against the fine-grained real-time clock: std::time reads a coarse one that
// may lag it by a tick, so "before" could lie a second behind the truth.
TEST(Clock, WallClockIsSecondsSinceTheEpoch) {
    const auto seconds = [] {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double before = seconds();
    const double now = engine::wallClockSeconds();
    const double after = seconds();
    // Near the present epoch time a double resolves about 0.24 microseconds, so the microsecond of
    // slack absorbs rounding in the conversions.
    EXPECT_GE(now, before - 1e-6);
    EXPECT_LE(now, after + 1e-6);
    // Seconds, not milliseconds: within a day of what the C library says.
    EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 86400.0);
}

} // namespace
