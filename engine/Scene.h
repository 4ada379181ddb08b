#pragma once
// Scenes and overlays.
//
// A scene is made on its first visit (create) and kept; show and hide each run
// twice, with the phase "will" and then "did". Going to a scene may slide the
// new one in from the right. An overlay is made afresh each time it is shown
// and destroyed after it has been hidden; a scene holds one overlay at a time, so
// a second one takes the place of the first. A modal overlay takes every touch.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Display.h"

namespace engine {

class Tween;

enum class ScenePhase { will, did };
const char* toString(ScenePhase p);

enum class SceneEffect { none, fade, crossFade, slideLeft, slideRight, zoomOutIn, zoomInOutFade };

class Scene {
public:
    virtual ~Scene() = default;
    virtual void create() {}
    virtual void show(ScenePhase) {}
    virtual void hide(ScenePhase) {}
    virtual void destroy() {}
    // Called on the scene an overlay was shown on, once that overlay has been
    // hidden and destroyed, whatever hid it (its own button, another overlay
    // taking its place, a scene change).
    virtual void overlayEnded(const std::string& /*overlayName*/) {}

    Group& view() const { return *view_; }
    const GroupPtr& viewPtr() const { return view_; }
    const std::string& name() const { return name_; }
    // For an overlay, the scene it was shown on.
    Scene* parentScene() const { return parent_; }

private:
    friend class Composer;
    std::string name_;
    GroupPtr view_;
    Scene* parent_ = nullptr;
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

struct GotoOptions {
    SceneEffect effect = SceneEffect::none;
    double time = 500;
};

struct OverlayOptions {
    bool isModal = true;
    SceneEffect effect = SceneEffect::none;
    double time = 500;
};

class Composer {
public:
    static constexpr double kDefaultTime = 500;

    void registerScene(const std::string& name, SceneFactory factory);
    bool hasScene(const std::string& name) const;

    // Goes to a scene, making it on the first visit. Going to the current scene does nothing.
    void gotoScene(const std::string& name, GotoOptions options = {});
    // Shows an overlay over the current scene, replacing one already shown.
    void showOverlay(const std::string& name, OverlayOptions options = {});
    // Hides the current overlay; time < 0 means the default duration.
    void hideOverlay(SceneEffect effect = SceneEffect::none, double time = -1);

    Scene* currentScene() const { return current_; }
    std::string currentSceneName() const { return current_ ? current_->name() : std::string(); }
    Scene* overlay() const { return overlay_.get(); }
    std::string overlayName() const { return overlay_ ? overlay_->name() : std::string(); }
    // A made scene by name, or nullptr.
    Scene* findScene(const std::string& name) const;
    // Whether a scene change or overlay effect is running (touches are blocked).
    bool transitioning() const { return !effects_.empty(); }
    // The latest effect still running, as "goto NAME", "show NAME" or "hide NAME";
    // empty when none is, so that a script can tell why a press did nothing.
    std::string runningEffect() const { return effects_.empty() ? std::string() : effects_.back().second; }

    // The group every scene view and overlay lives in (bottom of the stage).
    Group& sceneStage();
    void reset();

private:
    struct Entry {
        std::string name;
        SceneFactory factory;
        std::unique_ptr<Scene> scene;
    };
    Entry* entry(const std::string& name);
    // Touches are blocked while any effect runs; each block has its token.
    int block(std::string label);
    void unblock(int token);
    void finishOverlayHide(std::unique_ptr<Scene> ov);

    std::vector<Entry> scenes_;
    Scene* current_ = nullptr;
    std::unique_ptr<Scene> overlay_;
    // The shown overlay's entrance effect, while it may still be running.
    std::shared_ptr<Tween> overlayIn_;
    GroupPtr sceneStage_;
    std::shared_ptr<RectShape> blocker_;
    std::vector<std::pair<int, std::string>> effects_;
    int nextEffect_ = 1;
    int overlayInBlock_ = 0;
};

// The current context's composer.
Composer& composer();

} // namespace engine
