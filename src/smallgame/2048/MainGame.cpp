#include "smallgame/2048/MainGame.h"

#include "smallgame/2048/Art.h"
#include "smallgame/2048/Game.h"
#include "vokLib/vokNotifition.h"

namespace smallgame {

namespace {
void showOverlay(const char* name) {
    engine::composer().showOverlay(
        name, {.isModal = true, .effect = engine::SceneEffect::fade, .time = MainGame::kOverlayFadeMs});
}
} // namespace

void MainGame::create() {
    vokNotification().on("show2048GameOver", [] { showOverlay("GameOver"); });
    game_ = newGame();
    game_->createGrid();
    game_->gameIsActive = false;
    view().insert(game_);
    return_ = newButton(view(), {.rest = "button_return_1", .pressed = "button_return", .x = 160, .y = 400},
                        [this] { gotoMain(); });
    return_->type = "back";
}

void MainGame::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) showOverlay("GameHelp");
}

void MainGame::hide(engine::ScenePhase phase) {
    // The next visit starts over from the help, so a tile still owed is of no
    // use; placed behind the menu it could end the game there.
    if (phase == engine::ScenePhase::will) game_->dropPendingTile();
}

void MainGame::start() {
    game_->restGame();
    // Each game pays its own coins at its end, so it counts from 0.
    game_->resetScore();
    game_->gameIsActive = true;
    game_->addNewTile(2);
    game_->addNewTile(2);
}

void MainGame::restGame() { start(); }

void MainGame::gotoMain() { engine::composer().gotoScene("ScreenMenu"); }

} // namespace smallgame
