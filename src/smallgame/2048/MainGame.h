#pragma once
// The mini-game's scene: the board and a button back to the menu. The help
// overlay opens at every visit; the game-over overlay opens when the board
// ends a game.
#include <memory>

#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace smallgame {

class Game;

class MainGame : public engine::Scene {
public:
    static constexpr double kOverlayFadeMs = 400;

    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;

    // A new game: the board cleared, the score from 0, two tiles of 2, input open.
    void start();
    // Retry after a game over: the same as start.
    void restGame();
    // Back to the main menu.
    void gotoMain();

    const std::shared_ptr<Game>& game() const { return game_; }
    const std::shared_ptr<engine::ImageButton>& returnButton() const { return return_; }

private:
    std::shared_ptr<Game> game_;
    std::shared_ptr<engine::ImageButton> return_;
};

} // namespace smallgame
