#pragma once
// The main menu. For now: the background, the title and the play button.
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace code {

class ScreenMenu : public engine::Scene {
public:
    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;

private:
    std::shared_ptr<engine::ImageButton> play_;
};

} // namespace code
