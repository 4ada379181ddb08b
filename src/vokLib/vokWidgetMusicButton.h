#pragma once
// The sound toggle: one sprite that shows whether sound is on and flips both
// switches of the audio manager (background music and effects) together.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Display.h"
#include "engine/ImageSheet.h"

namespace vokWidgetMusicButton {

struct MusicButtonOptions {
    // Frame position (from 1) by name in myImageSheet, e.g. mySheet::getFrameIndex.
    std::function<std::optional<int>(std::string_view)> sheetInfo{};
    std::shared_ptr<engine::ImageSheet> myImageSheet{};
    std::string activeSrc{};   // frame shown while sound is on
    std::string inactiveSrc{}; // frame shown while sound is off
    float x = 0, y = 0;
    float xScale = 1, yScale = 1;
};

// A sprite with the sequences "soundOn" and "soundOff".
class MusicButton : public engine::Sprite {
public:
    MusicButton(std::shared_ptr<engine::ImageSheet> sheet, std::vector<engine::SpriteSequence> sequences);

    // What a press does: show the other sequence, flip isSoundOn and hand it to
    // myAudio's setEnableBgm, then setEnableSfx.
    void toggle();

    // Whether the toggle shows sound on.
    bool isSoundOn = true;
};

class MusicButtonFactory {
public:
    // Draws the toggle into parent (null: the stage) showing the switches as they
    // stand: soundOn when both are on, soundOff otherwise. A touch that begins on
    // it toggles; the touch is not claimed. Needs myAudio().
    std::shared_ptr<MusicButton> create(engine::Group* parent, const MusicButtonOptions& options) const;
};

} // namespace vokWidgetMusicButton

// The toggle factory start-up installs.
const vokWidgetMusicButton::MusicButtonFactory& vokMusicBtn();
