#include "engine/sdl/Media.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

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
    static constexpr unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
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

std::string fastSibling(const std::string& path) {
    if (!path.ends_with(".png")) return {};
    std::string qoi = path.substr(0, path.size() - 4) + ".qoi";
    std::error_code ec;
    return std::filesystem::is_regular_file(qoi, ec) ? qoi : std::string{};
}

std::string findFont(bool bold) {
    std::string found;
    if (FcInit()) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "sans-serif:bold" : "sans-serif"));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        if (match) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                std::string f = reinterpret_cast<const char*>(file);
                // Only outline fonts that SDL_ttf can open.
                if (f.size() > 4 && (f.ends_with(".ttf") || f.ends_with(".otf") || f.ends_with(".TTF"))) found = f;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    if (found.empty()) {
        found = bold ? HF_FALLBACK_BOLD : HF_FALLBACK_SANS;
    }
    return found;
}

struct FontDeleter {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

} // namespace

void SurfaceDeleter::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

SurfacePtr loadImage(const std::string& path) {
    const std::string qoi = fastSibling(path);
    SurfacePtr s{IMG_Load(qoi.empty() ? path.c_str() : qoi.c_str())};
    if (!s && !qoi.empty()) s.reset(IMG_Load(path.c_str()));
    return s;
}

std::optional<Point> imageInfo(const std::string& path) {
    auto& m = sizes();
    if (auto it = m.find(path); it != m.end()) return it->second;
    std::optional<Point> size = headerSize(path);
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
    if (!TTF_WasInit() && TTF_Init() != 0) {
        std::fprintf(stderr, "display: font system unavailable: %s\n", TTF_GetError());
        return nullptr;
    }
    pixelSize = std::max(1, pixelSize);
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    TTF_Font* f = TTF_OpenFont(systemFontPath(bold).c_str(), pixelSize);
    if (!f && bold) f = TTF_OpenFont(systemFontPath(false).c_str(), pixelSize);
    if (!f) {
        std::fprintf(stderr, "display: cannot open font '%s': %s\n", systemFontPath(bold).c_str(), TTF_GetError());
        return nullptr;
    }
    fonts[key].reset(f);
    return f;
}

Point measureText(const std::string& text, float size, bool bold, float wrapWidth) {
    TTF_Font* f = systemFont(static_cast<int>(std::lround(size)), bold);
    if (!f) return {0, 0};
    if (wrapWidth > 0) {
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, text.empty() ? " " : text.c_str(), white,
                                                         static_cast<Uint32>(wrapWidth));
        if (!s) return {wrapWidth, static_cast<float>(TTF_FontLineSkip(f))};
        Point p{static_cast<float>(s->w), static_cast<float>(s->h)};
        SDL_FreeSurface(s);
        return p;
    }
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(f, text.c_str(), &w, &h) != 0) return {0, static_cast<float>(TTF_FontHeight(f))};
    return {static_cast<float>(w), static_cast<float>(h)};
}

} // namespace engine::sdl
