/*
 * Turns a buffer of floating-point samples into 16-bit values and stores them as a WAV or an MP3
 * file. Both writers start from the same conversion, so the encoder gets exactly the samples a WAV
 * would hold. The WAV path streams its header and data straight to disk, while the MP3 path
 * gathers the whole result in memory and opens the file only after encoding, so an encoder error
 * leaves an existing file as it was. Failures are thrown as runtime_error.
 */
#include "AudioFiles.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace snd {
namespace {

// Clamping comes before scaling because a sample of 1.5 would become 49151, which does not fit in
// 16 bits. Full scale is symmetric: 1.0 gives 32767 and -1.0 gives -32767.
std::vector<std::int16_t> toPcm(const Buffer& b) {
    std::vector<std::int16_t> pcm(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        double v = std::clamp(static_cast<double>(b[i]), -1.0, 1.0);
        pcm[i] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    return pcm;
}

// WAV wants the low byte first, so the bytes are split by hand, whatever the host's byte order: 36
// is written as 24 00 00 00 in hex.
void put32(std::ofstream& o, std::uint32_t v) {
    char c[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    o.write(c, 4);
}
void put16(std::ofstream& o, std::uint16_t v) {
    char c[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
    o.write(c, 2);
}

} // namespace

void writeWav(const std::string& path, const Buffer& samples) {
    auto pcm = toPcm(samples);
    std::ofstream o(path, std::ios::binary);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
    o.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    put32(o, 36 + dataBytes);
    o.write("WAVE", 4);
    o.write("fmt ", 4);
    put32(o, 16);
    put16(o, 1); // PCM
    put16(o, 1); // mono
    put32(o, kRate);
    put32(o, kRate * 2);
    put16(o, 2);
    put16(o, 16);
    o.write("data", 4);
    put32(o, dataBytes);
    for (std::int16_t s : pcm) put16(o, static_cast<std::uint16_t>(s));
    if (!o) throw std::runtime_error("cannot write " + path);
}

void writeMp3(const std::string& path, const Buffer& samples, int kbps) {
    auto pcm = toPcm(samples);
    lame_global_flags* gf = lame_init();
    if (!gf) throw std::runtime_error("LAME did not start");
    lame_set_num_channels(gf, 1);
    lame_set_in_samplerate(gf, kRate);
    lame_set_out_samplerate(gf, kRate);
    lame_set_mode(gf, MONO);
    lame_set_brate(gf, kbps);
    lame_set_VBR(gf, vbr_off);
    lame_set_quality(gf, 3);
    lame_set_bWriteVbrTag(gf, 1);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        throw std::runtime_error("LAME refused its settings");
    }
    std::vector<unsigned char> out;
    std::vector<unsigned char> chunk(static_cast<std::size_t>(1.25 * 8192 + 7200));
    const std::size_t step = 8192;
    for (std::size_t i = 0; i < pcm.size(); i += step) {
        int n = static_cast<int>(std::min(step, pcm.size() - i));
        int got = lame_encode_buffer(gf, pcm.data() + i, nullptr, n, chunk.data(), static_cast<int>(chunk.size()));
        if (got < 0) {
            lame_close(gf);
            throw std::runtime_error("LAME failed on " + path);
        }
        // LAME holds samples back until it has whole frames, so a call may return 0 bytes; the
        // flush after the loop collects the rest.
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    int got = lame_encode_flush(gf, chunk.data(), static_cast<int>(chunk.size()));
    if (got > 0) out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    // The first frame was a placeholder for the Info tag; fill it in now.
    std::vector<unsigned char> tag(4096);
    // The tag is taken from the encoder's state, so this has to come after the flush and before
    // lame_close.
    std::size_t tagLen = lame_get_lametag_frame(gf, tag.data(), tag.size());
    if (tagLen > 0 && tagLen <= out.size())
        std::copy(tag.begin(), tag.begin() + static_cast<long>(tagLen), out.begin());
    lame_close(gf);
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!o) throw std::runtime_error("cannot write " + path);
}

} // namespace snd
