/*
 * Turns catalogue text into checked frames and name positions, all or nothing: the first bad value
 * makes parseFrameCatalogue() return nullopt. Frames are read before the index, because each
 * position is checked against their number. loadFrameCatalogue() feeds the parser from a file, and
 * loadNamedCatalogue() turns its failure into a console line and an empty result.
 */
#include "engine/FrameCatalogue.h"
#include "engine/Resources.h"

#include <cstdio>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/Json.h"

namespace engine {
namespace {

// Takes 12.0 but not 12.5. NaN fails the floor comparison, and the 1e9 bound stops infinities and
// keeps the cast inside int's range.
std::optional<int> wholeNumber(const Json& v) {
    if (!v.isNumber()) return std::nullopt;
    double d = v.asNumber();
    if (d != std::floor(d) || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

// An absent field and one that is not a whole number both give nullopt; callers cannot tell them
// apart.
std::optional<int> wholeField(const Json& obj, std::string_view key) {
    const Json* v = obj.find(key);
    return v ? wholeNumber(*v) : std::nullopt;
}

std::optional<SheetFrame> parseFrame(const Json& f) {
    if (!f.isObject()) return std::nullopt;
    auto x = wholeField(f, "x"), y = wholeField(f, "y");
    auto w = wholeField(f, "width"), h = wholeField(f, "height");
    if (!x || !y || !w || !h || *w < 0 || *h < 0) return std::nullopt;
    SheetFrame frame{*x, *y, *w, *h, {}, {}, {}, {}};
    auto sx = wholeField(f, "sourceX"), sy = wholeField(f, "sourceY");
    auto sw = wholeField(f, "sourceWidth"), sh = wholeField(f, "sourceHeight");
    // All four source fields or none: trimmed() looks at sourceWidth alone, and drawHeight() then
    // reads sourceHeight without a check of its own.
    int present = (sx ? 1 : 0) + (sy ? 1 : 0) + (sw ? 1 : 0) + (sh ? 1 : 0);
    if (present == 4) {
        frame.sourceX = sx;
        frame.sourceY = sy;
        frame.sourceWidth = sw;
        frame.sourceHeight = sh;
    } else if (present != 0) {
        return std::nullopt;
    }
    return frame;
}

} // namespace

std::optional<int> FrameCatalogue::indexOf(std::string_view name) const {
    auto it = frameIndex.find(name);
    if (it == frameIndex.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FrameCatalogue::namesByIndex() const {
    std::vector<std::string> names(sheet.frames.size());
    // Needs positions from 1 to the frame count, which parsing ensures; 0 would write outside the
    // vector. When two names share a position, the one later in the map's order stays.
    for (const auto& [name, index] : frameIndex) names[static_cast<std::size_t>(index - 1)] = name;
    return names;
}

std::optional<FrameCatalogue> parseFrameCatalogue(std::string_view json) {
    auto doc = Json::parse(json);
    if (!doc || !doc->isObject()) return std::nullopt;
    const Json* sheet = doc->find("sheet");
    const Json* index = doc->find("frameIndex");
    if (!sheet || !sheet->isObject() || !index || !index->isObject()) return std::nullopt;
    const Json* frames = sheet->find("frames");
    if (!frames || !frames->isArray()) return std::nullopt;

    FrameCatalogue cat;
    for (const Json& f : frames->asArray()) {
        auto frame = parseFrame(f);
        if (!frame) return std::nullopt;
        cat.sheet.frames.push_back(*frame);
    }
    auto cw = wholeField(*sheet, "sheetContentWidth"), ch = wholeField(*sheet, "sheetContentHeight");
    if (!cw || !ch) return std::nullopt;
    cat.sheet.sheetContentWidth = *cw;
    cat.sheet.sheetContentHeight = *ch;

    const int count = static_cast<int>(cat.sheet.frames.size());
    for (const auto& [name, pos] : index->asObject()) {
        auto p = wholeNumber(pos);
        if (!p || *p < 1 || *p > count) return std::nullopt;
        cat.frameIndex.emplace(name, *p);
    }
    return cat;
}

std::optional<FrameCatalogue> loadFrameCatalogue(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return parseFrameCatalogue(ss.str());
}

NamedCatalogue loadNamedCatalogue(const std::string& resourceName, const char* module) {
    NamedCatalogue l;
    const std::string path = resourcePath(resourceName);
    if (auto cat = loadFrameCatalogue(path)) {
        l.catalogue = std::move(*cat);
        // Names come from l.catalogue, since *cat has just been moved from.
        l.names = l.catalogue.namesByIndex();
    } else {
        std::fprintf(stderr, "%s : cannot read frame catalogue %s\n", module, path.c_str());
    }
    return l;
}

} // namespace engine
