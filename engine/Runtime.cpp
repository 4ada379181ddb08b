#include "engine/Runtime.h"

#include <algorithm>
#include <cmath>

#include "engine/Audio.h"
#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Timer.h"
#include "engine/Tween.h"

namespace engine {

Viewport computeViewport(int windowWidth, int windowHeight) {
    Viewport v;
    v.windowWidth = std::max(1, windowWidth);
    v.windowHeight = std::max(1, windowHeight);
    v.scale = std::min(static_cast<float>(v.windowWidth) / kContentWidth,
                       static_cast<float>(v.windowHeight) / kContentHeight);
    v.offsetX = (static_cast<float>(v.windowWidth) - kContentWidth * v.scale) / 2;
    v.offsetY = (static_cast<float>(v.windowHeight) - kContentHeight * v.scale) / 2;
    v.originX = -v.offsetX / v.scale;
    v.originY = -v.offsetY / v.scale;
    // Keep an exact 0 rather than a tiny negative from rounding.
    if (std::fabs(v.originX) < 1e-4f) v.originX = 0;
    if (std::fabs(v.originY) < 1e-4f) v.originY = 0;
    return v;
}

double spriteClockNow() { return runtime().now(); }
void registerAnimatedSprite(const std::shared_ptr<Sprite>& s) { runtime().addAnimatedSprite(s); }

void Runtime::addAnimatedSprite(const std::shared_ptr<Sprite>& s) {
    for (const auto& a : sprites_)
        if (a.sprite == s.get() && !a.handle.expired()) return;
    sprites_.push_back(AnimatedSprite{s, s.get()});
}

void Runtime::step() {
    context_.input().dispatchQueued();
    if (HttpClient* http = context_.httpIfMade()) http->poll();
    context_.timers().fireDue(nowMs_);
    context_.tweens().advance(nowMs_);
    context_.physics().step(kFrameMs / 1000.0);
    // Sounds end on the game clock before anything else of the frame's late work.
    if (audio::Mixer* mixer = context_.mixerIfMade()) mixer->update(nowMs_);
    for (std::size_t i = 0; i < frameHooks_.size(); ++i) frameHooks_[i](nowMs_);
    // Tasks run from a second list (tasks added meanwhile land in the first);
    // both keep their capacity, so a steady frame allocates nothing here.
    runningTasks_.swap(frameTasks_);
    for (auto& t : runningTasks_)
        if (t(nowMs_)) frameTasks_.push_back(std::move(t));
    runningTasks_.clear();
    // Advancing a sprite touches nothing else, so each is advanced and, once
    // gone or stopped, dropped in one pass.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sprites_.size(); ++i) {
        AnimatedSprite& a = sprites_[i];
        if (a.handle.expired()) continue;
        a.sprite->advance(nowMs_);
        if (a.sprite->removed() || !a.sprite->isPlaying()) continue;
        if (kept != i) sprites_[kept] = std::move(a);
        ++kept;
    }
    sprites_.erase(sprites_.begin() + static_cast<std::ptrdiff_t>(kept), sprites_.end());
    ++frame_;
    // Exact multiples of the frame time, so that timers due at whole ms land on frames.
    nowMs_ = static_cast<double>(frame_) * 1000.0 / kFramesPerSecond;
}

int Runtime::addForegroundListener(std::function<void()> fn) {
    int id = nextForegroundId_++;
    foreground_.emplace_back(id, std::move(fn));
    return id;
}

void Runtime::removeForegroundListener(int id) {
    std::erase_if(foreground_, [id](auto& p) { return p.first == id; });
}

void Runtime::notifyForeground() {
    auto list = foreground_;
    for (auto& [id, fn] : list)
        if (fn) fn();
}

} // namespace engine
