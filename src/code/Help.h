#pragma once
// The finger hint: an instruction, and a hand circling with a pulsing ring under it.
#include <memory>
#include <vector>

#include "engine/Display.h"
#include "engine/Tween.h"
#include "vokLib/vokTimer.h"

namespace code {

class Help : public engine::Group {
public:
    static constexpr int kPoints = 100;
    static constexpr float kRadius = 40;
    static constexpr double kPeriodMs = 10;
    static constexpr double kFadeMs = 500;

    std::string dumpName() const override { return "Help"; }

    std::shared_ptr<engine::Sprite> instruction;
    std::shared_ptr<engine::Sprite> circle; // the ring
    std::shared_ptr<engine::Sprite> hand;
    std::vector<engine::Point> pointGroup; // 100 points, 3.6 degrees apart
    vokTimer::TimerHandle myTime;

    // Shows the hint and starts its animation.
    void show();
    // Fades it out over 500 ms; then hides it and stops the animation.
    void hide();

    int pointIndex() const { return index_; }
    float ringStep() const { return step_; }

private:
    friend std::shared_ptr<Help> newHelp();
    void tick();
    int index_ = 1;
    float step_ = -0.01f;
    // The fade of the last hide, while it runs.
    std::weak_ptr<engine::Tween> fade_;
};

std::shared_ptr<Help> newHelp();

} // namespace code
