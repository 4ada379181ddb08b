#pragma once
// The mini-game's image sheet and the buttons its screens make from it.
#include <functional>
#include <memory>
#include <string_view>

#include "engine/ImageSheet.h"
#include "engine/Widgets.h"

namespace smallgame {

// The sheet of the mini-game's catalogue, made on first use in a game.
const std::shared_ptr<engine::ImageSheet>& sheet();
// Position of a named frame in that sheet; 0 for a name it does not have.
int frame(std::string_view name);

struct ButtonArt {
    std::string_view rest, pressed;
    float x = 0, y = 0;
};
// An image button of two sheet frames that calls onRelease when a touch ends on it.
std::shared_ptr<engine::ImageButton> newButton(engine::Group& parent, ButtonArt art, std::function<void()> onRelease);

} // namespace smallgame
