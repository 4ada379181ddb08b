/*
 * Runs the shared closing sequence of the overlays. A button records its type and starts the fade;
 * the scene below is called only when the hide has finished, with the recorded type choosing the
 * call.
 */
#include "smallgame/2048/ClosingOverlay.h"

#include "smallgame/2048/Art.h"
#include "smallgame/2048/AudioConfig.h"
#include "smallgame/2048/MainGame.h"
#include "vokLib/vokAudio.h"

namespace smallgame {

void ClosingOverlay::addButtons(const char* playRest, const char* playPressed) {
    auto playButton = newButton(view(), {.rest = playRest, .pressed = playPressed, .x = 160, .y = 270}, [this] {
        myAudio().playSound(AudioConfig().buttonMsc);
        close("play");
    });
    playButton->type = "play";
    auto closeButton = newButton(view(), {.rest = "button_del_1", .pressed = "button_del_2", .x = 265, .y = 125},
                                 [this] { close("back"); });
    closeButton->type = "back";
}

void ClosingOverlay::close(const char* type) {
    // A second button let go during the fade must not close it twice.
    if (!closeType.empty()) return;
    // Stored before the fade starts, because hide reads it afterwards.
    closeType = type;
    engine::composer().hideOverlay(engine::SceneEffect::fade, MainGame::kOverlayFadeMs);
}

// Acts in the did phase only, so the scene is not changed under a fading overlay. An empty
// closeType, from a hide without a button, also leads to the menu.
void ClosingOverlay::hide(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::did) return;
    auto* scene = dynamic_cast<MainGame*>(parentScene());
    if (!scene) return;
    if (closeType == "play") play(*scene);
    else scene->gotoMain();
}

} // namespace smallgame
