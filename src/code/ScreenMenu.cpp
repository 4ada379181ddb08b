#include "code/ScreenMenu.h"

#include "code/RunState.h"
#include "vokLib/vokLib.h"

namespace code {

void ScreenMenu::create() {
    auto& v = view();
    const auto& m = screen();
    auto bg = engine::newRect(&v, 160, 240, m.totalWidth, m.totalHeight);
    bg->setFillColor(0.16f, 0.42f, 0.62f);
    engine::TextOptions title;
    title.text = "HOLDFAST";
    title.fontSize = 40;
    title.bold = true;
    title.x = 160;
    title.y = 140;
    engine::newText(&v, title);
    // The play button stands where the finished menu puts it.
    auto box = engine::newRoundedRect(&v, 160, 300, 140, 54, 16);
    box->setFillColor(1.0f, 0.78f, 0.2f);
    engine::TextOptions label;
    label.text = "PLAY";
    label.fontSize = 26;
    label.bold = true;
    label.x = 160;
    label.y = 300;
    auto text = engine::newText(&v, label);
    text->setFillColor(0.3f, 0.15f, 0.05f);
}

void ScreenMenu::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) run().currentShow = "ScreenMenu";
}

void ScreenMenu::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) run().currentShow = "notScreenMenu";
}

} // namespace code
