#pragma once
// The run game's sound cues, made once and kept for the life of the process.
#include "vokLib/vokAudio.h"

namespace code {

struct AudioConfigTable {
    vokAudio::Cue gameMusic;       // the run's music, endless, streamed
    vokAudio::Cue hitMusic;        // the ball touches a monster
    vokAudio::Cue releaseMusic;    // the finger is lifted during a run
    vokAudio::Cue level_hitMusic;  // the ball touches a colour bar
    vokAudio::Cue record_hitMusic; // nothing plays it
    vokAudio::Cue buttonMusic;     // button presses
    vokAudio::Cue badge;           // badges
    vokAudio::Cue chooster;        // the menu's dancing character
};

const AudioConfigTable& AudioConfig();

} // namespace code
