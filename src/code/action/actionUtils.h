#pragma once
// The monsters' blink sequences (kinds 1 to 6) and the colour of path dots.
#include <string>

#include "engine/Display.h"
#include "vokLib/myColor.h"

namespace code::action {

// sequenceData_role1 ... sequenceData_role6: "roleN_blink", frames roleN_2 and
// roleN_3, 500 ms a pass, forever.
const engine::SpriteSequence& sequenceData_role(int kind);
// The dots' colour: 0, 118, 165 converted to fractions.
const myColor::RGB& circleColor();
// The shape (and first frame) name of a kind: "role5_2" for kind 5.
std::string roleShapeName(int kind);

// Defines the sequences and the colour (start-up loads this once).
void loadActionUtils();

} // namespace code::action
