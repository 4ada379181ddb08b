#pragma once
// The help overlay, shown at every visit of the mini-game: play starts a game,
// close goes back to the menu.
#include "smallgame/2048/ClosingOverlay.h"

namespace smallgame {

class GameHelp : public ClosingOverlay {
public:
    void create() override;

protected:
    void play(MainGame& scene) override;
};

} // namespace smallgame
