/*
 * Lays out the dialog from the run flags and the saved balance, then turns each switch press into
 * a change of those two. The shield and slow-down switches buy and refund through changeCoins(),
 * which keeps the saved balance and the drawn text together. The double-coin switch costs nothing
 * and is turned on by the video's callback instead. The choices live in the run state, not in the
 * dialog, so they outlast it.
 */
#include "code/ToolDialog.h"

#include <cstdint>
#include <iostream>
#include <string>

#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "code/RunReplay.h"
#include "vokLib/FitText.h"
#include "code/RunState.h"
#include "code/SheetButton.h"
#include "vokLib/vokAdsLib_video.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokNotifition.h"

namespace code {

namespace {

constexpr float kSwitchWidth = 70, kSwitchHeight = 80;
constexpr float kSwitchY = 240;
constexpr float kCoinY = 180;
// The balance pill left of the coin: a long balance is drawn smaller about its place.
constexpr float kCoinTextLeft = 52, kCoinTextRight = 257;

void fitCoinText(engine::Text& t) { FitText::fitBetween(t, 1, kCoinTextLeft, kCoinTextRight); }

void playButtonCue() { myAudio().playSound(AudioConfig().buttonMusic); }

} // namespace

void ToolDialog::create() {
    auto& v = view();
    const auto& sheet = myImageSheet();
    if (auto bg = engine::newImage(&v, sheet, frameIndex("item_bg"))) {
        bg->x = 160;
        bg->y = 240;
        bg->xScale = bg->yScale = 0.85f;
    }
    newSheetButton(&v, {.rest = "button_go_2",
                        .pressed = "button_go_1",
                        .x = 160,
                        .y = 310,
                        .scale = 0.85f,
                        .type = "play",
                        .onRelease = [] {
                            playButtonCue();
                            beginRun();
                            engine::composer().hideOverlay(engine::SceneEffect::zoomOutIn, 400);
                        }});
    newSheetButton(&v, {.rest = "button_back_1",
                        .pressed = "button_back_2",
                        .x = 25,
                        .y = 160,
                        .scale = 0.85f,
                        .type = "back",
                        .onRelease = [] {
                            playButtonCue();
                            vokNotification().notify("toolDialogGotoBack");
                            engine::composer().gotoScene("ScreenMenu");
                        }});

    const RunState& r = run();
    // Kept in switch order, so entry k - 1 belongs to switch k. A tool bought earlier and still
    // flagged opens as on, and switching it off then refunds it.
    const bool startsOn[3] = {isSet(r.doubleCoin), isSet(r.useTool_film), isSet(r.useTool_time)};
    for (int k = 1; k <= 3; ++k) {
        // For k = 2 the off frame is "item_bg_2" and the on frame "item_bg_2_1"; the switches
        // stand at x 80, 155 and 230.
        std::string off = "item_bg_" + std::to_string(k);
        auto s = engine::newSwitch(&v,
                                   {.sheet = sheet,
                                    .frameOn = frameIndex(off + "_1"),
                                    .frameOff = frameIndex(off),
                                    .x = 5 + 75.0f * static_cast<float>(k),
                                    .y = kSwitchY,
                                    .width = kSwitchWidth,
                                    .height = kSwitchHeight,
                                    .initialSwitchState = startsOn[k - 1],
                                    .onRelease = [this, k](engine::Switch& sw, bool isOn) { onSwitch(k, sw, isOn); }});
        switches_[k - 1] = s;
    }

    if (auto coin = engine::newImage(&v, sheet, frameIndex("gold"))) {
        coin->x = 270;
        coin->y = kCoinY;
    }
    std::string balance = std::to_string(constant().getTotalCoin());
    // The x follows the number of digits: a balance of 350 has three, so its text is placed at 260
    // - 30 = 230.
    myText_ = engine::newText(&v, {.text = balance, .x = coinTextX(balance), .y = kCoinY, .fontSize = 16});
    myText_->setFillColor(1, 1, 1);
    fitCoinText(*myText_);

    // The arrows are only drawn: there is no other page of tools.
    newSheetButton(&v, {.rest = "button_left", .pressed = "button_left_1", .x = 35, .y = 240});
    newSheetButton(&v, {.rest = "button_right", .pressed = "button_right_1", .x = 280, .y = 240});
}

// Nothing is saved or drawn when the result would be negative: with 40 coins, a change of -50
// returns false and leaves 40. Spending down to exactly 0 is allowed.
bool ToolDialog::changeCoins(int d) {
    const std::int64_t balance = constant().getTotalCoin() + d;
    if (balance < 0) return false;
    constant().setTotalCoin(balance);
    if (myText_) {
        myText_->setText(std::to_string(balance));
        fitCoinText(*myText_);
    }
    return true;
}

void ToolDialog::onSwitch(int k, engine::Switch& s, bool isOn) {
    playButtonCue();
    switch (k) {
    case 1: {
        // Double coins are earned by a whole video, never by the press itself.
        s.setState(false);
        // The video may outlast the dialog, so the callback holds the switch weakly. The coin flag
        // is set whether or not the switch still exists; removed() covers one that is still
        // referenced but no longer displayed.
        std::weak_ptr<engine::Switch> weak = std::static_pointer_cast<engine::Switch>(s.shared_from_this());
        adsLib_video().showVideoAd(std::function<void(bool)>([weak](bool watched) {
            if (!watched) return;
            run().doubleCoin = true;
            if (auto sw = weak.lock(); sw && !sw->removed()) sw->setState(true);
        }));
        return;
    }
    case 2:
        std::cout << "item2" << std::endl;
        onPricedSwitch(s, isOn, kShieldPrice, run().useTool_film);
        return;
    case 3:
        std::cout << "item3" << std::endl;
        onPricedSwitch(s, isOn, kSlowPrice, run().useTool_time);
        return;
    }
}

// flag refers straight into the run state, so the choice is stored there at once. isOn is the
// state the press has just produced, which is why a purchase that fails has to switch it back.
void ToolDialog::onPricedSwitch(engine::Switch& s, bool isOn, int price, std::optional<bool>& flag) {
    if (!isOn) {
        // The full price is returned. The result can be ignored because adding a price cannot
        // bring a balance of 0 or more below 0.
        changeCoins(price);
        flag = false;
        return;
    }
    // Payment comes first, so the flag is set only for a tool that has been paid for.
    if (changeCoins(-price)) {
        flag = true;
        return;
    }
    // Done before the overlay call, while the switch still exists.
    s.setState(false);
    // The bank takes this dialog's place, which destroys it: nothing of it is used after this.
    engine::composer().showOverlay("PayDialog", {.isModal = true, .effect = engine::SceneEffect::fade, .time = 400});
}

} // namespace code
