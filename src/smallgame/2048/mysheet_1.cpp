#include "smallgame/2048/mysheet_1.h"

#include <cstdio>

#include "engine/FrameCatalogue.h"
#include "engine/Resources.h"

namespace mysheet_1 {
namespace {

struct Loaded {
    engine::FrameCatalogue catalogue;
    std::vector<std::string> names;
};

const Loaded& loaded() {
    static const Loaded data = [] {
        Loaded l;
        const std::string path = engine::resourcePath("assets/smallgame/2048/mysheet_1.json");
        if (auto cat = engine::loadFrameCatalogue(path)) {
            l.catalogue = std::move(*cat);
            l.names = l.catalogue.namesByIndex();
        } else {
            std::fprintf(stderr, "mysheet_1 : cannot read frame catalogue %s\n", path.c_str());
        }
        return l;
    }();
    return data;
}

} // namespace

const engine::SheetOptions& getSheet() { return loaded().catalogue.sheet; }
std::optional<int> getFrameIndex(std::string_view name) { return loaded().catalogue.indexOf(name); }
const std::vector<std::string>& frameNames() { return loaded().names; }

} // namespace mysheet_1
