/*
 * Decodes QOI pictures on a background thread so that they are ready when first wanted.
 * readAheadForWindow guesses the art scale and lists the frame files, readAhead starts the worker,
 * takeReadAhead hands over one picture, waiting if it is unfinished, and dropReadAhead stops the
 * worker and releases the rest. The two sides meet in one store guarded by a mutex. Where
 * HF_READ_AHEAD is 0 nothing is read and takeReadAhead gives null, the same answer as for a failed
 * read.
 */
#include "engine/sdl/ReadAhead.h"

#include <algorithm>
#include <condition_variable>
#include <new>
#include <memory>
#include <mutex>
#include <thread>

#include <SDL.h>

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#define HF_READ_AHEAD 1
#else
#define HF_READ_AHEAD 0
#endif

#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/sdl/Media.h"
#include "engine/sdl/Renderer.h"
#include "engine/sdl/TextureCache.h"
#include "engine/sdl/WindowGeometry.h"

namespace engine::sdl {

// A dot counts only after the last slash: "art/hero.png" gives "art/hero", while "a.b/c" stays
// whole.
std::string_view stemOf(std::string_view name) {
    const std::size_t dot = name.rfind('.'), slash = name.rfind('/');
    return dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? name
                                                                                             : name.substr(0, dot);
}

std::string scaledArtFolder(std::string_view sheetFile, int k) {
    return resourcePath(stemOf(sheetFile)) + "@" + std::to_string(k) + "x";
}

std::string scaledFramePath(std::string_view sheetFile, int index, int k) {
    return scaledArtFolder(sheetFile, k) + "/" + std::to_string(index) + ".qoi";
}

#if HF_READ_AHEAD
AheadPixels::AheadPixels(int w, int h) : w_(w), h_(h) {
    bytes_ = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // Mapped rather than taken from the heap so that leading pages can be unmapped while later
    // rows are still in use.
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    pixels_ = p == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(p);
}

AheadPixels::~AheadPixels() {
    // The surface borrows pixels_, so it goes before the memory does.
    if (surface_) SDL_FreeSurface(surface_);
    if (pixels_ && givenBack_ < bytes_)
        ::munmap(reinterpret_cast<unsigned char*>(pixels_) + givenBack_, bytes_ - givenBack_);
}

void AheadPixels::giveBackRowsBefore(int row) {
    if (!pixels_ || surface_) return;
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded down to whole pages, since the page may also hold the start of the row to keep. With
    // w = 300, row 10 begins at byte 12000, so pages of 4096 release 8192 bytes.
    const std::size_t upTo = static_cast<std::size_t>(row) * static_cast<std::size_t>(w_) * 4 / page * page;
    if (upTo <= givenBack_) return;
    ::munmap(reinterpret_cast<unsigned char*>(pixels_) + givenBack_, upTo - givenBack_);
    givenBack_ = upTo;
}
#else
AheadPixels::AheadPixels(int w, int h) : w_(w), h_(h) {
    bytes_ = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    pixels_ = new (std::nothrow) std::uint32_t[bytes_ / 4];
}

AheadPixels::~AheadPixels() {
    if (surface_) SDL_FreeSurface(surface_);
    delete[] pixels_;
}

void AheadPixels::giveBackRowsBefore(int) {}
#endif

SDL_Surface* AheadPixels::surface() {
    // Wraps the pixels without copying them, so it must not outlive this object. Once rows were
    // given back there is no whole picture to wrap and the result is null; once a surface exists,
    // giveBackRowsBefore does nothing.
    if (!surface_ && pixels_ && givenBack_ == 0)
        surface_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels_, w_, h_, 32, w_ * 4, SDL_PIXELFORMAT_ARGB8888);
    return surface_;
}

namespace {
int guessedArtScale = 0; // readAheadForWindow's
} // namespace

void dropReadAheadUnlessAt(int artScale) {
    // Pictures read for another scale come from another folder, so they are of no use at this one.
    if (guessedArtScale != artScale) dropReadAhead();
}

#if HF_READ_AHEAD
namespace {

struct Entry {
    std::string path;
    bool done = false, taken = false;
    std::shared_ptr<AheadPixels> pixels; // null when the read failed
};

struct Store {
    std::mutex m;
    std::condition_variable doneOne;
    // The worker walks the vector and reads paths without the lock, so entries must not be added
    // or removed until it is joined.
    std::vector<Entry> entries; // fixed while the thread runs
    std::thread worker;
    bool stop = false;
    ~Store() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        // Destroying a thread that is still joinable would terminate the program.
        if (worker.joinable()) worker.join();
    }
};

Store& store() {
    static Store s;
    return s;
}

void decodeAll(Store& s) {
    for (Entry& e : s.entries) {
        {
            std::lock_guard<std::mutex> lock(s.m);
            // Checked between pictures only, so a stop waits for the decode in progress. The lock
            // is not held while decoding, which lets takers collect finished pictures meanwhile.
            if (s.stop) break;
        }
        std::shared_ptr<AheadPixels> pixels;
        const bool ok = decodeQoiBands(
            e.path, 64,
            [&](int w, int h) {
                pixels = std::make_shared<AheadPixels>(w, h);
                return pixels->ok();
            },
            [&](int y, int n, const std::uint32_t* px) {
                std::copy_n(px, static_cast<std::size_t>(n) * static_cast<std::size_t>(pixels->w()), pixels->row(y));
            });
        if (ok) {
            Picture bits;
            // Worked out here so that the taker gets the opaque bits along with the pixels.
            setOpaqueBits(bits, pixels->w(), pixels->h(), pixels->row(0));
            pixels->opaqueBits = std::move(bits.opaqueBits);
        }
        std::lock_guard<std::mutex> lock(s.m);
        if (ok) e.pixels = std::move(pixels);
        e.done = true;
        s.doneOne.notify_all();
    }
    std::lock_guard<std::mutex> lock(s.m);
    // After a stop the remaining entries were not read; marking them done with null pixels wakes a
    // taker that would otherwise wait forever.
    for (Entry& e : s.entries) e.done = true;
    s.doneOne.notify_all();
}

} // namespace

void readAhead(std::vector<std::string> paths) {
    Store& s = store();
    // A finished worker stays joinable until dropReadAhead joins it, so a second list is ignored
    // until then.
    if (s.worker.joinable() || paths.empty()) return;
    s.entries.clear();
    s.stop = false;
    for (auto& p : paths) {
        Entry& e = s.entries.emplace_back();
        e.path = std::move(p);
    }
    s.worker = std::thread([&s] { decodeAll(s); });
}

std::shared_ptr<AheadPixels> takeReadAhead(const std::string& path) {
    Store& s = store();
    std::unique_lock<std::mutex> lock(s.m);
    for (Entry& e : s.entries)
        if (!e.taken && e.path == path) {
            // Holds a reference into entries while waiting, so dropReadAhead must not run on
            // another thread meanwhile. A path listed twice can be taken twice, one entry each.
            s.doneOne.wait(lock, [&e] { return e.done; });
            e.taken = true;
            return std::move(e.pixels);
        }
    return nullptr;
}

void dropReadAhead() {
    Store& s = store();
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.stop = true;
    }
    // Joined without holding the lock, because the worker needs it to finish. Pictures already
    // taken survive the clear, as their takers own them.
    if (s.worker.joinable()) s.worker.join();
    std::lock_guard<std::mutex> lock(s.m);
    s.entries.clear();
}

#else

void readAhead(std::vector<std::string>) {}
std::shared_ptr<AheadPixels> takeReadAhead(const std::string&) { return nullptr; }
void dropReadAhead() {}

#endif

void readAheadForWindow(float windowScale, const std::string& dataDir,
                        const std::vector<std::pair<std::string, int>>& frames) {
    float scale = windowScale;
    if (scale <= 0) {
        const auto saved = dataDir.empty() ? std::nullopt : readWindowGeometry(dataDir);
        // Without a given scale, the saved window size decides; with none saved the guess is 2.
        scale = saved ? computeViewport(saved->w, saved->h).scale : 2.0f;
    }
    const int k = Renderer::artScaleFor(scale);
    if (k < 2) return;
    // Recorded for dropReadAheadUnlessAt, which compares it with the scale it is given.
    guessedArtScale = k;
    std::vector<std::string> paths;
    for (const auto& [sheet, index] : frames)
        if (index > 0) paths.push_back(scaledFramePath(sheet, index, k));
    readAhead(std::move(paths));
}

} // namespace engine::sdl
