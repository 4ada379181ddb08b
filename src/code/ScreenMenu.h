#pragma once
// The main menu: the best and the last score, the sound toggle and the play
// button. (The badges, the ranking and the mini-game come with their own screens.)
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace vokWidgetMusicButton {
class MusicButton;
}

namespace code {

class ScreenMenu : public engine::Scene {
public:
    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;

    std::shared_ptr<engine::BitmapText> bestScore, currentScore;
    std::shared_ptr<engine::ImageButton> playButton;
    std::shared_ptr<vokWidgetMusicButton::MusicButton> soundToggle;
};

} // namespace code
