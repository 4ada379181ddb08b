#pragma once
// Private to the runtime: image sizes and pixels for the display list (sizes) and
// the renderer (pixels), and the system font.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A QOI file decoded into ARGB8888 (straight alpha) a band of rows at a time,
// and resumable between bands: a caller with a time budget (the browser's
// main thread) reads a big picture over several tasks.
class QoiReader {
public:
    // Reads the file and its header; false when it is not a QOI file. With
    // rowLimit above 0 only the first rowLimit rows are decoded.
    bool open(const std::string& path, int rowLimit = 0);
    int width() const { return static_cast<int>(w_); }
    int height() const { return static_cast<int>(h_); } // the file's rows
    int rowsToRead() const { return static_cast<int>(rowsRead_); }
    bool done() const { return y_ >= rowsRead_; }
    // The next band of at most bandRows rows (rowCount × width pixels, valid
    // until the next call); false when the file ends early or is corrupt.
    bool next(int bandRows, int& firstRow, int& rowCount, const std::uint32_t*& pixels);

private:
    std::vector<unsigned char> in_;
    std::vector<std::uint32_t> rows_;
    std::uint32_t seen_[64] = {};
    std::uint32_t px_ = 0xFF000000u;
    std::uint32_t w_ = 0, h_ = 0, rowsRead_ = 0, y_ = 0;
    std::size_t p_ = 14;
    int run_ = 0;
};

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
