/*
 * Gives the mini-game's screens one shared image sheet and image buttons made from its named
 * frames. The sheet lives in context-local storage, and the button helper looks up both of its
 * frames there.
 */
#include "smallgame/2048/Art.h"

#include "engine/Context.h"
#include "smallgame/2048/mysheet_1.h"

namespace smallgame {

namespace {
struct Loaded {
    std::shared_ptr<engine::ImageSheet> sheet;
};
} // namespace

const std::shared_ptr<engine::ImageSheet>& sheet() {
    auto& l = engine::context().local<Loaded>();
    // A null result is not remembered, so the next call tries again.
    if (!l.sheet) l.sheet = engine::newImageSheet(mysheet_1::imageFile, mysheet_1::getSheet(), mysheet_1::frameNames());
    return l.sheet;
}

int frame(std::string_view name) { return mysheet_1::getFrameIndex(name).value_or(0); }

std::shared_ptr<engine::ImageButton> newButton(engine::Group& parent, ButtonArt art, std::function<void()> onRelease) {
    // The wrapper drops the button argument. onRelease must not be empty, as it is called without
    // a test.
    return engine::newButton(&parent, {.sheet = sheet(),
                                       .defaultFrame = frame(art.rest),
                                       .overFrame = frame(art.pressed),
                                       .x = art.x,
                                       .y = art.y,
                                       .onRelease = [fn = std::move(onRelease)](engine::ImageButton&) { fn(); }});
}

} // namespace smallgame
