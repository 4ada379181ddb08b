#pragma once
// Numbers and answers of any length on panels drawn for short ones: a text is
// shrunk about its anchor until its box lies between two x positions of its
// parent, so it stays where its screen places it and reads whole.
#include "engine/Display.h"

namespace FitText {

// Sets the text's scale to the largest one, at most `scale`, at which its box
// spans no more than [left, right] of its parent. With `condense` below 1 the
// text first narrows (its x scale down to condense times its y scale) and only
// then shrinks, so that a long number in a low row keeps its height longer.
// Call again after each change of the text.
void fitBetween(engine::DisplayObject& text, float scale, float left, float right, float condense = 1);

} // namespace FitText
