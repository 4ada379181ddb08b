#include "smallgame/2048/MainGame.h"

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "engine/Widgets.h"
#include "vokLib/vokAudio.h"

namespace smallgame2048 {

namespace {
void backToMenu() { engine::composer().gotoScene("ScreenMenu"); }
} // namespace

void MainGame::create() {
    auto& v = view();
    auto bg = engine::newRect(&v, 160, 240, 320, 480);
    bg->setFillColor(0.98f, 0.93f, 0.84f);
    auto title = engine::newText(&v, {.text = "2048", .x = 160, .y = 200, .fontSize = 48, .bold = true});
    title->setFillColor(0.47f, 0.43f, 0.4f);
    const auto& sheet = code::myImageSheet();
    auto back = engine::newButton(&v, {.sheet = sheet,
                                       .defaultFrame = code::frameIndex("button_back_1"),
                                       .overFrame = code::frameIndex("button_back_2"),
                                       .x = 40,
                                       .y = 40,
                                       .onRelease = [](engine::ImageButton&) {
                                           myAudio().playSound(code::AudioConfig().buttonMusic);
                                           backToMenu();
                                       }});
    back->type = "back";
}

void MainGame::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) backKey_.take(backToMenu);
}

void MainGame::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) backKey_.release();
}

} // namespace smallgame2048
