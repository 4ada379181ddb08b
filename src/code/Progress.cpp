/*
 * Builds a gauge whose fill slides sideways under a fixed mask, so the part left visible shows the
 * value. Creation puts the fill and marker at the right with value 0 and the warning hidden; a
 * call to set then brings all of them into step. Both work from the fill's width, which is 0 when
 * its image is missing.
 */
#include "code/Progress.h"

#include <algorithm>
#include <string>

#include "code/Constant.h"

namespace code {

std::shared_ptr<Progress> newProgress(ProgressOptions o) {
    struct P : Progress {};
    auto p = std::make_shared<P>();
    (o.parent ? o.parent : &engine::stage())->insert(p);
    p->x = o.x.value_or(160);
    p->y = o.y.value_or(30);

    p->frame = engine::newImage(p.get(), "assets/progress/item_slowly_1.png");
    p->fillGroup = engine::newGroup(p.get());
    p->fill = engine::newImage(p->fillGroup.get(), "assets/progress/item_slowly_3.png");
    float w = p->fill ? p->fill->width() : 0;
    p->w_ = w;
    if (p->fill) {
        // Anchored at the middle of its right edge.
        p->fill->anchorX = 1;
        p->fill->anchorY = 0.5f;
        p->fill->x = w / 2 - 7;
    }
    const std::string maskFile = "assets/progress/item_slowly_2.png";
    // The mask belongs to the group, not the fill, so it stays put while the fill moves.
    if (auto size = engine::imageSize(maskFile)) p->fillGroup->setMask(engine::Group::Mask{maskFile, size->x, size->y});
    p->marker = engine::newImage(p.get(), "assets/progress/item_slowly_4.png");
    if (p->marker) {
        p->marker->xScale = p->marker->yScale = 0.5f;
        p->marker->x = p->fill ? p->fill->x : 0;
    }
    p->warning = engine::newSprite(
        p.get(), myImageSheet(),
        {engine::SpriteSequence{"blink", {frameIndex("item_slowly_5"), frameIndex("item_slowly_6")}, 500, 0}});
    p->warning->xScale = p->warning->yScale = 0.75f;
    p->warning->x = -w / 2;
    p->warning->y = -5;
    p->warning->play();
    p->warning->isVisible = false;
    p->value = 0;
    return p;
}

void Progress::set(std::optional<double> v) {
    value = std::clamp(v.value_or(0), 0.0, 100.0);
    // For a width of 200, value 100 puts the fill's right edge at 93, 50 at -7 and 0 at -107.
    float fx = static_cast<float>(value / 100.0 * w_ - w_ / 2 - 7);
    if (fill) fill->x = fx;
    if (marker) marker->x = fx + 7;
    warning->isVisible = value <= 40;
}

} // namespace code
