/*
 * Loads the frame catalogue into a function-local static at the first call and answers the getters
 * from that one object, so the references they return stay valid while the program runs.
 */
#include "smallgame/2048/mysheet_1.h"

#include "engine/FrameCatalogue.h"

namespace mysheet_1 {
namespace {
const engine::NamedCatalogue& loaded() {
    static const engine::NamedCatalogue data = engine::loadNamedCatalogue("assets/smallgame/2048/mysheet_1.json",
                                                                          "mysheet_1");
    return data;
}
} // namespace

const engine::SheetOptions& getSheet() { return loaded().catalogue.sheet; }
std::optional<int> getFrameIndex(std::string_view name) { return loaded().catalogue.indexOf(name); }
const std::vector<std::string>& frameNames() { return loaded().names; }

} // namespace mysheet_1
