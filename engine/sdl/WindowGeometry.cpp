/*
 * Keeps the window's rectangle as a small JSON object in the data directory and decides whether it
 * can be used again. Reading accepts the object only when all four numbers pass their range
 * checks, so a caller gets a complete rectangle or nothing. Placing is a separate step that
 * compares a rectangle with the displays passed in and touches no file.
 */
#include "engine/sdl/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "engine/DurableFile.h"
#include "engine/Json.h"

namespace engine::sdl {
namespace {

constexpr int kMinSize = 64, kMaxSize = 16384, kMaxCoordinate = 1 << 20;

std::string pathIn(const std::string& dataDir) { return dataDir + "/" + kWindowGeometryFile; }

} // namespace

std::optional<WindowRect> readWindowGeometry(const std::string& dataDir) {
    std::ifstream in(pathIn(dataDir), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(4096, '\0');
    // A file shorter than the buffer ends the read early, so gcount gives the real length; a
    // longer one is cut at 4096 bytes.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto json = Json::parse(text, JsonLimits{.maxBytes = 4096, .maxDepth = 2});
    if (!json || !json->isObject()) return std::nullopt;
    int values[4] = {};
    const char* keys[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const Json* v = json->find(keys[i]);
        if (!v || !v->isNumber()) return std::nullopt;
        const double d = v->asNumber();
        const bool size = i >= 2;
        // Fractions and NaN fail the floor comparison and infinities fail the limits, so the cast
        // to int below stays in range. x and y may be negative, as on a display left of the main
        // one.
        if (d != std::floor(d) || (size ? d < kMinSize || d > kMaxSize : std::abs(d) > kMaxCoordinate))
            return std::nullopt;
        values[i] = static_cast<int>(d);
    }
    return WindowRect{values[0], values[1], values[2], values[3]};
}

bool writeWindowGeometry(const std::string& dataDir, const WindowRect& r) {
    Json j = Json::object();
    j["x"] = r.x;
    j["y"] = r.y;
    j["w"] = r.w;
    j["h"] = r.h;
    int err = 0;
    return writeFileDurably(dataDir, kWindowGeometryFile, j.dump() + "\n", std::string(kWindowGeometryFile) + ".tmp-",
                            err) != PendingFile::Outcome::failed;
}

std::optional<WindowRect> placeOnDisplays(const WindowRect& saved, const std::vector<WindowRect>& displays) {
    bool fits = false, grabbable = false;
    for (const auto& d : displays) {
        if (saved.w <= d.w && saved.h <= d.h) fits = true;
        // The overlap with this display; it comes out negative when they lie apart. With x 1900
        // and w 800 on a display 1920 wide at 0, right - left is 20, too narrow to grab.
        const int left = std::max(saved.x, d.x), right = std::min(saved.x + saved.w, d.x + d.w);
        const int top = std::max(saved.y, d.y), bottom = std::min(saved.y + 32, d.y + d.h);
        if (right - left >= 64 && bottom - top >= 32) grabbable = true;
    }
    // The two conditions may be met by different displays.
    if (fits && grabbable) return saved;
    return std::nullopt;
}

} // namespace engine::sdl
