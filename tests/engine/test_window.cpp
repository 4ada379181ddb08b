// The window backend: the window scale rule, the frame loop with SDL's dummy
// video driver (events in, clean exits), full screen on an X server of the
// test's own with and without a window manager, and the holdfast binary under Xvfb.
#include <gtest/gtest.h>

#include "RuntimeReset.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/App.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Timer.h"
#include "engine/backends/Backends.h"
#include "engine/sdl/WindowApp.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(WindowScale, TwoWhenTheDesktopFitsItElseTheLargestThatFits) {
    struct Case {
        int w, h;
        float expected;
    } cases[] = {
        {1920, 1080, 2},          {1280, 1024, 2},   {1280, 900, 1.875f}, {640, 960, 2},
        {639, 960, 639.0f / 320}, {1024, 768, 1.6f}, {3840, 2160, 2},     {200, 200, 0.5f},
    };
    for (const auto& c : cases) EXPECT_NEAR(engine::chooseWindowScale(c.w, c.h), c.expected, 1e-5) << c.w << "x" << c.h;
}

// Restores an environment variable when it goes.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    ~EnvGuard() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(BackendChoice, NoDisplayMeansHeadlessAndAskedForDriversCount) {
    EnvGuard driver("SDL_VIDEODRIVER"), x("DISPLAY"), wayland("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    // What SDL takes here by itself; a machine with a console display (kmsdrm)
    // has a display after all.
    std::string fallback;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        fallback = SDL_GetCurrentVideoDriver();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (fallback != "offscreen" && fallback != "dummy") GTEST_SKIP() << "SDL found a display: " << fallback;

    std::string why;
    EXPECT_FALSE(engine::sdl::displayAvailable(why));
    EXPECT_NE(why.find(fallback), std::string::npos) << why;
    ::testing::internal::CaptureStderr();
    EXPECT_STREQ(engine::backends::choose(false).name, "headless");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("running headless"), std::string::npos);

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_TRUE(engine::sdl::displayAvailable(why)) << "a driver asked for by name is taken: " << why;
    EXPECT_STREQ(engine::backends::choose(false).name, "window");
    EXPECT_STREQ(engine::backends::choose(true).name, "headless");
}

// The video start reads an empty compose table, then puts the user's setting
// back: programs the game starts get the environment it was given.
TEST(BackendChoice, VideoStartLeavesTheComposeSettingAsItWas) {
    EnvGuard driver("SDL_VIDEODRIVER"), compose("XCOMPOSEFILE");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (const char* own : {static_cast<const char*>(nullptr), "/home/someone/.XCompose"}) {
        if (own) setenv("XCOMPOSEFILE", own, 1);
        else unsetenv("XCOMPOSEFILE");
        std::string why;
        ASSERT_TRUE(engine::sdl::displayAvailable(why)) << why;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        const char* after = std::getenv("XCOMPOSEFILE");
        if (own) EXPECT_STREQ(after, own);
        else EXPECT_EQ(after, nullptr) << after;
    }
}

// Each test on a context of the window backend.
class WindowLoop : public ::testing::Test {
protected:
    WindowLoop() {
        // In this process the window always goes to SDL's dummy video driver.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    testing_support::FreshContext window_{{}, engine::backends::window()};
    static void push(const SDL_Event& e) {
        SDL_Event copy = e;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    }
    static SDL_Event mouse(Uint32 type, int x, int y) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            e.button.clicks = 1;
        }
        return e;
    }
};

TEST_F(WindowLoop, RunsTheGivenFramesAndMapsTheMouseToContent) {
    engine::AppConfig config;
    config.quitAfterFrames = 5;
    config.windowScale = 2; // 640 × 960 window: content = window / 2
    std::vector<std::string> touches;
    int starts = 0, ticks = 0, draws = 0;
    config.beforeDraw = [&] { ++draws; };
    int rc = engine::runApp(config, [&] {
        ++starts;
        engine::timers().performWithDelay(
            1, [&](const engine::TimerEvent&) { ++ticks; }, 0);
        engine::input().addTouchListener([&](const engine::TouchEvent& e) {
            touches.push_back(std::string(engine::toString(e.phase)) + " " + std::to_string(static_cast<int>(e.x)) +
                              "," + std::to_string(static_cast<int>(e.y)));
            return true;
        });
        push(mouse(SDL_MOUSEBUTTONDOWN, 200, 300));
        push(mouse(SDL_MOUSEMOTION, 240, 320));
        push(mouse(SDL_MOUSEBUTTONUP, 250, 330));
        push(mouse(SDL_MOUSEMOTION, 10, 10)); // button up: not a touch
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(engine::runtime().frame(), 5);
    EXPECT_EQ(ticks, 4) << "a 1 ms timer fires once per frame from the second";
    EXPECT_EQ(draws, 5);
    EXPECT_EQ(touches, (std::vector<std::string>{"began 100,150", "moved 120,160", "ended 125,165"}));
    EXPECT_FLOAT_EQ(engine::runtime().viewport().scale, 2);
    EXPECT_STREQ(engine::context().backend().name, "window");
}

TEST_F(WindowLoop, QuitEventEndsTheLoopBeforeAFrame) {
    engine::AppConfig config;
    config.quitAfterFrames = 100;
    config.windowScale = 1;
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    EXPECT_EQ(engine::runApp(config, [&] { push(quit); }), 0);
    EXPECT_EQ(engine::runtime().frame(), 0);
}

TEST_F(WindowLoop, EscapeIsTheBackKeyAndUnhandledItQuits) {
    engine::AppConfig config;
    config.quitAfterFrames = 100;
    config.windowScale = 1;
    std::vector<std::string> keys;
    int rc = engine::runApp(config, [&] {
        engine::input().addKeyListener([&](const engine::KeyEvent& e) {
            keys.push_back(e.keyName + (e.phase == engine::KeyEvent::Phase::down ? ":down" : ":up"));
            return false;
        });
        SDL_Event k;
        std::memset(&k, 0, sizeof k);
        k.type = SDL_KEYDOWN;
        k.key.state = SDL_PRESSED;
        k.key.keysym.sym = SDLK_ESCAPE;
        k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        push(k);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(keys, (std::vector<std::string>{"back:down"}));
    EXPECT_EQ(engine::runtime().frame(), 1) << "the app went on after an unhandled back key";
}

// ---- full screen on an X server of the test's own -----------------------------------------

bool onPath(const std::string& name);

// Xvfb on a display number it picks itself, and optionally openbox on it;
// both ended by their ids when this goes.
class XServer {
public:
    explicit XServer(bool windowManager) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // The pipe's write end is inherited (no close-on-exec) and named to Xvfb.
        xvfb_ = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ::close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        if (!windowManager) return;
        wm_ = spawn({"openbox", "--sm-disable"});
        // Ready once it has claimed the screen (its check window on the root)
        // and shows the windows it is asked to map: a map request that came in
        // while it was still starting was seen lost, and SDL waits for its
        // window to be mapped without end.
        // (60 s: a limit for a broken start; a busy machine may take many seconds.)
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!wmReady() && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int attempt = 0; attempt < 20 && wmReady() && !mapsWindows(); ++attempt) {
        }
    }
    ~XServer() {
        for (pid_t p : {wm_, xvfb_}) {
            if (p <= 0) continue;
            ::kill(p, SIGTERM);
            ::waitpid(p, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }
    // Whether a probe window (xev's) is shown within a second of asking.
    bool mapsWindows() {
        const pid_t probe = spawn({"xev", "-name", "hf-map-probe"});
        if (probe <= 0) return true; // no probe to be had: the test finds out
        bool shown = false;
        for (int i = 0; i < 20 && !shown; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            shown = run("xwininfo -name hf-map-probe").find("IsViewable") != std::string::npos;
        }
        ::kill(probe, SIGTERM);
        ::waitpid(probe, nullptr, 0);
        return shown;
    }
    bool wmReady() const { return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }

    // A command's standard output, run against this display.
    std::string run(const std::string& command) const {
        std::string out;
        if (FILE* p = ::popen(("DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        return out;
    }
    // The size X gives the window of this title, or 0 x 0.
    std::pair<int, int> windowSize(const std::string& title) const {
        const std::string info = run("xwininfo -name '" + title + "'");
        auto field = [&](const char* name) {
            auto at = info.find(name);
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        return {field("Width:"), field("Height:")};
    }

private:
    pid_t spawn(std::vector<std::string> args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        if (!display_.empty()) env.push_back("DISPLAY=" + display_);
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }
    pid_t xvfb_ = -1, wm_ = -1;
    std::string display_;
};

// F11 into full screen and out again: after each switch the game lays itself
// out for the size X really gives the window, with and without a window manager.
TEST(WindowFullScreen, LaysOutForTheSizeTheWindowReallyHas) {
    // SDL waits for a window manager to map its window without a time-out: a
    // hang ends the test program here rather than at the runner's limit.
    struct Watchdog {
        Watchdog() { ::alarm(240); }
        ~Watchdog() { ::alarm(0); }
    } watchdog;
    for (const char* tool : {"Xvfb", "xprop", "xwininfo", "xev"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    for (bool wm : {false, true}) {
        SCOPED_TRACE(wm ? "openbox running" : "no window manager");
        if (wm && !onPath("openbox")) {
            std::cout << "[  SKIPPED ] with a window manager: openbox is not installed (scripts/setup installs it)\n";
            continue;
        }
        XServer x(wm);
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        if (wm) {
            ASSERT_TRUE(x.wmReady()) << "openbox did not start";
        }
        EnvGuard display("DISPLAY"), driver("SDL_VIDEODRIVER");
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        testing_support::FreshContext context{{}, engine::backends::window()};

        engine::AppConfig config;
        config.windowScale = 2;
        config.title = "Holdfast full screen test";
        config.quitAfterFrames = 1200; // a guard only: the checks end the run
        // Each step: press F11 (but the first), then wait until X has settled
        // the window at the size expected and the layout follows it.
        struct Step {
            const char* what;
            int w, h;
        };
        const Step steps[] = {
            {"windowed at start", 640, 960}, {"full screen", 1280, 1024}, {"windowed again", 640, 960}};
        std::size_t step = 0;
        int settledFrames = 0, framesInStep = 0;
        std::vector<std::string> failures;
        auto pressF11 = [] {
            SDL_Event k;
            std::memset(&k, 0, sizeof k);
            k.type = SDL_KEYDOWN;
            k.key.state = SDL_PRESSED;
            k.key.keysym.sym = SDLK_F11;
            k.key.keysym.scancode = SDL_SCANCODE_F11;
            SDL_PushEvent(&k);
        };
        config.beforeDraw = [&] {
            if (step >= std::size(steps)) return;
            ++framesInStep;
            // X is asked only every tenth frame: xwininfo is a process of its own.
            if (framesInStep % 10 != 0) return;
            const auto [w, h] = x.windowSize(config.title);
            const engine::Viewport v = engine::runtime().viewport();
            const bool real = w == steps[step].w && h == steps[step].h;
            const bool follows = v.windowWidth == w && v.windowHeight == h;
            settledFrames = real && follows ? settledFrames + 10 : 0;
            if (settledFrames >= 20 || framesInStep >= 300) {
                if (!(real && follows))
                    failures.push_back(std::string(steps[step].what) + ": X window " + std::to_string(w) + " x " +
                                       std::to_string(h) + " (expected " + std::to_string(steps[step].w) + " x " +
                                       std::to_string(steps[step].h) + "), laid out for " +
                                       std::to_string(v.windowWidth) + " x " + std::to_string(v.windowHeight));
                ++step;
                settledFrames = framesInStep = 0;
                if (step < std::size(steps)) pressF11();
                else engine::runtime().requestQuit();
            }
        };
        EXPECT_EQ(engine::runApp(config, [] {}), 0);
        EXPECT_EQ(step, std::size(steps)) << "the run ended before every step was checked";
        for (const auto& f : failures) ADD_FAILURE() << f;
    }
}

// ---- the holdfast binary under Xvfb ------------------------------------------------------

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

TEST(WindowBinary, StartsUnderXvfbAndExitsCleanly) {
    std::string bin = std::string(HF_TEST_BIN_DIR) + "/holdfast";
    if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << bin << " is not built";
    if (!onPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!onPath("xauth")) GTEST_SKIP() << "xauth (needed by xvfb-run) is not installed";

    char tmpl[] = "/tmp/hf-window-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, data = dir + "/data", errPath = dir + "/err.txt";
    fs::create_directories(data);

    // The child gets a real X server: no dummy video driver for it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 && std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    // Under the sanitizers: the real window stack (X11, Mesa's drivers, D-Bus)
    // keeps allocations past unloading that the leak checker reports as ours;
    // the window loop's own leaks are checked in process on the dummy driver.
    env.emplace_back("LSAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {
        "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", bin, "--quit-after-frames", "30", "--data-dir", data};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP); // its own group, so a hung run can be ended whole
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xvfb-run", &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(rc, 0) << std::strerror(rc);

    // A guard against a hang, not a speed check: 30 frames take about a second.
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 1200 && !exited; ++i) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) exited = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!exited) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::ifstream in(errPath);
    std::stringstream err;
    err << in.rdbuf();
    std::error_code ec;
    fs::remove_all(dir, ec);
    ASSERT_TRUE(exited) << "holdfast did not exit within two minutes\n" << err.str();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << err.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << err.str();
}

} // namespace
