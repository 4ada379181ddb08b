/*
 * Keeps the mini-game's sound cues in context-local storage, built together as one table, so
 * repeated calls in the same context hand out the same shared cue objects.
 */
#include "smallgame/2048/AudioConfig.h"

#include <memory>
#include <string>

#include "engine/Context.h"

namespace smallgame {

namespace {
// Leaves the background flag and loop count at their defaults, unlike bgMsc.
vokAudio::Cue effect(std::string file) {
    return std::make_shared<vokAudio::SoundCue>(vokAudio::SoundCue{.file = std::move(file), .mediaAPIType = "sfx"});
}

struct Table {
    AudioConfigTable cues{
        .buttonMsc = effect("assets/smallgame/2048/music/all_button.mp3"),
        .bgMsc = std::make_shared<vokAudio::SoundCue>(
            vokAudio::SoundCue{.file = "assets/smallgame/2048/music/bg.mp3", .isBackground = true, .loops = -1}),
        .squareMsc = effect("assets/smallgame/2048/music/square.mp3"),
    };
};
} // namespace

const AudioConfigTable& AudioConfig() { return engine::context().local<Table>().cues; }

} // namespace smallgame
