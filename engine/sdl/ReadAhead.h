#pragma once
// Pictures decoded on a thread of their own while SDL opens the display and
// the window, which is mostly waiting for the window system: the first frame
// then finds its biggest pictures decoded instead of decoding them itself.
//
// The pixels are those of decodeQoiBands, the same decoder. On the software
// renderer the menu's background goes straight from them into its scaled copy
// (TextureCache), without a texture of its own. A guess of the art scale
// that did not hold is dropped once the window's size is known; what the
// first frame has not taken, after it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SDL_Surface;

namespace engine::sdl {

// w × h pixels read ahead (ARGB8888, straight alpha, as decodeQoiBands gives
// them), in a mapping of their own.
class AheadPixels {
public:
    AheadPixels(int w, int h);
    ~AheadPixels();
    AheadPixels(const AheadPixels&) = delete;
    AheadPixels& operator=(const AheadPixels&) = delete;

    // Set where alpha is full, as Picture::opaqueBits (set by the thread).
    std::vector<std::uint64_t> opaqueBits;

    bool ok() const { return pixels_ != nullptr; }
    int w() const { return w_; }
    int h() const { return h_; }
    std::uint32_t* row(int y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * w_; }
    // A surface over the pixels (valid while this lives); null when SDL cannot make one.
    SDL_Surface* surface();
    // Gives back the whole pages of the rows above row: a picture going into
    // a texture band by band is then never held twice.
    void giveBackRowsBefore(int row);

private:
    int w_ = 0, h_ = 0;
    std::uint32_t* pixels_ = nullptr;
    std::size_t bytes_ = 0, givenBack_ = 0;
    SDL_Surface* surface_ = nullptr;
};

// Starts decoding the QOI files (paths) in turn on one thread; nothing when
// empty, or while an earlier read-ahead has not been dropped.
void readAhead(std::vector<std::string> paths);

// The pixels read ahead from path, once (waiting for them if still being
// read); null when path was not read ahead, was taken already, or failed.
std::shared_ptr<AheadPixels> takeReadAhead(const std::string& path);

// Waits for the thread and gives back what was not taken.
void dropReadAhead();
// dropReadAhead() when what readAheadForWindow read is of another art scale
// than the window's (a desktop smaller than guessed): known before the
// first frame, which would otherwise hold the pixels beside its own.
void dropReadAheadUnlessAt(int artScale);

// "dir/name.png" -> "dir/name" (the name itself when it has no extension).
std::string_view stemOf(std::string_view name);
// Where the art of the sheet file (a resource name) at k times its resolution
// lies, a file a frame: "<sheet's stem>@<k>x" under the resource root.
std::string scaledArtFolder(std::string_view sheetFile, int k);
// Its frame index's file: "<folder>/<index>.qoi".
std::string scaledFramePath(std::string_view sheetFile, int index, int k);

// The first screen's pictures, for the window: the frames (sheet file, frame
// index) at the art scale a window opened now will most likely draw. That is
// the one of windowScale when asked for, else of the window's saved size in
// dataDir, else that of scale 2 (the window's size on any desktop that fits
// it). Nothing at scale 1 (its art is the whole sheet).
void readAheadForWindow(float windowScale, const std::string& dataDir,
                        const std::vector<std::pair<std::string, int>>& frames);

} // namespace engine::sdl
