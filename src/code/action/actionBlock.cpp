#include "code/action/actionBlock.h"

#include "code/Constant.h"
#include "code/action/actionUtils.h"
#include "engine/ImageSheet.h"
#include "engine/Physics.h"

namespace code::action {

engine::Point monsterSize(int kind) {
    const engine::SheetFrame* f = myImageSheet()->frame(frameIndex(roleShapeName(kind)));
    if (!f) return {0, 0};
    return {static_cast<float>(f->drawWidth()), static_cast<float>(f->drawHeight())};
}

engine::GroupPtr makeBlock(engine::Group& field, float x, float y) {
    auto block = engine::newGroup(&field);
    const engine::Point size = monsterSize(3);
    const float hw = size.x / 2, hh = size.y / 2;
    const engine::Point corners[] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (const engine::Point& c : corners) {
        auto s = engine::newSprite(block.get(), myImageSheet(), {sequenceData_role(3)});
        s->play();
        s->x = c.x;
        s->y = c.y;
    }
    block->x = x;
    block->y = y;
    // No shape: the outline is the group's content bounds. Kinematic, as the
    // monsters are, since a block only ever meets the ball, which is dynamic.
    engine::BodyOptions body;
    body.bodyType = engine::BodyOptions::Type::kinematicBody;
    engine::physics().addBody(*block, body, {});
    return block;
}

void removeBlock(engine::GroupPtr& block) {
    if (!block) return;
    engine::physics().removeBody(*block);
    block->removeSelf();
    block.reset();
}

} // namespace code::action
