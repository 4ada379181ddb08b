#include "code/ScreenMenu.h"

#include <string>

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "code/RunState.h"
#include "mySheet.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokWidgetMusicButton.h"

namespace code {

void ScreenMenu::create() {
    auto& v = view();
    const auto& sheet = myImageSheet();
    if (auto bg = engine::newImage(&v, sheet, frameIndex("bg_menu"))) {
        bg->x = 160;
        bg->y = 240;
        bg->xScale = bg->yScale = 0.85f;
    }
    bestScore = engine::newBitmapText(&v, "best_2", "688");
    if (bestScore) {
        bestScore->x = 170;
        bestScore->y = 122;
        bestScore->xScale = bestScore->yScale = 1.5f;
    }
    currentScore = engine::newBitmapText(&v, "this_score_1", "680");
    if (currentScore) {
        currentScore->x = 160;
        currentScore->y = 115;
        currentScore->xScale = currentScore->yScale = 0.75f;
    }
    playButton = engine::newButton(&v, {.sheet = sheet,
                                        .defaultFrame = frameIndex("button_play1"),
                                        .overFrame = frameIndex("button_play2"),
                                        .x = 160,
                                        .y = 300,
                                        .onRelease = [](engine::ImageButton&) {
                                            myAudio().playSound(AudioConfig().buttonMusic);
                                            engine::composer().gotoScene("ScreenMain");
                                        }});
    playButton->type = "play";
    playButton->xScale = playButton->yScale = 0.75f;
    soundToggle = vokMusicBtn().create(&v, {.sheetInfo = [](std::string_view n) { return mySheet::getFrameIndex(n); },
                                            .myImageSheet = sheet,
                                            .activeSrc = "button_sound1",
                                            .inactiveSrc = "button_sound2",
                                            .x = 70,
                                            .y = 250,
                                            .xScale = 0.85f,
                                            .yScale = 0.85f});
}

void ScreenMenu::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) {
        run().currentShow = "ScreenMenu";
        return;
    }
    if (bestScore) bestScore->setText(std::to_string(constant().getBestScore()));
    if (currentScore) currentScore->setText(std::to_string(constant().getCurrentScore()));
}

void ScreenMenu::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) run().currentShow = "notScreenMenu";
}

} // namespace code
