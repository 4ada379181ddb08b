#pragma once
// The transition scope: tweens filed under names. A new tween under a name that
// still runs cancels the old one first (its completion does not run); a screen
// can cancel a tween by name without keeping it. Entries are held weakly and
// lapse with their tweens.
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "engine/Tween.h"

namespace vokTransition {

// A name given by the caller, or a number chosen by the scope.
using Key = std::variant<int, std::string>;
std::string toString(const Key& key);

class TransitionScope {
public:
    Key transitionTo(const std::shared_ptr<engine::DisplayObject>& target, engine::TweenParams params,
                     std::optional<std::string> name = std::nullopt);
    Key transitionFrom(const std::shared_ptr<engine::DisplayObject>& target, engine::TweenParams params,
                       std::optional<std::string> name = std::nullopt);
    Key addTransitionHandle(const engine::TweenHandle& tween, std::optional<std::string> name = std::nullopt);
    void cancelTransition(const Key& key);
    void cancelAllTransitions();
    void pauseTransition(const Key& key);
    void resumeTransition(const Key& key);
    void pauseAllTransitions();
    void resumeAllTransitions();

    // The live tween under a key, or null.
    engine::TweenHandle transition(const Key& key) const;
    std::size_t liveCount() const;

private:
    Key keyFor(std::optional<std::string> name);
    std::map<Key, std::weak_ptr<engine::Tween>> transitions_;
};

} // namespace vokTransition

// The game's transition scope.
vokTransition::TransitionScope& myTransitionScope();
