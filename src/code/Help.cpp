/*
 * Builds a hint group of three sprites on the stage and animates it from one repeating timer. The
 * circular path is computed once at creation; each tick moves the hand and the ring to its next
 * point and pulses the ring. Hiding only starts a fade, and the timer runs on until that fade
 * completes, so showing again has to deal with a fade still under way. The timer and fade
 * callbacks hold the group weakly, so neither keeps it alive.
 */
#include "code/Help.h"

#include <algorithm>
#include <cmath>

#include "code/Constant.h"
#include "vokLib/vokTransition.h"

namespace code {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr float kTop = 140;

std::shared_ptr<engine::Sprite> still(engine::Group* parent, const char* frame) {
    return engine::newSprite(parent, myImageSheet(), {engine::SpriteSequence{frame, {frameIndex(frame)}, 0, 1}});
}
} // namespace

std::shared_ptr<Help> newHelp() {
    struct H : Help {};
    auto h = std::make_shared<H>();
    engine::stage().insert(h);
    h->instruction = still(h.get(), "zhishi_dtf");
    h->instruction->x = 160;
    h->instruction->y = kTop;

    h->circle = still(h.get(), "shoushi_5");
    h->circle->xScale = h->circle->yScale = 0.5f;
    h->circle->x = 160;
    h->circle->y = kTop + 0.7f * h->circle->height() * h->circle->yScale;

    h->hand = still(h.get(), "shoushi _4");
    h->hand->x = 160;
    h->hand->y = kTop + 0.7f * h->hand->height();
    h->hand->xScale = h->hand->yScale = 0.7f;

    float handY = h->hand->y;
    h->pointGroup.reserve(Help::kPoints);
    // The path is centred 50 below the hand's starting y. i = 25 (90 degrees) gives (200, handY +
    // 50), and i = 100 closes the circle at (160, handY + 90).
    for (int i = 1; i <= Help::kPoints; ++i) {
        double t = 3.6 * i * kPi / 180.0;
        h->pointGroup.push_back({static_cast<float>(160 + Help::kRadius * std::sin(t)),
                                 static_cast<float>(handY + 50 + Help::kRadius * std::cos(t))});
    }
    return h;
}

void Help::show() {
    // A hide still fading would hide the hint again and stop this animation; its
    // own end would have stopped the earlier timer, so stop it here instead.
    if (auto fade = fade_.lock(); fade && fade->running()) {
        engine::transition().cancel(fade);
        if (myTime) vokTimer::cancel(myTime);
    }
    isVisible = true;
    alpha = 1;
    index_ = 1;
    step_ = -0.01f;
    std::weak_ptr<Help> weak = std::static_pointer_cast<Help>(shared_from_this());
    myTime = vokTimer::performWithDelay(
        kPeriodMs,
        [weak](const engine::TimerEvent&) {
            if (auto h = weak.lock()) h->tick();
        },
        0);
}

void Help::tick() {
    const engine::Point& p = pointGroup[static_cast<std::size_t>(index_ - 1)];
    hand->x = p.x;
    hand->y = p.y - 10;
    circle->x = p.x - 30;
    circle->y = p.y - 110;
    circle->xScale += step_;
    circle->yScale += step_;
    // Alpha moves at twice the scale's rate: shrinking from 0.75 to 0.5 takes 25 ticks and fades
    // the ring from 1 to 0.5, where it snaps back to 1. While the ring grows, the cap holds it at
    // 1.
    circle->alpha = std::min(1.0f, circle->alpha + 2 * step_);
    // The scale walks in 0.01 steps; compare with a little slack for rounding.
    if (circle->xScale >= 0.75f - 1e-4f) {
        step_ = -0.01f;
    } else if (circle->xScale <= 0.5f + 1e-4f) {
        step_ = 0.01f;
        circle->alpha = 1;
    }
    // index_ counts from 1, so 100 wraps to 1, not 0.
    index_ = index_ >= kPoints ? 1 : index_ + 1;
}

void Help::hide() {
    engine::TweenParams fade;
    fade.time = kFadeMs;
    fade.alpha = 0;
    std::weak_ptr<Help> weak = std::static_pointer_cast<Help>(shared_from_this());
    fade.onComplete = [weak](engine::DisplayObject&) {
        auto h = weak.lock();
        if (!h) return;
        h->isVisible = false;
        h->alpha = 1;
        vokTimer::cancel(h->myTime);
    };
    fade_ = myTransitionScope().transition(myTransitionScope().transitionTo(shared_from_this(), fade));
}

} // namespace code
