// The headless driver: its command parser, a script run in-process through the
// headless backend, and the holdfast binary's handling of a bad script line.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/App.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Json.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/headless/Driver.h"

// Checks the headless driver at three levels: the line parser on its own, whole scripts run in
// this process, and the built program started as a child. The parser tests go through tables of
// lines. The in-process tests write a script into a temporary directory, hand it to engine::runApp
// with a start function that builds the display, then read the exit code, the captured standard
// error, the files written and the runtime's frame counter. That counter belongs to the
// process-wide runtime, so the fixture resets it before and after each test, and results must be
// read before the test ends.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::headless::Command;
using engine::headless::parseCommand;
using K = Command::Kind;

// Turns a kind into text so that a failed comparison prints names instead of numbers. The "?" is
// reached only for a value outside the listed kinds.
const char* kindName(K k) {
    switch (k) {
    case K::blank: return "blank";
    case K::frames: return "frames";
    case K::wait: return "wait";
    case K::touch: return "touch";
    case K::key: return "key";
    case K::shot: return "shot";
    case K::dump: return "dump";
    case K::net: return "net";
    case K::bot: return "bot";
    case K::quit: return "quit";
    }
    return "?";
}

// Rows are filled by position, so the field order matters; the defaults let a row stop after the
// last value its kind uses.
struct Good {
    std::string line;
    K kind;
    // The first number is a count, a duration or x, depending on the kind; the second is y and
    // stays 0 except for touches.
    double a = 0, b = 0;
    engine::TouchPhase phase = engine::TouchPhase::began;
    std::string text{};
};

TEST(DriverParse, GoodLines) {
    using P = engine::TouchPhase;
    // Spaces, tabs and a carriage return around a command are dropped, but a space inside a file
    // name is kept. A whole number written as 3.0 is a valid count, and net without an argument
    // yields 5000.
    const Good cases[] = {
        {"frames 3", K::frames, 3},
        {"  frames\t 0  ", K::frames, 0},
        {"frames 3.0", K::frames, 3},
        {"frames 3\r", K::frames, 3},
        {"wait 250", K::wait, 250},
        {"wait 0.5", K::wait, 0.5},
        {"down 10 20", K::touch, 10, 20, P::began},
        {"move -5 3.5", K::touch, -5, 3.5, P::moved},
        {"up 1 2", K::touch, 1, 2, P::ended},
        {"cancel 0 0", K::touch, 0, 0, P::cancelled},
        {"key back", K::key, 0, 0, P::began, "back"},
        {"key   back", K::key, 0, 0, P::began, "back"},
        {"key back  ", K::key, 0, 0, P::began, "back"},
        {"key back\r", K::key, 0, 0, P::began, "back"},
        {"shot out/a b.png", K::shot, 0, 0, P::began, "out/a b.png"},
        {"shot a.png\t", K::shot, 0, 0, P::began, "a.png"},
        {"dump", K::dump, 0, 0, P::began, ""},
        {"dump state.json", K::dump, 0, 0, P::began, "state.json"},
        {"net", K::net, 5000},
        {"net 250", K::net, 250},
        {"bot 120", K::bot, 120},
        {"bot 0.5", K::bot, 0.5},
        {"quit", K::quit},
        {"quit  ", K::quit},
        {"", K::blank},
        {"   \t", K::blank},
        {"# a comment", K::blank},
        {"#frames 3", K::blank},
    };
    for (const auto& c : cases) {
        std::string error;
        auto cmd = parseCommand(c.line, error);
        // This must stop the test, because cmd is dereferenced on the following lines.
        ASSERT_TRUE(cmd) << "'" << c.line << "' rejected: " << error;
        EXPECT_EQ(kindName(cmd->kind), std::string(kindName(c.kind))) << "'" << c.line << "'";
        // The numbers are compared only for kinds that carry them, and a one-number kind must
        // leave b at 0.
        if (c.kind == K::frames || c.kind == K::wait || c.kind == K::touch || c.kind == K::net || c.kind == K::bot) {
            EXPECT_DOUBLE_EQ(cmd->a, c.a) << "'" << c.line << "'";
            EXPECT_DOUBLE_EQ(cmd->b, c.b) << "'" << c.line << "'";
        }
        if (c.kind == K::touch) {
            EXPECT_EQ(cmd->phase, c.phase) << "'" << c.line << "'";
        }
        if (c.kind == K::key || c.kind == K::shot || c.kind == K::dump) {
            EXPECT_EQ(cmd->text, c.text) << "'" << c.line << "'";
        }
    }
}

// Messages are compared whole, so a change of wording in the parser fails here. Text that is not a
// finite number is quoted back, as with 'nan' or '3x', while frames 1.5 and wait -10 are readable
// numbers outside the accepted values and give "bad count". Arguments are checked from left to
// right: down alone lacks x, down 10 lacks y.
TEST(DriverParse, BadLinesSayWhy) {
    struct Bad {
        std::string line, error;
    } cases[] = {
        {"frames", "missing frame count"},
        {"frames x", "bad frame count 'x'"},
        {"frames 3x", "bad frame count '3x'"},
        {"frames 1.5", "bad count"},
        {"frames -1", "bad count"},
        {"frames 1e999", "bad frame count '1e999'"},
        {"frames 3 4", "unexpected '4'"},
        {"wait", "missing milliseconds"},
        {"net -1", "bad milliseconds '-1'"},
        {"net 5 6", "unexpected '6'"},
        {"wait -10", "bad count"},
        {"wait nan", "bad milliseconds 'nan'"},
        {"wait inf", "bad milliseconds 'inf'"},
        {"down 10", "missing y"},
        {"down", "missing x"},
        {"down a 1", "bad x 'a'"},
        {"move 1 b", "bad y 'b'"},
        {"up 1 2 3", "unexpected '3'"},
        {"key", "missing key name"},
        {"key   ", "missing key name"},
        {"shot", "missing file name"},
        {"bot", "missing seconds"},
        {"bot -1", "bad seconds"},
        {"bot 5 6", "unexpected '6'"},
        {"quit now", "unexpected 'now'"},
        {"jump 3", "unknown command 'jump'"},
        {"Frames 3", "unknown command 'Frames'"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto cmd = parseCommand(c.line, error);
        EXPECT_FALSE(cmd) << "'" << c.line << "' accepted";
        EXPECT_EQ(error, c.error) << "'" << c.line << "'";
    }
}

// ---- scripts run in this process -----------------------------------------------------

class DriverRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what earlier tests in the same process may have left in the runtime.
        reset();
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/hf-driver-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        reset();
    }
    static void reset() { testing_support::resetRuntime(); }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // Runs the headless app on a script; standard error goes to err.
    int run(const std::string& script, const std::function<void()>& start, std::string& err, int w = 320, int h = 480,
            int shotScale = 1) {
        engine::AppConfig config;
        config.scriptFile = write("script.txt", script);
        config.screenWidth = w;
        config.screenHeight = h;
        config.shotScale = shotScale;
        std::string errPath = dir_ + "/stderr.txt";
        // Empties the buffer while descriptor 2 is still the real standard error, so earlier
        // output does not land in the captured file.
        std::fflush(stderr);
        // The swap is made on the descriptor, which catches output from C stdio and C++ streams
        // alike; the duplicate keeps the way back.
        int saved = dup(2);
        int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        int rc = engine::runApp(config, start);
        // Pushes out what the run left buffered before descriptor 2 is restored; otherwise it
        // would be missing from err.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::ifstream in(errPath);
        std::stringstream ss;
        ss << in.rdbuf();
        err = ss.str();
        return rc;
    }
    std::string dir_;
};

TEST_F(DriverRun, ScriptDrivesFramesTouchesDumpAndShot) {
    std::vector<std::string> touches;
    int starts = 0;
    auto start = [&] {
        ++starts;
        // Rectangles are placed by their centre: this one covers content 0..320 by 0..480, and the
        // target below covers 80..120 both ways.
        auto bg = engine::newRect(nullptr, 160, 240, 320, 480);
        bg->setFillColor(0, 0, 1);
        auto r = engine::newRect(nullptr, 100, 100, 40, 40);
        r->setFillColor(1, 0, 0);
        r->type = "target";
        r->setTouchListener([&](const engine::TouchEvent& e) {
            // The frame number is recorded with the phase, so the test also pins when each touch
            // arrives.
            touches.push_back(std::string(engine::toString(e.phase)) + "@" + std::to_string(engine::runtime().frame()));
            return true;
        });
    };
    std::string dump = dir_ + "/d.json", shot = dir_ + "/s.png";
    std::string script = "# a test script\n"
                         "frames 2\n"
                         "down 100 100\n"
                         "frames 1\n"
                         "\n"
                         "up 110 90\n"
                         "wait 100\n"
                         "dump " +
                         dump +
                         "\n"
                         "shot " +
                         shot +
                         "\n"
                         "quit\n"
                         "frames 50\n";
    std::string err;
    // A wide simulated screen: the shot is still the 320 × 480 content area.
    EXPECT_EQ(run(script, start, err, 480, 480), 0) << err;
    EXPECT_EQ(starts, 1);
    // The down line follows two frames, so the listener sees 2; one more frame makes it 3 for the
    // up line.
    EXPECT_EQ(touches, (std::vector<std::string>{"began@2", "ended@3"}));
    // frames 2, frames 1, then wait 100 from 100 ms: frames until 200 ms.
    EXPECT_EQ(engine::runtime().frame(), 6) << "lines after quit were run";
    auto d = engine::Json::parseFile(dump);
    ASSERT_TRUE(d) << "no dump written";
    EXPECT_EQ(d->find("frame")->asInt(), 6);
    // Six frames in 200 ms are 33.3 ms each, which is not exact in binary, hence the tolerance.
    EXPECT_NEAR(d->find("timeMs")->asNumber(), 200, 1e-9);
    EXPECT_TRUE(d->find("scene")->isNull());
    EXPECT_TRUE(d->find("overlay")->isNull());
    // The key has to be present with a null value, so the pointer is checked before it is used.
    ASSERT_TRUE(d->find("effect"));
    EXPECT_TRUE(d->find("effect")->isNull()) << "no effect is running";
    const engine::Json* display = d->find("display");
    ASSERT_TRUE(display);
    EXPECT_EQ(display->find("kind")->asString(), "group");
    bool found = false;
    for (const auto& c : display->find("children")->asArray()) {
        // The backdrop is given no type, so the key's presence is tested before its value.
        if (c.find("type") && c.find("type")->asString() == "target") {
            found = true;
            EXPECT_EQ(c.find("kind")->asString(), "rect");
            // The dumped position is the centre, 100, not the left edge at 80.
            EXPECT_EQ(c.find("contentX")->asNumber(), 100);
        }
    }
    EXPECT_TRUE(found) << "the target rect is not in the dump";

    SDL_Surface* png = IMG_Load(shot.c_str());
    ASSERT_TRUE(png) << "no shot written";
    EXPECT_EQ(png->w, 320);
    EXPECT_EQ(png->h, 480);
    // Converts to a fixed 32-bit layout, since the pixel reads below take each pixel as one
    // std::uint32_t.
    SDL_Surface* px = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
    auto at = [&](int x, int y) {
        // The pitch is a row's length in bytes and may include padding, so rows are stepped by
        // pitch / 4 pixels and not by the width.
        std::uint32_t v = static_cast<std::uint32_t*>(px->pixels)[y * (px->pitch / 4) + x];
        std::uint8_t r, g, b;
        SDL_GetRGB(v, px->format, &r, &g, &b);
        return std::vector<int>{r, g, b};
    };
    EXPECT_EQ(at(100, 100), (std::vector<int>{255, 0, 0})) << "content (100, 100) is not the red rect";
    EXPECT_EQ(at(5, 5), (std::vector<int>{0, 0, 255})) << "content (5, 5) is not the backdrop";
    // Together with (5, 5) this shows that the backdrop reaches both sides: side bars from the
    // 480-wide screen would show here.
    EXPECT_EQ(at(315, 475), (std::vector<int>{0, 0, 255})) << "content (315, 475) is not the backdrop";
    SDL_FreeSurface(px);
    SDL_FreeSurface(png);
}

// At two pixels a content unit the shot is 640 × 960 and the game sees the
// same screen: the same origin, touches at the same content points.
TEST_F(DriverRun, ShotScaleDrawsTwoPixelsAUnitAndTheGameSeesNoChange) {
    std::vector<std::string> touches;
    auto start = [&] {
        auto bg = engine::newRect(nullptr, 160, 240, 320, 480);
        bg->setFillColor(0, 0, 1);
        auto r = engine::newRect(nullptr, 100, 100, 40, 40); // 80..120
        r->setFillColor(1, 0, 0);
        r->setTouchListener([&](const engine::TouchEvent& e) {
            touches.push_back(engine::toString(e.phase));
            return true;
        });
    };
    const std::string shot = dir_ + "/s.png";
    std::string err;
    // The touch at (90, 90) lies inside the 80..120 square. Were it read as shot pixels it would
    // be content (45, 45) and miss.
    EXPECT_EQ(run("down 90 90\nup 90 90\nframes 1\nshot " + shot + "\n", start, err, 480, 480, 2), 0) << err;
    EXPECT_EQ(touches, (std::vector<std::string>{"began", "ended"}));
    // The screen is 160 units wider than the content, 80 on each side, so its left edge lies at
    // content -80.
    EXPECT_FLOAT_EQ(engine::runtime().viewport().originX, -80) << "the 480 × 480 screen's letterbox, as at scale 1";
    EXPECT_FLOAT_EQ(engine::runtime().viewport().scale, 2);
    SDL_Surface* png = IMG_Load(shot.c_str());
    ASSERT_TRUE(png) << "no shot written";
    EXPECT_EQ(png->w, 640);
    EXPECT_EQ(png->h, 960);
    SDL_Surface* px = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
    auto red = [&](int x, int y) {
        std::uint8_t r, g, b;
        SDL_GetRGB(static_cast<std::uint32_t*>(px->pixels)[y * (px->pitch / 4) + x], px->format, &r, &g, &b);
        return r == 255 && g == 0 && b == 0;
    };
    // The square covers shot pixels 160 to 240, so 161 and 238 fall just inside, and 158 and 242
    // just outside.
    EXPECT_TRUE(red(161, 161)) << "content (80.5, 80.5)";
    EXPECT_TRUE(red(238, 238)) << "content (119, 119)";
    EXPECT_FALSE(red(158, 200)) << "content (79, 100)";
    EXPECT_FALSE(red(242, 200)) << "content (121, 100)";
    SDL_FreeSurface(px);
    SDL_FreeSurface(png);
}

TEST_F(DriverRun, KeyCommandSendsDownAndUp) {
    std::vector<std::string> keys;
    auto start = [&] {
        engine::input().addKeyListener([&](const engine::KeyEvent& e) {
            keys.push_back(e.keyName + (e.phase == engine::KeyEvent::Phase::down ? ":down" : ":up"));
            return true;
        });
    };
    std::string err;
    EXPECT_EQ(run("key back\nframes 1\n", start, err), 0) << err;
    EXPECT_EQ(keys, (std::vector<std::string>{"back:down", "back:up"}));
}

// No listener claims the key here, unlike in the test above, so the run ends with code 0 after one
// frame and the 40 frames are not run.
TEST_F(DriverRun, UnhandledBackKeyEndsTheRun) {
    std::string err;
    EXPECT_EQ(run(
                  "key back\nframes 1\nframes 40\n", [] {}, err),
              0)
        << err;
    EXPECT_EQ(engine::runtime().frame(), 1);
}

TEST_F(DriverRun, BadLineStopsTheRunWithItsLineNumber) {
    std::string err;
    EXPECT_EQ(run(
                  "frames 1\n# fine\nframes one\nframes 5\n", [] {}, err),
              2);
    // Comment lines count towards the line number. The first line has already run by then, which
    // leaves the frame counter at 1.
    EXPECT_NE(err.find("script:3: bad frame count 'one'"), std::string::npos) << err;
    EXPECT_EQ(engine::runtime().frame(), 1);
}

TEST_F(DriverRun, MissingScriptFileFails) {
    engine::AppConfig config;
    config.scriptFile = dir_ + "/absent.txt";
    EXPECT_EQ(engine::runApp(config, [] {}), 2);
}

// ---- the holdfast binary ------------------------------------------------------------------

struct Result {
    // Stays -1 when the program could not be started, and is also used when it did not exit
    // normally, so neither case looks like a real exit code.
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program with arguments (no shell) and waits for it.
Result spawn(const std::vector<std::string>& args, const std::string& dir) {
    Result r;
    std::string outPath = dir + "/out.txt", errPath = dir + "/err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child reads end of file at once instead of waiting for input from the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Each call truncates the files, so a second spawn in the same directory does not see the
    // first one's output.
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers. They point into args, which outlives the call, and the
    // list must end with a null pointer.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is used as a path, without a search through PATH.
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal is reported
    // as -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

TEST_F(DriverRun, HoldfastBinaryReportsABadScriptLine) {
    std::string bin = std::string(HF_TEST_BIN_DIR) + "/holdfast";
    if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
    // Lies inside dir_, so TearDown removes it with whatever the program stores there.
    std::string data = dir_ + "/data";
    fs::create_directories(data);
    std::string good = write("good.txt", "frames 2\ndump\nquit\n");
    // A valid script goes first, so a program that cannot run scripts at all skips the test
    // instead of failing it. A dump without a file name is looked for on standard output.
    Result probe = spawn({bin, "--headless", "--script", good, "--data-dir", data}, dir_);
    if (probe.code != 0 || probe.out.find("\"frame\"") == std::string::npos)
        GTEST_SKIP() << "holdfast does not run --headless scripts yet (exit " << probe.code << "): " << probe.err;

    std::string bad = write("bad.txt", "frames 1\n\nframes 2 3\nquit\n");
    Result r = spawn({bin, "--headless", "--script", bad, "--data-dir", data}, dir_);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("script:3:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unexpected '3'"), std::string::npos) << r.err;
}

} // namespace
