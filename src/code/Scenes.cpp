#include "code/Scenes.h"

#include "code/ScreenMenu.h"
#include "engine/Scene.h"

namespace code {

void registerScenes() {
    auto& c = engine::composer();
    c.registerScene("ScreenMenu", [] { return std::make_unique<ScreenMenu>(); });
}

} // namespace code
