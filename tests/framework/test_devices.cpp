/*
 * Checks how device facts become flags and how a device id is chosen, saved and found again. The
 * flag tests fill a SystemInfo by hand and compare what computeFlags returns with tables of
 * expected values, so they need neither a real device nor a disk. The id tests first look at the
 * made id alone, then run settleDeviceId and install against a real Storage in a temporary folder.
 * The last test also goes through the shared platform() object and the real clock, and puts that
 * object back to its defaults at the end.
 */
#include "vokLib/vokDevices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "engine/Random.h"
#include "engine/Storage.h"
#include "engine/SystemInfo.h"

namespace {

namespace fs = std::filesystem;
using engine::SystemInfo;
using vokDevices::computeFlags;

// A missing size prints as "none", so a failure message tells it apart from a size of 0.
std::string show(std::optional<double> v) {
    if (!v) return "none";
    std::ostringstream s;
    s << *v;
    return s.str();
}

// Fields not passed here keep the defaults of SystemInfo. Tests that need screen inches, an
// environment or an identifier set them on the returned copy.
SystemInfo makeSystem(std::string name, std::string model = "", std::string arch = "") {
    SystemInfo s;
    s.platformName = std::move(name);
    s.model = std::move(model);
    s.architecture = std::move(arch);
    return s;
}

// The empty check is needed because all_of is true for an empty range, and an empty id must not
// pass as a number.
bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

TEST(DeviceFlags, TabletIsTheScreenDiagonalOnAndroidAndIPadElsewhere) {
    struct Case {
        const char* platform;
        const char* model;
        std::optional<double> w, h;
        bool tablet;
    };
    // The limit is a diagonal of 7 inches, and a missing side counts as 1. With both sides missing
    // that gives about 1.41, hence no tablet. Off Android the inches play no part: the 8 x 10
    // iPhone stays false and the iPad with no sizes is true.
    const Case cases[] = {
        {"Android", "Nexus", 4.2, 5.6, true}, // exactly 7 on paper
        {"Android", "Nexus", 3, 6, false},    // about 6.7
        {"Android", "Nexus", 5, 5, true},     // about 7.07
        {"Android", "Nexus", std::nullopt, std::nullopt, false},
        {"Android", "Nexus", std::nullopt, 6.93, true}, // 1 and 6.93: about 7.001
        {"Android", "Nexus", 6.9, std::nullopt, false}, // 6.9 and 1: about 6.97
        {"Android", "iPad", 3, 4, false},               // Android goes by the diagonal only
        {"iPhone OS", "iPad", std::nullopt, std::nullopt, true},
        {"iPhone OS", "iPad Simulator", 3, 4, true},
        {"iPhone OS", "iPhone", 8, 10, false}, // a big screen does not make an iPhone a tablet
        {"Linux", "iPad", std::nullopt, std::nullopt, true},
        {"Linux", "Desktop", 20, 12, false},
    };
    for (const auto& c : cases) {
        SystemInfo s = makeSystem(c.platform, c.model);
        s.displayWidthInches = c.w;
        s.displayHeightInches = c.h;
        const bool actual = computeFlags(s).tablet;
        EXPECT_EQ(actual, c.tablet) << "input: platform " << c.platform << ", model " << c.model << ", " << show(c.w)
                                    << " x " << show(c.h) << " in\nexpected tablet: " << c.tablet
                                    << "\nactual: " << actual;
    }
}

TEST(DeviceFlags, ShouldEnableHighPGoesByTheOneDigitAfterIPhoneOrIPod) {
    struct Case {
        const char* architecture;
        const char* platform;
        bool expected;
    };
    // The digit decides first: 5 and 7 give true, 1 and 4 give false. With no such digit the
    // system decides, false on Android and true on the others listed. So iPad3,1 is true although
    // its digit is below 5, because the digit rule does not cover iPad.
    const Case cases[] = {
        {"iPhone5,2", "iPhone OS", true},
        {"iPhone4,1", "iPhone OS", false},
        {"iPhone10,3", "iPhone OS", false}, // only the first digit counts
        {"iPod7,1", "iPhone OS", true},
        {"iPod4,1", "iPhone OS", false},
        {"iPhone5,2", "Android", true}, // the digit rule comes before the system rule
        {"iPad3,1", "iPhone OS", true},
        {"iPhone", "iPhone OS", true}, // no digit follows
        {"x86_64", "Linux", true},
        {"x86_64", "iPhone OS", true},
        {"x86_64", "Android", false},
        {"armeabi-v7a", "Android", false},
        {"", "Win", true},
    };
    for (const auto& c : cases) {
        const bool actual = computeFlags(makeSystem(c.platform, "", c.architecture)).shouldEnableHighP;
        EXPECT_EQ(actual, c.expected) << "input: architecture \"" << c.architecture << "\" on " << c.platform
                                      << "\nexpected: " << c.expected << "\nactual: " << actual;
    }
}

TEST(DeviceFlags, SystemFlagsAreExclusive) {
    struct Case {
        const char* platform;
        const char* lowered;
        bool android, ios, win, mac, winphone;
    };
    // The whole lowered name has to match, not a part of it. "WinPhone" therefore does not also
    // set win, and "Windows" sets no flag at all, like "Linux".
    const Case cases[] = {
        {"Android", "android", true, false, false, false, false},
        {"iPhone OS", "iphone os", false, true, false, false, false},
        {"Win", "win", false, false, true, false, false},
        {"Mac OS X", "mac os x", false, false, false, true, false},
        {"WinPhone", "winphone", false, false, false, false, true},
        {"Linux", "linux", false, false, false, false, false},
        {"ANDROID", "android", true, false, false, false, false},
        {"Windows", "windows", false, false, false, false, false},
    };
    // Joins the five flags into one text, so that a single comparison covers them all and a
    // failure shows every flag side by side.
    auto flags = [](bool a, bool i, bool w, bool m, bool p) {
        std::ostringstream s;
        s << "android=" << a << " ios=" << i << " win=" << w << " mac=" << m << " winphone=" << p;
        return s.str();
    };
    for (const auto& c : cases) {
        const auto p = computeFlags(makeSystem(c.platform));
        EXPECT_EQ(p.name, c.lowered) << "input: " << c.platform;
        EXPECT_EQ(flags(p.android, p.ios, p.win, p.mac, p.winphone), flags(c.android, c.ios, c.win, c.mac, c.winphone))
            << "input: " << c.platform;
    }
}

TEST(DeviceFlags, ModelAndEnvironmentFlags) {
    struct Case {
        const char* model;
        const char* environment;
        bool kindle, iPad, simulator;
    };
    // A model that begins with KF counts as a Kindle, but KF further inside, as in AKFTHWI, does
    // not. The iPad flag wants one of two exact names, so "iPad Pro" leaves it off. The simulator
    // flag follows the environment, as the iPhone row shows.
    const Case cases[] = {
        {"KFTHWI", "device", true, false, false},           {"KF", "device", true, false, false},
        {"Kindle Fire", "device", true, false, false},      {"Kindle", "device", false, false, false},
        {"AKFTHWI", "device", false, false, false},         {"iPad", "device", false, true, false},
        {"iPad Simulator", "simulator", false, true, true}, {"iPad Pro", "device", false, false, false},
        {"iPhone", "simulator", false, false, true},
    };
    for (const auto& c : cases) {
        // The platform stays iPhone OS even for the Kindle rows, which pins down that the kindle
        // flag comes from the model and not from Android.
        SystemInfo s = makeSystem("iPhone OS", c.model);
        s.environment = c.environment;
        const auto p = computeFlags(s);
        EXPECT_EQ(p.kindle, c.kindle) << "input: model \"" << c.model << "\"";
        EXPECT_EQ(p.iPad, c.iPad) << "input: model \"" << c.model << "\"";
        EXPECT_EQ(p.simulator, c.simulator) << "input: environment \"" << c.environment << "\"";
    }
}

TEST(DeviceId, MadeIdIsWholeSecondsFollowedBy100To1000) {
    engine::Random random(7);
    const double now = 1700000000.9; // a fraction must be dropped, not rounded
    // Both start outside 100..1000, so the first suffix replaces them both.
    int lowest = 100000, highest = -1;
    bool saw13 = false, saw14 = false;
    // There are 901 possible suffixes, so 20000 even draws hit each about 22 times, enough to
    // expect both ends to turn up.
    for (int i = 0; i < 20000; ++i) {
        const std::string id = vokDevices::makeDeviceId(now, random);
        ASSERT_TRUE(allDigits(id)) << "actual: " << id;
        ASSERT_EQ(id.substr(0, 10), "1700000000") << "actual: " << id;
        // The prefix check above has to come first: it proves the id has at least 10 characters,
        // and substr(10) throws on a shorter one.
        const int suffix = std::atoi(id.substr(10).c_str());
        ASSERT_GE(suffix, 100) << "actual: " << id;
        ASSERT_LE(suffix, 1000) << "actual: " << id;
        // Ten digits of seconds plus three of suffix make 13, and only 1000 adds a fourth. The
        // length also catches a padded suffix: "0100" would still read as 100 but make the id 14
        // long.
        ASSERT_EQ(id.size(), suffix == 1000 ? 14u : 13u) << "actual: " << id;
        lowest = std::min(lowest, suffix);
        highest = std::max(highest, suffix);
        saw13 = saw13 || id.size() == 13;
        saw14 = saw14 || id.size() == 14;
    }
    EXPECT_EQ(lowest, 100) << "both ends of 100..1000 are drawn";
    EXPECT_EQ(highest, 1000) << "both ends of 100..1000 are drawn";
    EXPECT_TRUE(saw13 && saw14);
}

// A storage folder of the test's own, removed afterwards.
class DeviceIdStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hf-devices-XXXXXX").string();
        // mkdtemp overwrites the six X in place, so it needs a writable buffer, and pattern holds
        // the real folder name afterwards. If it fails, the fatal assertion keeps the test body
        // from running.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed clean-up there and does not throw a
        // filesystem error out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    struct FileState {
        bool exists = false;
        ino_t inode = 0;
        long long size = 0;
        long long mtimeNs = 0;
        bool operator==(const FileState&) const = default;
    };
    // A save writes a new file and renames it over the old one, so the inode
    // changes at every write even when the content does not.
    FileState fileState(const engine::Storage& storage) const {
        struct stat st {};
        // A file that cannot be read gives the default state with exists false, so two missing
        // files compare equal.
        if (::stat(storage.filePath().c_str(), &st) != 0) return {};
        return {true, st.st_ino, static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }

    // Reads the id back as text. The two markers in angle brackets keep an absent entry and one of
    // another type apart in a failure message.
    static std::string saved(const engine::Storage& storage) {
        auto v = storage.get("deviceId");
        if (!v) return "<absent>";
        if (auto s = std::get_if<std::string>(&*v)) return *s;
        return "<not text>";
    }

    std::string dir;
    static constexpr double kNow = 1712345678.25;
};

TEST_F(DeviceIdStorageTest, FirstStartSettlesAndSavesTheId) {
    struct Case {
        const char* platform;
        std::optional<std::string> identifier;
        std::optional<std::string> expected; // nothing: a made id
    };
    const Case cases[] = {
        {"iPhone OS", std::nullopt, std::nullopt},
        {"iPhone OS", "F00D-CAFE", std::nullopt}, // iOS ignores the system identifier
        {"Android", std::nullopt, std::nullopt},
        {"Android", "a1b2c3d4e5f60718", "a1b2c3d4e5f60718"},
        {"Linux", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"Linux", std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own; in a shared one the id saved by the first case would
        // be found by all the later ones.
        const std::string where = dir + "/case" + std::to_string(n++);
        engine::Storage storage(where);
        SystemInfo s = makeSystem(c.platform);
        s.deviceIdentifier = c.identifier;
        engine::Random random(11);

        const std::string id = vokDevices::settleDeviceId(storage, computeFlags(s), s, random, kNow);

        const std::string input = std::string("input: ") + c.platform + ", system identifier " +
                                  (c.identifier ? *c.identifier : "none");
        if (c.expected) {
            EXPECT_EQ(id, *c.expected) << input;
        } else {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            EXPECT_TRUE(allDigits(id) && (id.size() == 13 || id.size() == 14) && id.rfind("1712345678", 0) == 0)
                << input << "\nexpected: 1712345678 followed by 100..1000\nactual: " << id;
        }
        EXPECT_EQ(saved(storage), id) << input;
        // Saved at once: a storage opened afresh on the folder reads it back.
        engine::Storage reopened(where);
        // The first storage is still open here, so the id must have reached the disk during
        // settleDeviceId and not when the storage closes.
        EXPECT_EQ(saved(reopened), id) << input << " (after reopening)";
    }
}

TEST_F(DeviceIdStorageTest, SecondStartReadsTheIdAndWritesNothing) {
    std::string first;
    {
        // The inner block ends the first storage before the second one opens the same folder, as a
        // restart of the game would.
        engine::Storage storage(dir);
        SystemInfo s = makeSystem("Android");
        s.deviceIdentifier = "first-identifier";
        engine::Random random(1);
        first = vokDevices::settleDeviceId(storage, computeFlags(s), s, random, kNow);
        ASSERT_EQ(first, "first-identifier");
    }
    engine::Storage storage(dir);
    const FileState before = fileState(storage);
    // Without this the comparison below would prove nothing, since two states of a missing file
    // are equal.
    ASSERT_TRUE(before.exists);

    // The system now reports another identifier (or none, on iOS): the saved id wins.
    struct Case {
        const char* platform;
        std::optional<std::string> identifier;
    };
    const Case cases[] = {{"Android", "other-identifier"}, {"Android", std::nullopt}, {"iPhone OS", std::nullopt}};
    for (const auto& c : cases) {
        SystemInfo s = makeSystem(c.platform);
        s.deviceIdentifier = c.identifier;
        engine::Random random(2);
        // The clock is an hour later, so an id made anew would begin with 1712349278 and could not
        // pass for the saved one.
        const std::string id = vokDevices::settleDeviceId(storage, computeFlags(s), s, random, kNow + 3600);
        EXPECT_EQ(id, first) << "input: " << c.platform;
        EXPECT_TRUE(fileState(storage) == before) << "input: " << c.platform << ": the storage file was rewritten";
    }
}

TEST_F(DeviceIdStorageTest, InstallFillsPlatformWithAnIdMadeFromTheClock) {
    engine::Storage storage(dir);
    SystemInfo s = makeSystem("iPhone OS", "iPhone", "iPhone9,1");
    s.deviceIdentifier = "ignored-on-ios";

    // install takes no time argument, so the clock is read on both sides of it. The seconds in the
    // id must lie between the two readings, which may differ if a second ticks over meanwhile.
    // floor matches the dropped fraction of a made id.
    const auto before = static_cast<long long>(std::floor(engine::wallClockSeconds()));
    vokDevices::install(s, storage);
    const auto after = static_cast<long long>(std::floor(engine::wallClockSeconds()));

    const auto& p = platform();
    EXPECT_TRUE(p.ios);
    EXPECT_TRUE(p.shouldEnableHighP);
    const std::string& id = p.deviceId;
    ASSERT_TRUE(allDigits(id) && (id.size() == 13 || id.size() == 14)) << "actual: " << id;
    // Cuts off as many digits as the current seconds have: with 10, an id of 13 characters splits
    // into 10 of time and 3 of suffix.
    const std::string secondsPart = id.substr(0, std::to_string(before).size());
    const long long seconds = std::atoll(secondsPart.c_str());
    EXPECT_GE(seconds, before) << "actual: " << id;
    EXPECT_LE(seconds, after) << "actual: " << id;
    EXPECT_EQ(saved(storage), id);

    // A second install on the same storage keeps it.
    vokDevices::install(s, storage);
    EXPECT_EQ(platform().deviceId, id);
    // platform() is shared by the whole process, so the flags and id set here are cleared for
    // tests that run later.
    platform() = {};
}

} // namespace
