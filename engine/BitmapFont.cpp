/*
 * Turns a JSON glyph table into a font that can look up glyphs and measure text. loadBitmapFont
 * reads the file and caches what parseBitmapFont builds from it, while measuring and glyph keys
 * both go through the same UTF-8 decoder, nextCodePoint. Fonts are handed out as shared pointers
 * to const, so callers share one table.
 */
#include "engine/BitmapFont.h"

#include <cstdio>

#include "engine/Json.h"
#include "engine/Resources.h"

namespace engine {

const BitmapGlyph* BitmapFont::glyph(char32_t c) const {
    auto it = glyphs.find(c);
    return it == glyphs.end() ? nullptr : &it->second;
}

float BitmapFont::measure(std::string_view utf8) const {
    float w = 0;
    forEachCodePoint(utf8, [&](char32_t c) {
        // A character without a glyph adds no width.
        if (auto g = glyph(c)) w += static_cast<float>(g->xAdvance);
    });
    return w;
}

// Reads s[0] unchecked, so s must not be empty; forEachCodePoint tests that before each call.
std::pair<char32_t, std::size_t> nextCodePoint(std::string_view s) {
    constexpr std::pair<char32_t, std::size_t> bad{0xFFFD, 1};
    auto b = static_cast<unsigned char>(s[0]);
    // The lead byte's high bits give the length: 110 means 2 bytes, 1110 means 3, 11110 means 4. A
    // stray continuation byte gets 0 and is malformed.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || len > s.size()) return bad;
    // The lead byte gives its low bits, then each continuation byte adds six: E2 82 AC goes 0x2,
    // 0x82, 0x20AC.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[k]);
        // Only the lead byte is consumed here, so decoding resumes at the byte that broke the
        // sequence and a valid character there is kept.
        if ((cb & 0xC0) != 0x80) return bad;
        c = (c << 6) | (cb & 0x3F);
    }
    return {c, len};
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    forEachCodePoint(s, [&](char32_t c) { out.push_back(c); });
    return out;
}

std::shared_ptr<const BitmapFont> parseBitmapFont(std::string_view json, const std::string& imageDir) {
    auto doc = Json::parse(json);
    if (!doc || !doc->isObject()) return nullptr;
    auto font = std::make_shared<BitmapFont>();
    if (auto v = doc->find("name")) font->name = v->asString();
    const Json* image = doc->find("image");
    if (!image || !image->isString()) return nullptr;
    font->imageFile = imageDir.empty() ? image->asString() : imageDir + "/" + image->asString();
    if (auto v = doc->find("lineHeight")) font->lineHeight = v->asInt();
    if (auto v = doc->find("baseline")) font->baseline = v->asInt();
    const Json* glyphs = doc->find("glyphs");
    // A missing baseline stays 0, but without a positive line height the whole font is refused.
    if (!glyphs || !glyphs->isArray() || font->lineHeight <= 0) return nullptr;
    for (const Json& g : glyphs->asArray()) {
        const Json* ch = g.find("char");
        if (!ch || !ch->isString()) continue;
        auto cps = decodeUtf8(ch->asString());
        // Glyphs are keyed by a single code point; an entry with an empty or longer string is
        // skipped and the rest still load.
        if (cps.size() != 1) continue;
        BitmapGlyph bg;
        auto num = [&](const char* k) {
            const Json* v = g.find(k);
            return v ? v->asInt() : 0;
        };
        bg.x = num("x");
        bg.y = num("y");
        bg.width = num("width");
        bg.height = num("height");
        bg.xOffset = num("xOffset");
        bg.yOffset = num("yOffset");
        bg.xAdvance = num("xAdvance");
        font->glyphs[cps[0]] = bg;
    }
    return font;
}

std::shared_ptr<const BitmapFont> loadBitmapFont(const std::string& name) {
    // By file, not by name: a name means another file under another resource root.
    static std::map<std::string, std::shared_ptr<const BitmapFont>> cache;
    std::string path = resourcePath("fonts/" + name + ".json");
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    auto font = parseBitmapFont(text, "fonts");
    // Failures are not cached, so a later call tries the file again.
    if (font) cache[path] = font;
    return font;
}

} // namespace engine
