/*
 * Gives the composer one factory per scene name, each building a new object when called. Names
 * used with gotoScene and showOverlay, such as "ScreenMenu" and "ToolDialog", must match the ones
 * given here exactly, so renaming a scene means changing both places.
 */
#include "code/Scenes.h"

#include "code/Constant.h"
#include "code/PayDialog.h"
#include "code/RankDialog.h"
#include "code/ScreenMain.h"
#include "code/ScreenMenu.h"
#include "code/ToolDialog.h"
#include "engine/Scene.h"
#include "smallgame/2048/GameHelp.h"
#include "smallgame/2048/GameOver.h"
#include "smallgame/2048/MainGame.h"

namespace code {

void registerScenes() {
    auto& c = engine::composer();
    c.registerScene("ScreenMenu", [] { return std::make_unique<ScreenMenu>(); });
    c.registerScene("ScreenMain", [] { return std::make_unique<ScreenMain>(); });
    c.registerScene("ToolDialog", [] { return std::make_unique<ToolDialog>(); });
    c.registerScene("PayDialog", [] { return std::make_unique<PayDialog>(); });
    c.registerScene("RankDialog", [] { return std::make_unique<RankDialog>(); });
    c.registerScene("MainGame", [] { return std::make_unique<smallgame::MainGame>(); });
    c.registerScene("GameHelp", [] { return std::make_unique<smallgame::GameHelp>(); });
    // The mini-game's coins go to the run game's balance.
    c.registerScene("GameOver", [] {
        // Passing the payout in as a callback keeps the run game's balance out of the mini-game's
        // constructor. The setter takes the new total, not the gain: 50 held and 20 won sets 70.
        return std::make_unique<smallgame::GameOver>([](int coins) {
            auto& k = constant();
            k.setTotalCoin(k.getTotalCoin() + coins);
        });
    });
}

} // namespace code
