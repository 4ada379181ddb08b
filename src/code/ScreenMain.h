#pragma once
// The run screen: turns the play field's events into a game. It counts the
// score, places the checkpoint bars, raises the speed, applies the tools, shows
// the let-go failure, and settles every game over (restart in place or back to
// the menu; current score, coins, best score).
#include <memory>
#include <optional>

#include "engine/Scene.h"
#include "vokLib/vokTimer.h"

namespace engine {
class BitmapText;
class Image;
class Sprite;
} // namespace engine

namespace code {

class Game;
class Help;
class Progress;

class ScreenMain : public engine::Scene {
public:
    static constexpr int kMenuThreshold = 20;
    static constexpr double kLetGoDelayMs = 1500;
    static constexpr double kScoreTickMs = 100;
    static constexpr int kSlowSteps = 100;

    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;

    // The speed schedule: the scroll speed for a score, or nothing (unchanged).
    static std::optional<double> speedForScore(int score);
    // Whether the score is a checkpoint (80, 180, ... 1680).
    static bool isCheckpoint(int score);

    int score() const { return score_; }
    const std::shared_ptr<Game>& game() const { return game_; }
    const std::shared_ptr<Help>& help() const { return help_; }
    const std::shared_ptr<Progress>& prog() const { return prog_; }
    const std::shared_ptr<engine::Image>& faileBg() const { return FaileBg_; }
    const std::shared_ptr<engine::Sprite>& titleLetGo() const { return titleLetGo_; }

private:
    void listenForRunEvents();
    void onGameStart();
    void onStopScoreTime();
    void onChangeMoveSpeed();
    void onGameOver2();
    void onGameOver();
    void endScoreAndTools();
    void goToMenuOrRestart(int runScore);
    void recordRun(int runScore);
    void onGameRestart();
    void showToolDialog();

    std::shared_ptr<engine::Image> background_;
    std::shared_ptr<engine::Image> FaileBg_;
    std::shared_ptr<engine::Sprite> titleLetGo_;
    std::shared_ptr<Game> game_;
    std::shared_ptr<Progress> prog_;
    std::shared_ptr<Help> help_;
    int score_ = 0;
    vokTimer::TimerHandle scoreTimer_;
    vokTimer::TimerHandle slowTimer_;
};

// The score display (a bitmap-font text in "game_1").
std::shared_ptr<engine::BitmapText>& scoreText();

} // namespace code
