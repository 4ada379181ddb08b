#include "smallgame/2048/GameOver.h"

#include <cmath>
#include <string>

#include "smallgame/2048/Art.h"
#include "smallgame/2048/MainGame.h"
#include "smallgame/2048/Scores.h"
#include "vokLib/FitText.h"

namespace smallgame {

namespace {
// Each number in its row of the panel, right of the row's label (and left of
// the coin after the coins won): a long one is drawn smaller about its place.
std::shared_ptr<engine::Text> number(engine::Group& view, long long value, float x, float y, float left, float right) {
    auto t = engine::newText(&view, {.text = std::to_string(value), .x = x, .y = y, .fontSize = 16});
    if (t) {
        t->setFillColor(1, 1, 1);
        FitText::fitBetween(*t, 1, left, right);
    }
    return t;
}

long long whole(const std::optional<double>& v) { return v ? std::llround(*v) : 0; }
} // namespace

void GameOver::create() {
    auto& v = view();
    if (auto bg = engine::newImage(&v, sheet(), frame("score_bg"))) {
        bg->x = 160;
        bg->y = 220;
    }
    const auto& r = scores();
    const long long score = whole(r.current2048Score);
    // The retry and close buttons come between the background and the numbers.
    addButtons("button_retry", "button_retry_1");
    bestText = number(v, whole(r.current2048Best), 180, 170, 112, 266);
    scoreText = number(v, score, 180, 200, 112, 266);
    const int coins = coinsFor(static_cast<int>(score));
    if (earn_) earn_(coins);
    coinText = number(v, coins, 130, 235, 110, 167);
}

void GameOver::play(MainGame& scene) { scene.restGame(); }

} // namespace smallgame
