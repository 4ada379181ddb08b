#include "vokLib/Toast.h"

#include "engine/Tween.h"

namespace Toast {

engine::GroupPtr show(const std::string& text, double time, float x, float y) {
    auto group = engine::newGroup(nullptr);
    group->x = x;
    group->y = y;
    // 10 units per byte of the text's UTF-8 form.
    float width = 10.0f * static_cast<float>(text.size());
    auto box = engine::newRoundedRect(group.get(), 0, 0, width, 35, 10);
    box->setFillColor(0, 0, 0, 1);
    engine::TextOptions o;
    o.text = text;
    o.fontSize = 16;
    auto label = engine::newText(group.get(), o);
    label->setFillColor(1, 1, 1, 1);
    engine::TweenParams fade;
    fade.time = time;
    fade.alpha = 0;
    fade.onComplete = [](engine::DisplayObject& g) {
        // The box and the text go with their group.
        g.removeSelf();
    };
    engine::transition().to(group, fade);
    return group;
}

} // namespace Toast
