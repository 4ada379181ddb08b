#pragma once
// The ranking overlay, for now only its panel and a way back to the menu (the
// back button and the back key). The ranks themselves come with the finished dialog.
#include "code/BackKeyHold.h"
#include "engine/Scene.h"

namespace code {

class RankDialog : public engine::Scene {
public:
    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;

private:
    code::BackKeyHold backKey_;
};

} // namespace code
