/*
 * Builds the help overlay from a background panel and the shared buttons, and lets play start a
 * new game.
 */
#include "smallgame/2048/GameHelp.h"

#include "smallgame/2048/Art.h"
#include "smallgame/2048/MainGame.h"

namespace smallgame {

void GameHelp::create() {
    if (auto bg = engine::newImage(&view(), sheet(), frame("help_bg"))) {
        bg->x = 160;
        bg->y = 220;
    }
    addButtons("button_play", "button_play_1");
}

void GameHelp::play(MainGame& scene) { scene.start(); }

} // namespace smallgame
