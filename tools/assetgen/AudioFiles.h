#pragma once
// Writes synthesised sound as 16-bit PCM WAV or as MP3 (LAME, constant bit rate).
#include <string>

#include "Synth.h"

namespace snd {

void writeWav(const std::string& path, const Buffer& samples);
// Mono MP3 at 44100 Hz with an Info (LAME) tag, which tells decoders that
// honour it the encoder's delay and padding, so a loop can play gapless.
// 96 kbps: for one channel of synthesised music no worse to the ear than 128,
// and a quarter less for the browser to download.
void writeMp3(const std::string& path, const Buffer& samples, int kbps = 96);

} // namespace snd
