// The headless backend and its driver: a virtual clock, a software renderer on
// a surface, and commands read one per line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/App.h"
#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/headless/Driver.h"
#include "engine/sdl/ImageFunctions.h"
#include "engine/sdl/Media.h"
#include "engine/sdl/Renderer.h"

namespace engine {

namespace headless {

// Plays a game from a script, with no window. run() sets the viewport, builds the renderer and
// calls start; then parseCommand() turns each line into a Command, which run() carries out before
// it reads the next. Game time moves only when a command runs frames, and touches and keys are
// merely queued, so a script needs a frame-running command after them. Drawing happens only for a
// shot. The first bad line or failed file ends the run.
std::optional<Command> parseCommand(const std::string& line, std::string& error) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) {
        Command blank;
        return blank;
    }
    // Only the first word is looked at, so "#note" is a comment but a '#' later in a line is not.
    if (word[0] == '#') {
        Command blank;
        return blank;
    }
    Command c;
    auto number = [&](double& out, const char* what) {
        std::string tok;
        if (!(in >> tok)) {
            error = std::string("missing ") + what;
            return false;
        }
        char* end = nullptr;
        out = std::strtod(tok.c_str(), &end);
        // The whole token must be a number: "12px" stops at 'p' and is refused, and so are "inf"
        // and "nan", which strtod() accepts.
        if (end == tok.c_str() || *end != '\0' || !std::isfinite(out)) {
            error = std::string("bad ") + what + " '" + tok + "'";
            return false;
        }
        return true;
    };
    // The rest of the line as one name, inner spaces kept: " my shot.png " gives "my shot.png".
    // Empty when only blanks are left.
    auto rest = [&]() {
        std::string r;
        std::getline(in, r);
        // Trailing blanks (and the CR of a CRLF script) are not part of a name.
        auto b = r.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return std::string();
        return r.substr(b, r.find_last_not_of(" \t\r\n") - b + 1);
    };
    auto noMore = [&]() {
        std::string extra;
        if (in >> extra) {
            error = "unexpected '" + extra + "'";
            return false;
        }
        return true;
    };
    if (word == "frames" || word == "wait") {
        c.kind = word == "frames" ? Command::Kind::frames : Command::Kind::wait;
        if (!number(c.a, word == "frames" ? "frame count" : "milliseconds")) return std::nullopt;
        // "wait 2.5" is valid, "frames 2.5" is not. Zero is allowed for both and runs no frame.
        if (c.a < 0 || (c.kind == Command::Kind::frames && c.a != std::floor(c.a))) {
            error = "bad count";
            return std::nullopt;
        }
        if (!noMore()) return std::nullopt;
        return c;
    }
    if (word == "down" || word == "move" || word == "up" || word == "cancel") {
        c.kind = Command::Kind::touch;
        c.phase = word == "down"   ? TouchPhase::began
                  : word == "move" ? TouchPhase::moved
                  : word == "up"   ? TouchPhase::ended
                                   : TouchPhase::cancelled;
        // The tests stop at the first failure, so error names the first thing wrong. Negative and
        // fractional positions are accepted.
        if (!number(c.a, "x") || !number(c.b, "y") || !noMore()) return std::nullopt;
        return c;
    }
    if (word == "key") {
        c.kind = Command::Kind::key;
        c.text = rest();
        if (c.text.empty()) {
            error = "missing key name";
            return std::nullopt;
        }
        return c;
    }
    if (word == "shot") {
        c.kind = Command::Kind::shot;
        c.text = rest();
        if (c.text.empty()) {
            error = "missing file name";
            return std::nullopt;
        }
        return c;
    }
    if (word == "dump") {
        c.kind = Command::Kind::dump;
        // May be empty: run() then prints the dump to standard output instead of a file.
        c.text = rest();
        return c;
    }
    if (word == "net") {
        // Waits (in real time, at most the given ms) for every network request to be answered.
        c.kind = Command::Kind::net;
        c.a = 5000;
        std::string tok;
        if (in >> tok) {
            char* end = nullptr;
            c.a = std::strtod(tok.c_str(), &end);
            // Read without the number helper because the value is optional. The negated test also
            // refuses NaN, and the upper bound of ten minutes refuses infinity.
            if (end == tok.c_str() || *end != '\0' || !(c.a >= 0) || c.a > 600000) {
                error = "bad milliseconds '" + tok + "'";
                return std::nullopt;
            }
        }
        if (!noMore()) return std::nullopt;
        return c;
    }
    if (word == "bot") {
        c.kind = Command::Kind::bot;
        if (!number(c.a, "seconds") || !noMore()) return std::nullopt;
        if (c.a < 0) {
            error = "bad seconds";
            return std::nullopt;
        }
        return c;
    }
    if (word == "quit") {
        c.kind = Command::Kind::quit;
        if (!noMore()) return std::nullopt;
        return c;
    }
    error = "unknown command '" + word + "'";
    return std::nullopt;
}

namespace {

struct Surface {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The renderer draws into the surface, so it has to be destroyed first.
    ~Surface() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
};

// Draws the stage as it stands, without running a frame, and saves the content area cut out of the
// whole simulated screen. False when pictures cannot be saved or the write fails.
bool writeShot(sdl::Renderer& r, Surface& s, const std::string& file) {
    r.render(stage(), runtime().viewport());
    // Makes SDL carry out drawing it may have batched; the surface is read directly afterwards.
    SDL_RenderPresent(s.renderer);
    const Viewport& v = runtime().viewport();
    // The content area only: 320 × 480 content units.
    const int w = static_cast<int>(std::lround(kContentWidth * v.scale));
    // At scale 2 the picture is 640 × 960 pixels. If the content begins 40 pixels from the left of
    // the surface, the cut starts at x = 40.
    const int h = static_cast<int>(std::lround(kContentHeight * v.scale));
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Rect src{static_cast<int>(std::lround(v.offsetX)), static_cast<int>(std::lround(v.offsetY)), w, h};
    // Copies the pixels with their alpha as they are; blending would mix them with the empty
    // target.
    SDL_SetSurfaceBlendMode(s.surface, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(s.surface, &src, out, nullptr);
    const sdl::ImageFunctions* img = sdl::pictureFunctions();
    bool ok = img && img->savePng && img->savePng(out, file.c_str()) == 0;
    SDL_FreeSurface(out);
    return ok;
}

} // namespace

int run(const AppConfig& config, const std::function<void()>& start) {
    // The simulated screen is drawn at shotScale pixels per content unit.
    Viewport v = computeViewport(config.screenWidth, config.screenHeight);
    // Kept within 1 to 4: a setting of 0 draws at 1, and 9 draws at 4.
    const float k = static_cast<float>(std::clamp(config.shotScale, 1, 4));
    Viewport drawn;
    drawn.scale = k;
    drawn.originX = v.originX;
    drawn.originY = v.originY;
    // With originX at -20 and k at 2, the content starts at pixel 40 and the surface is (320 + 40)
    // * 2 = 720 pixels wide, the margin being counted on both sides.
    drawn.offsetX = -v.originX * k;
    drawn.offsetY = -v.originY * k;
    drawn.windowWidth = static_cast<int>(std::ceil((kContentWidth - 2 * v.originX) * k));
    drawn.windowHeight = static_cast<int>(std::ceil((kContentHeight - 2 * v.originY) * k));
    // Set before start(), so that the game's first code already sees the simulated screen.
    runtime().setViewport(drawn);

    std::ifstream file;
    std::istream* in = &std::cin;
    if (!config.scriptFile.empty()) {
        file.open(config.scriptFile);
        if (!file) {
            std::fprintf(stderr, "holdfast: cannot open script '%s'\n", config.scriptFile.c_str());
            return 2;
        }
        in = &file;
    }

    Surface s;
    s.surface = SDL_CreateRGBSurfaceWithFormat(0, drawn.windowWidth, drawn.windowHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    s.renderer = s.surface ? SDL_CreateSoftwareRenderer(s.surface) : nullptr;
    if (!s.renderer) {
        std::fprintf(stderr, "holdfast: no software renderer: %s\n", SDL_GetError());
        return 1;
    }
    // Declared after s, so it is destroyed before the SDL renderer it uses.
    sdl::Renderer renderer(s.renderer);
    start();

    // The one place where the game advances; every command that passes time goes through it.
    auto frame = [&]() {
        runtime().step();
        if (config.beforeDraw) config.beforeDraw();
    };

    std::string line;
    int lineNo = 0;
    while (!runtime().quitRequested() && std::getline(*in, line)) {
        // Blank and comment lines count too, so the number in a message matches the script.
        ++lineNo;
        std::string error;
        auto cmd = headless::parseCommand(line, error);
        if (!cmd) {
            std::fprintf(stderr, "script:%d: %s\n", lineNo, error.c_str());
            return 2;
        }
        using K = headless::Command::Kind;
        switch (cmd->kind) {
        case K::blank: break;
        case K::frames:
            for (long long i = 0; i < static_cast<long long>(cmd->a) && !runtime().quitRequested(); ++i) frame();
            break;
        case K::wait: {
            // The loop stops a hair early to absorb rounding. If frames last 1000/60 ms, "wait 50"
            // needs three; should their sum come to 49.9999999, the margin prevents a fourth.
            double until = runtime().now() + cmd->a;
            while (runtime().now() + 1e-6 < until && !runtime().quitRequested()) frame();
            break;
        }
        case K::touch: input().queueTouch(cmd->phase, static_cast<float>(cmd->a), static_cast<float>(cmd->b), 0); break;
        case K::key:
            // Both phases are queued with no frame between them, so one command is a full key
            // press.
            input().queueKey(cmd->text, KeyEvent::Phase::down);
            input().queueKey(cmd->text, KeyEvent::Phase::up);
            break;
        case K::shot:
            if (!writeShot(renderer, s, cmd->text)) {
                std::fprintf(stderr, "script:%d: cannot write '%s'\n", lineNo, cmd->text.c_str());
                return 2;
            }
            break;
        case K::dump: {
            Json d = dumpRuntime();
            // The game's own data is added before the text is made, so it appears in the same
            // dump.
            if (config.dumpExtra) config.dumpExtra(d);
            std::string text = d.dump(1);
            if (cmd->text.empty()) {
                std::cout << text << std::endl;
            } else {
                std::ofstream out(cmd->text);
                out << text << '\n';
                // Also catches a file that could not be opened, since a stream in a failed state
                // stays failed.
                if (!out) {
                    std::fprintf(stderr, "script:%d: cannot write '%s'\n", lineNo, cmd->text.c_str());
                    return 2;
                }
            }
            break;
        }
        case K::net: {
            // Frames run only as answers arrive, so game time moves as little as it can.
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(static_cast<long long>(cmd->a));
            // Null when the game has made no HTTP client; the command then runs just the one frame
            // below.
            HttpClient* http = context().httpIfMade();
            while (http && !http->idle() && std::chrono::steady_clock::now() < deadline) {
                if (http->readyCount() > 0) frame();
                else std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Runs even when nothing was waited for or time ran out. Running out of time is not an
            // error: the script goes on.
            frame();
            break;
        }
        case K::bot: {
            // The game plays; the command ends with its run or its time.
            double until = runtime().now() + cmd->a * 1000;
            // botStep comes last in the test, so it is not called once the time is up or the game
            // has quit. Without a botStep the command ends at once; "bot 2" allows 2000 ms of game
            // time.
            while (runtime().now() + 1e-6 < until && !runtime().quitRequested() && config.botStep && config.botStep())
                frame();
            break;
        }
        case K::quit: return 0;
        }
    }
    // Reached when the input ends or the game itself asks to quit; both count as success.
    return 0;
}

} // namespace headless
} // namespace engine
