/*
 * Builds the table of sound cues on the first call of AudioConfig and returns a reference to that
 * same table from then on.
 */
#include "code/AudioConfig.h"

#include <memory>
#include <string>

namespace code {
namespace {

vokAudio::Cue effect(std::string file) {
    return std::make_shared<vokAudio::SoundCue>(vokAudio::SoundCue{.file = std::move(file)});
}

AudioConfigTable makeTable() {
    AudioConfigTable t;
    // Not made with effect(), which sets only the file and leaves isBackground and loops at their
    // defaults.
    t.gameMusic = std::make_shared<vokAudio::SoundCue>(
        vokAudio::SoundCue{.file = "assets/music/game.mp3", .isBackground = true, .loops = -1});
    t.hitMusic = effect("assets/music/Hit.wav");
    t.releaseMusic = effect("assets/music/Release.wav");
    t.level_hitMusic = effect("assets/music/Level_Marker_Hit.wav");
    t.record_hitMusic = effect("assets/music/Record_Marker_Hit.wav");
    t.buttonMusic = effect("assets/music/Button.wav");
    t.badge = effect("assets/music/badge.mp3");
    t.chooster = effect("assets/music/chooster.mp3");
    return t;
}

} // namespace

// The table belongs to the process, so successive engine contexts get the same cues.
const AudioConfigTable& AudioConfig() {
    // Cues are compared by identity, so they are made once and every caller shares them.
    static const AudioConfigTable table = makeTable();
    return table;
}

} // namespace code
