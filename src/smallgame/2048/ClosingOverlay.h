#pragma once
// What the mini-game's two overlays share: a play-type button and a close
// button that both fade the overlay out, and once it has gone, a call on the
// scene below: its new game for "play", the way to the menu otherwise.
#include <string>

#include "engine/Scene.h"

namespace smallgame {

class MainGame;

class ClosingOverlay : public engine::Scene {
public:
    // "play" or "back" once a button closed the overlay.
    std::string closeType;

    void hide(engine::ScenePhase phase) override;

protected:
    // The play-type button (sounds) and the close button (silent), with their frames.
    void addButtons(const char* playRest, const char* playPressed);
    // What "play" asks of the scene.
    virtual void play(MainGame& scene) = 0;

private:
    void close(const char* type);
};

} // namespace smallgame
