// Start-up seen from outside: the real holdfast binary under the headless
// driver, a script of driver commands in, dump files out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StartUp.h"
#include "code/RunState.h"
#include "engine/Json.h"
#include "vokLib/vokDevices.h"

// Tests of the game's start-up, made by running the built binary as a child process and reading
// what it leaves behind. A StartUpTest case writes a driver script into its own temporary folder,
// starts the child on it, waits, and then judges the exit code, the captured stderr and the JSON
// dumps the script asked for. Runs that name the same data folder share saved values; a new folder
// name gives a fresh start. The child inherits this process's environment through environ, so a
// setenv here reaches it. The BackKeyRule tests instead call the key handlers in this process and
// restore the global state they change.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::Json;

// A file that cannot be opened yields an empty string, the same as an empty file, so callers that
// care must check for emptiness themselves.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The defaults (exited false, code -1) also describe a child that never started; err then holds
// the reason instead of the child's stderr.
struct ChildRun {
    bool exited = false; // false: killed by a signal
    int code = -1;       // exit code, or the signal
    std::string out, err;
};

// A folder of the test's own for scripts, dumps and data; removed afterwards.
class StartUpTest : public ::testing::Test {
protected:
    // Safety limit for a hung child, not a measured time.
    static constexpr auto kPatience = std::chrono::seconds(60);

    void SetUp() override {
        // mkdtemp overwrites the X's in place and creates the folder, so it needs a writable
        // buffer and not a literal. dir is set after the check: if creation fails it stays empty,
        // and TearDown then has nothing to remove.
        std::string pattern = (fs::temp_directory_path() / "hf-startup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path path(const std::string& name) const { return dir / name; }

    fs::path script(const std::string& name, const std::string& text) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a child can open it. A second call with the same name replaces the text.
        std::ofstream(path(name)) << text;
        return path(name);
    }

    // Runs holdfast with the arguments; standard input is empty.
    ChildRun holdfast(const std::vector<std::string>& args) const {
        const std::string program = HF_TEST_BIN_DIR "/holdfast";
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of all, so all must neither grow nor go away between here
        // and the spawn. posix_spawn takes non-const pointers, hence the cast.
        for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
        // The child finds the end of its arguments by this null pointer.
        argv.push_back(nullptr);

        // Output goes to files and not pipes: the loop below reads nothing while the child runs,
        // and a child writing more than a pipe holds would block until the time limit.
        const std::string outFile = path("stdout.txt").string(), errFile = path("stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // O_TRUNC matters because every run of a test uses the same two files; without it a long
        // earlier output would show through behind a shorter one.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ChildRun r;
        // posix_spawn returns the error number itself and leaves no child to wait for, so this
        // path must not reach waitpid.
        if (rc != 0) {
            r.err = "cannot start " + program;
            return r;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // With WNOHANG, 0 means the child is still running. Its pid (ended, status filled in) or
        // -1 (error) leaves the loop.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // Past the limit the child is killed and then waited for without WNOHANG, so it leaves
            // no zombie and status holds the signal. The caller sees exited false with code 9,
            // SIGKILL's number on Linux.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // WEXITSTATUS has a meaning only after a normal exit. Stopped children are not reported
        // without WUNTRACED, so the other case here is death by a signal.
        r.exited = WIFEXITED(status);
        r.code = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        r.out = readFile(outFile);
        r.err = readFile(errFile);
        return r;
    }

    // Runs a script against a data folder and returns the run.
    ChildRun play(const std::string& scriptText, const std::string& dataDir,
                  std::vector<std::string> extra = {}) const {
        // The seed is fixed so that runs can be compared with each other. script.txt is rewritten
        // by each call, while the data folder is left as the previous run with that name made it,
        // which the second-start test depends on.
        std::vector<std::string> args{
            "--headless", "--script", script("script.txt", scriptText).string(), "--data-dir", path(dataDir).string(),
            "--seed",     "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        return holdfast(args);
    }

    // The result is empty when there is no dump to read, so tests assert on it before they
    // dereference it.
    std::optional<Json> dump(const std::string& name) const { return Json::parseFile(path(name).string()); }

    static std::string describe(const ChildRun& r) {
        std::ostringstream s;
        s << (r.exited ? "exit " : "signal ") << r.code << "\nstderr: " << r.err;
        return s.str();
    }

    // Follows the keys down from j and stops at the first one absent, returning a shared default
    // value so that a chain of lookups never meets a null pointer. The caller therefore cannot
    // tell an absent key from a default value; where that matters, tests use find or pass a
    // fallback to asNumber or asBool. Otherwise the reference points into j, which must outlive
    // it.
    static const Json& at(const Json& j, std::initializer_list<const char*> keys) {
        static const Json missing;
        const Json* p = &j;
        for (const char* k : keys) {
            p = p->find(k);
            if (!p) return missing;
        }
        return *p;
    }

    fs::path dir;
};

TEST_F(StartUpTest, StartsOnTheMenuWithMetricsFlagsAndSavedDeviceId) {
    // The dump path is absolute because it comes from the test's folder, so it does not depend on
    // the child's working directory.
    const ChildRun r = play("frames 1\ndump " + path("menu.json").string() + "\n", "data");
    ASSERT_TRUE(r.exited && r.code == 0) << describe(r);
    const auto d = dump("menu.json");
    ASSERT_TRUE(d) << "no dump written; " << describe(r);

    EXPECT_EQ(at(*d, {"scene"}).asString(), "ScreenMenu");
    EXPECT_TRUE(at(*d, {"overlay"}).isNull());
    EXPECT_EQ(at(*d, {"globals", "currentShow"}).asString(), "ScreenMenu");

    const Json& g = at(*d, {"globals"});
    // The default screen has the content's own size, 320 by 480, so there are no bars and the
    // edges fall on 0, 320 and 480.
    const std::pair<const char*, double> metrics[] = {{"totalWidth", 320}, {"totalHeight", 480}, {"leftSide", 0},
                                                      {"rightSide", 320},  {"topSide", 0},       {"bottomSide", 480}};
    for (auto& [name, expected] : metrics) {
        // find is used in place of at so that a missing metric is reported as missing, not as a
        // wrong number.
        const Json* v = g.find(name);
        ASSERT_TRUE(v && v->isNumber()) << "globals." << name << " missing";
        EXPECT_DOUBLE_EQ(v->asNumber(), expected) << "globals." << name;
    }

    const Json& p = at(*d, {"globals", "platform"});
    ASSERT_TRUE(p.isObject()) << "globals.platform missing";
    // Presence and type are what is checked here, since the run does not name a platform;
    // PlatformOptionsReachTheDeviceFlags checks the values under named ones.
    for (const char* flag :
         {"android", "ios", "win", "mac", "winphone", "iPad", "kindle", "tablet", "simulator", "shouldEnableHighP"}) {
        const Json* v = p.find(flag);
        EXPECT_TRUE(v && v->isBool()) << "platform." << flag << " missing or not a flag";
    }
    EXPECT_FALSE(at(p, {"name"}).asString().empty());
    // The id is tested for emptiness first; otherwise an id missing from both places would compare
    // equal below.
    const std::string id = at(p, {"deviceId"}).asString();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(at(*d, {"saved", "deviceId"}).asString(), id) << "the id is saved under \"deviceId\"";
}

// Shots at two pixels a content unit draw the art at twice the resolution;
// the game itself runs as at one: the same dumps, frame for frame.
// The libraries the game opens when it first needs them (pictures other
// than QOI, texts in the system font, HTTP, sound) are not mapped at start:
// the loader's list of what the program needs names none of them.
TEST_F(StartUpTest, LibrariesLoadedWhenNeededAreNotLinked) {
    ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    // With this variable set, the Linux loader prints the libraries the program needs and exits
    // with 0 without running it, as ldd does. It has to be unset straight afterwards, or later
    // children of this process would print the list as well.
    const ChildRun r = holdfast({});
    ::unsetenv("LD_TRACE_LOADED_OBJECTS");
    ASSERT_TRUE(r.exited && r.code == 0) << describe(r);
    // SDL2 must be in the list. This proves that the list was printed at all; on empty output the
    // searches below would find nothing and pass.
    ASSERT_NE(r.out.find("libSDL2-2.0.so"), std::string::npos) << r.out;
    for (const char* lib : {"libSDL2_image", "libSDL2_ttf", "libfontconfig", "libfreetype", "libharfbuzz", "libpng",
                            "libcurl", "libSDL2_mixer"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " is linked:\n" << r.out;
}

// Plays one script at both scales and compares the scene and display tree at the end. The picture
// is taken in the middle, so a shot that disturbed the game would show up in the frames that
// follow.
TEST_F(StartUpTest, ShotScaleChangesTheShotsAndNothingElse) {
    std::string dumps[2];
    for (int scale : {1, 2}) {
        const std::string n = std::to_string(scale);
        // A data folder for each scale keeps what the first run saved from reaching the second.
        const ChildRun r = play("frames 3\ndown 160 300\nup 160 300\nframes 20\nshot " +
                                    path("s" + n + ".png").string() + "\ndown 160 310\nup 160 310\nframes 30\ndump " +
                                    path("d" + n + ".json").string() + "\n",
                                "data" + n, {"--shot-scale", n});
        ASSERT_TRUE(r.exited && r.code == 0) << describe(r);
        EXPECT_EQ(r.err.find("cannot"), std::string::npos) << r.err;
        dumps[scale - 1] = readFile(path("d" + n + ".json"));
        ASSERT_FALSE(dumps[scale - 1].empty());
        std::ifstream png(path("s" + n + ".png"), std::ios::binary);
        // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
        // type, so the width is at byte 16 and the height at byte 20. The array starts zeroed: a
        // missing or short file gives a size of 0 and fails the checks.
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        // PNG stores its integers with the high byte first. The bytes are promoted to int before
        // the shift, which is enough for sizes this small.
        auto be32 = [&](int at) {
            return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
        };
        EXPECT_EQ(be32(16), 320 * scale);
        EXPECT_EQ(be32(20), 480 * scale);
    }
    // The saved device id is made per data folder.
    auto withoutId = [](std::string text) {
        // Takes the two parts that must match, the scene's name first, and leaves out the rest of
        // the dump, where the device id would differ. Text that does not parse becomes an empty
        // string.
        const auto d = Json::parse(text);
        return d ? at(*d, {"scene"}).asString() + at(*d, {"display"}).dump() : std::string();
    };
    EXPECT_EQ(withoutId(dumps[0]), withoutId(dumps[1]));
    // Two failed parses would be equal above as empty strings. Requiring the name at position 0
    // rules that out and shows that both taps were taken.
    EXPECT_EQ(withoutId(dumps[0]).find("ScreenMain"), 0u) << "the script did not reach the run";
    // An unsupported scale is refused with exit code 2, the code a bad script line also gives, and
    // a message naming the option.
    const ChildRun bad = play("quit\n", "data3", {"--shot-scale", "5"});
    EXPECT_EQ(bad.code, 2) << describe(bad);
    EXPECT_NE(bad.err.find("shot scale"), std::string::npos) << bad.err;
}

TEST_F(StartUpTest, ScreenMetricsFollowTheSimulatedScreen) {
    struct Case {
        const char* screen; // nullptr: the default screen
        int w, h;
    };
    const Case cases[] = {
        {nullptr, 320, 480},       {"640x960", 640, 960}, // exactly 2:3, no bars
        {"1920x1080", 1920, 1080},                        // wider than 2:3: bars left and right
        {"1080x2400", 1080, 2400},                        // taller: bars above and below
        {"768x1024", 768, 1024},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The content is scaled to fit whole; the origin is where the screen's corner falls.
        const double scale = std::min(c.w / 320.0, c.h / 480.0);
        // Half of the spare room goes on each side, as a negative origin. For 1920x1080 the scale
        // is min(6, 2.25) = 2.25, the width 853.33 units and originX -266.67, so the right side is
        // 586.67. For 1080x2400 the scale is 3.375, the height 711.11 and originY -115.56. For
        // 768x1024 the scale is 2.1333 and the width 360, so the sides are -20 and 340.
        const double originX = -(c.w / scale - 320) / 2, originY = -(c.h / scale - 480) / 2;
        const std::pair<const char*, double> expected[] = {{"totalWidth", 320 - 2 * originX},
                                                           {"totalHeight", 480 - 2 * originY},
                                                           {"leftSide", originX},
                                                           {"rightSide", 320 - originX},
                                                           {"topSide", originY},
                                                           {"bottomSide", 480 - originY}};

        // A file name for each case, so that a run that wrote no dump cannot be judged by the one
        // before it.
        const std::string file = "screen" + std::to_string(n++) + ".json";
        std::vector<std::string> extra;
        if (c.screen) extra = {"--screen", c.screen};
        const ChildRun r = play("dump " + path(file).string() + "\n", "data", extra);
        const std::string input = std::string("input: --screen ") + (c.screen ? c.screen : "(default)");
        ASSERT_TRUE(r.exited && r.code == 0) << input << "\n" << describe(r);
        const auto d = dump(file);
        ASSERT_TRUE(d) << input;
        for (auto& [name, value] : expected) {
            const Json& v = at(*d, {"globals", name});
            // The fallback is NAN because it is near no number: a missing global fails, even where
            // the expected value is 0.
            EXPECT_NEAR(v.asNumber(NAN), value, 1e-3)
                << input << "\nglobal: " << name << "\nexpected: " << value << "\nactual: " << v.dump();
        }
    }
}

TEST_F(StartUpTest, PlatformOptionsReachTheDeviceFlags) {
    struct Case {
        const char* platform;
        const char* model;
        const char* name;
        std::vector<const char*> on; // every other flag of the list below is off
    };
    // The platform name is expected back in lower case. The kindle flag follows the model and not
    // the platform, as the Mac row with a Kindle model shows, and the iPad model sets tablet as
    // well as iPad while the Kindle models do not.
    const Case cases[] = {
        {"Android", "KFTHWI", "android", {"android", "kindle"}},
        {"iPhone OS", "iPad", "iphone os", {"ios", "iPad", "tablet"}},
        {"Mac OS X", "Kindle Fire", "mac os x", {"mac", "kindle"}},
        {"WinPhone", "Lumia", "winphone", {"winphone"}},
    };
    const char* flags[] = {"android", "ios", "win", "mac", "winphone", "iPad", "kindle", "tablet"};
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = "flags" + std::to_string(n++) + ".json";
        const ChildRun r = play("dump " + path(file).string() + "\n", "data",
                                {"--platform-name", c.platform, "--device-model", c.model});
        const std::string input = std::string("input: --platform-name ") + c.platform + " --device-model " + c.model;
        ASSERT_TRUE(r.exited && r.code == 0) << input << "\n" << describe(r);
        const auto d = dump(file);
        ASSERT_TRUE(d) << input;
        const Json& p = at(*d, {"globals", "platform"});
        EXPECT_EQ(at(p, {"name"}).asString(), c.name) << input;
        for (const char* flag : flags) {
            // The comparison goes through std::string because == on two const char* would compare
            // addresses.
            const bool expected = std::find_if(c.on.begin(), c.on.end(),
                                               [&](const char* f) { return std::string(f) == flag; }) != c.on.end();
            // The fallback is the opposite of the expected value, so an absent flag fails whether
            // it should be on or off.
            EXPECT_EQ(at(p, {flag}).asBool(!expected), expected) << input << "\nflag: " << flag;
        }
    }
}

TEST_F(StartUpTest, SecondStartKeepsTheDeviceIdAndWritesNothing) {
    // A size of -1 marks a file that could not be examined. Equality compares all four fields, so
    // a rewrite with the same content still counts as a change.
    struct FileState {
        ino_t inode = 0;
        long long size = -1, mtimeNs = -1;
        std::string content;
        bool operator==(const FileState&) const = default;
    };
    // Storage saves by renaming a new file over the old one: any write changes the inode.
    auto state = [](const fs::path& file) {
        struct stat st {};
        FileState s;
        if (::stat(file.c_str(), &st) != 0) return s;
        s.inode = st.st_ino;
        s.size = st.st_size;
        // The time is kept in nanoseconds, since two short runs may well fall within the same
        // second.
        s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        s.content = readFile(file);
        return s;
    };

    // iOS makes its own id from the clock; the desktop takes the system's identifier.
    for (const char* platformName : {"iPhone OS", "Linux", "Android"}) {
        // The names give data-ios, data-Linux and data-Android. Each platform needs its own
        // folder, or the second would find the id saved by the first and would not really be a
        // first start.
        const std::string data = std::string("data-") + (platformName[0] == 'i' ? "ios" : platformName);
        const std::vector<std::string> extra{"--platform-name", platformName};
        const ChildRun first = play("dump " + path("first.json").string() + "\n", data, extra);
        ASSERT_TRUE(first.exited && first.code == 0) << platformName << "\n" << describe(first);
        const auto d1 = dump("first.json");
        ASSERT_TRUE(d1) << platformName;
        const std::string id = at(*d1, {"globals", "platform", "deviceId"}).asString();
        EXPECT_EQ(at(*d1, {"saved", "deviceId"}).asString(), id) << platformName;
        if (std::string(platformName) == "iPhone OS") {
            EXPECT_TRUE(at(*d1, {"globals", "platform", "ios"}).asBool()) << platformName;
            // The emptiness check is needed because all_of is true for an empty string. The
            // unsigned char parameter keeps isdigit within its defined range.
            const bool digits = !id.empty() &&
                                std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isdigit(ch); });
            EXPECT_TRUE(digits && (id.size() == 13 || id.size() == 14))
                << "input: first start on iOS\nexpected: 13 or 14 digits\nactual: " << id;
        }

        // Whatever the first start wrote is on disk; the second start must leave it as it is.
        const fs::path prefs = path(data) / "preferences.json";
        const FileState before = state(prefs);
        // Without this check two missing files would compare equal, and the test would pass with
        // nothing saved.
        ASSERT_GE(before.size, 0) << platformName << ": no storage file at " << prefs;
        // The extra frames leave time for a write that comes after start-up itself, so that it is
        // caught too.
        const ChildRun second = play("frames 5\ndump " + path("second.json").string() + "\n", data, extra);
        ASSERT_TRUE(second.exited && second.code == 0) << platformName << "\n" << describe(second);
        const auto d2 = dump("second.json");
        ASSERT_TRUE(d2) << platformName;
        EXPECT_EQ(at(*d2, {"globals", "platform", "deviceId"}).asString(), id) << platformName;
        EXPECT_TRUE(state(prefs) == before) << platformName << ": the second start rewrote " << prefs
                                            << "\nbefore: " << before.content << "\nafter: " << state(prefs).content;
        // The next platform uses the same two dump names; removing them keeps an old dump from
        // standing in for one that was not written.
        std::error_code ec;
        fs::remove(path("first.json"), ec);
        fs::remove(path("second.json"), ec);
    }
}

// Android's back key and the desktop's Escape (the driver's "back") leave the
// game from the menu and are ignored elsewhere (here the 2048 scene).
TEST_F(StartUpTest, BackKeyLeavesFromTheMenuOnly) {
    struct Case {
        const char* platform; // nullptr: the desktop's own name
        const char* key;
        bool onMenu;
        bool quits;
    };
    // The "a" row is the control: on the same menu another key must not leave, so it is the key
    // and not the passing of frames that ends the game.
    const Case cases[] = {
        {"Android", "back", true, true},   {"Android", "a", true, false}, {"Android", "back", false, false},
        {"iPhone OS", "back", true, true}, {"Win", "back", true, true},   {nullptr, "back", true, true},
        {nullptr, "back", false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string before = "before" + std::to_string(n) + ".json",
                          after = "after" + std::to_string(n) + ".json";
        ++n;
        std::vector<std::string> extra;
        if (c.platform) extra = {"--platform-name", c.platform};
        // Away from the menu: its "more" button leads to the 2048 scene.
        const std::string away = c.onMenu ? "" : "down 100 325\nup 100 325\nframes 20\n";
        // The first dump shows where the game was when the key came. The second is written only if
        // the game is still running two frames later, so its absence is the sign of a quit.
        const ChildRun r = play("frames 2\n" + away + "dump " + path(before).string() + "\nkey " + c.key +
                                    "\nframes 2\ndump " + path(after).string() + "\n",
                                "data", extra);
        const std::string input = std::string("input: key ") + c.key + (c.onMenu ? " on the menu" : " in 2048") +
                                  ", platform " + (c.platform ? c.platform : "(desktop)");
        // Leaving by the key and reaching the end of the script must both end with code 0, so the
        // exit code cannot tell them apart; it does rule out a crash taken for a quit.
        ASSERT_TRUE(r.exited && r.code == 0) << input << "\n" << describe(r);
        const auto d = dump(before);
        ASSERT_TRUE(d) << input;
        EXPECT_EQ(at(*d, {"scene"}).asString(), c.onMenu ? "ScreenMenu" : "MainGame") << input;
        const bool quit = !fs::exists(path(after));
        EXPECT_EQ(quit, c.quits) << input << "\nexpected the game to " << (c.quits ? "quit" : "go on")
                                 << "\nactual: it " << (quit ? "quit before the later dump" : "went on");
    }
}

TEST_F(StartUpTest, BadScriptLineStopsWithItsLineNumber) {
    // An unknown command, a count that is not a number, a negative one, a fraction, missing
    // arguments, one argument too many, and a key without its name.
    const char* badLines[] = {"frobnicate", "frames x", "frames -1", "frames 1.5",
                              "down 10",    "wait",     "quit now",  "key"};
    for (const char* bad : badLines) {
        // The bad line is the third, after frames and the first dump, which is where the expected
        // "script:3:" comes from. The dumps on either side show how far the script ran.
        const ChildRun r = play("frames 1\ndump " + path("ok.json").string() + "\n" + bad + "\ndump " +
                                    path("no.json").string() + "\n",
                                "data");
        const std::string input = std::string("input: line 3 \"") + bad + "\"";
        EXPECT_TRUE(r.exited) << input << "\n" << describe(r);
        EXPECT_EQ(r.code, 2) << input << "\n" << describe(r);
        EXPECT_NE(r.err.find("script:3:"), std::string::npos) << input << "\nstderr: " << r.err;
        EXPECT_TRUE(fs::exists(path("ok.json"))) << input << ": the lines before it ran";
        EXPECT_FALSE(fs::exists(path("no.json"))) << input << ": nothing after it ran";
        // Both names are used again for the next bad line: a leftover ok.json would let its check
        // pass without a run, and a leftover no.json would fail it wrongly.
        std::error_code ec;
        fs::remove(path("ok.json"), ec);
        fs::remove(path("no.json"), ec);
    }
}

TEST_F(StartUpTest, MissingScriptFileIsAClearError) {
    const std::string missing = path("no-such-script.txt").string();
    // Calls holdfast directly, since play would create a script file first.
    const ChildRun r = holdfast({"--headless", "--script", missing, "--data-dir", path("data").string()});
    EXPECT_TRUE(r.exited) << "not a crash: " << describe(r);
    // The value of the code is left open. A signal's number is not 0 either, which is why the
    // normal exit is checked separately above.
    EXPECT_NE(r.code, 0) << describe(r);
    EXPECT_NE(r.err.find(missing), std::string::npos) << "stderr names the file: " << r.err;
}

// The key rule itself, by platform and by what the menu last said.
TEST(BackKeyRule, HandledOnlyOnAndroidAwayFromTheMenu) {
    struct Case {
        bool android;
        std::optional<std::string> currentShow;
        const char* key;
        bool handled;
    };
    const Case cases[] = {
        {true, "ScreenMenu", "back", false},   // the system's back action leaves the game
        {true, "notScreenMenu", "back", true}, // run screen, 2048, ranking overlay: nothing happens
        {true, std::nullopt, "back", true},    // before the menu ever showed
        {true, "ScreenMenu", "menu", false},   {true, "notScreenMenu", "a", false},
        {false, "ScreenMenu", "back", false},  {false, "notScreenMenu", "back", false},
    };
    // platform() and code::run() are shared by the whole process, so both are copied here and put
    // back after the loop. The loop uses EXPECT and not ASSERT: a fatal failure would return at
    // once and leave the changed state to later tests.
    const vokDevices::Platform savedPlatform = platform();
    const auto savedShow = code::run().currentShow;
    for (const auto& c : cases) {
        platform().android = c.android;
        code::run().currentShow = c.currentShow;
        // True means the key is used up and nothing more happens; false leaves it to the system's
        // own action, which for Android's back key is leaving the game.
        const bool actual = handleBackKey(c.key);
        EXPECT_EQ(actual, c.handled) << "input: key " << c.key << ", android " << c.android << ", currentShow "
                                     << c.currentShow.value_or("(absent)") << "\nexpected handled: " << c.handled
                                     << "\nactual: " << actual;
    }
    platform() = savedPlatform;
    code::run().currentShow = savedShow;
}

// The desktop's Escape (the back key of every other system) follows Android's
// rule where the game can leave, and is always ignored in a browser page.
TEST(BackKeyRule, DesktopEscapeLeavesFromTheMenuOnly) {
    // canLeave is passed to the handler as an argument, while android and currentShow reach it
    // through the shared state.
    struct Case {
        bool android, canLeave;
        std::optional<std::string> currentShow;
        const char* key;
        bool handled;
    };
    // The second and last rows differ in the android flag alone and give opposite results: on
    // Android this handler leaves the key unhandled, whatever the screen. The first and fourth
    // differ in canLeave alone: with nowhere to leave to, the key is used up even on the menu.
    const Case cases[] = {
        {false, true, "ScreenMenu", "back", false},   // unhandled: the game leaves
        {false, true, "notScreenMenu", "back", true}, // run screen, 2048, ranking overlay: nothing happens
        {false, true, std::nullopt, "back", true},
        {false, false, "ScreenMenu", "back", true}, // a browser page stays
        {false, true, "ScreenMenu", "a", false},
        {true, true, "notScreenMenu", "back", false}, // Android's own rule decides there
    };
    // As in the test above, the shared state is copied first and restored after a loop that no
    // failed check can cut short.
    const vokDevices::Platform savedPlatform = platform();
    const auto savedShow = code::run().currentShow;
    for (const auto& c : cases) {
        platform().android = c.android;
        code::run().currentShow = c.currentShow;
        const bool actual = handleDesktopBack(c.key, c.canLeave);
        EXPECT_EQ(actual, c.handled) << "input: key " << c.key << ", android " << c.android << ", can leave "
                                     << c.canLeave << ", currentShow " << c.currentShow.value_or("(absent)")
                                     << "\nexpected handled: " << c.handled << "\nactual: " << actual;
    }
    platform() = savedPlatform;
    code::run().currentShow = savedShow;
}

} // namespace
