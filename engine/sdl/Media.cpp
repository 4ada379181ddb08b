#include "engine/sdl/Media.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

namespace engine::sdl {
namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

std::map<std::string, std::unique_ptr<SDL_Surface, SurfaceDeleter>>& surfaces() {
    static std::map<std::string, std::unique_ptr<SDL_Surface, SurfaceDeleter>> m;
    return m;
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

SDL_Surface* imageSurface(const std::string& path) {
    auto& m = surfaces();
    auto it = m.find(path);
    if (it != m.end()) return it->second.get();
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) return nullptr;
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (!conv) return nullptr;
    m[path].reset(conv);
    return conv;
}

std::optional<Point> imageInfo(const std::string& path) {
    SDL_Surface* s = imageSurface(path);
    if (!s) return std::nullopt;
    return Point{static_cast<float>(s->w), static_cast<float>(s->h)};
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
