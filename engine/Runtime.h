#pragma once
// The runtime: the game clock and the frame, one per context (engine/Context.h).
//
// Each frame, in this order: queued touch and key events; finished network
// answers; due timers; tweens; the physics step and its contacts; the mixer's
// clock (sounds that ended); frame hooks (particles), frame tasks and sprite
// animation. The backend then draws. Game time advances by exactly 1000/30 ms
// per frame, in the window as under the headless driver.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Context;
class Sprite;

constexpr int kContentWidth = 320;
constexpr int kContentHeight = 480;
constexpr int kFramesPerSecond = 30;
constexpr double kFrameMs = 1000.0 / kFramesPerSecond;

// Where the 320 × 480 content area lies in a window, letterboxed.
struct Viewport {
    int windowWidth = kContentWidth, windowHeight = kContentHeight;
    float scale = 1;                // window pixels per content unit
    float offsetX = 0, offsetY = 0; // window pixels of content (0, 0)
    // Content coordinates of the window's top-left corner (0 or negative).
    float originX = 0, originY = 0;
};
Viewport computeViewport(int windowWidth, int windowHeight);

// The clock and the frame of one context (engine/Context.h owns it).
class Runtime {
public:
    explicit Runtime(Context& context) : context_(context) {}

    double now() const { return nowMs_; }
    long long frame() const { return frame_; }

    // Runs one frame's logic and advances the clock (drawing is the backend's).
    void step();

    // Per-frame work after the physics step (particles); runs in the order added.
    void addFrameHook(std::function<void(double nowMs)> hook) { frameHooks_.push_back(std::move(hook)); }
    // Like a frame hook, dropped once it returns false.
    void addFrameTask(std::function<bool(double nowMs)> task) { frameTasks_.push_back(std::move(task)); }

    void requestQuit() { quit_ = true; }
    bool quitRequested() const { return quit_; }

    const Viewport& viewport() const { return viewport_; }
    void setViewport(const Viewport& v) { viewport_ = v; }

    // Sprites that are playing, advanced every frame.
    void addAnimatedSprite(const std::shared_ptr<Sprite>& s);

    // Foreground event listeners (the window regained focus after being hidden).
    int addForegroundListener(std::function<void()> fn);
    void removeForegroundListener(int id);
    void notifyForeground();

private:
    Context& context_;
    double nowMs_ = 0;
    long long frame_ = 0;
    bool quit_ = false;
    Viewport viewport_;
    std::vector<std::function<void(double)>> frameHooks_;
    std::vector<std::function<bool(double)>> frameTasks_;
    std::vector<std::function<bool(double)>> runningTasks_;
    // A sprite playing, and its address: while the handle has not expired the
    // sprite is alive, and the frame reaches it without locking the handle.
    struct AnimatedSprite {
        std::weak_ptr<Sprite> handle;
        Sprite* sprite;
    };
    std::vector<AnimatedSprite> sprites_;
    std::vector<std::pair<int, std::function<void()>>> foreground_;
    int nextForegroundId_ = 1;
};

// The current context's runtime.
Runtime& runtime();

// Used by sprites.
double spriteClockNow();
void registerAnimatedSprite(const std::shared_ptr<Sprite>& s);

} // namespace engine
