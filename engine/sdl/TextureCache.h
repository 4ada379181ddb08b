#pragma once
// The renderer's pictures: each file decoded once into a texture (a QOI band by
// band, so no whole decoded copy is held; other formats whole, freed at once),
// keeping one bit a pixel that says where the picture is opaque; the art drawn
// at 2, 3 or 4 times the resolution for windows of about that scale, looked
// for beside the file and loaded a picture (or a sheet frame) at a time as it
// is first drawn; and copies of rectangles scaled once to a size they are
// drawn at again and again, so that no frame stretches them.
//
// Art at scale k (written by tools/assetgen, docs/art.md):
//  - "dir/name.png" has "dir/name@kx.qoi": the same picture, every coordinate
//    times k (font atlases, loose pictures);
//  - frame i of the sheet "dir/name.png" has "dir/name@kx/i.qoi": that frame's
//    rectangle alone at k times its size, so a window holds only the frames
//    it has drawn, never a whole sheet.
//
// Scaled copies live in a fixed table of slots, so that a steady frame
// allocates nothing: a rectangle drawn at one size on two frames running (or
// twice in one frame) gets its copy; a slot unused for two seconds gives its
// copy back; a full probe window reuses its least recently used slot. A big
// picture whose whole is drawn through a copy gives its own texture back (a
// menu's background is not held twice) and is read again if it is drawn
// otherwise. It is given back only as a copy is made, which costs more than
// the read, so it is never read more often than copies are made.
//
// On the software renderer a stretched draw that reaches past the target's
// edge is stretched whole into a scratch surface and then copied in (SDL
// keeps the proportions that way). For such a big picture (a menu's
// background on its first frame) the copy is made at once instead, which is
// the same work and the same pixels: the scratch is the copy, and the
// picture is given back before the rest of the frame's pictures are read.
//
// Read in slices (the browser's main thread, where a task that runs long
// holds the page): a QOI file that is first drawn is not read at once but
// queued, and read a band at a time by readSome between frames; until it is
// whole the picture is not drawn, and what stands in for it is: the art of a
// smaller scale, the file's stand-in, or nothing.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "engine/ImageSheet.h"
#include "engine/sdl/Media.h"

struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace engine::sdl {

class AheadPixels;

struct Picture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    // Row by row, one bit a pixel, set where alpha is full; empty when no pixel is.
    std::vector<std::uint64_t> opaqueBits;
    int wordsPerRow = 0;
    // The QOI file the pixels were read from ("" when not one): a big picture
    // drawn only through its scaled copy gives its texture back and is read
    // from there again if drawn otherwise.
    std::string file;
    bool released = false;     // the texture was given back; the rest stays
    bool copiedAtOnce = false; // a copy was made on its first draw (at most once)
    int fileRows = 0;          // the file's rows; h is fewer where only the first were read
    bool pending = false;      // queued to be read in slices (w and h are known, nothing is drawn)
    // Pixels read ahead (engine/sdl/ReadAhead.h) and no texture yet: a scaled
    // copy is made from them, else they go into a texture when first drawn.
    std::shared_ptr<AheadPixels> ahead;

    // True when every pixel of r (clipped to the picture) is opaque.
    bool opaque(const SDL_Rect& r) const;
    // True when some pixel of r (clipped to the picture) is.
    bool anyOpaque(const SDL_Rect& r) const;
};

// Sizes p's opacity bits to w × h and sets them from w × h pixels of full
// alpha 0xFF000000 (tightly packed); the pixels read ahead get theirs so.
void setOpaqueBits(Picture& p, int w, int h, const std::uint32_t* pixels);

class TextureCache {
public:
    explicit TextureCache(SDL_Renderer* renderer);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The picture of a file relative to the resource root, loaded on first use;
    // null after one console line when it cannot be read. Allocates nothing once loaded.
    const Picture* picture(std::string_view name);
    // What to draw the rectangle r of the file from (a sheet's frame): the
    // stand-in forgetFiles left where it holds r (some opaque pixel in it),
    // else the picture itself.
    const Picture* region(std::string_view name, const SDL_Rect& r);
    // Art scales from 2 to this.
    static constexpr int kMaxArtScale = 4;
    // The file's picture at art scale k; null (quietly, looked for once)
    // where there is none or k is outside 2..kMaxArtScale. The file itself is
    // not read. rows above 0 asks only for the picture's first rows (a font
    // atlas, whose digits lie at its top): at least those are read, the rest
    // when more is asked for (then all of it); 0 asks for all.
    const Picture* scaled(std::string_view name, int k, int rows = 0);
    // Frame index (from 1) of the sheet at art scale k; null where there is
    // none, or where its size is not k times the frame's rectangle (one
    // console line). The sheet's own file is not read.
    const Picture* scaledFrame(const ImageSheet& sheet, int index, int k);
    // A picture made from a copy of pixels, kept under key.
    const Picture* adopt(std::string_view key, SDL_Surface* pixels);

    // The picture's texture, read again from its file if it was given back;
    // null when that fails (one console line).
    SDL_Texture* texture(const Picture& pic);

    struct Draw {
        SDL_Texture* texture = nullptr;
        const SDL_Rect* src = nullptr; // null: the whole texture
        bool opaque = false;
    };
    // What to copy for src of pic (null: all of it) drawn at dst (window
    // pixels, cut to whole ones as the renderer cuts them).
    Draw prepare(const Picture& pic, const SDL_Rect* src, const SDL_Rect& dst);
    // Ages the scaled copies; call once per drawn frame.
    void endFrame();
    // Frees the art of every scale but k (and every scaled copy): a window
    // that moved to another art scale does not keep the one it left. What is
    // freed is loaded again if drawn again.
    void keepArtScale(int k);
    // Frees every picture read from a file (adopted ones stay) and forgets
    // which files were missing: a file that appeared or was replaced since
    // (the browser's resources arrive after the first frame) is read again
    // when next drawn. A picture read from a QOI twin that is gone (the
    // browser's first screen has sheets cut to the frames it draws, replaced
    // by the whole) stays as the stand-in for the rectangles it holds, so the
    // whole is read only once a rectangle it lacks is drawn.
    void forgetFiles();
    // Forgets which art files of scales above 1 were missing (those of a
    // scale that arrived since are read when next drawn); every picture read
    // stays.
    void forgetMissingArt();
    // Bytes of pixels held in textures: pictures and scaled copies.
    std::size_t bytesHeld() const;

    // QOI files read in slices from now on (see above); off: read when first drawn.
    void readInSlices(bool on) { slices_ = on; }
    // Until the first frame is shown, a picture being read with nothing to
    // stand in for it is left out; after, it is read at once when drawn.
    void leaveOutWhileReading(bool on) { leaveOut_ = on; }
    // True while files wait to be read in slices.
    bool reading() const { return !jobs_.empty(); }
    // Reads queued files a band at a time for about ms milliseconds (at least
    // one band); true while some wait still.
    bool readSome(double ms);

private:
    struct Slot {
        const Picture* pic = nullptr; // null: free
        int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
        int w = 0, h = 0;
        bool opaque = false;
        bool failed = false; // no scaled copy could be made: draw the picture
        int uses = 0;
        std::uint64_t lastFrame = 0;
        SDL_Texture* scaled = nullptr;
    };
    static constexpr std::size_t kSlots = 512;
    static constexpr std::size_t kProbe = 8;
    static constexpr std::uint64_t kKeepFrames = 60;
    // Pictures of at least this many bytes (128 × 128 pixels: most sheet
    // frames at an art scale, a background) give their texture back once a
    // copy of the whole at another size is what is drawn; smaller ones are
    // not worth a file read.
    static constexpr std::size_t kReleaseBytes = std::size_t{1} << 16;

    // A file's art at one scale.
    struct Scaled {
        Picture whole;
        bool wholeTried = false;
        // By frame index - 1; grown as frames are first drawn.
        std::deque<Picture> frames;
        std::vector<bool> framesTried;
        bool folderLooked = false, hasFolder = false;
    };
    // One file the game names, and what was made of it.
    struct Source {
        Picture own;
        bool ownTried = false;
        Picture standIn; // freed once own is read (region, forgetFiles)
        bool adopted = false;
        std::array<Scaled, kMaxArtScale - 1> scaled; // scales 2..kMaxArtScale
    };

    // A QOI file being read in slices into its picture.
    struct Job {
        Picture* target = nullptr; // where the picture goes once whole
        Source* owner = nullptr;   // whose stand-in goes then (a file's own picture)
        std::string file;
        QoiReader reader;
        Picture pic;
    };

    Source& source(std::string_view name);
    const Picture* picture(Source& src, std::string_view name);
    Picture make(SurfacePtr pixels, const char* what);
    // The QOI file's picture, its first rows only where rows is above 0.
    // mayWait: pixels read ahead may stay without a texture until drawn (the
    // software renderer's sheet frames).
    Picture stream(const std::string& qoi, int rows = 0, bool mayWait = false);
    // stream into target, at once or, read in slices, queued (target pending
    // meanwhile, or empty where the file is no QOI file). owner: the source
    // whose own picture target is.
    void streamInto(Picture& target, const std::string& qoi, int rows = 0, Source* owner = nullptr,
                    bool mayWait = false);
    // Creates pic's texture and opacity bits for a w × h picture of rows drawn.
    bool startPicture(Picture& pic, int w, int h);
    // Sends a decoded band to pic's texture and marks where it is opaque.
    void sendBand(Picture& pic, int y, int n, const std::uint32_t* px);
    void finishPicture(Picture& pic, const std::string& qoi);
    // Reads a band of the job's file; true when the job is done (its picture
    // whole, or empty with a console line where the file ended early).
    bool readBand(Job& job);
    // p, or where it is being read: null while something that stands in for
    // it is held or pictures may be left out; else p, read at once.
    const Picture* whenRead(Picture& p, bool standInHeld);
    // Reads every queued file at once (before what they go into is changed).
    void finishReading();
    Slot& slotFor(const Picture& pic, const SDL_Rect& src, int w, int h);
    SDL_Texture* scaleOnce(const Picture& pic, const SDL_Rect& src, int w, int h);
    // The same copy, on the software renderer, from pixels read ahead.
    SDL_Texture* scaleOnce(AheadPixels& pixels, const SDL_Rect& src, int w, int h);
    // True when the software renderer would stretch a draw at dst through a scratch surface.
    bool pastTheEdge(const SDL_Rect& dst) const;
    void release(Slot& s);
    void dropStandIn(Source& src);

    SDL_Renderer* renderer_;
    bool software_ = false;
    bool startsClear_ = false; // a new texture's pixels are all zero
    std::map<std::string, Source, std::less<>> sources_;
    std::array<Slot, kSlots> slots_{};
    std::uint64_t frame_ = 1;
    bool slices_ = false;
    bool leaveOut_ = false;
    std::deque<Job> jobs_;
};

} // namespace engine::sdl
