#pragma once
// Private to the runtime: image sizes and pixels for the display list (sizes) and
// the renderer (pixels), and the system font.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Geometry.h"

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace engine::sdl {

struct ImageFunctions;
struct TextFunctions;

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A QOI file decoded by the game's own decoder into ARGB8888 (straight
// alpha), owned by the caller; null when unreadable. No library is loaded.
SurfacePtr readQoi(const std::string& path);
// Pixel size of an image file (read from its header where the format allows, and
// kept); nullopt when unreadable.
std::optional<Point> imageInfo(const std::string& path);
// The decoded image, owned by the caller and not kept; null when unreadable. A
// ".png" with a ".qoi" of the same stem beside it is read from the QOI, which
// holds the same pixels and decodes several times faster.
SurfacePtr loadImage(const std::string& path);
// SDL_image's functions, loaded at the first call (a picture in another
// format than QOI, a PNG written); null, said once on the console, where they
// cannot be loaded.
const ImageFunctions* pictureFunctions();
// The QOI twin of a ".png" ("" when there is none).
std::string qoiTwin(const std::string& path);

// Decodes a QOI file into ARGB8888 (straight alpha) a band of rows at a time,
// so that no whole decoded copy of a big picture is ever held: start(w, h) is
// called once and may refuse; then band(firstRow, rowCount, pixels) for each
// band of at most bandRows rows (rowCount × w pixels). With rowLimit above 0
// only the first rowLimit rows are decoded (the rest of the file is not
// looked at). False when the file is not a whole, readable QOI (as far as it
// is read) or start refused.
bool decodeQoiBands(const std::string& path, int bandRows, const std::function<bool(int w, int h)>& start,
                    const std::function<void(int firstRow, int rowCount, const std::uint32_t* pixels)>& band,
                    int rowLimit = 0);

// SDL_ttf's and fontconfig's functions, loaded at the first call (from the
// first text in the system font); null, said once on the console, where they
// cannot be loaded.
const TextFunctions* fontFunctions();
// The system font at a pixel size (cached). Never null once a font file was found.
TTF_Font* systemFont(int pixelSize, bool bold);
// Path of the system font file in use.
const std::string& systemFontPath(bool bold);
// Size of a text in the system font; wrapWidth > 0 wraps lines to that width.
Point measureText(const std::string& text, float size, bool bold, float wrapWidth);

} // namespace engine::sdl
