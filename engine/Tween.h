#pragma once
// Property tweens on display objects. A tween whose object was removed does
// nothing; a cancelled tween never calls its completion.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

class DisplayObject;

enum class Easing { linear, inQuad, outQuad, inOutQuad, outCubic, inOutSine, outBack, inBack, outExpo, inExpo };
double ease(Easing e, double t);

struct TweenParams {
    double time = 500; // ms
    double delay = 0;  // ms
    Easing easing = Easing::linear;
    std::optional<float> x, y, alpha, xScale, yScale, rotation, strokeWidth;
    std::function<void(DisplayObject&)> onComplete;
};

class Tween;
using TweenHandle = std::shared_ptr<Tween>;

class Tween {
public:
    bool cancelled() const { return cancelled_; }
    bool finished() const { return finished_; }
    bool paused() const { return paused_; }
    bool running() const { return !cancelled_ && !finished_; }
    std::shared_ptr<DisplayObject> target() const { return target_.lock(); }

private:
    friend class TweenService;
    struct Channel {
        float* (*field)(DisplayObject&) = nullptr;
        float from = 0, to = 0;
    };
    std::weak_ptr<DisplayObject> target_;
    TweenParams params_;
    double start_ = 0; // game time at which the delay began
    double pausedAt_ = 0;
    bool begun_ = false; // start values captured
    bool cancelled_ = false, finished_ = false, paused_ = false;
    bool fromMode_ = false;
    std::vector<Channel> channels_;
};

class TweenService {
public:
    // Tweens the object from its current values to the given ones.
    TweenHandle to(const std::shared_ptr<DisplayObject>& target, TweenParams params);
    // Sets the given values now and tweens back to the current ones.
    TweenHandle from(const std::shared_ptr<DisplayObject>& target, TweenParams params);
    void cancel(const TweenHandle& t);
    void pause(const TweenHandle& t);
    void resume(const TweenHandle& t);
    // Cancels every tween of the object.
    void cancelAll(const DisplayObject* target);
    // Advances the tweens to nowMs; the runtime calls it once a frame, after the
    // timers and before physics.
    void advance(double nowMs);
    std::size_t activeCount() const { return tweens_.size(); }
    void clear() { tweens_.clear(); }

private:
    TweenHandle make(const std::shared_ptr<DisplayObject>& target, TweenParams params, bool fromMode);
    std::vector<TweenHandle> tweens_;
};

// The current context's tweens.
TweenService& transition();

} // namespace engine
