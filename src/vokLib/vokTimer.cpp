/*
 * Starts, pauses and cancels engine timers and keeps two records of them, both fetched from the
 * engine context. performWithDelay files registered timers weakly in one shared list, which
 * cancelAll and timerArray walk in start order. TimerScope starts its timers through the same
 * function but holds strong handles by name, so a named timer that has ended stays reachable until
 * its name is stopped or started again.
 */
#include "vokLib/vokTimer.h"
#include "engine/Context.h"

#include <algorithm>
#include <iostream>

namespace vokTimer {
namespace {

// Every timer started through the scope, so that cancelAll reaches them.
struct Registry {
    std::vector<std::weak_ptr<engine::Timer>> timers;
};

std::vector<std::weak_ptr<engine::Timer>>& registry() { return engine::context().local<Registry>().timers; }

void prune() {
    std::erase_if(registry(), [](const std::weak_ptr<engine::Timer>& w) { return w.expired(); });
}

} // namespace

TimerHandle performWithDelay(double delayMs, Listener listener, std::optional<int> iterations, bool registered) {
    TimerHandle t = engine::timers().performWithDelay(delayMs, std::move(listener), iterations);
    if (registered) {
        // Expired entries go before the new one is added, so the list does not grow with every
        // timer ever started.
        prune();
        registry().push_back(t);
    }
    return t;
}

void cancel(const TimerHandle& handle) {
    if (!handle) {
        std::cout << kNilCancelWarning << std::endl;
        return;
    }
    engine::timers().cancel(handle);
}

void cancelOwn(const TimerHandle& handle) {
    cancel(handle);
    // An expired entry locks to null, so a null handle would match all expired entries below.
    if (!handle) return;
    std::erase_if(registry(), [&](const std::weak_ptr<engine::Timer>& w) { return w.lock() == handle; });
}

void pause(const TimerHandle& handle) {
    if (handle) engine::timers().pause(handle);
}

void resume(const TimerHandle& handle) {
    if (handle) engine::timers().resume(handle);
}

void cancelAll() {
    auto& r = registry();
    // The entry leaves the list before its timer is cancelled and no iterator is kept across the
    // call, so a timer registered meanwhile joins the end and is cancelled too.
    while (!r.empty()) {
        auto first = r.front().lock();
        r.erase(r.begin());
        if (first) cancel(first);
    }
}

std::vector<TimerHandle> timerArray() {
    prune();
    std::vector<TimerHandle> out;
    for (auto& w : registry())
        if (auto t = w.lock()) out.push_back(t);
    return out;
}

void resetRegistry() { registry().clear(); }

TimerHandle TimerScope::startTimer(const std::string& name, double delayMs, Listener listener,
                                   std::optional<int> iterations) {
    // Storing the new handle over the old one would not cancel the old timer.
    stopTimer(name);
    auto t = performWithDelay(delayMs, std::move(listener), iterations);
    timers_[name] = t;
    return t;
}

void TimerScope::pauseTimer(const std::string& name) {
    if (auto t = timer(name)) pause(t);
}

void TimerScope::resumeTimer(const std::string& name) {
    if (auto t = timer(name)) resume(t);
}

void TimerScope::stopTimer(const std::string& name) {
    auto it = timers_.find(name);
    // An unknown name ends here, before cancel, so it prints no warning.
    if (it == timers_.end()) return;
    cancel(it->second);
    timers_.erase(it);
}

void TimerScope::pauseAllTimers() {
    for (auto& [n, t] : timers_) pause(t);
}

void TimerScope::resumeAllTimers() {
    for (auto& [n, t] : timers_) resume(t);
}

void TimerScope::stopAllTimers() {
    for (auto& [n, t] : timers_) cancel(t);
    timers_.clear();
}

TimerHandle TimerScope::timer(const std::string& name) const {
    auto it = timers_.find(name);
    return it == timers_.end() ? nullptr : it->second;
}

} // namespace vokTimer

vokTimer::TimerScope& myTimerScope() { return engine::context().local<vokTimer::TimerScope>(); }
