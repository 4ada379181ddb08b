#pragma once
// What a backend gives the runtime: one table of functions, filled by each
// backend and chosen once at start (engine/backends names them all). The
// runtime reaches a device only through this table, so it builds and tests
// without knowing which backend is in use.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Geometry.h"

namespace engine {

struct AppConfig;
class HttpClient;
struct HttpOptions;
class PhysicsWorld;
namespace audio {
class Mixer;
}

struct Backend {
    const char* name = "";
    // Pixel size of an image file (decoded once and kept); nullopt when unreadable.
    std::optional<Point> (*imageSize)(const std::string& path) = nullptr;
    // Size of a text in the system font; wrapWidth > 0 wraps lines to that width.
    Point (*measureText)(const std::string& text, float size, bool bold, float wrapWidth) = nullptr;
    // Opens the display, calls start (which builds the game), then runs frames
    // on the current context until the app quits. Returns the exit code.
    int (*run)(const AppConfig& config, const std::function<void()>& start) = nullptr;
    // Never null: a backend without a sound device gives the silent mixer.
    std::unique_ptr<audio::Mixer> (*makeMixer)() = nullptr;
    std::unique_ptr<PhysicsWorld> (*makeWorld)() = nullptr;
    std::unique_ptr<HttpClient> (*makeHttp)(const HttpOptions& options) = nullptr;
    // The HTTP client sends nothing before Context::firstFrameShown().
    bool httpAfterFirstFrame = false;
    // Makes what storage wrote to a file or folder of the data directory
    // last, as fsync does; 0 on success. Null: fsync. The browser's saves
    // reach its lasting storage from here.
    int (*syncFile)(int fd) = nullptr;
};

} // namespace engine
