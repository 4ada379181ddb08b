/*
 * Makes an image button from frame names, turning them into sheet indices and adapting a callback
 * without arguments to the one the engine expects.
 */
#include "code/SheetButton.h"

#include "code/Constant.h"

namespace code {

std::shared_ptr<engine::ImageButton> newSheetButton(engine::Group* parent, SheetButtonOptions options) {
    std::function<void(engine::ImageButton&)> onRelease;
    // An empty callback stays empty instead of being wrapped, since calling an empty std::function
    // would throw std::bad_function_call.
    if (options.onRelease) onRelease = [fn = std::move(options.onRelease)](engine::ImageButton&) { fn(); };
    auto b = engine::newButton(parent, {.sheet = myImageSheet(),
                                        .defaultFrame = frameIndex(options.rest),
                                        .overFrame = frameIndex(options.pressed),
                                        .x = options.x,
                                        .y = options.y,
                                        .onRelease = std::move(onRelease)});
    b->type = std::move(options.type);
    b->xScale = b->yScale = options.scale;
    return b;
}

} // namespace code
