/*
 * Moves float properties of display objects over game time. Calls to to() and from() meet in make,
 * which turns each given parameter into a channel (field accessor, start and end value) and queues
 * the tween. Once a frame advance walks the queue, writes the eased values, runs completions and
 * at the end sweeps out what no longer runs. Cancelling just sets a flag, so a completion can
 * cancel tweens while that walk is under way.
 */
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/Display.h"
#include "engine/Runtime.h"

namespace engine {

double ease(Easing e, double t) {
    t = std::clamp(t, 0.0, 1.0);
    constexpr double kPi = 3.14159265358979323846;
    switch (e) {
    case Easing::linear: return t;
    case Easing::inQuad: return t * t;
    case Easing::outQuad: return t * (2 - t);
    // The halves meet at t = 0.5: 2 * 0.25 and -1 + 3 * 0.5 both give 0.5.
    case Easing::inOutQuad: return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Easing::outCubic: {
        double u = t - 1;
        return u * u * u + 1;
    }
    case Easing::inOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Easing::outBack: {
        const double c1 = 1.70158, c3 = c1 + 1;
        double u = t - 1;
        // Overshoots before settling: at t = 0.5 this is about 1.088, so the property passes its
        // end value and comes back.
        return 1 + c3 * u * u * u + c1 * u * u;
    }
    case Easing::inBack: {
        const double c1 = 1.70158, c3 = c1 + 1;
        return c3 * t * t * t - c1 * t * t;
    }
    // The power alone would end at 1 - 2^-10, about 0.999, hence the exact 1; inExpo needs its
    // exact 0 for the same reason.
    case Easing::outExpo: return t >= 1 ? 1 : 1 - std::pow(2, -10 * t);
    case Easing::inExpo: return t <= 0 ? 0 : std::pow(2, 10 * t - 10);
    }
    return t;
}

namespace {
float* fieldX(DisplayObject& o) { return &o.x; }
float* fieldY(DisplayObject& o) { return &o.y; }
float* fieldAlpha(DisplayObject& o) { return &o.alpha; }
float* fieldXScale(DisplayObject& o) { return &o.xScale; }
float* fieldYScale(DisplayObject& o) { return &o.yScale; }
float* fieldRotation(DisplayObject& o) { return &o.rotation; }
// Null for an object without a stroke; every user of a channel checks for it and skips the field.
float* fieldStroke(DisplayObject& o) {
    if (auto l = dynamic_cast<Line*>(&o)) return &l->strokeWidth;
    if (auto s = dynamic_cast<ShapeObject*>(&o)) return &s->strokeWidth;
    return nullptr;
}
} // namespace

TweenHandle TweenService::make(const std::shared_ptr<DisplayObject>& target, TweenParams params, bool fromMode) {
    auto t = std::make_shared<Tween>();
    t->target_ = target;
    t->params_ = std::move(params);
    t->start_ = runtime().now();
    t->fromMode_ = fromMode;
    const auto& p = t->params_;
    // The start value 0 is a placeholder, replaced below in from mode or by advance when the tween
    // begins.
    auto add = [&](const std::optional<float>& v, float* (*f)(DisplayObject&)) {
        if (v) t->channels_.push_back({f, 0, *v});
    };
    add(p.x, fieldX);
    add(p.y, fieldY);
    add(p.alpha, fieldAlpha);
    add(p.xScale, fieldXScale);
    add(p.yScale, fieldYScale);
    add(p.rotation, fieldRotation);
    add(p.strokeWidth, fieldStroke);
    if (fromMode && target && !target->removed()) {
        // The object jumps to the given values now and returns to its own.
        for (auto& c : t->channels_) {
            float* f = c.field(*target);
            if (!f) continue;
            float own = *f;
            *f = c.to;
            // With x at 100 and 20 given, the object now stands at 20 and the channel runs from 20
            // to 100.
            c.from = c.to;
            c.to = own;
        }
        // Keeps advance from capturing start values again; the object holds the given values
        // through the delay.
        t->begun_ = true;
    }
    tweens_.push_back(t);
    return t;
}

TweenHandle TweenService::to(const std::shared_ptr<DisplayObject>& target, TweenParams params) {
    return make(target, std::move(params), false);
}

TweenHandle TweenService::from(const std::shared_ptr<DisplayObject>& target, TweenParams params) {
    return make(target, std::move(params), true);
}

void TweenService::cancel(const TweenHandle& t) {
    if (!t || !t->running()) return;
    t->cancelled_ = true;
}

void TweenService::pause(const TweenHandle& t) {
    if (!t || !t->running() || t->paused_) return;
    t->paused_ = true;
    t->pausedAt_ = runtime().now();
}

void TweenService::resume(const TweenHandle& t) {
    if (!t || !t->running() || !t->paused_) return;
    t->paused_ = false;
    // Shifts the start by the length of the pause: started at 1000, paused at 1200, resumed at
    // 1500 gives 1300, so 200 ms have still elapsed.
    t->start_ += runtime().now() - t->pausedAt_;
}

void TweenService::cancelAll(const DisplayObject* target) {
    for (auto& t : tweens_)
        if (t->target_.lock().get() == target) t->cancelled_ = true;
}

void TweenService::advance(double nowMs) {
    // Tweens added by a completion wait for the next frame; the second bound covers a completion
    // that clears the list.
    std::size_t n = tweens_.size();
    for (std::size_t i = 0; i < n && i < tweens_.size(); ++i) {
        // An own handle, since a completion may grow or clear the vector.
        TweenHandle t = tweens_[i];
        if (!t->running() || t->paused_) continue;
        auto obj = t->target_.lock();
        if (!obj || obj->removed()) {
            t->cancelled_ = true;
            continue;
        }
        // Frame times are multiples of 1000/30 ms and carry rounding, so a tween
        // counts as due within a microsecond of its time.
        constexpr double kEpsilon = 1e-6;
        double elapsed = nowMs - t->start_ - t->params_.delay;
        if (elapsed + kEpsilon < 0) continue;
        elapsed = std::max(0.0, elapsed);
        // Start values are read after the delay, so changes made to the object meanwhile count.
        if (!t->begun_) {
            for (auto& c : t->channels_)
                if (float* f = c.field(*obj)) c.from = *f;
            t->begun_ = true;
        }
        double time = t->params_.time;
        // A time of zero or less goes straight to the end and avoids the division.
        double u = time <= 0 || elapsed + kEpsilon >= time ? 1.0 : elapsed / time;
        double k = u >= 1.0 ? 1.0 : ease(t->params_.easing, u);
        for (auto& c : t->channels_)
            if (float* f = c.field(*obj)) *f = static_cast<float>(c.from + (c.to - c.from) * k);
        if (u >= 1.0) {
            // Set before the completion runs, so cancelling or pausing this tween from there has
            // no effect.
            t->finished_ = true;
            if (t->params_.onComplete) {
                auto fn = t->params_.onComplete;
                fn(*obj);
            }
        }
    }
    std::erase_if(tweens_, [](const TweenHandle& t) {
        if (t->running()) return false;
        // A caller may keep the handle for long; what the completion captured is released here.
        t->params_.onComplete = nullptr;
        return true;
    });
}

} // namespace engine
