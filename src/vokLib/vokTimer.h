#pragma once
// The timer wrapper. Every timer the game starts goes through it, so that one
// cancelAll stops them all at a game over; cancelling a missing timer only
// prints a warning.
//
// The registry holds timers weakly and in start order: a timer that has ended
// and that nobody else holds drops out by itself.
#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Timer.h"

namespace vokTimer {

using TimerHandle = engine::TimerHandle;
using Listener = engine::TimerListener;

inline constexpr const char* kNilCancelWarning = "okvTimer Warning timer.cancel a nil value";

// Starts a timer through the runtime. iterations: absent once, 0 forever, N times.
// Unless registered is false, the timer joins the registry.
TimerHandle performWithDelay(double delayMs, Listener listener, std::optional<int> iterations = std::nullopt,
                             bool registered = true);
// A boolean third argument is the register flag; the timer fires once. Only a
// real bool picks this overload: a plain bool parameter would win over
// std::optional<int> for an int argument and turn a repeat count into a flag.
template <std::same_as<bool> Flag> TimerHandle performWithDelay(double delayMs, Listener listener, Flag registered) {
    return performWithDelay(delayMs, std::move(listener), std::nullopt, registered);
}

// The guarded cancel: a null handle prints the warning and does nothing else.
// The handle stays in the registry.
void cancel(const TimerHandle& handle);
// The handle's own cancel: the guarded cancel, then off the registry.
void cancelOwn(const TimerHandle& handle);
void pause(const TimerHandle& handle);
void resume(const TimerHandle& handle);

// Cancels every registered timer, in start order; the registry ends empty.
void cancelAll();

// Live registered timers, in start order (timerArray).
std::vector<TimerHandle> timerArray();

// Named timers (the timer scope). Each name holds one timer.
class TimerScope {
public:
    TimerHandle startTimer(const std::string& name, double delayMs, Listener listener,
                           std::optional<int> iterations = std::nullopt);
    void pauseTimer(const std::string& name);
    void resumeTimer(const std::string& name);
    void stopTimer(const std::string& name);
    void pauseAllTimers();
    void resumeAllTimers();
    void stopAllTimers();
    TimerHandle timer(const std::string& name) const;

private:
    std::map<std::string, TimerHandle> timers_;
};

// Forgets the registry (tests).
void resetRegistry();

} // namespace vokTimer

// The game's timer scope, made at start-up.
vokTimer::TimerScope& myTimerScope();
