#pragma once
// An image button of the run game's sheet, by frame names: the dialogs' go,
// back, close, video and arrow buttons.
#include <functional>
#include <memory>
#include <string>

#include "engine/Widgets.h"

namespace code {

struct SheetButtonOptions {
    std::string rest, pressed; // frame names; pressed is shown while held
    float x = 0, y = 0;        // centre
    float scale = 1;
    std::string type{};
    std::function<void()> onRelease{}; // a touch ended on it; nothing when empty
};

std::shared_ptr<engine::ImageButton> newSheetButton(engine::Group* parent, SheetButtonOptions options);

} // namespace code
