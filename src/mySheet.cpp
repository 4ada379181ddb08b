#include "mySheet.h"

#include <cstdio>

#include "engine/FrameCatalogue.h"
#include "engine/Resources.h"

namespace mySheet {
namespace {

struct Loaded {
    engine::FrameCatalogue catalogue;
    std::vector<std::string> names;
};

const Loaded& loaded() {
    static const Loaded data = [] {
        Loaded l;
        const std::string path = engine::resourcePath("mySheet.json");
        if (auto cat = engine::loadFrameCatalogue(path)) {
            l.catalogue = std::move(*cat);
            l.names = l.catalogue.namesByIndex();
        } else {
            std::fprintf(stderr, "mySheet : cannot read frame catalogue %s\n", path.c_str());
        }
        return l;
    }();
    return data;
}

} // namespace

const engine::SheetOptions& getSheet() { return loaded().catalogue.sheet; }
std::optional<int> getFrameIndex(std::string_view name) { return loaded().catalogue.indexOf(name); }
const std::vector<std::string>& frameNames() { return loaded().names; }

} // namespace mySheet
