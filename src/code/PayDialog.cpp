/*
 * Fills the scene's view with a background and two image buttons. Releasing the first requests a
 * video, whose callback pays the coins and announces paySuccess only if it was watched. Releasing
 * the other fades the overlay out and pays nothing.
 */
#include "code/PayDialog.h"

#include <functional>

#include "code/Constant.h"
#include "code/SheetButton.h"
#include "vokLib/vokAdsLib_video.h"
#include "vokLib/vokNotifition.h"

namespace code {

void PayDialog::create() {
    auto& v = view();
    if (auto bg = engine::newImage(&v, myImageSheet(), frameIndex("bank_bg"))) {
        bg->x = 160;
        bg->y = 240;
    }
    // Neither button plays a sound. The reward captures nothing of the dialog:
    // paySuccess puts the tool dialog in its place.
    newSheetButton(&v, {.rest = "bank_button_3", .pressed = "bank_button_3", .x = 160, .y = 270, .onRelease = [] {
                            adsLib_video().showVideoAd(std::function<void(bool)>([](bool watched) {
                                if (!watched) return;
                                // The total is raised before the notification goes out, so a
                                // listener reading it finds the new balance: 250 has become 350.
                                constant().setTotalCoin(constant().getTotalCoin() + kVideoCoins);
                                vokNotification().notify("paySuccess");
                            }));
                        }});
    newSheetButton(&v, {.rest = "button_del", .pressed = "button_del_1", .x = 290, .y = 80, .onRelease = [] {
                            engine::composer().hideOverlay(engine::SceneEffect::fade);
                        }});
}

} // namespace code
