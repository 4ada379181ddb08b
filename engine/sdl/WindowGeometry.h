#pragma once
// The window's size and position, remembered between starts in window.json of
// the data directory, and put back only where a display can show it.
#include <optional>
#include <string>
#include <vector>

namespace engine::sdl {

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowRect&) const = default;
};

inline constexpr const char* kWindowGeometryFile = "window.json";

// Absent when the file is missing, damaged, or holds sizes out of range.
std::optional<WindowRect> readWindowGeometry(const std::string& dataDir);
// Written durably (a temporary file flushed, then renamed); false on failure.
bool writeWindowGeometry(const std::string& dataDir, const WindowRect& rect);

// The saved rectangle when some display shows enough of it to grab it (its
// top band at least 64 × 32 on one display's usable area) and it fits a
// display; otherwise nothing, and the window opens where it would by default.
std::optional<WindowRect> placeOnDisplays(const WindowRect& saved, const std::vector<WindowRect>& displays);

} // namespace engine::sdl
