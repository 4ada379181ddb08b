#include "code/ToolDialog.h"

#include <string>

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokNotifition.h"

namespace code {

void ToolDialog::create() {
    auto& v = view();
    const auto& sheet = myImageSheet();
    if (auto bg = engine::newImage(&v, sheet, frameIndex("item_bg"))) {
        bg->x = 160;
        bg->y = 240;
        bg->xScale = bg->yScale = 0.85f;
    }
    if (auto coin = engine::newImage(&v, sheet, frameIndex("gold"))) {
        coin->x = 270;
        coin->y = 180;
    }
    std::string balance = std::to_string(constant().getTotalCoin());
    engine::TextOptions text;
    text.text = balance;
    text.fontSize = 16;
    text.x = 260 - 10.0f * static_cast<float>(balance.size());
    text.y = 180;
    engine::newText(&v, text);
    auto go = engine::newButton(&v, {.sheet = sheet,
                                     .defaultFrame = frameIndex("button_go_2"),
                                     .overFrame = frameIndex("button_go_1"),
                                     .x = 160,
                                     .y = 310,
                                     .onRelease = [](engine::ImageButton&) {
                                         myAudio().playSound(AudioConfig().buttonMusic);
                                         engine::composer().hideOverlay(engine::SceneEffect::zoomOutIn, 400);
                                     }});
    go->type = "play";
    go->xScale = go->yScale = 0.85f;
    auto back = engine::newButton(&v, {.sheet = sheet,
                                       .defaultFrame = frameIndex("button_back_1"),
                                       .overFrame = frameIndex("button_back_2"),
                                       .x = 25,
                                       .y = 160,
                                       .onRelease = [](engine::ImageButton&) {
                                           myAudio().playSound(AudioConfig().buttonMusic);
                                           vokNotification().notify("toolDialogGotoBack");
                                           engine::composer().gotoScene("ScreenMenu");
                                       }});
    back->type = "back";
    back->xScale = back->yScale = 0.85f;
}

} // namespace code
