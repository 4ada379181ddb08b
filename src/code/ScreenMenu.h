#pragma once
// The main menu, the hub of the game: the best and the last score, a dancing
// character, the hint hand, the sound toggle, the more / play / rank buttons and
// a column of four badges behind the badge button. Each time it has been shown
// it awards the badges that the saved best score has earned.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Particles.h"
#include "engine/Scene.h"
#include "engine/Timer.h"
#include "engine/Tween.h"
#include "engine/Widgets.h"

namespace vokWidgetMusicButton {
class MusicButton;
}

namespace code {

// The best score at which each badge is won, badge 1 first.
inline constexpr std::array<int, 4> kBadgeScores = {100, 200, 400, 600};
// How many badges a best score earns, 0 to 4.
int badgeLevel(std::int64_t bestScore);

// One badge of the column.
struct MenuBadge {
    std::shared_ptr<engine::Sprite> sprite;
    float desY = 0;           // its y in the column while the column is shown
    double time = 0;          // ms its own move takes
    engine::TweenHandle move; // its latest move up or down
};

class ScreenMenu : public engine::Scene {
public:
    static constexpr float kBadgeRestY = 150; // hidden behind the badge button
    static constexpr float kBadgeScale = 0.65f;
    static constexpr float kPulseLow = 0.7f, kPulseHigh = 0.75f, kPulseStep = 0.001f;
    static constexpr double kPulsePeriodMs = 10;
    static constexpr double kStarsMs = 120;

    void create() override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;
    void overlayEnded(const std::string& overlayName) override;

    // Awards the badges up to level n (1 to 4); nothing unless the saved count is below n.
    void awardBadges(int n);

    std::shared_ptr<engine::BitmapText> bestScore, currentScore;
    std::shared_ptr<engine::Sprite> dancer;
    std::shared_ptr<engine::ImageButton> moreButton, playButton, rankButton, badgeButton;
    engine::GroupPtr badgeColumn;
    std::array<MenuBadge, 4> badges;
    std::shared_ptr<engine::ParticleEmitter> stars;
    std::shared_ptr<engine::Image> shoushi, shoushi_3;
    std::shared_ptr<vokWidgetMusicButton::MusicButton> soundToggle;
    engine::TimerHandle playButtonTimer;
    // The badge button's: its next press shows the column.
    bool showBadge = true;
    // What the next pulse firing adds to the play button's scale.
    float pulseStep = -kPulseStep;

private:
    std::shared_ptr<engine::ImageButton> makeButton(const char* type, const char* rest, const char* pressed, float x,
                                                    float y, float scale);
    void makeDancer();
    void makeBadgeColumn();
    void press(const std::string& type);
    void moveBadges(bool shown);
    void restartPulse();
    void pulse();
};

} // namespace code
