// Entry point: reads the command line and the settings, installs the platform
// services, then brings the game up in its fixed start-up order.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/App.h"
#include "engine/Context.h"
#include "engine/Resources.h"
#include "engine/backends/Backends.h"
#include "StartUp.h"
#include "code/Bot.h"

namespace {

// What parse gathers from the command line. Nothing takes effect while parsing: main later merges
// overrides into the settings, hands app to the engine and game to startUp. The seed is optional
// so that leaving it out stays distinct from asking for 0.
struct Options {
    engine::AppConfig app;
    bool headless = false;
    std::string dataDir;
    std::string settingsFile;
    std::string resources;
    std::optional<std::uint64_t> seed;
    std::vector<std::pair<std::string, std::string>> overrides;
    StartUpOptions game;
};

// The caller picks the stream: standard output when help was asked for, standard error after an
// unknown option.
void usage(std::FILE* to) {
    std::fprintf(to, "usage: holdfast [options]\n"
                     "  --headless               run without a window, reading driver commands\n"
                     "  --script FILE            driver commands (default: standard input)\n"
                     "  --seed N                 seed of the random source\n"
                     "  --data-dir DIR           where saved values live (default $XDG_DATA_HOME/holdfast)\n"
                     "  --settings FILE          JSON settings file\n"
                     "  --resources DIR          resource root (default: res/ beside the program, else\n"
                     "                           the installed share folder)\n"
                     "  --leaderboard-url URL    leaderboard service base address\n"
                     "  --promo-url URL          promotion service base address\n"
                     "  --platform-name NAME     reported platform name (e.g. Android, iPhone OS)\n"
                     "  --device-model NAME      reported device model\n"
                     "  --force-pattern K        every pattern draw yields K\n"
                     "  --ads complete|abort|none  the advertising stand-in's answer\n"
                     "  --screen WxH             headless: the simulated screen in pixels\n"
                     "  --shot-scale N           headless: draw and shoot at N pixels per content unit\n"
                     "                           (1 to 4; 2 is what a window of scale 2 shows)\n"
                     "  --window-scale S         window pixels per content unit\n"
                     "  --renderer MODE          window: auto, accelerated or software (auto takes\n"
                     "                           SDL's software renderer where OpenGL runs on the CPU)\n"
                     "  --quit-after-frames N    window: exit after N frames\n"
                     "  --watch FILE             play the run of a replay file (.hfr), then the menu\n"
                     "  --watch-rank N           play the verified run at rank N of the leaderboard\n");
}

// A variable that is set but empty counts as unset. With HOME=/home/u and no XDG_DATA_HOME the
// result is /home/u/.local/share/holdfast; with neither, it is a folder relative to the working
// directory.
std::string defaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/holdfast";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/holdfast";
    return ".holdfast";
}

// Follows Linux's link to the running program, so the answer does not depend on the working
// directory. If the link can't be read, the error code form avoids an exception and "." stands in.
std::string exeDir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return p.parent_path().string();
}

// The whole text must be a number: "12x" stops at the x and fails, and an empty text fails because
// nothing was consumed. Forms such as "1e3" pass. out is written even on failure, so use it only
// after a true result.
bool parseNumber(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0';
}

// Returns an exit code >= 0 to stop, or -1 to go on.
int parse(int argc, char** argv, Options& o) {
    // Takes the argument after the flag and moves i onto it, so the loop's own ++i then steps past
    // the value. The value is taken as it stands, even if it starts with dashes. On null the
    // message is already printed and the caller only has to return 2.
    auto need = [&](int& i, const std::string& flag) -> const char* {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "holdfast: %s needs a value\n", flag.c_str());
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = nullptr;
        double num = 0;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--script") {
            if (!(v = need(i, a))) return 2;
            o.app.scriptFile = v;
        } else if (a == "--seed") {
            if (!(v = need(i, a))) return 2;
            // A negative number is refused because the seed is stored unsigned.
            if (!parseNumber(v, num) || num < 0) {
                std::fprintf(stderr, "holdfast: bad seed '%s'\n", v);
                return 2;
            }
            // A fraction is cut off, so 7.9 seeds with 7.
            o.seed = static_cast<std::uint64_t>(num);
        } else if (a == "--data-dir") {
            if (!(v = need(i, a))) return 2;
            o.dataDir = v;
        } else if (a == "--settings") {
            if (!(v = need(i, a))) return 2;
            o.settingsFile = v;
        } else if (a == "--resources") {
            if (!(v = need(i, a))) return 2;
            o.resources = v;
        } else if (a == "--leaderboard-url" || a == "--promo-url" || a == "--platform-name" || a == "--device-model" ||
                   a == "--renderer") {
            if (!(v = need(i, a))) return 2;
            // These flags share one path: each becomes a settings key with its text, unchecked
            // here. main applies them after the settings file has been loaded, so the command line
            // wins wherever --settings stands among the arguments. A new flag of this sort needs
            // both the condition above and a row here.
            static const std::pair<const char*, const char*> keys[] = {{"--leaderboard-url", "leaderboardUrl"},
                                                                       {"--promo-url", "promoUrl"},
                                                                       {"--platform-name", "platformName"},
                                                                       {"--device-model", "deviceModel"},
                                                                       {"--renderer", "renderer"}};
            for (auto& [flag, key] : keys)
                if (a == flag) o.overrides.emplace_back(key, v);
        } else if (a == "--force-pattern") {
            if (!(v = need(i, a))) return 2;
            // Comparing the number with its own whole part rejects fractions: 2.5 becomes 2, which
            // differs.
            if (!parseNumber(v, num) || num != static_cast<int>(num)) {
                std::fprintf(stderr, "holdfast: bad pattern number '%s'\n", v);
                return 2;
            }
            o.game.forcePattern = static_cast<int>(num);
        } else if (a == "--ads") {
            if (!(v = need(i, a))) return 2;
            std::string mode = v;
            // Checked here so that a misspelt mode stops the program instead of reaching the game
            // as an unknown answer.
            if (mode != "complete" && mode != "abort" && mode != "none") {
                std::fprintf(stderr, "holdfast: --ads takes complete, abort or none, not '%s'\n", v);
                return 2;
            }
            o.game.adsAnswer = mode;
        } else if (a == "--screen") {
            if (!(v = need(i, a))) return 2;
            int w = 0, h = 0;
            // Both numbers have to be read, so "800x" gives one and is refused. The accepted sides
            // run from 32 to 10000 pixels, ends included.
            if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 32 || h < 32 || w > 10000 || h > 10000) {
                std::fprintf(stderr, "holdfast: bad screen size '%s' (WxH)\n", v);
                return 2;
            }
            o.app.screenWidth = w;
            o.app.screenHeight = h;
        } else if (a == "--shot-scale") {
            if (!(v = need(i, a))) return 2;
            if (!parseNumber(v, num) || num != static_cast<int>(num) || num < 1 || num > 4) {
                std::fprintf(stderr, "holdfast: bad shot scale '%s' (1 to 4)\n", v);
                return 2;
            }
            o.app.shotScale = static_cast<int>(num);
        } else if (a == "--window-scale") {
            if (!(v = need(i, a))) return 2;
            // Unlike the shot scale, a fraction such as 1.5 is fine here. Zero is refused; main
            // treats a scale of zero or less as not given and looks in the settings instead.
            if (!parseNumber(v, num) || num <= 0 || num > 16) {
                std::fprintf(stderr, "holdfast: bad window scale '%s'\n", v);
                return 2;
            }
            o.app.windowScale = static_cast<float>(num);
        } else if (a == "--quit-after-frames") {
            if (!(v = need(i, a))) return 2;
            // Zero is accepted, and a fraction is dropped by the cast below.
            if (!parseNumber(v, num) || num < 0) {
                std::fprintf(stderr, "holdfast: bad frame count '%s'\n", v);
                return 2;
            }
            o.app.quitAfterFrames = static_cast<long long>(num);
        } else if (a == "--watch") {
            if (!(v = need(i, a))) return 2;
            // Opened as binary and read whole, so that the decoder sees the exact bytes.
            std::ifstream in(v, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // A file that won't open leaves the stream failed. The decoder then gets an empty
            // string, and the message below says the file cannot be read instead of quoting the
            // decoder's error.
            auto read = code::decodeReplay(in ? bytes.str() : std::string());
            if (!in || !read.replay) {
                std::fprintf(stderr, "holdfast: cannot watch '%s': %s\n", v,
                             in ? read.error.c_str() : "cannot read it");
                return 2;
            }
            // The replay is decoded while parsing, so a damaged file ends the program before any
            // engine service is set up. The decoded run is moved, not copied.
            o.game.watch = std::move(read.replay);
        } else if (a == "--watch-rank") {
            if (!(v = need(i, a))) return 2;
            // Ranks count from 1 and must be whole, so 0 and 1.5 are both refused.
            if (!parseNumber(v, num) || num != static_cast<int>(num) || num < 1) {
                std::fprintf(stderr, "holdfast: bad rank '%s'\n", v);
                return 2;
            }
            o.game.watchRank = static_cast<int>(num);
        } else {
            std::fprintf(stderr, "holdfast: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    return -1;
}

} // namespace

// The order here matters: the arguments name the settings file, the overrides go on top of it, and
// the resource root and data folder are settled before the context is built. The game itself
// starts last, inside runApp. Exit code 2 marks a bad argument or setting.
int main(int argc, char** argv) {
    Options o;
    // A result of 0 means help was printed, 2 that an argument was refused; -1 lets the start go
    // on.
    if (int rc = parse(argc, argv, o); rc >= 0) return rc;

    // Without a settings file these defaults stay, and the overrides are applied to them.
    engine::Settings settings;
    if (!o.settingsFile.empty()) {
        auto loaded = engine::loadSettings(o.settingsFile);
        if (!loaded.ok()) {
            std::fprintf(stderr, "holdfast: %s\n", loaded.error->message.c_str());
            return 2;
        }
        settings = loaded.settings;
    }
    // Applied in command-line order, after the file. The first value that is refused ends the
    // program.
    for (auto& [key, value] : o.overrides) {
        if (auto err = engine::applyOverride(settings, key, value)) {
            std::fprintf(stderr, "holdfast: %s\n", err->message.c_str());
            return 2;
        }
    }
    // A scale from the command line comes first, then a positive one from the settings. If neither
    // is there, the configuration keeps its own default.
    if (o.app.windowScale <= 0 && settings.windowScale > 0)
        o.app.windowScale = static_cast<float>(settings.windowScale);
    // Read after the overrides, because --renderer arrives as one of them.
    o.app.renderer = settings.renderer;

    // Set ahead of the read-ahead and the context. The finder gets three candidates: the folder
    // from --resources (empty if not given), the program's own folder and the installed one.
    engine::setResourceRoot(engine::findResourceRoot(
        {.given = o.resources, .programDir = exeDir(), .installedDir = HF_INSTALLED_RESOURCES}));

    const std::string dataDir = o.dataDir.empty() ? defaultDataDir() : o.dataDir;
    // Only a run with a window reads ahead. It needs the final window scale and the data folder,
    // so it can't move above the lines that settle them.
    if (!o.headless) engine::backends::readAheadForWindow(o.app.windowScale, dataDir, firstScreenFrames(o.game));
    const engine::Backend& backend = engine::backends::choose(o.headless);
    engine::Context context(backend, {.dataDir = dataDir,
                                      .settings = settings,
                                      .system = engine::readSystemInfo(settings),
                                      .seed = o.seed,
                                      .httpTimeout = {}});
    // Makes this context the current one, which engine::context() hands to code such as the
    // per-context stores. Declared after the context, the scope is destroyed first and so does not
    // outlive it.
    engine::ContextScope current(context);
    // Both hooks have to be in place before runApp is given the configuration.
    o.app.dumpExtra = [](engine::Json& d) { addGameDump(d); };
    o.app.botStep = [] { return code::botStep(); };
    // startUp is passed as a callback, so the engine decides when the game comes up. It refers to
    // o, which lives until main returns. The engine's result becomes the exit code.
    return engine::runApp(o.app, [&] { startUp(o.game); });
}
