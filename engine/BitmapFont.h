#pragma once
// Bitmap fonts: a glyph atlas and a table (fonts/NAME.json, see docs/formats.md).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

struct BitmapGlyph {
    int x = 0, y = 0, width = 0, height = 0;
    int xOffset = 0, yOffset = 0, xAdvance = 0;
};

struct BitmapFont {
    std::string name;
    std::string imageFile; // relative to the resource root
    int lineHeight = 0;
    int baseline = 0;
    std::map<char32_t, BitmapGlyph> glyphs;

    const BitmapGlyph* glyph(char32_t c) const;
    // Width of a one-line text: the sum of its glyphs' advances.
    float measure(std::string_view utf8) const;
};

// The code point at the start of utf8 and the bytes it takes (at least 1);
// a malformed byte is U+FFFD.
std::pair<char32_t, std::size_t> nextCodePoint(std::string_view utf8);
// Calls f with each code point of utf8, allocating nothing.
template <class F> void forEachCodePoint(std::string_view utf8, F&& f) {
    while (!utf8.empty()) {
        auto [c, n] = nextCodePoint(utf8);
        f(c);
        utf8.remove_prefix(n);
    }
}
// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);

// Loads fonts/NAME.json once and keeps it; nullptr when missing or malformed.
std::shared_ptr<const BitmapFont> loadBitmapFont(const std::string& name);
// Parses a font table; imageDir is prepended to its image name.
std::shared_ptr<const BitmapFont> parseBitmapFont(std::string_view json, const std::string& imageDir);

} // namespace engine
