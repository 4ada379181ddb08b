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

bool decodeQoiBands(const std::string& path, int bandRows, const std::function<bool(int w, int h)>& start,
                    const std::function<void(int firstRow, int rowCount, const std::uint32_t* pixels)>& band,
                    int rowLimit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> in;
    unsigned char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) in.insert(in.end(), chunk, chunk + n);
    std::fclose(f);
    if (in.size() < 14 + 8 || in[0] != 'q' || in[1] != 'o' || in[2] != 'i' || in[3] != 'f') return false;
    const std::uint32_t w = bigEndian32(&in[4]), h = bigEndian32(&in[8]);
    if (w == 0 || h == 0 || w > (1u << 16) || h > (1u << 16) || bandRows < 1) return false;
    if (!start(static_cast<int>(w), static_cast<int>(h))) return false;
    // Pixels as 0xAARRGGBB, the renderer's own format.
    std::uint32_t seen[64] = {};
    std::uint32_t px = 0xFF000000u;
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(bandRows));
    std::size_t p = 14;
    const std::size_t end = in.size() - 8;
    int run = 0;
    auto channel = [](std::uint32_t v, int shift) { return (v >> shift) & 0xFFu; };
    auto pack = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
    };
    auto remember = [&seen, &channel](std::uint32_t v) {
        seen[(channel(v, 16) * 3 + channel(v, 8) * 5 + channel(v, 0) * 7 + channel(v, 24) * 11) % 64] = v;
    };
    const std::uint32_t rowsRead = rowLimit > 0 ? std::min(h, static_cast<std::uint32_t>(rowLimit)) : h;
    for (std::uint32_t y0 = 0; y0 < rowsRead; y0 += static_cast<std::uint32_t>(bandRows)) {
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(bandRows), rowsRead - y0);
        const std::size_t count = static_cast<std::size_t>(n) * w;
        std::uint32_t* out = rows.data();
        for (std::size_t i = 0; i < count;) {
            if (run > 0) {
                // A run may cross into the next band.
                const std::size_t k = std::min(static_cast<std::size_t>(run), count - i);
                std::fill_n(out + i, k, px);
                i += k;
                run -= static_cast<int>(k);
                continue;
            }
            if (p >= end) return false;
            const unsigned char b1 = in[p++];
            if (b1 < 0x40) {
                // An index: the pixel sits at its own hash, or is the zero
                // pixel of an unset slot, whose hash is 0.
                px = seen[b1];
                if (px == 0) seen[0] = 0;
                out[i++] = px;
                continue;
            }
            if (b1 >= 0xC0 && b1 < 0xFE) {
                run = (b1 & 0x3F) + 1;
                remember(px);
                continue;
            }
            const std::uint32_t r = channel(px, 16), g = channel(px, 8), b = channel(px, 0), a = channel(px, 24);
            if (b1 >= 0xFE) {
                const std::size_t need = b1 == 0xFE ? 3 : 4;
                if (p + need > end) return false;
                px = pack(in[p], in[p + 1], in[p + 2], b1 == 0xFF ? in[p + 3] : a);
                p += need;
            } else if (b1 < 0x80) {
                px = pack(r + ((b1 >> 4) & 3) - 2, g + ((b1 >> 2) & 3) - 2, b + (b1 & 3) - 2, a);
            } else {
                if (p >= end) return false;
                const unsigned char b2 = in[p++];
                const int dg = (b1 & 0x3F) - 32;
                px = pack(r + static_cast<std::uint32_t>(dg + ((b2 >> 4) & 0x0F) - 8),
                          g + static_cast<std::uint32_t>(dg), b + static_cast<std::uint32_t>(dg + (b2 & 0x0F) - 8), a);
            }
            remember(px);
            out[i++] = px;
        }
        band(static_cast<int>(y0), static_cast<int>(n), out);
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
    pixelSize = std::max(1, pixelSize);
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    TTF_Font* f = ttf->openFont(systemFontPath(bold).c_str(), pixelSize);
    if (!f && bold) f = ttf->openFont(systemFontPath(false).c_str(), pixelSize);
    if (!f) {
        std::fprintf(stderr, "display: cannot open font '%s': %s\n", systemFontPath(bold).c_str(), SDL_GetError());
        return nullptr;
    }
    fonts[key].reset(f);
    return f;
}

Point measureText(const std::string& text, float size, bool bold, float wrapWidth) {
    TTF_Font* f = systemFont(static_cast<int>(std::lround(size)), bold);
    if (!f) return {0, 0};
    const TextFunctions& ttf = *fontFunctions();
    if (wrapWidth > 0) {
        SDL_Color white{255, 255, 255, 255};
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
