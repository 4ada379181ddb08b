#include "vokLib/vokWidgetMusicButton.h"

#include <iostream>
#include <utility>

#include "engine/Input.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokLib.h"

namespace vokWidgetMusicButton {
namespace {

constexpr const char* kOn = "soundOn";
constexpr const char* kOff = "soundOff";

int frameNamed(const MusicButtonOptions& options, const std::string& name) {
    const std::optional<int> index = options.sheetInfo ? options.sheetInfo(name) : std::nullopt;
    if (!index) {
        // Frame 0 draws nothing; the toggle still works.
        std::cout << "vokMusicBtn : WARNING : no frame named '" << name << "'" << std::endl;
        return 0;
    }
    return *index;
}

} // namespace

MusicButton::MusicButton(std::shared_ptr<engine::ImageSheet> sheet, std::vector<engine::SpriteSequence> sequences)
    : engine::Sprite(std::move(sheet), std::move(sequences)) {}

void MusicButton::toggle() {
    setSequence(isSoundOn ? kOff : kOn);
    isSoundOn = !isSoundOn;
    myAudio().setEnableBgm(isSoundOn);
    myAudio().setEnableSfx(isSoundOn);
}

std::shared_ptr<MusicButton> MusicButtonFactory::create(engine::Group* parent,
                                                        const MusicButtonOptions& options) const {
    std::vector<engine::SpriteSequence> sequences{
        {.name = kOn, .frames = {frameNamed(options, options.activeSrc)}},
        {.name = kOff, .frames = {frameNamed(options, options.inactiveSrc)}},
    };
    auto button = std::make_shared<MusicButton>(options.myImageSheet, std::move(sequences));
    if (options.myImageSheet) {
        std::weak_ptr<engine::ImageSheet> sheet = options.myImageSheet;
        button->frameName = [sheet](int index) {
            auto s = sheet.lock();
            return s ? engine::sheetFrameName(*s, index) : std::string();
        };
    }
    button->x = options.x;
    button->y = options.y;
    button->xScale = options.xScale;
    button->yScale = options.yScale;

    // The toggle shows the switches as they stand and leaves them so: a player's
    // "sound off" outlasts the menu and the launch. (An earlier version turned
    // both back on here, which undid the choice at every start.)
    button->isSoundOn = myAudio().getEnableBgm() && myAudio().getEnableSfx();
    button->setSequence(button->isSoundOn ? kOn : kOff);

    // The listener lives in the button, so a plain pointer back to it is safe.
    MusicButton* self = button.get();
    button->setTouchListener([self](const engine::TouchEvent& e) {
        if (e.phase == engine::TouchPhase::began) self->toggle();
        return false;
    });
    (parent ? parent : &engine::stage())->insert(button);
    return button;
}

} // namespace vokWidgetMusicButton

const vokWidgetMusicButton::MusicButtonFactory& vokMusicBtn() {
    static const vokWidgetMusicButton::MusicButtonFactory factory;
    return factory;
}

namespace vokLib {
// The factory keeps no state of its own: installing it only makes it.
void installMusicButton() { (void)vokMusicBtn(); }
} // namespace vokLib
