#pragma once
// Running the app on the current context's backend: in a window, or headless
// under the driver, which reads one command per line (frames, wait,
// down/move/up/cancel, key, shot, dump, net, quit).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Json.h"

namespace engine {

struct AppConfig {
    // Headless: the command script; empty reads standard input.
    std::string scriptFile;
    // Headless: the simulated device screen in pixels (letterboxed like a window).
    int screenWidth = 320, screenHeight = 480;
    // Headless: pixels per content unit of the drawn frame and its shots (1 to
    // 4); 2 draws what a window of scale 2 shows, art at twice the resolution
    // included, and shots are 640 × 960.
    int shotScale = 1;
    // Window: exit after this many frames (tests); < 0 runs until closed.
    long long quitAfterFrames = -1;
    // Window: pixels per content unit; 0 picks 2 when the desktop fits it, else the largest that fits.
    float windowScale = 0;
    // Window: "auto", "accelerated" or "software" (engine/sdl/RendererChoice.h).
    std::string renderer = "auto";
    std::string title = "Holdfast";
    // Adds the game's part of the driver's dump (globals, saved values, ...).
    std::function<void(Json& dump)> dumpExtra;
    // Headless: the driver's bot command, called before each frame it plays;
    // false ends the command (the run is over, or there is none).
    std::function<bool()> botStep;
    // Called once per frame before drawing (e.g. to let the game flush work).
    std::function<void()> beforeDraw;
};

// Sets up the display of the current context's backend, calls start (which
// builds the game), then runs frames until the app quits. Returns the process
// exit code.
int runApp(const AppConfig& config, const std::function<void()>& start);

// A start in steps, run in order. Where the backend cuts the start into tasks
// of its own (the page, so that no one task holds the browser long), each step
// runs in a task, the browser's event loop between them, and the frames begin
// after the last; everywhere else they run at once, before start returns.
using StartSteps = std::vector<std::function<void()>>;
void runStartSteps(StartSteps steps);

// For a backend, while it calls start: takes the steps runStartSteps is given
// instead of running them at once (null: at once again).
void takeStartSteps(std::function<void(StartSteps)> taker);

// The window scale rule: 2 when a 640 × 960 window fits the usable desktop, else
// the largest scale (at least 0.5) that fits.
float chooseWindowScale(int desktopWidth, int desktopHeight);

// Whole state of the runtime for the driver's dump (frame, timeMs, scene, overlay, display).
Json dumpRuntime();

} // namespace engine
