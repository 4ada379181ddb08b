#pragma once
// The SDL_ttf and fontconfig functions the runtime calls, as one table.
// Outside the browser the table comes from holdfast-text.so
// (module/TextModule.cpp), a small module linked to SDL_ttf and fontconfig
// that is opened when a text in the system font is first measured or drawn:
// SDL_ttf, FreeType, HarfBuzz (with GLib and graphite2) and fontconfig are not
// loaded before main, nor for a first frame with no such text.
#include <SDL_ttf.h>

#include <string>

namespace engine::sdl {

struct TextFunctions {
    unsigned size; // sizeof(TextFunctions) of the module's build
    int (*init)();
    int (*wasInit)();
    TTF_Font* (*openFont)(const char*, int);
    void (*closeFont)(TTF_Font*);
    void (*setFontWrappedAlign)(TTF_Font*, int);
    SDL_Surface* (*renderBlended)(TTF_Font*, const char*, SDL_Color);
    SDL_Surface* (*renderBlendedWrapped)(TTF_Font*, const char*, SDL_Color, Uint32);
    int (*sizeText)(TTF_Font*, const char*, int*, int*);
    int (*fontHeight)(const TTF_Font*);
    int (*fontLineSkip)(const TTF_Font*);
    // The file of the system's sans-serif face (bold or not) that SDL_ttf can
    // open, from fontconfig; "" when there is none (the browser has none).
    std::string (*matchFont)(bool bold);
};

// The table, loaded once (from any thread); null, with the reason in why,
// where the module cannot be loaded. modulePath: empty for the installed one.
const TextFunctions* textFunctions(std::string& why, const std::string& modulePath = {});

} // namespace engine::sdl

// The one symbol the module exports.
extern "C" const engine::sdl::TextFunctions* hf_text_functions();
