#include "engine/sdl/TextureCache.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <SDL.h>

#include "engine/Resources.h"
#include "engine/sdl/Media.h"
#include "engine/sdl/ReadAhead.h"

namespace engine::sdl {

// Clips r to the picture and tests up to 64 columns at a time. False when nothing of r lies inside
// the picture or no bits were recorded, so a caller never takes unknown pixels for opaque ones.
bool Picture::opaque(const SDL_Rect& r) const {
    if (opaqueBits.empty()) return false;
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return false;
    for (int y = y0; y < y1; ++y) {
        const std::uint64_t* row = &opaqueBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerRow)];
        for (int x = x0; x < x1;) {
            const int bit = x & 63, n = std::min(64 - bit, x1 - x);
            // For columns 60 to 69 the first step has bit 60 and n 4, which masks the word's top
            // four bits; the second starts at column 64 with n 6 and mask 0x3F. A full word is
            // treated apart because shifting a 64-bit value by 64 is undefined.
            const std::uint64_t want = (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << bit;
            if ((row[x >> 6] & want) != want) return false;
            x += n;
        }
    }
    return true;
}

// Walks the same clipped words as opaque, but one set bit is enough. An empty clip runs no loop
// and gives false.
bool Picture::anyOpaque(const SDL_Rect& r) const {
    if (opaqueBits.empty()) return false;
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
    for (int y = y0; y < y1; ++y) {
        const std::uint64_t* row = &opaqueBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerRow)];
        for (int x = x0; x < x1;) {
            const int bit = x & 63, n = std::min(64 - bit, x1 - x);
            const std::uint64_t want = (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << bit;
            if (row[x >> 6] & want) return true;
            x += n;
        }
    }
    return false;
}

// Both flags are settled once here: software_ chooses pixel formats and copying paths,
// startsClear_ lets sendBand leave out empty columns.
TextureCache::TextureCache(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    // A software texture is allocated zeroed, and WebGL clears every texture
    // it makes; desktop OpenGL leaves a new one undefined.
    startsClear_ = software_ || std::string_view(SDL_GetPlatform()) == "Emscripten";
}

// Must run while the renderer still exists, because destroying an SDL renderer frees its textures
// too. A job's half-filled texture is not yet in its target, so jobs are cleaned up separately.
TextureCache::~TextureCache() {
    for (Job& j : jobs_)
        if (j.pic.texture) SDL_DestroyTexture(j.pic.texture);
    for (auto& s : slots_) release(s);
    for (auto& [name, src] : sources_) {
        if (src.own.texture) SDL_DestroyTexture(src.own.texture);
        if (src.standIn.texture) SDL_DestroyTexture(src.standIn.texture);
        for (Scaled& sc : src.scaled) {
            if (sc.whole.texture) SDL_DestroyTexture(sc.whole.texture);
            for (Picture& p : sc.frames)
                if (p.texture) SDL_DestroyTexture(p.texture);
        }
    }
}

namespace {

// Sizes the opacity bits for a w × h picture, all clear.
void sizeBits(Picture& p, int w, int h) {
    p.w = w;
    p.h = h;
    // Rounds up to whole words: a picture 100 pixels wide takes two per row, and the 28 spare bits
    // at the end are never asked about, since queries clip to w.
    p.wordsPerRow = (w + 63) / 64;
    p.opaqueBits.assign(static_cast<std::size_t>(p.wordsPerRow) * static_cast<std::size_t>(h), 0);
}

// Sets the bits of rowCount rows from firstRow where alpha is full; runs of 64
// wholly opaque or wholly clear pixels (most of a sheet) are settled without
// looking at each.
void markOpaque(Picture& p, int firstRow, int rowCount, const Uint32* pixels, int pitchWords, Uint32 amask) {
    for (int r = 0; r < rowCount; ++r) {
        const Uint32* row = pixels + static_cast<std::ptrdiff_t>(r) * pitchWords;
        std::uint64_t* bits =
            &p.opaqueBits[static_cast<std::size_t>(firstRow + r) * static_cast<std::size_t>(p.wordsPerRow)];
        for (int x0 = 0; x0 < p.w; x0 += 64) {
            const int n = std::min(64, p.w - x0);
            // all keeps the alpha bits set in every pixel, any the alpha bits set in at least one.
            // all equal to amask means the run is opaque, any of zero means it is clear, and only
            // a mixed run needs the loop per pixel.
            Uint32 all = amask, any = 0;
            if (n == 64) {
                // A fixed count the compiler turns into vector operations.
                for (int i = 0; i < 64; ++i) {
                    all &= row[x0 + i];
                    any |= row[x0 + i];
                }
                // The fast loop gathers colour bits as well, so they are masked off here. all
                // needs no masking because it began as amask.
                any &= amask;
            } else {
                for (int i = 0; i < n; ++i) {
                    all &= row[x0 + i];
                    any |= row[x0 + i] & amask;
                }
            }
            std::uint64_t word = 0;
            if (all == amask) {
                word = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
            } else if (any != 0) {
                for (int i = 0; i < n; ++i)
                    if ((row[x0 + i] & amask) == amask) word |= std::uint64_t{1} << i;
            }
            bits[x0 >> 6] = word;
        }
    }
}

// The columns [x0, x1) of rows × w pixels outside which every pixel is zero
// (x0 >= x1 when all are).
void heldColumns(const std::uint32_t* px, int w, int rows, int& x0, int& x1) {
    x0 = w;
    x1 = 0;
    for (int r = 0; r < rows; ++r) {
        const std::uint32_t* row = px + static_cast<std::ptrdiff_t>(r) * w;
        int a = 0;
        while (a < x0 && row[a] == 0) ++a;
        // Reached only while no row so far has held anything, as x0 is still w then.
        if (a == w) continue;
        x0 = a;
        int b = w;
        while (b > x1 && row[b - 1] == 0) --b;
        x1 = std::max(x1, b);
    }
}

} // namespace

// Expects rows packed w pixels apart with alpha in the top byte.
void setOpaqueBits(Picture& p, int w, int h, const std::uint32_t* pixels) {
    sizeBits(p, w, h);
    markOpaque(p, 0, h, pixels, w, 0xFF000000u);
}

// Takes ownership of the surface and returns an empty Picture on failure. The result has no file
// name, so prepare never gives its texture back: there would be nothing to read it from again.
Picture TextureCache::make(SurfacePtr pixels, const char* what) {
    Picture p;
    // The software renderer blits fastest from its target's own format; other
    // renderers upload what the decoder gave when they can.
    if (pixels->format->BytesPerPixel != 4 || (software_ && pixels->format->format != SDL_PIXELFORMAT_ARGB8888)) {
        // The decoded pixels go as soon as they are converted: only one copy
        // of a big sheet besides its texture at any time.
        pixels.reset(SDL_ConvertSurfaceFormat(pixels.get(), SDL_PIXELFORMAT_ARGB8888, 0));
        if (!pixels) {
            std::fprintf(stderr, "display: cannot convert '%s': %s\n", what, SDL_GetError());
            return p;
        }
    }
    if (SDL_MUSTLOCK(pixels.get())) SDL_LockSurface(pixels.get());
    sizeBits(p, pixels->w, pixels->h);
    if (pixels->format->Amask) {
        markOpaque(p, 0, p.h, static_cast<const Uint32*>(pixels->pixels), pixels->pitch / 4, pixels->format->Amask);
    } else {
        // No alpha channel means every pixel is opaque.
        std::fill(p.opaqueBits.begin(), p.opaqueBits.end(), ~std::uint64_t{0});
    }
    if (SDL_MUSTLOCK(pixels.get())) SDL_UnlockSurface(pixels.get());
    p.texture = SDL_CreateTextureFromSurface(renderer_, pixels.get());
    if (!p.texture) return Picture{};
    SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeLinear);
    return p;
}

// May leave a texture of null with the sizes already set; the caller has to check the result.
bool TextureCache::startPicture(Picture& p, int w, int h) {
    p.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    sizeBits(p, w, h);
    return p.texture != nullptr;
}

void TextureCache::sendBand(Picture& p, int y, int n, const std::uint32_t* px) {
    // Where a new texture is all zeros, only the columns of the band that
    // hold something are sent (a sheet cut to one screen's frames is mostly
    // clear).
    int x0 = 0, x1 = p.w;
    if (startsClear_) {
        heldColumns(px, p.w, n, x0, x1);
        // Returning early is right for the opacity bits too: sizeBits cleared them, and a band of
        // zeros has none to set.
        if (x0 >= x1) return;
    }
    const SDL_Rect band{x0, y, x1 - x0, n};
    // The pitch stays that of the full row although only part of it is sent, so px + x0 steps to
    // the same column in each row.
    SDL_UpdateTexture(p.texture, &band, px + x0, p.w * 4);
    markOpaque(p, y, n, px, p.w, 0xFF000000u);
}

// Recording the file is what later allows the texture to be given back and read again.
void TextureCache::finishPicture(Picture& p, const std::string& qoi) {
    SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeLinear);
    p.file = qoi;
}

namespace {
constexpr int kBandRows = 64;

// Drawable now, or once read again.
bool usable(const Picture& p) { return p.texture || p.released || p.ahead; }
} // namespace

// Reads a QOI file at once, from pixels read ahead if there are some, otherwise from disk. A
// positive rows limits the height, while fileRows keeps the file's full height so that callers can
// tell a cut picture. Failure gives an empty Picture.
Picture TextureCache::stream(const std::string& qoi, int rows, bool mayWait) {
    Picture p;
    std::shared_ptr<AheadPixels> ahead = takeReadAhead(qoi);
    // The pixels are kept as they are and no texture is made yet. prepare may stretch them
    // straight into a copy, and texture() uploads them if they are drawn unscaled. A cut picture
    // does not qualify, as the pixels read ahead cover the whole file.
    if (ahead && mayWait && software_ && rows <= 0) {
        p.w = ahead->w();
        p.h = ahead->h();
        p.wordsPerRow = (p.w + 63) / 64;
        p.opaqueBits = std::move(ahead->opaqueBits);
        p.fileRows = p.h;
        p.file = qoi;
        p.ahead = std::move(ahead);
        return p;
    }
    bool ok = false;
    if (ahead) {
        // The same bands as from the file, each page given back once sent.
        p.fileRows = ahead->h();
        ok = startPicture(p, ahead->w(), rows > 0 ? std::min(ahead->h(), rows) : ahead->h());
        for (int y = 0; ok && y < p.h; y += kBandRows) {
            sendBand(p, y, std::min(kBandRows, p.h - y), ahead->row(y));
            ahead->giveBackRowsBefore(y + kBandRows);
        }
        ahead.reset();
    } else {
        ok = decodeQoiBands(
            qoi, kBandRows,
            [&](int w, int h) {
                p.fileRows = h;
                return startPicture(p, w, rows > 0 ? std::min(h, rows) : h);
            },
            [&](int y, int n, const std::uint32_t* px) { sendBand(p, y, n, px); }, rows);
    }
    if (!ok) {
        // Decoding can fail after the texture was made, so a partly filled one is destroyed here.
        if (p.texture) SDL_DestroyTexture(p.texture);
        return Picture{};
    }
    finishPicture(p, qoi);
    return p;
}

// Without slices_ the picture is complete on return. With it the file is only opened and a job
// queued: target gets its size and the pending mark but no texture. If opening fails, target is
// left empty and not pending, which tells the caller to try something else.
void TextureCache::streamInto(Picture& target, const std::string& qoi, int rows, Source* owner, bool mayWait) {
    if (!slices_) {
        target = stream(qoi, rows, mayWait);
        return;
    }
    target = Picture{};
    Job job;
    if (!job.reader.open(qoi, rows)) return;
    job.pic.fileRows = job.reader.height();
    if (!startPicture(job.pic, job.reader.width(), job.reader.rowsToRead())) {
        if (job.pic.texture) SDL_DestroyTexture(job.pic.texture);
        return;
    }
    target.w = job.pic.w;
    target.h = job.pic.h;
    target.fileRows = job.pic.fileRows;
    target.pending = true;
    // The job writes to this address when it ends, so target must stay in place until then or the
    // job must be removed.
    job.target = &target;
    job.owner = owner;
    job.file = qoi;
    jobs_.push_back(std::move(job));
}

// Returns true when the job is over, whether it succeeded or failed; the caller must then remove
// it. The target receives its picture only after the last band, so a half-read texture is never
// drawn.
bool TextureCache::readBand(Job& job) {
    int y = 0, n = 0;
    const std::uint32_t* px = nullptr;
    const bool ok = job.reader.next(kBandRows, y, n, px);
    if (ok) sendBand(job.pic, y, n, px);
    if (ok && !job.reader.done()) return false;
    Picture& target = *job.target;
    if (ok) {
        finishPicture(job.pic, job.file);
        target = std::move(job.pic);
        // Comes after target holds its texture, so the source is never without something to draw.
        if (job.owner) dropStandIn(*job.owner);
    } else {
        SDL_DestroyTexture(job.pic.texture);
        target = Picture{};
        std::fprintf(stderr, "display: cannot load texture '%s'\n", job.file.c_str());
    }
    return true;
}

// The time is checked after each band, so a call makes progress even with ms of 0 and may overrun
// by about one band. True means that jobs remain.
bool TextureCache::readSome(double ms) {
    const Uint64 start = SDL_GetPerformanceCounter();
    const double ticksPerMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
    while (!jobs_.empty()) {
        if (readBand(jobs_.front())) jobs_.pop_front();
        if (static_cast<double>(SDL_GetPerformanceCounter() - start) >= ms * ticksPerMs) break;
    }
    return !jobs_.empty();
}

// Returns null for a pending picture if the caller has something else to draw or leaveOut_ is set;
// otherwise its job is pulled forward, wherever it is in the queue, and run to the end.
const Picture* TextureCache::whenRead(Picture& p, bool standInHeld) {
    if (usable(p)) return &p;
    if (!p.pending || standInHeld || leaveOut_) return nullptr;
    // Nothing to draw meanwhile: read it now.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
        if (it->target == &p) {
            while (!readBand(*it)) {
            }
            jobs_.erase(it);
            // Erasing invalidates the iterator, so the search must stop here.
            break;
        }
    return usable(p) ? &p : nullptr;
}

void TextureCache::finishReading() {
    // A limit of 1e9 ms is over eleven days, so in practice this runs until the queue is empty.
    while (readSome(1e9)) {
    }
}

SDL_Texture* TextureCache::texture(const Picture& pic) {
    // Every picture handed out is one of the cache's own.
    Picture& p = const_cast<Picture&>(pic);
    if (p.ahead) {
        // Read ahead and now drawn as it is: into its texture.
        p.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, p.w, p.h);
        if (p.texture) {
            SDL_UpdateTexture(p.texture, nullptr, p.ahead->row(0), p.w * 4);
            SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeLinear);
        } else {
            std::fprintf(stderr, "display: cannot load texture '%s'\n", p.file.c_str());
        }
        // Let go even when no texture could be made, so a failure is reported once and the picture
        // then counts as not usable.
        p.ahead.reset();
        p.released = false;
        return p.texture;
    }
    if (pic.texture || !pic.released) return pic.texture;
    // Asks for the height the picture had: one cut to 200 of 800 rows is read as 200 again, an
    // uncut one with 0 for all rows.
    Picture again = stream(p.file, p.h < p.fileRows ? p.h : 0);
    // Cleared before the outcome is known, so a file that has gone is not read again at each draw.
    p.released = false;
    // Rectangles and opacity bits belong to the old size, so a file that has changed size is
    // refused. Only the texture is taken over; the Picture keeps its address and its bits.
    if (!again.texture || again.w != p.w || again.h != p.h) {
        if (again.texture) SDL_DestroyTexture(again.texture);
        std::fprintf(stderr, "display: cannot load texture '%s' again\n", p.file.c_str());
        return nullptr;
    }
    p.texture = again.texture;
    return p.texture;
}

TextureCache::Source& TextureCache::source(std::string_view name) {
    // Looking up by view first avoids building a string for a name already known.
    if (auto it = sources_.find(name); it != sources_.end()) return it->second;
    return sources_.emplace(std::string(name), Source{}).first->second;
}

namespace {

bool isFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

const Picture* TextureCache::picture(std::string_view name) { return picture(source(name), name); }

const Picture* TextureCache::picture(Source& src, std::string_view name) {
    // One attempt per source: a file that failed is not tried again until forgetFiles resets the
    // entry.
    if (!src.ownTried) {
        src.ownTried = true;
        const std::string path = resourcePath(name);
        // A QOI twin goes straight into the texture, band by band.
        if (const std::string qoi = qoiTwin(path); !qoi.empty()) streamInto(src.own, qoi, 0, &src);
        if (!src.own.texture && !src.own.pending)
            if (SurfacePtr s = loadImage(path)) src.own = make(std::move(s), path.c_str());
        if (!src.own.texture && !src.own.pending)
            std::fprintf(stderr, "display: cannot load texture '%s'\n", path.c_str());
        if (src.own.texture) dropStandIn(src);
    }
    // Being read: the stand-in, where there is one, meanwhile.
    if (src.own.pending && src.standIn.texture) return &src.standIn;
    return whenRead(src.own, false);
}

const Picture* TextureCache::region(std::string_view name, const SDL_Rect& r) {
    Source& src = source(name);
    if (src.standIn.texture && (!src.ownTried || src.own.pending) && src.standIn.anyOpaque(r)) return &src.standIn;
    return picture(src, name);
}

void TextureCache::dropStandIn(Source& src) {
    if (!src.standIn.texture) return;
    for (auto& s : slots_)
        if (s.pic == &src.standIn) release(s);
    SDL_DestroyTexture(src.standIn.texture);
    src.standIn = Picture{};
}

// Looks for a whole sheet drawn at k times the size: for scale 2 the name's stem gets "@2x.qoi".
// rows of 0 or less asks for all of it. Null means that the caller should use other art.
const Picture* TextureCache::scaled(std::string_view name, int k, int rows) {
    if (k < 2 || k > kMaxArtScale) return nullptr;
    Source& src = source(name);
    // Scales start at 2, so scale 2 is entry 0.
    Scaled& sc = src.scaled[static_cast<std::size_t>(k - 2)];
    if (!sc.wholeTried) {
        sc.wholeTried = true;
        std::string path = resourcePath(stemOf(name));
        path += '@';
        path += std::to_string(k);
        path += "x.qoi";
        if (isFile(path)) {
            streamInto(sc.whole, path, rows);
            if (!sc.whole.texture && !sc.whole.pending)
                std::fprintf(stderr, "display: cannot load texture '%s'\n", path.c_str());
        }
    } else if (usable(sc.whole) && sc.whole.h < sc.whole.fileRows && (rows <= 0 || rows > sc.whole.h)) {
        // More rows than were read: read all of it, into the same picture
        // (scaled copies of its rectangles stay what they were).
        Picture all = stream(sc.whole.file);
        if (all.texture) {
            // The old texture goes only once the full one has been read; on failure the cut
            // picture stays in use.
            if (sc.whole.texture) SDL_DestroyTexture(sc.whole.texture);
            all.copiedAtOnce = sc.whole.copiedAtOnce;
            sc.whole = std::move(all);
        } else {
            std::fprintf(stderr, "display: cannot load texture '%s'\n", sc.whole.file.c_str());
        }
    }
    // The file's own picture stands in while this is read, where it is held.
    return usable(sc.whole) ? &sc.whole : whenRead(sc.whole, usable(src.own));
}

// Finds the separate file for one frame at scale k. Both the folder and each frame are looked for
// once and the answer remembered, so missing art costs no file access per draw.
const Picture* TextureCache::scaledFrame(const ImageSheet& sheet, int index, int k) {
    const SheetFrame* f = sheet.frame(index);
    if (!f || f->width <= 0 || f->height <= 0 || k < 2 || k > kMaxArtScale) return nullptr;
    Source& src = source(sheet.file());
    Scaled& sc = src.scaled[static_cast<std::size_t>(k - 2)];
    if (!sc.folderLooked) {
        sc.folderLooked = true;
        std::error_code ec;
        sc.hasFolder = std::filesystem::is_directory(scaledArtFolder(sheet.file(), k), ec);
    }
    if (!sc.hasFolder) return nullptr;
    // Frame numbers start at 1.
    const auto i = static_cast<std::size_t>(index - 1);
    if (i >= sc.frames.size()) {
        // Grown at the end only: pictures already handed out stay where they are.
        sc.frames.resize(std::max(i + 1, sheet.frameCount()));
        sc.framesTried.resize(sc.frames.size(), false);
    }
    Picture& p = sc.frames[i];
    if (!sc.framesTried[i]) {
        sc.framesTried[i] = true;
        const std::string path = scaledFramePath(sheet.file(), index, k);
        if (isFile(path)) {
            streamInto(p, path, 0, nullptr, true);
            // A frame of 32 x 48 at scale 2 must be 64 x 96. The size is known even while the
            // picture is pending, so a misfit is caught before any of its pixels are read.
            if ((p.texture || p.pending || p.ahead) && (p.w != k * f->width || p.h != k * f->height)) {
                // Art of another catalogue: the sheet's own frame is drawn.
                std::fprintf(stderr, "display: '%s' is %d x %d, not %d times its frame's %d x %d\n", path.c_str(), p.w,
                             p.h, k, f->width, f->height);
                // streamInto has just queued this job, so it is the last one. It must go before p
                // is reset, or it would later fill p with the refused art.
                if (p.pending) {
                    SDL_DestroyTexture(jobs_.back().pic.texture);
                    jobs_.pop_back();
                }
                if (p.texture) SDL_DestroyTexture(p.texture);
                p = Picture{};
            }
        }
    }
    // The sheet's rectangle stands in while the frame is read, where it is held.
    if (usable(p)) return &p;
    // While this frame is pending, null is returned if the sheet's own pixels can cover the
    // rectangle; otherwise the frame is read to the end now.
    const SDL_Rect r{f->x, f->y, f->width, f->height};
    return whenRead(p, usable(src.own) || (src.standIn.texture && !src.ownTried && src.standIn.anyOpaque(r)));
}

// Stores pixels made by the program under a key. The first call for a key decides: later ones
// return that picture and ignore their pixels. The surface is duplicated because make consumes
// what it is given.
const Picture* TextureCache::adopt(std::string_view key, SDL_Surface* pixels) {
    Source& src = source(key);
    if (!src.ownTried) {
        src.ownTried = true;
        // Marks a source that no file can restore, so forgetFiles leaves it alone.
        src.adopted = true;
        const std::string name(key);
        SurfacePtr copy{SDL_DuplicateSurface(pixels)};
        if (copy) src.own = make(std::move(copy), name.c_str());
    }
    return src.own.texture ? &src.own : nullptr;
}

// Finds the slot for this picture, rectangle and size, or takes one over. A hit is returned with
// its old lastFrame, which prepare needs to see whether draws were interrupted.
TextureCache::Slot& TextureCache::slotFor(const Picture& pic, const SDL_Rect& src, int w, int h) {
    std::size_t hash = reinterpret_cast<std::uintptr_t>(&pic) >> 4;
    for (int v : {src.x, src.y, src.w, src.h, w, h}) hash = hash * 1000003u ^ static_cast<std::size_t>(v);
    const std::size_t start = hash % kSlots;
    Slot* freeSlot = nullptr;
    Slot* oldest = nullptr;
    // Looks through the whole probe window even after a free slot, because releases leave holes
    // and the match may lie behind one.
    for (std::size_t i = 0; i < kProbe; ++i) {
        Slot& s = slots_[(start + i) % kSlots];
        if (s.pic == &pic && s.w == w && s.h == h && s.srcX == src.x && s.srcY == src.y && s.srcW == src.w &&
            s.srcH == src.h)
            return s;
        if (!s.pic) {
            if (!freeSlot) freeSlot = &s;
        } else if (!oldest || s.lastFrame < oldest->lastFrame) {
            oldest = &s;
        }
    }
    // With no hole in the window, the slot unused for longest is given up.
    Slot& s = freeSlot ? *freeSlot : *oldest;
    release(s);
    s.pic = &pic;
    s.srcX = src.x;
    s.srcY = src.y;
    s.srcW = src.w;
    s.srcH = src.h;
    s.w = w;
    s.h = h;
    s.opaque = pic.opaque(src);
    s.lastFrame = frame_;
    return s;
}

// Stretches part of a picture into a new texture by drawing it there, then puts the render target
// and clip back. pic.texture must exist, so prepare calls texture() first. Null on failure, with
// nothing left allocated.
SDL_Texture* TextureCache::scaleOnce(const Picture& pic, const SDL_Rect& src, int w, int h) {
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    SDL_Texture* target = SDL_GetRenderTarget(renderer_);
    const bool clipped = SDL_RenderIsClipEnabled(renderer_);
    SDL_Rect clip{};
    SDL_RenderGetClipRect(renderer_, &clip);
    bool ok = SDL_SetRenderTarget(renderer_, t) == 0;
    if (ok) {
        // Pixels as they are, alpha included: the copy is blended when drawn.
        // The copy covers the whole target, so it is not cleared first.
        SDL_SetTextureBlendMode(pic.texture, SDL_BLENDMODE_NONE);
        // Earlier draws may have left a tint or fade on the texture, which would otherwise be
        // baked into the copy.
        SDL_SetTextureAlphaMod(pic.texture, 255);
        SDL_SetTextureColorMod(pic.texture, 255, 255, 255);
        ok = SDL_RenderCopy(renderer_, pic.texture, &src, nullptr) == 0;
        SDL_SetRenderTarget(renderer_, target);
    }
    // Changing the target can change the clip, so the saved one is set again; null turns clipping
    // off if it was off before.
    SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
    if (!ok) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

SDL_Texture* TextureCache::scaleOnce(AheadPixels& pixels, const SDL_Rect& src, int w, int h) {
    // What the software renderer's copy into a target does (SDL_SoftStretchLinear,
    // no blending: the same pixels), written straight into the copy's texture.
    SDL_Surface* from = pixels.surface();
    SDL_Texture* t = from ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h)
                          : nullptr;
    if (!t) return nullptr;
    void* px = nullptr;
    int pitch = 0;
    bool ok = false;
    if (SDL_LockTexture(t, nullptr, &px, &pitch) == 0) {
        // The surface only wraps the locked memory, so the stretch writes into the texture
        // directly and freeing the surface leaves the pixels alone.
        if (SDL_Surface* to = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, pitch, SDL_PIXELFORMAT_ARGB8888)) {
            ok = SDL_SoftStretchLinear(from, &src, to, nullptr) == 0;
            SDL_FreeSurface(to);
        }
        SDL_UnlockTexture(t);
    }
    if (!ok) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

// Touching the edge is not past it: with an output 800 wide, x 700 and width 100 is inside, width
// 101 is not. Other renderers, and an unknown output size, give false.
bool TextureCache::pastTheEdge(const SDL_Rect& dst) const {
    if (!software_) return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
    return dst.x < 0 || dst.y < 0 || dst.x + dst.w > w || dst.y + dst.h > h;
}

// Decides between drawing the picture itself and a stretched copy. A copy is normally made at the
// second draw of the same rectangle and size, in one frame or two successive ones, so sizes that
// change all the time do not each cost a texture.
TextureCache::Draw TextureCache::prepare(const Picture& pic, const SDL_Rect* src, const SDL_Rect& dst) {
    const SDL_Rect whole{0, 0, pic.w, pic.h};
    const SDL_Rect& r = src ? *src : whole;
    const int w = dst.w, h = dst.h;
    Slot& s = slotFor(pic, r, w, h);
    // A frame without this draw starts the count again.
    if (s.lastFrame + 1 < frame_) s.uses = 0;
    s.lastFrame = frame_;
    ++s.uses;
    const bool scaledDraw = w != r.w || h != r.h;
    // A big picture drawn whole through its copy need not be held twice
    // (a menu's background); it is read again if drawn otherwise. Only a
    // new copy gives it back, and making one costs more than the read.
    const bool drawnWhole = r.x == 0 && r.y == 0 && r.w == pic.w && r.h == pic.h;
    const std::size_t bytes = static_cast<std::size_t>(pic.w) * static_cast<std::size_t>(pic.h) * 4;
    const bool givenBack = drawnWhole && bytes >= kReleaseBytes && !pic.file.empty();
    // A large picture reaching past the output is copied at its first draw instead. copiedAtOnce
    // allows this once per picture; otherwise a changing size would read the file, copy it and
    // give it back for each draw.
    const bool atOnce = givenBack && !pic.copiedAtOnce && s.uses == 1 && pastTheEdge(dst);
    if (scaledDraw && !s.scaled && !s.failed && (s.uses >= 2 || atOnce)) {
        Picture& p = const_cast<Picture&>(pic);
        s.scaled = p.ahead ? scaleOnce(*p.ahead, r, w, h) : texture(pic) ? scaleOnce(pic, r, w, h) : nullptr;
        // Remembers the failure, so the copy is not attempted again at each draw while the slot
        // lives.
        s.failed = !s.scaled;
        if (atOnce) p.copiedAtOnce = true;
        // Freed only after the copy exists. released keeps the picture usable: texture() reads the
        // file again when it is needed.
        if (s.scaled && givenBack) {
            if (p.texture) SDL_DestroyTexture(p.texture);
            p.texture = nullptr;
            p.ahead.reset();
            p.released = true;
        }
    }
    // The copy holds just the wanted rectangle, so it is drawn whole with no source rectangle.
    if (s.scaled) return {s.scaled, nullptr, s.opaque};
    return {texture(pic), src, s.opaque};
}

void TextureCache::keepArtScale(int k) {
    // Jobs may point into the pictures reset below, so they are finished first; the slots follow
    // for the same reason.
    finishReading();
    for (auto& s : slots_) release(s);
    for (auto& [name, src] : sources_)
        for (int j = 2; j <= kMaxArtScale; ++j) {
            if (j == k) continue;
            Scaled& sc = src.scaled[static_cast<std::size_t>(j - 2)];
            if (sc.whole.texture) SDL_DestroyTexture(sc.whole.texture);
            for (Picture& p : sc.frames)
                if (p.texture) SDL_DestroyTexture(p.texture);
            // Also clears the tried marks, so art of this scale is looked for afresh if asked for
            // again.
            sc = Scaled{};
        }
}

// Clears the tried marks only where nothing was found, so files added since can be picked up.
// Pictures held or still being read keep their place, and pointers to them stay good.
void TextureCache::forgetMissingArt() {
    for (auto& [name, src] : sources_)
        for (Scaled& sc : src.scaled) {
            if (sc.wholeTried && !usable(sc.whole) && !sc.whole.pending) sc.wholeTried = false;
            if (sc.folderLooked && !sc.hasFolder) sc.folderLooked = false;
            for (std::size_t i = 0; i < sc.frames.size(); ++i)
                if (sc.framesTried[i] && !usable(sc.frames[i]) && !sc.frames[i].pending) sc.framesTried[i] = false;
        }
}

void TextureCache::forgetFiles() {
    finishReading();
    for (auto& s : slots_) release(s);
    for (auto it = sources_.begin(); it != sources_.end();) {
        Source& src = it->second;
        if (src.adopted) {
            ++it;
            continue;
        }
        // (A stand-in stays one until the whole is read.)
        Picture standIn = src.standIn;
        if (src.own.texture && !src.own.file.empty() && !isFile(src.own.file)) {
            if (standIn.texture) SDL_DestroyTexture(standIn.texture);
            standIn = src.own;
        } else if (src.own.texture) {
            SDL_DestroyTexture(src.own.texture);
        }
        for (Scaled& sc : src.scaled) {
            if (sc.whole.texture) SDL_DestroyTexture(sc.whole.texture);
            for (Picture& p : sc.frames)
                if (p.texture) SDL_DestroyTexture(p.texture);
        }
        if (standIn.texture) {
            // Resets the tried marks too; standIn was taken out beforehand so that its texture
            // outlives the reset.
            src = Source{};
            src.standIn = std::move(standIn);
            ++it;
        } else {
            it = sources_.erase(it);
        }
    }
}

std::size_t TextureCache::bytesHeld() const {
    auto bytes = [](const Picture& p) {
        // Four bytes per pixel, so 512 x 256 counts as 524288. A picture given back counts as
        // nothing until it is read again.
        return p.texture || p.ahead ? static_cast<std::size_t>(p.w) * static_cast<std::size_t>(p.h) * 4 : 0;
    };
    std::size_t n = 0;
    for (const auto& [name, src] : sources_) {
        n += bytes(src.own) + bytes(src.standIn);
        for (const Scaled& sc : src.scaled) {
            n += bytes(sc.whole);
            for (const Picture& p : sc.frames) n += bytes(p);
        }
    }
    for (const Slot& s : slots_)
        if (s.scaled) n += static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h) * 4;
    return n;
}

void TextureCache::endFrame() {
    ++frame_;
    // Sweeping every 64th frame keeps the cost low; an unused slot may therefore outlast
    // kKeepFrames by up to 64 frames.
    if (frame_ % 64 != 0) return;
    for (auto& s : slots_)
        if (s.pic && s.lastFrame + kKeepFrames < frame_) release(s);
}

// Leaves the slot free, with its use count and failure mark cleared for the next picture. The
// source picture is not touched.
void TextureCache::release(Slot& s) {
    if (s.scaled) SDL_DestroyTexture(s.scaled);
    s = Slot{};
}

} // namespace engine::sdl
