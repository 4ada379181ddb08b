#include "code/Scenes.h"

#include "code/ScreenMain.h"
#include "code/ScreenMenu.h"
#include "code/ToolDialog.h"
#include "engine/Scene.h"

namespace code {

void registerScenes() {
    auto& c = engine::composer();
    c.registerScene("ScreenMenu", [] { return std::make_unique<ScreenMenu>(); });
    c.registerScene("ScreenMain", [] { return std::make_unique<ScreenMain>(); });
    c.registerScene("ToolDialog", [] { return std::make_unique<ToolDialog>(); });
}

} // namespace code
