// holdfast-text.so: SDL_ttf's and fontconfig's functions for the runtime
// (TextFunctions.h).
#include "engine/sdl/TextFunctions.h"

#if HF_WITH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

// Asks fontconfig for the sans-serif font that suits best and returns its path. The result is
// empty when fontconfig is not built in, fails to start, finds no match or names a file with
// another ending.
std::string matchFont(bool bold) {
    std::string found;
#if HF_WITH_FONTCONFIG
    if (FcInit()) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "sans-serif:bold" : "sans-serif"));
        // Both substitutions must come before the match: they add the user's configured rules and
        // the defaults for whatever the pattern leaves open.
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        if (match) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                // The path belongs to match, so it is copied before the pattern is destroyed.
                std::string f = reinterpret_cast<const char*>(file);
                // Only outline fonts that SDL_ttf can open.
                if (f.size() > 4 && (f.ends_with(".ttf") || f.ends_with(".otf") || f.ends_with(".TTF"))) found = f;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
#else
    (void)bold;
#endif
    return found;
}

} // namespace

// matchFont has internal linkage and is reached from outside through this table alone.
extern "C" __attribute__((visibility("default"))) const engine::sdl::TextFunctions* hf_text_functions() {
    static const engine::sdl::TextFunctions table{
        sizeof(engine::sdl::TextFunctions),
        TTF_Init,
        TTF_WasInit,
        TTF_OpenFont,
        TTF_CloseFont,
        TTF_SetFontWrappedAlign,
        TTF_RenderUTF8_Blended,
        TTF_RenderUTF8_Blended_Wrapped,
        TTF_SizeUTF8,
        TTF_FontHeight,
        TTF_FontLineSkip,
        matchFont,
    };
    return &table;
}
