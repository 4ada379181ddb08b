#pragma once
// Private to the runtime: decoded images and fonts shared by the display list
// (for sizes) and the renderer (for pixels).
#include <optional>
#include <string>

#include "engine/Geometry.h"

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace engine::sdl {

// Pixel size of an image file (decoded once and kept); nullopt when unreadable.
std::optional<Point> imageInfo(const std::string& path);
// The decoded image (kept by the cache), nullptr when unreadable.
SDL_Surface* imageSurface(const std::string& path);

// The system font at a pixel size (cached). Never null once a font file was found.
TTF_Font* systemFont(int pixelSize, bool bold);
// Path of the system font file in use.
const std::string& systemFontPath(bool bold);
// Size of a text in the system font; wrapWidth > 0 wraps lines to that width.
Point measureText(const std::string& text, float size, bool bold, float wrapWidth);

} // namespace engine::sdl
