#pragma once
// Blocks: four kind-3 monsters in one display group that moves and turns as a
// whole about its centre, with one body for the group.
#include <memory>

#include "code/action/Pattern.h"
#include "engine/Display.h"

namespace code::action {

// Displayed width and height of a monster of a kind: the size of its first frame.
engine::Point monsterSize(int kind);

// A block centred at (x, y) in field: four kind-3 sprites playing their blink,
// without bodies of their own, at (±w/2, ±h/2) about the group's origin; then
// the group's body, whose outline is the default one of a group, its content
// bounds (2w × 2h about the centre), so it turns with what is drawn.
engine::GroupPtr makeBlock(engine::Group& field, float x, float y);

// Removes the block's body, then the block with its sprites; block becomes null.
void removeBlock(engine::GroupPtr& block);

// A pattern that moves two blocks; its teardown takes them with their bodies.
class BlockPattern : public Pattern {
public:
    engine::GroupPtr leftGroup, rightGroup;

protected:
    using Pattern::Pattern;
    void removeBlocks() override {
        removeBlock(leftGroup);
        removeBlock(rightGroup);
    }
};

} // namespace code::action
