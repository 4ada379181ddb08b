#include "engine/Timer.h"

#include <algorithm>

#include "engine/Runtime.h"

namespace engine {

namespace {
constexpr double kEpsilon = 1e-6;
}

Timer::Timer(double periodMs, TimerListener listener, int iterations, double startMs)
    : period_(periodMs < 0 ? 0 : periodMs), listener_(std::move(listener)), iterations_(iterations),
      due_(startMs + (periodMs < 0 ? 0 : periodMs)) {}

TimerHandle TimerService::performWithDelay(double delayMs, TimerListener listener, std::optional<int> iterations) {
    int n = iterations.value_or(1);
    if (n < 0) n = 0;
    auto t = std::make_shared<Timer>(delayMs, std::move(listener), n, runtime().now());
    timers_.push_back(t);
    return t;
}

void TimerService::clear() {
    while (!timers_.empty()) {
        std::vector<TimerListener> dropped;
        for (auto& t : timers_) {
            t->cancelled_ = true;
            dropped.push_back(std::move(t->listener_));
            t->listener_ = nullptr;
        }
        timers_.clear();
        dropped.clear(); // may start timers (the loop goes on) or cancel some
    }
}

void TimerService::cancel(const TimerHandle& t) {
    if (!t || t->cancelled_) return;
    t->cancelled_ = true;
    // Drop the listener later (it may be running right now); fireDue sweeps.
}

void TimerService::pause(const TimerHandle& t) {
    if (!t || t->finished() || t->paused_) return;
    t->paused_ = true;
    t->remaining_ = std::max(0.0, t->due_ - runtime().now());
}

void TimerService::resume(const TimerHandle& t) {
    if (!t || t->finished() || !t->paused_) return;
    t->paused_ = false;
    t->due_ = runtime().now() + t->remaining_;
}

void TimerService::fireDue(double nowMs) {
    // Timers started during this pass are due a period from now at the earliest,
    // so walking the pass's own snapshot is enough.
    std::size_t n = timers_.size();
    for (std::size_t i = 0; i < n && i < timers_.size(); ++i) {
        TimerHandle t = timers_[i];
        if (t->finished() || t->paused_) continue;
        if (nowMs + kEpsilon < t->due_) continue;
        t->count_ += 1;
        t->due_ += t->period_;
        TimerEvent e{t->count_, nowMs, t.get()};
        // Called in place (no copy, no allocation): a cancel only marks the timer,
        // and its listener is released after this pass; `t` keeps the timer alive.
        if (t->listener_) t->listener_(e);
    }
    std::erase_if(timers_, [](const TimerHandle& t) {
        if (!t->finished()) return false;
        t->listener_ = nullptr; // releases whatever the listener kept alive
        return true;
    });
}

} // namespace engine
