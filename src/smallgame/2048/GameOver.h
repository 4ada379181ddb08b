#pragma once
// The game-over overlay: the best score, the game's score and the coins it won,
// which it hands to the host game's balance when it is built (once per game
// over). Retry starts a new game, close goes back to the menu.
#include <functional>
#include <memory>
#include <utility>

#include "engine/Display.h"
#include "smallgame/2048/ClosingOverlay.h"

namespace smallgame {

class GameOver : public ClosingOverlay {
public:
    static constexpr int kScorePerCoin = 100;

    // earn receives the coins won; the mini-game keeps no balance of its own.
    explicit GameOver(std::function<void(int coins)> earn) : earn_(std::move(earn)) {}

    void create() override;

    // Coins a game of this score wins.
    static int coinsFor(int score) { return score / kScorePerCoin; }

    std::shared_ptr<engine::Text> bestText, scoreText, coinText;

protected:
    void play(MainGame& scene) override;

private:
    std::function<void(int)> earn_;
};

} // namespace smallgame
