#pragma once
// The mini-game's sound cues. One table per game: the audio manager tracks
// cues by identity, so every caller must get the same ones.
#include "vokLib/vokAudio.h"

namespace smallgame {

struct AudioConfigTable {
    vokAudio::Cue buttonMsc; // the help overlay's play and the game-over overlay's retry
    vokAudio::Cue bgMsc;     // nothing plays it: the mini-game has no music of its own
    vokAudio::Cue squareMsc; // every move that changed the board
};

const AudioConfigTable& AudioConfig();

} // namespace smallgame
