#include "code/ScreenMenu.h"

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "code/RunState.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokLib.h"

namespace code {

void ScreenMenu::create() {
    auto& v = view();
    const auto& m = screen();
    const auto& sheet = myImageSheet();
    if (auto bg = engine::newImageRect(&v, sheet, frameIndex("bg_menu"), m.totalWidth, m.totalHeight)) {
        bg->x = 160;
        bg->y = 240;
    }
    play_ = engine::newButton(&v, {.sheet = sheet,
                                   .defaultFrame = frameIndex("button_play1"),
                                   .overFrame = frameIndex("button_play2"),
                                   .x = 160,
                                   .y = 300,
                                   .onRelease = [](engine::ImageButton&) {
                                       myAudio().playSound(AudioConfig().buttonMusic);
                                       engine::composer().gotoScene("ScreenMain");
                                   }});
    play_->type = "play";
}

void ScreenMenu::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) run().currentShow = "ScreenMenu";
}

void ScreenMenu::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) run().currentShow = "notScreenMenu";
}

} // namespace code
