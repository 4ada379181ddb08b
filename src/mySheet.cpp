/*
 * Answers its lookups from one catalogue, read on the first call and kept in a function-local
 * static, so the references handed out stay valid for the rest of the run.
 */
#include "mySheet.h"

#include "engine/FrameCatalogue.h"

namespace mySheet {
namespace {
const engine::NamedCatalogue& loaded() {
    static const engine::NamedCatalogue data = engine::loadNamedCatalogue("mySheet.json", "mySheet");
    return data;
}
} // namespace

const engine::SheetOptions& getSheet() { return loaded().catalogue.sheet; }
std::optional<int> getFrameIndex(std::string_view name) { return loaded().catalogue.indexOf(name); }
const std::vector<std::string>& frameNames() { return loaded().names; }

} // namespace mySheet
