#pragma once
// The 2048 mini-game's scene, for now a plain page with a way back to the menu
// (the back button and the back key). The board comes with the finished scene.
#include "code/BackKeyHold.h"
#include "engine/Scene.h"

namespace smallgame2048 {

class MainGame : public engine::Scene {
public:
    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;

private:
    code::BackKeyHold backKey_;
};

} // namespace smallgame2048
