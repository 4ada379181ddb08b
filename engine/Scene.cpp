/*
 * Runs scene changes and overlays: makes views through registered factories, calls the scenes'
 * phases in order and tweens views in or out. Without an effect a change finishes inside the call;
 * with one, the will phases run at once and the did phases wait for the tween to complete. While
 * effects run, one invisible rectangle takes the touches, held by tokens from block and given back
 * through unblock. Made scenes stay in scenes_, while an overlay belongs to overlay_ until hiding
 * takes it over.
 */
#include "engine/Scene.h"

#include <cstdio>

#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Tween.h"

namespace engine {

const char* toString(ScenePhase p) { return p == ScenePhase::will ? "will" : "did"; }

Group& Composer::sceneStage() {
    // The group is made on first use, and again after something has removed it, so a reference to
    // it should not be kept for long.
    if (!sceneStage_ || sceneStage_->removed()) {
        sceneStage_ = newGroup(&stage());
        // Scenes lie under everything the game puts on the stage itself.
        sceneStage_->toBack();
    }
    return *sceneStage_;
}

void Composer::registerScene(const std::string& name, SceneFactory factory) {
    // A known name only gets a new factory. A scene already made stays as it is, but the next
    // overlay shown under that name comes from the new factory.
    if (Entry* e = entry(name)) {
        e->factory = std::move(factory);
        return;
    }
    scenes_.push_back(Entry{name, std::move(factory), nullptr});
}

bool Composer::hasScene(const std::string& name) const {
    for (auto& e : scenes_)
        if (e.name == name) return true;
    return false;
}

// The pointer leads into scenes_, so it holds only until a new name is registered or reset clears
// the list.
Composer::Entry* Composer::entry(const std::string& name) {
    for (auto& e : scenes_)
        if (e.name == name) return &e;
    return nullptr;
}

Scene* Composer::findScene(const std::string& name) const {
    for (auto& e : scenes_)
        if (e.name == name) return e.scene.get();
    return nullptr;
}

int Composer::block(std::string label) {
    if (effects_.empty()) {
        const Viewport& v = runtime().viewport();
        // The origin is 0 or negative, so this widens the rectangle to the whole window: an
        // originX of -40 gives 320 + 80 = 400 units, still centred on 160.
        float w = kContentWidth - 2 * v.originX, h = kContentHeight - 2 * v.originY;
        blocker_ = newRect(&stage(), kContentWidth / 2.0f, kContentHeight / 2.0f, w, h);
        blocker_->isVisible = false;
        blocker_->isHitTestable = true;
        blocker_->setTouchListener([](const TouchEvent&) { return true; });
    }
    int token = nextEffect_++;
    effects_.emplace_back(token, std::move(label));
    return token;
}

void Composer::unblock(int token) {
    auto before = effects_.size();
    std::erase_if(effects_, [token](const auto& e) { return e.first == token; });
    // The size comparison makes an unknown or already released token harmless; the rectangle goes
    // only with the last effect.
    if (effects_.size() != before && effects_.empty() && blocker_) {
        blocker_->removeSelf();
        blocker_.reset();
    }
}

namespace {

const Viewport& vp() { return runtime().viewport(); }
float visibleWidth() { return kContentWidth - 2 * vp().originX; }

// Scales a view about the content centre.
TweenParams zoomParams(double time, float toScale) {
    TweenParams p;
    p.time = time;
    p.xScale = toScale;
    p.yScale = toScale;
    // The offset keeps the content centre still while the view scales: at 0.01, x is 160 * 0.99 =
    // 158.4, and 158.4 + 0.01 * 160 is 160 again. At scale 1 it is 0.
    p.x = kContentWidth / 2.0f * (1 - toScale);
    p.y = kContentHeight / 2.0f * (1 - toScale);
    p.easing = Easing::outQuad;
    return p;
}

// Must use the same offsets as zoomParams, or a zoom would start off centre.
void setZoom(Group& g, float s) {
    g.xScale = g.yScale = s;
    g.x = kContentWidth / 2.0f * (1 - s);
    g.y = kContentHeight / 2.0f * (1 - s);
}

} // namespace

void Composer::gotoScene(const std::string& name, GotoOptions options) {
    Entry* e = entry(name);
    if (!e) {
        std::fprintf(stderr, "composer: no scene named '%s'\n", name.c_str());
        return;
    }
    // The null test matters on the very first visit, when current_ and the unmade scene are both
    // null and would compare equal.
    if (current_ && current_ == e->scene.get()) return;
    // Done while current_ is still the old scene, so the overlay's hiding and the parent's
    // overlayEnded come before any call on the new scene.
    if (overlay_) hideOverlay(SceneEffect::none, 0);

    bool made = false;
    if (!e->scene) {
        e->scene = e->factory();
        // Name and view are set before create runs, since view() dereferences view_.
        e->scene->name_ = name;
        e->scene->view_ = newGroup(&sceneStage());
        e->scene->view_->isVisible = false;
        made = true;
    }
    Scene* next = e->scene.get();
    Scene* prev = current_;
    if (made) next->create();
    // The new view above the old one.
    next->view_->toFront();
    // A kept view may still carry the position, alpha or scale of an earlier effect.
    next->view_->x = 0;
    next->view_->y = 0;
    next->view_->alpha = 1;
    next->view_->xScale = next->view_->yScale = 1;

    if (prev) prev->hide(ScenePhase::will);
    current_ = next;
    next->view_->isVisible = true;
    next->show(ScenePhase::will);

    // Shared by the immediate and the animated route. The old view is hidden before its did phase,
    // and the old scene's did comes before the new one's.
    auto finish = [prev, next]() {
        if (prev && prev != next) {
            prev->view_->isVisible = false;
            prev->view_->x = 0;
            prev->view_->alpha = 1;
            prev->hide(ScenePhase::did);
        }
        next->show(ScenePhase::did);
    };

    if (options.effect == SceneEffect::none || options.time <= 0) {
        finish();
        return;
    }
    int token = block("goto " + name);
    float w = visibleWidth();
    TweenParams in;
    in.time = options.time;
    in.easing = Easing::outQuad;
    switch (options.effect) {
    case SceneEffect::slideLeft:
    case SceneEffect::slideRight: {
        // For slideLeft with 400 visible units, the new view moves from 400 to 0 while the old one
        // moves from 0 to -400; slideRight mirrors this.
        float dir = options.effect == SceneEffect::slideLeft ? 1.0f : -1.0f;
        next->view_->x = dir * w;
        in.x = 0;
        if (prev) {
            TweenParams out;
            out.time = options.time;
            out.easing = Easing::outQuad;
            out.x = -dir * w;
            transition().to(prev->view_, out);
        }
        break;
    }
    case SceneEffect::zoomOutIn:
    case SceneEffect::zoomInOutFade:
        setZoom(*next->view_, 0.01f);
        in = zoomParams(options.time, 1.0f);
        break;
    // Both fades only raise the new view's alpha; the old view stays as it is underneath until
    // finish hides it.
    default:
        next->view_->alpha = 0;
        in.alpha = 1;
        break;
    }
    // Set after the switch because the zoom case replaces the whole of in. Touches stay blocked
    // until the did phases have run.
    in.onComplete = [this, finish, token](DisplayObject&) {
        finish();
        unblock(token);
    };
    transition().to(next->view_, in);
}

void Composer::showOverlay(const std::string& name, OverlayOptions options) {
    Entry* e = entry(name);
    if (!e || !current_) {
        std::fprintf(stderr, "composer: cannot show overlay '%s'\n", name.c_str());
        return;
    }
    // One overlay per scene: the new one takes the place of the old.
    if (overlay_) hideOverlay(SceneEffect::none, 0);

    // Overlays share the scene registry but are never stored in the entry, so findScene does not
    // return them.
    overlay_ = e->factory();
    Scene* ov = overlay_.get();
    ov->name_ = name;
    ov->parent_ = current_;
    ov->view_ = newGroup(&sceneStage());
    // Added before create runs, so that the overlay's own controls can be placed above it.
    if (options.isModal) {
        const Viewport& v = vp();
        auto eater = newRect(ov->view_.get(), kContentWidth / 2.0f, kContentHeight / 2.0f,
                             kContentWidth - 2 * v.originX, kContentHeight - 2 * v.originY);
        eater->isVisible = false;
        eater->isHitTestable = true;
        eater->setTouchListener([](const TouchEvent&) { return true; });
    }
    ov->create();
    ov->show(ScenePhase::will);

    if (options.effect == SceneEffect::none || options.time <= 0) {
        ov->show(ScenePhase::did);
        return;
    }
    int token = block("show " + name);
    // Kept so that hideOverlay can lift this block if it cancels the entrance.
    overlayInBlock_ = token;
    TweenParams in;
    if (options.effect == SceneEffect::zoomOutIn || options.effect == SceneEffect::zoomInOutFade) {
        setZoom(*ov->view_, 0.01f);
        in = zoomParams(options.time, 1.0f);
        in.easing = Easing::outBack;
    } else {
        // Any other effect, slides included, becomes a fade for an overlay.
        ov->view_->alpha = 0;
        in.time = options.time;
        in.alpha = 1;
    }
    Scene* raw = ov;
    in.onComplete = [this, raw, token](DisplayObject&) {
        // The address is compared before it is used, so an overlay that is no longer shown gets no
        // did phase.
        if (overlay_.get() == raw) raw->show(ScenePhase::did);
        unblock(token);
    };
    overlayIn_ = transition().to(ov->view_, in);
}

void Composer::finishOverlayHide(std::unique_ptr<Scene> ov) {
    // The view is removed last, so hide and destroy can still use it.
    ov->hide(ScenePhase::did);
    ov->destroy();
    ov->view_->removeSelf();
    // The parent hears of it only while it is still one of the made scenes.
    Scene* parent = ov->parent_;
    std::string name = ov->name_;
    ov.reset();
    for (auto& e : scenes_)
        if (parent && e.scene.get() == parent) {
            // The loop ends right after this call, so the parent may register scenes or show
            // another overlay from it.
            parent->overlayEnded(name);
            break;
        }
}

void Composer::hideOverlay(SceneEffect effect, double time) {
    if (!overlay_) return;
    // An entrance still running never completes once its view goes: lift its block here.
    if (overlayIn_ && overlayIn_->running()) {
        transition().cancel(overlayIn_);
        unblock(overlayInBlock_);
    }
    overlayIn_.reset();
    overlayInBlock_ = 0;
    // From here overlay_ is empty: a hideOverlay called from the hide phase returns at once.
    std::unique_ptr<Scene> ov = std::move(overlay_);
    ov->hide(ScenePhase::will);
    if (time < 0) time = kDefaultTime;
    // With the default effect none, the overlay goes at once whatever the time.
    if (effect == SceneEffect::none || time <= 0) {
        finishOverlayHide(std::move(ov));
        return;
    }
    int token = block("hide " + ov->name_);
    TweenParams out;
    if (effect == SceneEffect::zoomOutIn || effect == SceneEffect::zoomInOutFade) {
        out = zoomParams(time, 0.01f);
        out.easing = Easing::inBack;
        if (effect == SceneEffect::zoomInOutFade) out.alpha = 0;
    } else {
        out.time = time;
        out.alpha = 0;
    }
    // The overlay lives on inside the completion until its effect ends.
    auto holder = std::make_shared<std::unique_ptr<Scene>>(std::move(ov));
    GroupPtr view = (*holder)->view_;
    out.onComplete = [this, holder, token](DisplayObject&) {
        // The parent's overlayEnded runs in here, while the block still stands and transitioning()
        // is true.
        finishOverlayHide(std::move(*holder));
        unblock(token);
    };
    transition().to(view, out);
}

// Drops everything without calling hide, destroy or overlayEnded on any scene.
void Composer::reset() {
    overlay_.reset();
    overlayIn_.reset();
    current_ = nullptr;
    for (auto& e : scenes_) {
        if (e.scene && e.scene->view_) e.scene->view_->removeSelf();
        e.scene.reset();
    }
    scenes_.clear();
    if (sceneStage_) sceneStage_->removeSelf();
    sceneStage_.reset();
    if (blocker_) blocker_->removeSelf();
    blocker_.reset();
    // nextEffect_ keeps counting, so a token from before the reset cannot release a later block.
    effects_.clear();
    overlayInBlock_ = 0;
}

} // namespace engine
