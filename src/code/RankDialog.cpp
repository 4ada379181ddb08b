#include "code/RankDialog.h"

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "engine/Widgets.h"
#include "vokLib/vokAudio.h"

namespace code {

namespace {
void close() { engine::composer().hideOverlay(engine::SceneEffect::zoomOutIn, 400); }
} // namespace

void RankDialog::create() {
    auto& v = view();
    const auto& sheet = myImageSheet();
    if (auto bg = engine::newImage(&v, sheet, frameIndex("Ranking_bg"))) {
        bg->x = 160;
        bg->y = 240;
        bg->xScale = bg->yScale = 0.8f;
    }
    auto back = engine::newButton(&v, {.sheet = sheet,
                                       .defaultFrame = frameIndex("button_back_1"),
                                       .overFrame = frameIndex("button_back_2"),
                                       .x = 40,
                                       .y = 40,
                                       .onRelease = [](engine::ImageButton&) {
                                           myAudio().playSound(AudioConfig().buttonMusic);
                                           close();
                                       }});
    back->type = "back";
}

void RankDialog::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) backKey_.take(close);
}

void RankDialog::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) backKey_.release();
}

} // namespace code
