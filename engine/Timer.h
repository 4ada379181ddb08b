#pragma once
// Timers on the game clock. Each frame, due timers fire in start order, each at
// most once; a timer's next due time is its last due time plus its period, so a
// timer shorter than a frame fires once per frame.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

class Timer;
using TimerHandle = std::shared_ptr<Timer>;

struct TimerEvent {
    int count = 0;   // firings so far, this one included
    double time = 0; // game time of the firing, ms
    Timer* source = nullptr;
};

using TimerListener = std::function<void(const TimerEvent&)>;

class Timer {
public:
    Timer(double periodMs, TimerListener listener, int iterations, double startMs);
    double period() const { return period_; }
    int iterations() const { return iterations_; } // 0: forever
    int count() const { return count_; }
    bool cancelled() const { return cancelled_; }
    bool finished() const { return cancelled_ || (iterations_ > 0 && count_ >= iterations_); }
    bool paused() const { return paused_; }

private:
    friend class TimerService;
    double period_;
    TimerListener listener_;
    int iterations_;
    int count_ = 0;
    double due_;
    bool cancelled_ = false;
    bool paused_ = false;
    double remaining_ = 0;
};

class TimerService {
public:
    // iterations: absent fires once, 0 repeats until cancelled, N fires N times.
    TimerHandle performWithDelay(double delayMs, TimerListener listener, std::optional<int> iterations = std::nullopt);
    // Harmless for a null, finished or already cancelled handle.
    void cancel(const TimerHandle& t);
    void pause(const TimerHandle& t);
    void resume(const TimerHandle& t);
    // Fires due timers at game time nowMs; the runtime calls it once a frame,
    // after the network answers and before the tweens.
    void fireDue(double nowMs);
    std::size_t activeCount() const { return timers_.size(); }
    // Cancels every timer and releases its listener, and what the listener kept
    // alive (a pattern holding its own timer would otherwise never go). What
    // those releases start or cancel is handled too.
    void clear();
    ~TimerService() { clear(); }

private:
    std::vector<TimerHandle> timers_; // running timers, in start order (the runtime keeps them alive)
};

// The current context's timer service.
TimerService& timers();

} // namespace engine
