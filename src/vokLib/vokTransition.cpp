/*
 * Starts engine tweens and files them weakly under a key, so that they can be paused, resumed or
 * cancelled later without a handle. A start settles its key through keyFor, clears what that key
 * held, then stores the new tween. Cancelling all leaves the entries in the map, where expired
 * ones are passed over until their key is used again.
 */
#include "vokLib/vokTransition.h"
#include "engine/Context.h"

namespace vokTransition {

// The number 2 and the name "2" give the same text but are different keys.
std::string toString(const Key& key) {
    if (auto n = std::get_if<int>(&key)) return std::to_string(*n);
    return std::get<std::string>(key);
}

namespace {
// A tween can outlast its run while someone still holds its handle, so it must also be running to
// count.
bool live(const std::weak_ptr<engine::Tween>& w) {
    auto t = w.lock();
    return t && t->running();
}
} // namespace

Key TransitionScope::keyFor(std::optional<std::string> name) {
    if (name) return *name;
    // One past the run of numbers 1, 2, 3 ... that the scope holds.
    int n = 1;
    // With 1 and 3 live and 2 finished, the loop stops at 2, so freed numbers are used again.
    // Nothing is reserved here: the caller must store a tween under the number before asking for
    // another.
    while (true) {
        auto it = transitions_.find(Key{n});
        if (it == transitions_.end() || !live(it->second)) break;
        ++n;
    }
    return n;
}

Key TransitionScope::transitionTo(const std::shared_ptr<engine::DisplayObject>& target, engine::TweenParams params,
                                  std::optional<std::string> name) {
    Key key = keyFor(std::move(name));
    // For a given name this stops the old tween before the new one is created; for a chosen number
    // it clears a stale entry, if there is one.
    cancelTransition(key);
    transitions_[key] = engine::transition().to(target, std::move(params));
    return key;
}

Key TransitionScope::transitionFrom(const std::shared_ptr<engine::DisplayObject>& target, engine::TweenParams params,
                                    std::optional<std::string> name) {
    Key key = keyFor(std::move(name));
    cancelTransition(key);
    transitions_[key] = engine::transition().from(target, std::move(params));
    return key;
}

Key TransitionScope::addTransitionHandle(const engine::TweenHandle& tween, std::optional<std::string> name) {
    if (name) cancelTransition(Key{*name});
    Key key = keyFor(std::move(name));
    transitions_[key] = tween;
    return key;
}

void TransitionScope::cancelTransition(const Key& key) {
    auto it = transitions_.find(key);
    if (it == transitions_.end()) return;
    if (auto t = it->second.lock()) engine::transition().cancel(t);
    transitions_.erase(it);
}

void TransitionScope::cancelAllTransitions() {
    // Entries lapse with their tweens.
    for (auto& [k, w] : transitions_)
        if (auto t = w.lock()) engine::transition().cancel(t);
}

void TransitionScope::pauseTransition(const Key& key) {
    if (auto t = transition(key)) engine::transition().pause(t);
}

void TransitionScope::resumeTransition(const Key& key) {
    if (auto t = transition(key)) engine::transition().resume(t);
}

void TransitionScope::pauseAllTransitions() {
    for (auto& [k, w] : transitions_)
        if (auto t = w.lock()) engine::transition().pause(t);
}

void TransitionScope::resumeAllTransitions() {
    for (auto& [k, w] : transitions_)
        if (auto t = w.lock()) engine::transition().resume(t);
}

engine::TweenHandle TransitionScope::transition(const Key& key) const {
    auto it = transitions_.find(key);
    if (it == transitions_.end()) return nullptr;
    return it->second.lock();
}

std::size_t TransitionScope::liveCount() const {
    std::size_t n = 0;
    for (auto& [k, w] : transitions_)
        if (live(w)) ++n;
    return n;
}

} // namespace vokTransition

vokTransition::TransitionScope& myTransitionScope() {
    return engine::context().local<vokTransition::TransitionScope>();
}
