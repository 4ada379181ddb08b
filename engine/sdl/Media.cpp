/*
 * Supplies picture sizes, decoded pixels and the system font, reaching SDL_image and SDL_ttf
 * through function tables that are fetched once each. A size comes from the cheapest source that
 * answers: the kept map, the file's header, its QOI twin's header, then a full decode. QOI pixels
 * pass through QoiReader in bands; decodeQoiBands drives it to the end and readQoi gathers the
 * bands into one surface. Fonts are opened from a path found once per weight and kept by size and
 * weight for measureText.
 */
#include "engine/sdl/Media.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <SDL.h>

#include "engine/sdl/ImageFunctions.h"
#include "engine/sdl/TextFunctions.h"

namespace engine::sdl {
namespace {

// Keyed by the path asked for, even when the twin supplied the size. An entry is never refreshed,
// so a file changed on disk keeps its first size, and no lock guards the map, so imageInfo must
// not run on two threads at once.
std::map<std::string, Point, std::less<>>& sizes() {
    static std::map<std::string, Point, std::less<>> m;
    return m;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The size from a PNG's or QOI's header, without decoding the pixels.
std::optional<Point> headerSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::array<unsigned char, 24> h{};
    const std::size_t n = std::fread(h.data(), 1, h.size(), f);
    std::fclose(f);
    // A PNG opens with its 8-byte signature, then the IHDR chunk's length of 13 and its name, so
    // width and height sit at bytes 16 and 20.
    static constexpr unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    std::uint32_t w = 0, hgt = 0;
    if (n >= 24 && std::equal(std::begin(png), std::end(png), h.begin())) {
        w = bigEndian32(&h[16]);
        hgt = bigEndian32(&h[20]);
    } else if (n >= 12 && h[0] == 'q' && h[1] == 'o' && h[2] == 'i' && h[3] == 'f') {
        w = bigEndian32(&h[4]);
        hgt = bigEndian32(&h[8]);
    } else {
        return std::nullopt;
    }
    if (w == 0 || hgt == 0 || w > (1u << 16) || hgt > (1u << 16)) return std::nullopt;
    return Point{static_cast<float>(w), static_cast<float>(hgt)};
}


// The system's sans-serif face from fontconfig where there is one (the
// browser has none: its files are the fallback paths).
std::string findFont(bool bold) {
    std::string found = fontFunctions() ? fontFunctions()->matchFont(bold) : std::string{};
    if (found.empty()) {
        found = bold ? HF_FALLBACK_BOLD : HF_FALLBACK_SANS;
    }
    return found;
}

struct FontDeleter {
    void operator()(TTF_Font* f) const { fontFunctions()->closeFont(f); }
};

} // namespace

void SurfaceDeleter::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

const TextFunctions* fontFunctions() {
    // The static's initializer runs once, even with several threads arriving together, and its
    // result is kept either way: a failed load is not tried again.
    static const TextFunctions* fn = [] {
        std::string why;
        const TextFunctions* t = textFunctions(why);
        if (!t) std::fprintf(stderr, "display: %s; texts in the system font are not drawn\n", why.c_str());
        return t;
    }();
    return fn;
}

const ImageFunctions* pictureFunctions() {
    static const ImageFunctions* fn = [] {
        std::string why;
        const ImageFunctions* t = imageFunctions(why);
        if (!t) std::fprintf(stderr, "display: %s; pictures other than QOI are not read\n", why.c_str());
        return t;
    }();
    return fn;
}

std::string qoiTwin(const std::string& path) {
    if (!path.ends_with(".png")) return {};
    std::string qoi = path.substr(0, path.size() - 4) + ".qoi";
    std::error_code ec;
    return std::filesystem::is_regular_file(qoi, ec) ? qoi : std::string{};
}

bool QoiReader::open(const std::string& path, int rowLimit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char chunk[1 << 16];
    // Bytes are appended and the decoding state is not reset here, so each file needs a fresh
    // reader.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) in_.insert(in_.end(), chunk, chunk + n);
    std::fclose(f);
    // The 14 header bytes and the 8-byte end marker are the least a QOI file can have; next()
    // relies on this when it subtracts 8 from the size.
    if (in_.size() < 14 + 8 || in_[0] != 'q' || in_[1] != 'o' || in_[2] != 'i' || in_[3] != 'f') return false;
    w_ = bigEndian32(&in_[4]);
    h_ = bigEndian32(&in_[8]);
    if (w_ == 0 || h_ == 0 || w_ > (1u << 16) || h_ > (1u << 16)) return false;
    rowsRead_ = rowLimit > 0 ? std::min(h_, static_cast<std::uint32_t>(rowLimit)) : h_;
    return true;
}

bool QoiReader::next(int bandRows, int& firstRow, int& rowCount, const std::uint32_t*& pixels) {
    if (done() || bandRows < 1) return false;
    auto channel = [](std::uint32_t v, int shift) { return (v >> shift) & 0xFFu; };
    // Pixels as 0xAARRGGBB, the renderer's own format.
    auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
    };
    auto remember = [this, &channel](std::uint32_t v) {
        // QOI's hash of a colour into 64 slots, which must match the encoder's for index bytes to
        // find their pixel. Opaque black lands in slot 255 * 11 % 64 = 53.
        seen_[(channel(v, 16) * 3 + channel(v, 8) * 5 + channel(v, 0) * 7 + channel(v, 24) * 11) % 64] = v;
    };
    const std::uint32_t n = std::min(static_cast<std::uint32_t>(bandRows), rowsRead_ - y_);
    const std::size_t count = static_cast<std::size_t>(n) * w_;
    if (rows_.size() < count) rows_.resize(count);
    std::uint32_t* out = rows_.data();
    const std::size_t end = in_.size() - 8;
    // Locals in the loop, the state kept between bands.
    std::uint32_t px = px_;
    std::size_t p = p_;
    int run = run_;
    for (std::size_t i = 0; i < count;) {
        if (run > 0) {
            // A run may cross into the next band.
            const std::size_t k = std::min(static_cast<std::size_t>(run), count - i);
            // The longest run is 62 pixels. Starting a 20-pixel band, it fills all 20 and leaves
            // 42 for the next call.
            std::fill_n(out + i, k, px);
            i += k;
            run -= static_cast<int>(k);
            continue;
        }
        if (p >= end) return false;
        const unsigned char b1 = in_[p++];
        if (b1 < 0x40) {
            // An index: the pixel sits at its own hash, or is the zero
            // pixel of an unset slot, whose hash is 0.
            px = seen_[b1];
            if (px == 0) seen_[0] = 0;
            out[i++] = px;
            continue;
        }
        if (b1 >= 0xC0 && b1 < 0xFE) {
            run = (b1 & 0x3F) + 1;
            // The repeated pixel is normally stored already, but a run at the very start repeats
            // the initial opaque black, which no other branch has stored. Without this a later
            // index byte of 53 would yield the zero pixel.
            remember(px);
            continue;
        }
        const std::uint32_t r = channel(px, 16), g = channel(px, 8), b = channel(px, 0), a = channel(px, 24);
        if (b1 >= 0xFE) {
            const std::size_t need = b1 == 0xFE ? 3 : 4;
            if (p + need > end) return false;
            px = pack(in_[p], in_[p + 1], in_[p + 2], b1 == 0xFF ? in_[p + 3] : a);
            p += need;
        } else if (b1 < 0x80) {
            // Each two-bit field holds a change of -2 to 1. The sums are unsigned and pack masks
            // them, so red 0 with field 0 wraps to 254, as the format requires.
            px = pack(r + ((b1 >> 4) & 3) - 2, g + ((b1 >> 2) & 3) - 2, b + (b1 & 3) - 2, a);
        } else {
            if (p >= end) return false;
            const unsigned char b2 = in_[p++];
            const int dg = (b1 & 0x3F) - 32;
            // Red and blue change relative to green. A b1 of 0xA5 gives dg = 37 - 32 = 5; a b2 of
            // 0x9A then changes red by 5 + 9 - 8 = 6 and blue by 5 + 10 - 8 = 7.
            px = pack(r + static_cast<std::uint32_t>(dg + ((b2 >> 4) & 0x0F) - 8), g + static_cast<std::uint32_t>(dg),
                      b + static_cast<std::uint32_t>(dg + (b2 & 0x0F) - 8), a);
        }
        remember(px);
        out[i++] = px;
    }
    // Reached only with a complete band. After a failure y_ has not moved and done() stays false,
    // so a loop must stop on the result of next().
    px_ = px;
    p_ = p;
    run_ = run;
    firstRow = static_cast<int>(y_);
    rowCount = static_cast<int>(n);
    pixels = out;
    y_ += n;
    if (done()) {
        // The file is not needed once its last band is out.
        in_.clear();
        in_.shrink_to_fit();
    }
    return true;
}

bool decodeQoiBands(const std::string& path, int bandRows, const std::function<bool(int w, int h)>& start,
                    const std::function<void(int firstRow, int rowCount, const std::uint32_t* pixels)>& band,
                    int rowLimit) {
    // The header is checked before start, so a bad one reaches neither callback. Damage further in
    // shows up after earlier bands went out, so callers must discard what they built when this
    // returns false.
    QoiReader reader;
    if (bandRows < 1 || !reader.open(path, rowLimit)) return false;
    if (!start(reader.width(), reader.height())) return false;
    while (!reader.done()) {
        int y = 0, n = 0;
        const std::uint32_t* px = nullptr;
        if (!reader.next(bandRows, y, n, px)) return false;
        band(y, n, px);
    }
    return true;
}

SurfacePtr readQoi(const std::string& path) {
    SurfacePtr s;
    const bool read = decodeQoiBands(
        path, 64,
        [&s](int w, int h) {
            s.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
            return s != nullptr;
        },
        [&s](int y, int n, const std::uint32_t* px) {
            // Rows are copied singly because a surface's pitch may be wider than w * 4 bytes,
            // while the band's rows are packed.
            const std::size_t row = static_cast<std::size_t>(s->w) * 4;
            for (int r = 0; r < n; ++r)
                std::memcpy(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y + r) * s->pitch,
                            px + static_cast<std::ptrdiff_t>(r) * s->w, row);
        });
    if (!read) s.reset();
    return s;
}

SurfacePtr loadImage(const std::string& path) {
    const std::string qoi = qoiTwin(path);
    const ImageFunctions* img = pictureFunctions();
    if (!img) return nullptr;
    SurfacePtr s{img->load(qoi.empty() ? path.c_str() : qoi.c_str())};
    // A twin that will not load falls back to the PNG it stands for.
    if (!s && !qoi.empty()) s.reset(img->load(path.c_str()));
    return s;
}

std::optional<Point> imageInfo(const std::string& path) {
    auto& m = sizes();
    if (auto it = m.find(path); it != m.end()) return it->second;
    std::optional<Point> size = headerSize(path);
    // A picture that is only its QOI twin (the browser's first copy of a sheet).
    if (!size)
        if (const std::string qoi = qoiTwin(path); !qoi.empty()) size = headerSize(qoi);
    if (!size) {
        // Another format: decode it once for its size.
        if (SurfacePtr s = loadImage(path)) size = Point{static_cast<float>(s->w), static_cast<float>(s->h)};
    }
    // Failures are not kept, so a file that appears later is found at the next call.
    if (size) m.emplace(path, *size);
    return size;
}

const std::string& systemFontPath(bool bold) {
    static std::string regular = findFont(false);
    static std::string boldPath = findFont(true);
    return bold ? boldPath : regular;
}

TTF_Font* systemFont(int pixelSize, bool bold) {
    static std::map<std::pair<int, bool>, std::unique_ptr<TTF_Font, FontDeleter>> fonts;
    const TextFunctions* ttf = fontFunctions();
    if (!ttf) return nullptr;
    if (!ttf->wasInit() && ttf->init() != 0) {
        std::fprintf(stderr, "display: font system unavailable: %s\n", SDL_GetError());
        return nullptr;
    }
    // Clamped before the key is built, so zero and negative sizes share the entry for 1.
    pixelSize = std::max(1, pixelSize);
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    TTF_Font* f = ttf->openFont(systemFontPath(bold).c_str(), pixelSize);
    // The regular face stands in for a bold one that will not open, and is then kept under the
    // bold key.
    if (!f && bold) f = ttf->openFont(systemFontPath(false).c_str(), pixelSize);
    if (!f) {
        std::fprintf(stderr, "display: cannot open font '%s': %s\n", systemFontPath(bold).c_str(), SDL_GetError());
        return nullptr;
    }
    // The cache owns the font; callers must not close it.
    fonts[key].reset(f);
    return f;
}

Point measureText(const std::string& text, float size, bool bold, float wrapWidth) {
    TTF_Font* f = systemFont(static_cast<int>(std::lround(size)), bold);
    if (!f) return {0, 0};
    const TextFunctions& ttf = *fontFunctions();
    if (wrapWidth > 0) {
        SDL_Color white{255, 255, 255, 255};
        // The wrapped size is read off a rendered surface, so the colour has no effect. An empty
        // text is measured as a space, which gives it the height of a line.
        SDL_Surface* s = ttf.renderBlendedWrapped(f, text.empty() ? " " : text.c_str(), white,
                                                  static_cast<Uint32>(wrapWidth));
        if (!s) return {wrapWidth, static_cast<float>(ttf.fontLineSkip(f))};
        Point p{static_cast<float>(s->w), static_cast<float>(s->h)};
        SDL_FreeSurface(s);
        return p;
    }
    int w = 0, h = 0;
    if (text.empty() || ttf.sizeText(f, text.c_str(), &w, &h) != 0) return {0, static_cast<float>(ttf.fontHeight(f))};
    return {static_cast<float>(w), static_cast<float>(h)};
}

} // namespace engine::sdl
