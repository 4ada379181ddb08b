#pragma once
// The play field: the scrolling world of a run.
//
// The field is a display group whose y offset is the scroll. Its first five
// children are its own (ball, colour bar, sparkle, explosion, shield burst);
// every pattern adds its dots and monsters after them. The field knows nothing
// of score or menus: it reports through the notification centre.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "vokLib/vokTimer.h"

namespace engine {
class ParticleEmitter;
}

namespace code {

class Game : public engine::Group {
public:
    static constexpr float kSpawnSpacing = 400;
    static constexpr float kSpawnAbove = 250;
    static constexpr float kParkedY = 600;

    std::string_view kind() const override { return "group"; }
    std::string dumpName() const override { return "Game"; }

    std::shared_ptr<engine::Sprite> circle; // the ball
    std::shared_ptr<engine::Sprite> colorBar;
    bool isShowEmitter = true; // the colour bar is armed
    std::shared_ptr<engine::ParticleEmitter> emitter;
    std::shared_ptr<engine::Sprite> gameBomb; // the explosion
    std::shared_ptr<engine::Sprite> filmBome; // the shield burst
    bool isgameOver = false;
    int actionIndex = 0;
    vokTimer::TimerHandle gameMoveTimer;

    // Resets the field for a new run.
    void restartGame();
    // The slow-down: actionSpeed 2, gameSpeed 4.5, lifetimes × 1.2.
    void changeSpeed();
    // Back to 1, 4.5, 1.
    void changeSpeed2();
    // A new scroll speed; unchanged settings when it is the current one.
    void setGameMovingSpeed(double speed);

    // The touch that steers the running run, if one is down.
    std::optional<int> runTouch() const { return runTouch_; }

    // The scroll offset (the group's y).
    float scrollOffset() const { return y; }
    // One scroll tick (the scroll timer runs it).
    void scrollTick();

private:
    friend std::shared_ptr<Game> newGame();
    bool onTouch(const engine::TouchEvent& e);
    void onCollision(const engine::CollisionEvent& e);
    void endRun(std::optional<engine::Point> monsterAt);
    void drawTrail(engine::Point to);
    void onAddColorBar();

    engine::Point previous_{};
    // The touch whose press started the running run: only its moves and its
    // lift steer the ball and end the run.
    std::optional<int> runTouch_;
    // Objects the ball touches now, with their count of touching fixture pairs.
    std::vector<std::pair<std::weak_ptr<engine::DisplayObject>, int>> touching_;
    int touchListener_ = 0;
};

// Makes the play field (once, with the run screen).
std::shared_ptr<Game> newGame();

} // namespace code
