// The audio mixer: the silent twin's timeline on the game clock, the SDL_mixer
// backend on the dummy audio driver, and the two agreeing call for call.
// Sound files are written by the tests into a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Audio.h"
#include "engine/ChannelMixer.h"
#include "engine/sdl/SdlMixer.h"

namespace {

using namespace engine::audio;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes small sound files byte by byte and uses them to test the length probe, a silent mixer and
// one backed by SDL_mixer. The byte writers feed wav(), mp3() and the Ogg builders, and TempDir
// puts the results on disk for loading. Time reaches a mixer through update(), which also delivers
// completions; Recorder collects them and describe() turns them into one string to compare. The
// silent tests pass invented times, so ends can be checked exactly, while SDL playback to a
// natural end needs real time. The last test runs the same steps on both mixers and compares them
// after each.
constexpr double kFrameMs = 1000.0 / 30;

// --- sound files ------------------------------------------------------------------

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}
// Copies exactly four bytes and no terminator, so the tag must have at least four characters.
void putTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The tests fill this with designated initializers, which must follow the order of the fields;
// moving a field here can stop those calls from compiling.
struct WavSpec {
    std::uint32_t frames;
    std::uint32_t rate = 44100;
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;      // 8, 16, or 32 (float)
    bool chunkBeforeData = false; // an odd-sized LIST chunk between fmt and data
    bool extensible = false;
};

// Sample data and the format block are built first, because their sizes have to be written ahead
// of their contents. The samples are a quiet 440 Hz sine, the same in each channel.
Bytes wav(const WavSpec& s) {
    // Bytes in one frame across all channels. Stereo float gives 2 * 32 / 8 = 8, and at 48 kHz the
    // byte rate below becomes 384,000.
    const std::uint16_t block = static_cast<std::uint16_t>(s.channels * s.bits / 8);
    Bytes data;
    for (std::uint32_t i = 0; i < s.frames; ++i) {
        const double v = 0.2 * std::sin(i * 2 * 3.14159265358979 * 440 / s.rate);
        for (int c = 0; c < s.channels; ++c) {
            if (s.bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128. At a peak of 0.2 the values
                // run from about 102 to 153, well inside a byte.
                data.push_back(static_cast<std::uint8_t>(128 + v * 127));
            } else if (s.bits == 16) {
                // The step through int16_t matters: converting a negative double straight to an
                // unsigned type is undefined, while int16_t to uint16_t wraps to the two's
                // complement bits the file needs.
                put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
            } else {
                const float f = static_cast<float>(v);
                std::uint32_t u;
                // Copies the bit pattern of the float; a cast would convert its value to an
                // integer and lose the sample.
                std::memcpy(&u, &f, 4);
                put32(data, u);
            }
        }
    }
    Bytes fmt;
    // Format code 1 is integer PCM and 3 is float. 0xFFFE says that the real code is in the
    // extension that follows.
    put16(fmt, s.extensible ? 0xFFFE : (s.bits == 32 ? 3 : 1));
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    put32(fmt, s.rate * block);
    put16(fmt, block);
    put16(fmt, s.bits);
    if (s.extensible) {
        // Size of the extension after this field: 2 bytes of valid bits, 4 of channel mask and 16
        // of GUID make 22. The format chunk grows from 16 to 40 bytes, so a reader has to go by
        // the chunk's stated size to find the next one.
        put16(fmt, 22);
        put16(fmt, s.bits);
        put32(fmt, 0);
        put16(fmt, s.bits == 32 ? 3 : 1); // sub-format GUID, format code first
        for (std::uint8_t g : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            fmt.push_back(g);
    }
    Bytes out;
    putTag(out, "RIFF");
    put32(out, 0); // patched below
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, static_cast<std::uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (s.chunkBeforeData) {
        putTag(out, "LIST");
        // The stated size is the unpadded 5, though 6 bytes follow. A reader that skips just 5
        // lands on the pad byte and misses the data tag.
        put32(out, 5);
        for (char c : std::string("INFOx")) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0); // pad to even
    }
    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out its own tag and size field, hence the 8. For 22050 mono 16-bit
    // frames the file is 44 + 44100 = 44144 bytes, and the field holds 44136.
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

// Mono, 16-bit, 44.1 kHz, so milliseconds are frames / 44.1: 22050 gives 500, 8820 gives 200 and
// 4410 gives 100. The timing tests rely on these round lengths.
Bytes wavFrames(std::uint32_t frames) { return wav({.frames = frames}); }

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo, no CRC: 417-byte frames of 1152
// samples. All-zero side information decodes as silence.
constexpr std::size_t kMp3FrameBytes = 417;
// The frame size comes from 144 * 128000 / 44100 = 417.9, cut to 417 because the header's padding
// bit is clear. Header and size must agree, or a reader stepping from frame to frame would miss
// the next sync.
Bytes mp3Frame() {
    Bytes f(kMp3FrameBytes, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = 0x90;
    f[3] = 0x00;
    return f;
}

// The frames field counts only the plain frames; an Info frame is written in addition to them and
// may claim another count. Delay and padding have no effect unless infoFrames is set, since the
// LAME tag lives inside the Info frame.
struct Mp3Spec {
    int frames;
    bool id3v2 = false;
    bool id3v1 = false;
    std::optional<std::uint32_t> infoFrames{}; // an Info frame with this count
    std::uint32_t delay = 0, padding = 0;      // its LAME tag, when set
};

// Puts the parts in file order: ID3v2 tag, Info frame, plain frames, ID3v1 tag. Optional parts
// that are not asked for leave no bytes behind.
Bytes mp3(const Mp3Spec& s) {
    Bytes out;
    if (s.id3v2) {
        for (char c : std::string("ID3")) out.push_back(static_cast<std::uint8_t>(c));
        // The last four numbers are the tag size with 7 bits to a byte, so 1, 0 means 1 * 128 + 0.
        // With the three letters, the header comes to 10 bytes, which the size does not include.
        out.insert(out.end(), {4, 0, 0, 0, 0, 1, 0}); // v2.4, 128 bytes of tag body
        out.insert(out.end(), 128, 0);
        // Index 10 is the first byte after the header. 0xFF 0xFB is also how mp3Frame() starts, so
        // a reader that searches for a sync without skipping the tag would begin its count here.
        out[10] = 'T'; // a stray sync-like byte pair inside the tag must not matter
        out[11] = 0xFF;
        out[12] = 0xFB;
    }
    if (s.infoFrames) {
        Bytes f = mp3Frame();
        // The Info mark sits after the 4-byte frame header and the 32 bytes of side information
        // that an MPEG-1 stereo frame carries. A mono frame would have it elsewhere.
        std::size_t x = 4 + 32;
        const char* info = "Info";
        for (int i = 0; i < 4; ++i) f[x + i] = static_cast<std::uint8_t>(info[i]);
        f[x + 7] = 0x0F; // frames, bytes, TOC, quality
        // The byte count takes in the Info frame itself, hence the + 1: for 40 frames it is 417 *
        // 41 = 17097.
        const std::uint32_t bytes = static_cast<std::uint32_t>(kMp3FrameBytes * (*s.infoFrames + 1));
        for (int i = 0; i < 4; ++i) {
            // These counts are stored high byte first, unlike the WAV and Ogg fields, so put32
            // cannot be used for them.
            f[x + 8 + i] = static_cast<std::uint8_t>(*s.infoFrames >> (24 - 8 * i));
            f[x + 12 + i] = static_cast<std::uint8_t>(bytes >> (24 - 8 * i));
        }
        if (s.delay || s.padding) {
            // Skips the mark and flags (8 bytes), frame count (4), byte count (4), seek table
            // (100) and quality (4). That is 120 past the mark, or byte 156 of the frame.
            const std::size_t lame = x + 8 + 4 + 4 + 100 + 4;
            const char* name = "LAME3.100";
            for (int i = 0; i < 9; ++i) f[lame + i] = static_cast<std::uint8_t>(name[i]);
            // Delay and padding are 12 bits each, packed into three bytes. For 576 (0x240) and
            // 1404 (0x57C) the bytes are 24 05 7C. A value above 4095 would not fit.
            f[lame + 21] = static_cast<std::uint8_t>(s.delay >> 4);
            f[lame + 22] = static_cast<std::uint8_t>(((s.delay & 0x0F) << 4) | (s.padding >> 8));
            f[lame + 23] = static_cast<std::uint8_t>(s.padding & 0xFF);
        }
        out.insert(out.end(), f.begin(), f.end());
    }
    for (int i = 0; i < s.frames; ++i) {
        const Bytes f = mp3Frame();
        out.insert(out.end(), f.begin(), f.end());
    }
    // An ID3v1 tag is 128 bytes at the very end: 3 letters and 125 more. The 0xFF filler resembles
    // the first byte of a frame sync, yet the length must not grow from it.
    if (s.id3v1) {
        for (char c : std::string("TAG")) out.push_back(static_cast<std::uint8_t>(c));
        out.insert(out.end(), 125, 0xFF);
    }
    return out;
}

// Makes a page with one segment holding one packet. The packet must stay below 255 bytes: the size
// goes into a single byte, and 255 there would mean that the packet goes on. Type 2 marks the
// first page of a stream and 4 the last; the serial tells streams in one file apart.
Bytes oggPage(std::uint8_t type, std::uint64_t granule, std::uint32_t serial, const Bytes& packet) {
    Bytes p;
    putTag(p, "OggS");
    p.push_back(0);
    p.push_back(type);
    put64(p, granule);
    put32(p, serial);
    put32(p, 0); // sequence
    put32(p, 0); // checksum, not checked for timing
    p.push_back(1);
    p.push_back(static_cast<std::uint8_t>(packet.size()));
    p.insert(p.end(), packet.begin(), packet.end());
    return p;
}

// The first page carries the identification header with the sample rate, and the length is the
// last granule position over that rate: 22050 / 44100 gives 500 ms.
Bytes oggVorbis(std::uint32_t rate, std::uint64_t lastGranule) {
    Bytes id{1, 'v', 'o', 'r', 'b', 'i', 's'};
    put32(id, 0);
    id.push_back(2);
    put32(id, rate);
    id.insert(id.end(), 12, 0);
    id.push_back(0xB8);
    id.push_back(1);
    Bytes out = oggPage(2, 0, 77, id);
    const Bytes audio(40, 0x55);
    // The page with serial 78 comes last in the file on purpose. Taking the file's final granule
    // without looking at the serial would give 999999999 / 44100, over six hours.
    for (const auto& p : {oggPage(0, lastGranule / 2, 77, audio), oggPage(4, lastGranule, 77, audio),
                          oggPage(4, 999999999, 78, audio)}) // another stream's page, ignored
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Opus granule positions count at 48 kHz whatever the input rate says, and the pre-skip comes off
// first: (48312 - 312) / 48000 is 1000 ms. Dividing by the 44100 in the header would give about
// 1088.
Bytes oggOpus(std::uint16_t preSkip, std::uint64_t lastGranule) {
    Bytes head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2};
    put16(head, preSkip);
    put32(head, 44100); // input rate: informative only
    put16(head, 0);
    head.push_back(0);
    Bytes out = oggPage(2, 0, 5, head);
    const Bytes last = oggPage(4, lastGranule, 5, Bytes(20, 1));
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Owns a folder of its own for its whole life and deletes it with everything in it at the end, so
// tests running side by side cannot overwrite each other's files.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "hf-mixer-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs writable
        // memory, and path_ can be set only after the call.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw for a failed delete, which matters in a
        // destructor; a folder that cannot be removed is just left behind.
        fs::remove_all(path_, ec);
    }
    // Writing the same name again replaces the old content, which the length tests use by naming
    // each file "f". The stream closes on return, so the bytes are on disk before the caller opens
    // the path.
    std::string write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = path_ / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // Only joins the names and creates nothing, so it also serves to name files that must not
    // exist.
    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The callback holds a pointer to this object. A Recorder must therefore not be moved or copied
// elsewhere while a play can still report to it, or the events would go to the old address.
struct Recorder {
    std::vector<CompletionEvent> events;
    std::function<void(const CompletionEvent&)> callback() {
        return [this](const CompletionEvent& e) { events.push_back(e); };
    }
};

// Gives text such as (1 completed)(2 stopped), so one comparison covers the number, order, channel
// and outcome of the events, and a failure prints the whole sequence.
std::string describe(const std::vector<CompletionEvent>& events) {
    std::ostringstream s;
    for (const auto& e : events) s << "(" << e.channel << (e.completed ? " completed" : " stopped") << ")";
    return s.str();
}

// --- file lengths -------------------------------------------------------------------

struct LengthCase {
    const char* name;
    Bytes bytes;
    double expectedMs;
};

TEST(SoundLength, ReadsLengthFromHeaders) {
    // One frame is 1152 samples, about 26.12 ms. With the LAME tag, 40 frames hold 46080 samples,
    // less 576 + 1404 = 1980, which leaves 44100 or exactly one second.
    const double mp3Frame = 1152 * 1000.0 / 44100;
    const std::vector<LengthCase> cases = {
        {"wav 44.1 kHz mono 16-bit", wavFrames(22050), 500},
        {"wav 22.05 kHz stereo 8-bit", wav({.frames = 5513, .rate = 22050, .channels = 2, .bits = 8}),
         5513 * 1000.0 / 22050},
        {"wav 48 kHz stereo float", wav({.frames = 48000, .rate = 48000, .channels = 2, .bits = 32}), 1000},
        {"wav with a LIST chunk of odd size", wav({.frames = 4410, .chunkBeforeData = true}), 100},
        {"wav extensible", wav({.frames = 8820, .channels = 2, .extensible = true}), 200},
        {"mp3 bare frames", mp3({.frames = 10}), 10 * mp3Frame},
        {"mp3 with ID3v2 and ID3v1 tags", mp3({.frames = 7, .id3v2 = true, .id3v1 = true}), 7 * mp3Frame},
        {"mp3 Info frame count wins over the frames present", mp3({.frames = 3, .infoFrames = 40}), 40 * mp3Frame},
        {"mp3 LAME tag trims delay and padding", mp3({.frames = 40, .infoFrames = 40, .delay = 576, .padding = 1404}),
         1000},
        {"ogg vorbis", oggVorbis(44100, 22050), 500},
        {"ogg opus less its pre-skip", oggOpus(312, 48000 + 312), 1000},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::string whyNot;
        // The name "f" has no extension, so the format has to be found from the bytes. The
        // tolerance of 1e-9 means that the length may not be rounded: 5513 frames at 22.05 kHz
        // must come out as 250.02 ms, not 250.
        const auto ms = detail::probeSoundLengthMs(dir.write("f", c.bytes), whyNot);
        ASSERT_TRUE(ms.has_value()) << c.name << ": no length (" << whyNot << ")";
        EXPECT_NEAR(*ms, c.expectedMs, 1e-9) << c.name << ": expected " << c.expectedMs << " ms, got " << *ms;
    }
}

TEST(SoundLength, RefusesWhatItCannotTime) {
    Bytes noData = wavFrames(0);
    Bytes noFormat = text("RIFF\x04\0\0\0WAVE");
    // The LAME case has a single frame of 1152 samples but trims 576 + 1000 = 1576. The
    // subtraction would go below zero, so it must end in a refusal and not in a huge unsigned
    // length.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty file", {}},
        {"plain text", text("not a sound at all, just some words in a file")},
        {"wav without a format chunk", noFormat},
        {"wav with an empty data chunk", noData},
        {"mp3 whose LAME tag trims everything", mp3({.frames = 1, .infoFrames = 1, .delay = 576, .padding = 1000})},
        {"ogg of another codec", oggPage(2, 0, 1, text("FLAC-ish header bytes"))},
    };
    TempDir dir;
    for (const auto& [name, bytes] : cases) {
        std::string whyNot;
        const auto ms = detail::probeSoundLengthMs(dir.write("f", bytes), whyNot);
        EXPECT_FALSE(ms.has_value()) << name << ": expected no length, got " << ms.value_or(-1) << " ms";
        EXPECT_FALSE(whyNot.empty()) << name;
    }
    std::string whyNot;
    // A file that cannot be opened is refused with an empty result as well, not with an exception.
    EXPECT_FALSE(detail::probeSoundLengthMs(dir.path("missing.wav"), whyNot));
}

// --- the silent twin ----------------------------------------------------------------

class HeadlessMixerTest : public ::testing::Test {
protected:
    // Each test gets a new mixer with its clock at 0, an effect of 500 ms, one of 200 ms and a
    // stream of 500 ms. The assertion ends a test whose sounds did not load, before it can use a
    // null handle.
    void SetUp() override {
        mixer = createHeadlessMixer();
        s500 = mixer->loadSound(dir.write("s500.wav", wavFrames(22050)));
        s200 = mixer->loadSound(dir.write("s200.wav", wavFrames(8820)));
        music = mixer->loadStream(dir.write("music.wav", wavFrames(22050)));
        ASSERT_TRUE(s500 && s200 && music);
    }
    // Steps the frame clock (frames of 1000/30 ms) until pred holds; the frame's time.
    double frameWhen(int fromFrame, const std::function<bool()>& pred, int maxFrames = 1000) {
        for (int f = fromFrame; f < fromFrame + maxFrames; ++f) {
            mixer->update(f * kFrameMs);
            if (pred()) return f * kFrameMs;
        }
        return -1;
    }

    // Declared before the mixer, so it is destroyed after it and the sound files outlast the mixer
    // that loaded them.
    TempDir dir;
    std::unique_ptr<Mixer> mixer;
    SoundHandle s500, s200, music;
    Recorder rec;
};

// A failed load shows up in two places: the caller gets null, and a line on stderr names the path.
// Both files that fail here must be named.
TEST_F(HeadlessMixerTest, LoadsStreamsAndEffectsAndFailsWithALine) {
    EXPECT_TRUE(mixer->isHeadless());
    EXPECT_TRUE(music->isStream());
    EXPECT_FALSE(s500->isStream());
    EXPECT_DOUBLE_EQ(s500->lengthMs(), 500);
    EXPECT_EQ(s500->path(), dir.path("s500.wav"));

    const std::string missing = dir.path("missing.wav");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mixer->loadSound(missing), nullptr);
    EXPECT_EQ(mixer->loadStream(dir.write("junk.mp3", text("junk"))), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("audio: cannot load '" + missing + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("junk.mp3"), std::string::npos) << err;
}

TEST_F(HeadlessMixerTest, PicksTheLowestFreeChannelAndRefusesWhatItCannotPlay) {
    EXPECT_EQ(mixer->play(s500).channel, 1);
    EXPECT_EQ(mixer->play(s500).channel, 2);
    EXPECT_EQ(mixer->play(s500).channel, 3);
    // Stopping 2 frees it at once, without an update, so the next play takes 2 although 4 is also
    // free. Asking for 7 by number then leaves 4 to 6 empty.
    EXPECT_EQ(mixer->stop(2), 1);
    EXPECT_EQ(mixer->findFreeChannel(), 2);
    EXPECT_EQ(mixer->play(s200).channel, 2);
    EXPECT_EQ(mixer->play(s200, {.channel = 7}).channel, 7);

    struct Refused {
        const char* why;
        SoundHandle sound;
        PlayOptions options;
        PlayRefusal refusal;
    };
    // The mixer that made this handle is a temporary and is gone after this line. The handle lives
    // on, and play must still see that it belongs to another mixer.
    const auto other = createHeadlessMixer()->loadSound(dir.path("s200.wav"));
    // The last row has two faults at once and expects noSound, which fixes the order of the
    // checks: the sound comes before the channel.
    const std::vector<Refused> refused = {
        {"busy channel", s500, {.channel = 7}, PlayRefusal::channelBusy},
        {"channel above the range", s500, {.channel = kChannels + 1}, PlayRefusal::badChannel},
        {"negative channel", s500, {.channel = -1}, PlayRefusal::badChannel},
        {"null sound", nullptr, {}, PlayRefusal::noSound},
        {"sound of another mixer", other, {}, PlayRefusal::noSound},
        {"loops below -1", s500, {.loops = -2}, PlayRefusal::badOptions},
        {"zero duration", s500, {.durationMs = 0}, PlayRefusal::badOptions},
        {"null sound on a busy channel", nullptr, {.channel = 7}, PlayRefusal::noSound},
    };
    for (const auto& r : refused) {
        // Works on a copy, as the options are moved into play and the table is const. Each refused
        // play carries a callback so that the end of the test can show none was run.
        PlayOptions o = r.options;
        o.onComplete = rec.callback();
        const Played played = mixer->play(r.sound, std::move(o));
        EXPECT_FALSE(played) << r.why;
        EXPECT_EQ(played.channel, 0) << r.why;
        EXPECT_STREQ(toString(played.refusal), toString(r.refusal)) << r.why;
    }
    // Channel 4 was the lowest free one before the refusals, so this fails if a refused play had
    // quietly taken it.
    EXPECT_EQ(mixer->play(s200, {.channel = 4}).channel, 4);

    std::vector<int> got;
    // Plays until the mixer returns 0. Channels 1 to 4 and 7 are taken already, so the loop should
    // get 5 upward without 7.
    for (int c = mixer->play(s500).channel; c != 0; c = mixer->play(s500).channel) got.push_back(c);
    std::vector<int> expected;
    for (int c = 5; c <= kChannels; ++c)
        if (c != 7) expected.push_back(c);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(mixer->findFreeChannel(), 0);
    // With no channel named, a full mixer answers noFreeChannel; channelBusy is for a channel the
    // caller picked.
    EXPECT_EQ(mixer->play(s500, {.onComplete = rec.callback()}).refusal, PlayRefusal::noFreeChannel);

    mixer->update(10000); // everything has ended; refused plays never call back
    EXPECT_TRUE(rec.events.empty()) << describe(rec.events);
    EXPECT_EQ(mixer->findFreeChannel(), 1);
}

// The end is the smaller of all passes together and the time limit. loops counts extra passes, so
// 2 means three passes or 1500 ms; a limit of 900 on a single pass still ends at 500.
struct TimingCase {
    const char* name;
    int loops;
    std::optional<int> durationMs;
    double endsAfterMs; // after the play's start
};

// An end is noticed only when update() runs, so it falls on the first frame at or after the due
// time. The play starts at frame 3, or 100 ms; a limit of 1250 is due at 1350, so frame 40
// (1333.3) must still play and frame 41 (1366.7) must end it.
TEST_F(HeadlessMixerTest, EndsAtTheFirstUpdateAtOrPastItsEnd) {
    const std::vector<TimingCase> cases = {
        {"once", 0, std::nullopt, 500},
        {"two extra loops", 2, std::nullopt, 1500},
        {"cut by its duration", 0, 200, 200},
        {"endless loop cut by its duration", -1, 1250, 1250},
        {"loops cut inside the second pass", 3, 700, 700},
        {"duration longer than the sound", 0, 900, 500},
    };
    for (const auto& c : cases) {
        // A new mixer for each case puts the clock back to 0 and makes channel 1 free, so no case
        // depends on the one before.
        auto m = createHeadlessMixer();
        auto sound = m->loadSound(dir.path("s500.wav"));
        Recorder r;
        const int startFrame = 3;
        m->update(startFrame * kFrameMs);
        const double start = m->now();
        const int ch =
            m->play(sound, {.loops = c.loops, .durationMs = c.durationMs, .onComplete = r.callback()}).channel;
        ASSERT_EQ(ch, 1) << c.name;
        double endedAt = -1, before = -1;
        // The 200 frames cover more than six seconds, well past the longest case of 1500 ms. If no
        // end arrives, endedAt stays -1 and the check below fails instead of the loop running on.
        for (int f = startFrame + 1; f < startFrame + 200 && endedAt < 0; ++f) {
            m->update(f * kFrameMs);
            if (!r.events.empty()) endedAt = f * kFrameMs;
            else before = f * kFrameMs;
        }
        const double due = start + c.endsAfterMs;
        // The small allowance is for rounding: a multiple of 1000/30 can land a hair below a due
        // time that it equals on paper, such as frame 18 at 600 ms.
        EXPECT_GE(endedAt, due - 1e-9) << c.name << ": due at " << due << ", ended at " << endedAt;
        EXPECT_LT(before, due) << c.name << ": due at " << due << ", still playing at " << before;
        ASSERT_EQ(r.events.size(), 1u) << c.name << " " << describe(r.events);
        EXPECT_EQ(r.events[0].channel, 1) << c.name;
        EXPECT_TRUE(r.events[0].completed) << c.name;
        EXPECT_FALSE(m->isChannelActive(1)) << c.name;
        m->update(100000);
        EXPECT_EQ(r.events.size(), 1u) << c.name << ": called back again";
    }
}

TEST_F(HeadlessMixerTest, EndlessLoopPlaysUntilStopped) {
    // An hour is 7200 passes of this 500 ms sound, crossed in a single update; the play must
    // neither end nor report anything.
    const int ch = mixer->play(music, {.loops = -1, .onComplete = rec.callback()}).channel;
    mixer->update(3600 * 1000.0);
    EXPECT_TRUE(mixer->isChannelPlaying(ch));
    EXPECT_TRUE(rec.events.empty());
}

// Stopping has two halves. The channel is free as soon as stop() returns, but its event waits for
// the next update(), so callers are not called back in the middle of their own call.
TEST_F(HeadlessMixerTest, StopIsReportedOnceAsNotCompletedFromUpdate) {
    const int ch = mixer->play(s500, {.onComplete = rec.callback()}).channel;
    mixer->update(100);
    EXPECT_EQ(mixer->stop(ch), 1);
    EXPECT_FALSE(mixer->isChannelActive(ch));
    EXPECT_TRUE(rec.events.empty()) << "called back outside update()";
    EXPECT_EQ(mixer->stop(ch), 0);
    // The time is the same as before: a waiting event is delivered even when the clock has not
    // moved.
    mixer->update(100);
    ASSERT_EQ(rec.events.size(), 1u) << describe(rec.events);
    EXPECT_EQ(rec.events[0].channel, ch);
    EXPECT_FALSE(rec.events[0].completed);
    mixer->update(2000);
    EXPECT_EQ(rec.events.size(), 1u) << describe(rec.events);

    mixer->play(s500);
    mixer->play(s500);
    mixer->play(s500);
    // Channel 0 stands for all channels here and returns how many were stopped. An idle channel
    // gives 0 and a number out of range gives -1.
    EXPECT_EQ(mixer->stop(0), 3);
    EXPECT_EQ(mixer->stop(0), 0);
    EXPECT_EQ(mixer->stop(kChannels + 1), -1);
}

// A single update crosses three ends, and the events must come sorted by when each play ended, not
// by channel number. The stop was made at time 0, so it leads, followed by the ends at 200, 350
// and 500.
TEST_F(HeadlessMixerTest, CallbacksRunInTheOrderPlaysEnded) {
    mixer->play(s500, {.onComplete = rec.callback()});                    // 1: ends at 500
    mixer->play(s200, {.onComplete = rec.callback()});                    // 2: ends at 200
    mixer->play(s500, {.durationMs = 350, .onComplete = rec.callback()}); // 3: cut at 350
    mixer->play(s500, {.loops = -1, .onComplete = rec.callback()});       // 4: stopped first
    mixer->stop(4);
    mixer->update(600);
    EXPECT_EQ(describe(rec.events), "(4 stopped)(2 completed)(3 completed)(1 completed)");
}

// By the time the callback runs, channel 1 is already free: stopping it returns 0 and the new play
// can take it. The stop of channel 2, made inside the callback, is still reported by the same
// update(200). The new play starts at 200 and so ends at 700.
TEST_F(HeadlessMixerTest, StopAndPlayInsideACallbackAreSafe) {
    int replayed = 0;
    const int first = mixer
                          ->play(s200, {.onComplete =
                                            [&](const CompletionEvent& e) {
                                                rec.events.push_back(e);
                                                EXPECT_EQ(mixer->stop(e.channel), 0); // already over
                                                EXPECT_EQ(mixer->stop(2), 1);
                                                replayed = mixer->play(s500, {.onComplete = rec.callback()}).channel;
                                            }})
                          .channel;
    const int second = mixer->play(s500, {.loops = -1, .onComplete = rec.callback()}).channel;
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 2);
    mixer->update(200);
    EXPECT_EQ(describe(rec.events), "(1 completed)(2 stopped)");
    EXPECT_EQ(replayed, 1);
    EXPECT_TRUE(mixer->isChannelPlaying(1));
    EXPECT_FALSE(mixer->isChannelActive(2));
    mixer->update(700);
    EXPECT_EQ(describe(rec.events), "(1 completed)(2 stopped)(1 completed)");
}

struct VolumeAt {
    double atMs;
    float volume;
    bool active;
};

// Moves the mixer's clock as it goes, so rows need rising times, and the mixer is left at the time
// of the last row. The volume is compared only while the channel is active.
void expectVolumes(Mixer& m, int ch, const std::vector<VolumeAt>& table) {
    for (const auto& row : table) {
        m.update(row.atMs);
        EXPECT_EQ(m.isChannelActive(ch), row.active) << "at " << row.atMs << " ms";
        if (row.active) {
            EXPECT_NEAR(m.getVolume(ch), row.volume, 1e-4)
                << "at " << row.atMs << " ms: expected " << row.volume << ", got " << m.getVolume(ch);
        }
    }
}

TEST_F(HeadlessMixerTest, FadeOutRampsToSilenceThenStops) {
    const int ch = mixer->play(music, {.loops = -1, .onComplete = rec.callback()}).channel;
    mixer->setVolume(ch, 0.8f);
    mixer->update(1000);
    // The fade runs in a straight line from the current volume: half of the 300 ms leaves 0.4, and
    // 10 ms before the end 10/300 of 0.8 is left. At 1300 the play is over and counts as stopped,
    // not completed.
    EXPECT_EQ(mixer->fadeOut(ch, 300), 1);
    expectVolumes(*mixer, ch,
                  {{1000, 0.8f, true}, {1150, 0.4f, true}, {1290, 0.8f * 10 / 300, true}, {1300, 0, false}});
    EXPECT_EQ(describe(rec.events), "(1 stopped)");

    const int paused = mixer->play(s500, {.onComplete = rec.callback()}).channel;
    const int now = mixer->play(s500, {.onComplete = rec.callback()}).channel;
    // A paused play's time stands still, so a fade of 500 ms would never finish. It is cut short
    // instead, with the same result as the fade of zero length on the other channel.
    mixer->pause(paused);
    EXPECT_EQ(mixer->fadeOut(paused, 500), 1); // silent already: stops at once
    EXPECT_EQ(mixer->fadeOut(now, 0), 1);
    EXPECT_FALSE(mixer->isChannelActive(paused));
    EXPECT_FALSE(mixer->isChannelActive(now));
    EXPECT_EQ(mixer->fadeOut(now, 100), 0);
    EXPECT_EQ(mixer->fadeOut(-3, 100), -1);
}

// The sound runs out at 200 ms, long before the fade would end at 1000. Once a fade-out has begun,
// the outcome is a stop, whichever of the two comes first.
TEST_F(HeadlessMixerTest, FadeOutOverAnEndIsStillAStop) {
    mixer->play(s200, {.onComplete = rec.callback()});
    mixer->fadeOut(1, 1000);
    mixer->update(250);
    EXPECT_EQ(describe(rec.events), "(1 stopped)");
}

TEST_F(HeadlessMixerTest, FadeInRampsToTheChannelVolumeHeldByItsMaximum) {
    // As the audio manager starts a cue at volume 0.6 with a fade-in.
    const int ch = mixer->play(music, {.loops = -1, .fadeinMs = 500}).channel;
    // Volume and maximum are set after play() has started the fade, and the ramp still heads for
    // 0.6: a quarter of the 500 ms gives 0.15. getVolume returns the level with the fade worked
    // in.
    mixer->setVolume(ch, 0.6f);
    mixer->setMaxVolume(ch, 0.6f);
    expectVolumes(*mixer, ch,
                  {{0, 0, true}, {125, 0.15f, true}, {250, 0.3f, true}, {500, 0.6f, true}, {2000, 0.6f, true}});
    mixer->setVolume(ch, 1);
    EXPECT_FLOAT_EQ(mixer->getVolume(ch), 0.6f) << "the maximum holds";
    // Raising the maximum lets the volume rise to 0.9 without another setVolume. The mixer
    // therefore keeps the requested 1 and applies the maximum when reading; storing the capped 0.6
    // would break this.
    mixer->setMaxVolume(ch, 0.9f);
    EXPECT_FLOAT_EQ(mixer->getVolume(ch), 0.9f);
    EXPECT_FLOAT_EQ(mixer->channelState(ch).maxVolume, 0.9f);
}

// The pause lasts from 200 to 500, so whatever is due later shifts by 300 ms. The fade-in of 400
// stands at 0.5 during the pause, reaches 0.75 at 600 and is complete at 700; the sound ends at
// 800 instead of 500.
TEST_F(HeadlessMixerTest, PauseHoldsTheEndAndTheFades) {
    const int ch = mixer->play(s500, {.fadeinMs = 400, .onComplete = rec.callback()}).channel;
    mixer->update(200);
    EXPECT_EQ(mixer->pause(ch), 1);
    EXPECT_EQ(mixer->pause(ch), 0);
    EXPECT_TRUE(mixer->isChannelPaused(ch));
    EXPECT_FALSE(mixer->isChannelPlaying(ch));
    // A paused channel is active but not playing; active means occupied, and play cannot take it.
    EXPECT_TRUE(mixer->isChannelActive(ch));
    expectVolumes(*mixer, ch, {{200, 0.5f, true}, {450, 0.5f, true}});
    mixer->update(500);
    EXPECT_EQ(mixer->resume(ch), 1);
    EXPECT_EQ(mixer->resume(ch), 0);
    expectVolumes(*mixer, ch, {{600, 0.75f, true}, {700, 1, true}, {799.5, 1, true}});
    EXPECT_TRUE(rec.events.empty());
    mixer->update(800);
    EXPECT_EQ(describe(rec.events), "(1 completed)");
    EXPECT_EQ(mixer->channelState(ch).startedAtMs, 0);

    mixer->play(s500);
    mixer->play(s500);
    EXPECT_EQ(mixer->pause(0), 2);
    EXPECT_EQ(mixer->resume(0), 2);
    EXPECT_EQ(mixer->pause(kChannels + 1), -1);
}

// Disposing ends the plays of that sound only: 1 and 3 stop while 2, with another sound, goes on.
// Their events still wait for update(), and the handle stays readable but can no longer be played
// or rewound.
TEST_F(HeadlessMixerTest, DisposeStopsItsChannelsAndRetiresTheHandle) {
    mixer->play(s500, {.onComplete = rec.callback()});
    mixer->play(s200, {.onComplete = rec.callback()});
    mixer->play(s500, {.loops = -1, .onComplete = rec.callback()});
    mixer->update(100);
    mixer->dispose(s500);
    EXPECT_TRUE(s500->isDisposed());
    EXPECT_FALSE(mixer->isChannelActive(1));
    EXPECT_TRUE(mixer->isChannelActive(2));
    EXPECT_FALSE(mixer->isChannelActive(3));
    EXPECT_EQ(mixer->play(s500).channel, 0);
    EXPECT_FALSE(mixer->rewind(s500));
    mixer->dispose(s500); // twice: nothing more
    mixer->update(150);
    EXPECT_EQ(describe(rec.events), "(1 stopped)(3 stopped)");
}

// Rewinding at 300 starts both plays of the stream over, time limits included. The first, with two
// passes, moves from 1000 to 1300. The second is paused and stays so; resumed at 500 it has its
// full 400 ms ahead and ends at 900. The third uses another sound and keeps its end at 500.
TEST_F(HeadlessMixerTest, RewindRestartsEveryChannelOfTheSound) {
    const int a = mixer->play(music, {.loops = 1, .onComplete = rec.callback()}).channel; // ends at 1000
    const int b = mixer->play(music, {.durationMs = 400, .onComplete = rec.callback()}).channel;
    const int c = mixer->play(s500, {.onComplete = rec.callback()}).channel;
    mixer->update(300);
    mixer->pause(b);
    EXPECT_TRUE(mixer->rewind(music));
    EXPECT_TRUE(mixer->isChannelPaused(b));
    mixer->update(500);
    EXPECT_EQ(describe(rec.events), "(3 completed)");
    mixer->resume(b);
    mixer->update(899);
    EXPECT_EQ(describe(rec.events), "(3 completed)") << "the time limit counts from the rewind";
    mixer->update(900); // b: 400 ms of playing time since the rewind
    mixer->update(1299);
    EXPECT_EQ(describe(rec.events), "(3 completed)(2 completed)");
    mixer->update(1300); // a: both passes again from 300
    EXPECT_EQ(describe(rec.events), "(3 completed)(2 completed)(1 completed)");
    // The three plays took channels 1, 2 and 3, which the event strings above take for granted.
    EXPECT_EQ(a + b + c, 6);
    EXPECT_FALSE(mixer->rewind(nullptr));
}

// Volumes outside 0 to 1 are pulled to the nearer limit, not refused. They belong to the channel
// and can be set while it is idle; the next play there starts with them.
TEST_F(HeadlessMixerTest, VolumesClampAndStayWithTheChannel) {
    EXPECT_TRUE(mixer->setVolume(1, 1.5f));
    EXPECT_FLOAT_EQ(mixer->getVolume(1), 1);
    EXPECT_TRUE(mixer->setVolume(1, -2));
    EXPECT_FLOAT_EQ(mixer->getVolume(1), 0);
    EXPECT_TRUE(mixer->setMaxVolume(1, 0.5f));
    EXPECT_TRUE(mixer->setVolume(1, 0.8f));
    EXPECT_FLOAT_EQ(mixer->getVolume(1), 0.5f);
    EXPECT_EQ(mixer->play(s500).channel, 1);
    EXPECT_FLOAT_EQ(mixer->channelState(1).volume, 0.5f) << "volume kept from before the play";
    mixer->setMasterVolume(7);
    EXPECT_FLOAT_EQ(mixer->getMasterVolume(), 1);
    mixer->setMasterVolume(-1);
    EXPECT_FLOAT_EQ(mixer->getMasterVolume(), 0);
    EXPECT_FLOAT_EQ(mixer->getVolume(1), 0.5f) << "the master volume is not part of the channel's";

    // Channel 0 does not mean all channels for volumes, unlike for stop and pause: setters return
    // false and getters -1.
    EXPECT_FALSE(mixer->setVolume(0, 0.5f));
    EXPECT_FALSE(mixer->setMaxVolume(kChannels + 1, 0.5f));
    EXPECT_EQ(mixer->getVolume(kChannels + 1), -1);
    EXPECT_EQ(mixer->getMaxVolume(0), -1);
}

// Pitch values are stored and can be read back, and three calls together leave one line on stderr.
// A pitch of 0 is refused, as is a channel out of range.
TEST_F(HeadlessMixerTest, PitchIsKeptAndItsAbsenceLoggedOnce) {
    const SourceId source = mixer->play(s500).channel;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(mixer->setPitch(source, 1));
    EXPECT_TRUE(mixer->setPitch(source, 1.5f));
    EXPECT_TRUE(mixer->setPitch(source, 2));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mixer->getPitch(source), 2);
    EXPECT_EQ(mixer->channelState(source).pitch, 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("pitch"), std::string::npos) << err;
    EXPECT_FALSE(mixer->setPitch(source, 0));
    EXPECT_FALSE(mixer->setPitch(kChannels + 1, 1));
}

// A clock that jumps back counts as no time passed, and the play goes on from where it was. It has
// had 300 ms before the reset, so 199 more makes 499 and the update at 200 completes the 500.
TEST_F(HeadlessMixerTest, AClockResetLetsNoTimePass) {
    mixer->play(s500, {.onComplete = rec.callback()});
    mixer->update(300);
    mixer->update(0);
    mixer->update(199);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(mixer->isChannelPlaying(1));
    mixer->update(200);
    EXPECT_EQ(describe(rec.events), "(1 completed)");
}

// The start time is the clock of the latest update, here 40, since the mixer has no other clock.
// Once stopped, the channel no longer names a file, and asking for channel 0 gives an inactive
// state instead of an error.
TEST_F(HeadlessMixerTest, ChannelStateDescribesThePlay) {
    mixer->update(40);
    const int ch = mixer->play(s200, {.channel = 9}).channel;
    mixer->pause(ch);
    const ChannelState s = mixer->channelState(ch);
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(s.path, dir.path("s200.wav"));
    EXPECT_EQ(s.startedAtMs, 40);
    mixer->stop(ch);
    const ChannelState after = mixer->channelState(ch);
    EXPECT_FALSE(after.active);
    EXPECT_TRUE(after.path.empty());
    EXPECT_FALSE(mixer->channelState(0).active);
}

// --- SDL_mixer on the dummy driver ---------------------------------------------------------

class SdlMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0); // CTest sets it; so does a plain run
        mixer = createSdlMixer();
        // createSdlMixer falls back to a silent mixer when it cannot open the device. Without this
        // check the tests would then run against the silent one and prove nothing about SDL_mixer.
        ASSERT_FALSE(mixer->isHeadless()) << "SDL_mixer did not open on the dummy driver";
    }
    // Feeds update() the real time since start until pred holds or a few seconds
    // have passed. Checks that nothing is called back between updates.
    bool updateUntil(const std::function<bool()>& pred, Recorder& rec) {
        const auto start = std::chrono::steady_clock::now();
        // The limit of 5 seconds turns a lost completion into a failed test and not one that
        // hangs.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            // The count is taken before the sleep and compared after it. The audio side can reach
            // the end of a sound during those 10 ms, and that must stay unreported until update()
            // runs on this thread.
            const std::size_t before = rec.events.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(rec.events.size(), before) << "called back outside update()";
            mixer->update(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (pred()) return true;
        }
        return false;
    }

    TempDir dir;
    std::unique_ptr<Mixer> mixer;
    Recorder rec;
};

TEST_F(SdlMixerTest, PlaysAGeneratedWavAndReportsItsEndThroughUpdate) {
    const auto sound = mixer->loadSound(dir.write("beep.wav", wavFrames(8820)));
    ASSERT_TRUE(sound);
    // The silent mixer's lengths are checked for equality; here 0.05 ms is allowed, about two
    // samples at 44.1 kHz.
    EXPECT_NEAR(sound->lengthMs(), 200, 0.05);
    // One extra loop makes 400 ms of sound that ends by itself in real time, the case that
    // invented clock values cannot cover.
    const int ch = mixer->play(sound, {.loops = 1, .onComplete = rec.callback()}).channel;
    ASSERT_EQ(ch, 1);
    EXPECT_TRUE(mixer->isChannelPlaying(ch));
    ASSERT_TRUE(updateUntil([&] { return !rec.events.empty(); }, rec)) << "no completion within 5 s";
    EXPECT_EQ(describe(rec.events), "(1 completed)");
    EXPECT_FALSE(mixer->isChannelActive(ch));
    EXPECT_EQ(mixer->play(sound).channel, 1) << "the channel is free again";
}

TEST_F(SdlMixerTest, StopsAndDurationsAreReportedThroughUpdate) {
    const auto sound = mixer->loadStream(dir.write("loop.wav", wavFrames(44100)));
    ASSERT_TRUE(sound && sound->isStream());
    // Both plays loop without end, so their events can come only from the stop and the 100 ms
    // limit. A time limit counts as completed, as in the silent mixer.
    const int stopped = mixer->play(sound, {.loops = -1, .onComplete = rec.callback()}).channel;
    const int cut = mixer->play(sound, {.loops = -1, .durationMs = 100, .onComplete = rec.callback()}).channel;
    EXPECT_EQ(mixer->stop(stopped), 1);
    EXPECT_TRUE(rec.events.empty());
    ASSERT_TRUE(updateUntil([&] { return rec.events.size() == 2; }, rec));
    EXPECT_EQ(describe(rec.events), "(1 stopped)(2 completed)");
    EXPECT_FALSE(mixer->isChannelActive(cut));
}

TEST_F(SdlMixerTest, DisposeAndMissingFiles) {
    const auto sound = mixer->loadSound(dir.write("a.wav", wavFrames(44100)));
    mixer->play(sound, {.loops = -1, .onComplete = rec.callback()});
    mixer->dispose(sound);
    EXPECT_TRUE(sound->isDisposed());
    EXPECT_EQ(mixer->play(sound).channel, 0);
    // The dispose has already stopped the channel; one update, with hardly any time passed, is
    // enough to deliver the event.
    mixer->update(1);
    EXPECT_EQ(describe(rec.events), "(1 stopped)");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mixer->loadSound(dir.path("missing.wav")), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("audio: cannot load '" + dir.path("missing.wav") + "'"), std::string::npos) << err;
}

TEST(SdlMixerFallback, WithoutADeviceItPlaysSilentlyAfterOneLine) {
    const char* was = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string, because the setenv call below may make the pointer from getenv
    // invalid. Afterwards the pointer is used only to tell whether the variable was set at all.
    const std::string saved = was ? was : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ::testing::internal::CaptureStderr();
    auto mixer = createSdlMixer();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Put back before the checks, so a failing one cannot leave the false driver name behind for
    // later tests. A variable that was not set is removed, not set to an empty value.
    if (was) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    EXPECT_TRUE(mixer->isHeadless());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("playing silently"), std::string::npos) << err;

    TempDir dir;
    const auto sound = mixer->loadSound(dir.write("a.wav", wavFrames(4410)));
    // The fallback is a working mixer: it loads sounds and hands out channels, so callers need no
    // special case for a machine without sound.
    EXPECT_EQ(mixer->play(sound).channel, 1);
}

TEST(SdlMixerFallback, WithoutSdlMixerItPlaysSilentlyAndSaysWhy) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TempDir dir;
    ::testing::internal::CaptureStderr();
    auto mixer = createSdlMixer(dir.path("no-such-module.so"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mixer->isHeadless());
    EXPECT_NE(err.find("audio: cannot load SDL_mixer"), std::string::npos) << err;
    EXPECT_NE(err.find("playing silently"), std::string::npos) << err;
    // After the failed attempt a normal mixer must still open, which shows that giving up on the
    // module did not keep the claim on the device.
    EXPECT_FALSE(createSdlMixer()->isHeadless()) << "the device was left held";
}

// One SDL mixer can hold the device at a time. The second falls back to silence while the first
// exists, and after the reset a third gets the device; destroying the first is what releases it.
TEST(SdlMixerFallback, ASecondSdlMixerPlaysSilently) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto first = createSdlMixer();
    ASSERT_FALSE(first->isHeadless());
    ::testing::internal::CaptureStderr();
    auto second = createSdlMixer();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(second->isHeadless());
    first.reset();
    auto third = createSdlMixer();
    EXPECT_FALSE(third->isHeadless()) << "the device is free again once the first mixer is gone";
}

// --- both backends, the same calls ----------------------------------------------------------

TEST(MixerAgreement, BothBackendsAgreeOnChannelsStatesAndLengths) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TempDir dir;
    const std::string longWav = dir.write("long.wav", wavFrames(4 * 44100));
    const std::string shortWav = dir.write("short.wav", wavFrames(13230)); // 300 ms
    const std::string song = dir.write("song.mp3",
                                       mp3({.frames = 40, .infoFrames = 40, .delay = 576, .padding = 1404}));

    auto sdl = createSdlMixer();
    auto silent = createHeadlessMixer();
    ASSERT_FALSE(sdl->isHeadless());

    // One mixer with its own handles, since a mixer refuses sounds loaded by another, and its own
    // record of events.
    struct Side {
        Mixer* mixer;
        SoundHandle loop, blip, music;
        Recorder rec;
        std::vector<int> results;
    };
    Side sides[2] = {{sdl.get(), {}, {}, {}, {}, {}}, {silent.get(), {}, {}, {}, {}, {}}};
    for (auto& s : sides) {
        s.loop = s.mixer->loadStream(longWav);
        s.blip = s.mixer->loadSound(shortWav);
        s.music = s.mixer->loadStream(song);
        ASSERT_TRUE(s.loop && s.blip && s.music);
    }
    EXPECT_NEAR(sides[0].loop->lengthMs(), sides[1].loop->lengthMs(), 0.05);
    EXPECT_NEAR(sides[0].blip->lengthMs(), sides[1].blip->lengthMs(), 0.05);
    // The MP3 gets a wider margin of 1 ms, because one length comes from decoding and the other
    // from the frame counts in the file.
    EXPECT_NEAR(sides[0].music->lengthMs(), sides[1].music->lengthMs(), 1.0)
        << "decoded MP3 against the length read from its frames";

    // Real audio ends on the audio clock, so nothing here ends by itself: ends
    // come from time limits, fades and stops, all on the game clock.
    using Step = std::function<int(Side&)>;
    // Each step returns a number that both mixers must agree on, such as a channel or a count;
    // updates have nothing to report and return 0. The steps build on one another, so moving or
    // removing one changes the channels and times of those after it.
    const std::vector<std::pair<const char*, Step>> steps = {
        {"play endless",
         [](Side& s) { return s.mixer->play(s.loop, {.loops = -1, .onComplete = s.rec.callback()}).channel; }},
        {"play with fade-in",
         [](Side& s) {
             // Takes channel 2, as 1 is in use. The volume is set after the play, so both mixers
             // must work the later change into a fade that is already running.
             int c = s.mixer->play(s.loop, {.loops = -1, .fadeinMs = 300, .onComplete = s.rec.callback()}).channel;
             s.mixer->setVolume(c, 0.6f);
             s.mixer->setMaxVolume(c, 0.6f);
             return c;
         }},
        {"play on 7 for 500 ms",
         [](Side& s) {
             return s.mixer
                 ->play(s.loop, {.channel = 7, .loops = -1, .durationMs = 500, .onComplete = s.rec.callback()})
                 .channel;
         }},
        {"play on busy 7", [](Side& s) { return s.mixer->play(s.blip, {.channel = 7}).channel; }},
        {"update 100",
         [](Side& s) {
             s.mixer->update(100);
             return 0;
         }},
        {"pause 1", [](Side& s) { return s.mixer->pause(1); }},
        {"update 250",
         [](Side& s) {
             s.mixer->update(250);
             return 0;
         }},
        {"stop 2", [](Side& s) { return s.mixer->stop(2); }},
        {"play music",
         [](Side& s) { return s.mixer->play(s.music, {.loops = -1, .onComplete = s.rec.callback()}).channel; }},
        {"play endless again",
         [](Side& s) { return s.mixer->play(s.loop, {.loops = -1, .onComplete = s.rec.callback()}).channel; }},
        {"fade out paused 1", [](Side& s) { return s.mixer->fadeOut(1, 200); }},
        {"volumes",
         [](Side& s) {
             s.mixer->setVolume(3, 0.25f);
             s.mixer->setMasterVolume(0.5f);
             return s.mixer->findFreeChannel();
         }},
        {"update 400",
         [](Side& s) {
             // Delivers two waiting events: the stop of 2, then that of 1, whose fade-out ended at
             // once because it was paused. The music has since taken channel 2 and the new loop 3.
             s.mixer->update(400);
             return 0;
         }},
        {"fade out 2", [](Side& s) { return s.mixer->fadeOut(2, 300); }},
        {"update 600",
         [](Side& s) {
             // Channel 7 started at 0 with a limit of 500, so this is the first update to see it
             // complete. The music on 2 is two thirds through the fade begun at 400.
             s.mixer->update(600);
             return 0;
         }},
        {"update 650",
         [](Side& s) {
             s.mixer->update(650);
             return 0;
         }},
        {"update 700",
         [](Side& s) {
             // The 300 ms fade that began at 400 ends exactly here, so both mixers must treat an
             // end equal to the clock as reached.
             s.mixer->update(700);
             return 0;
         }},
        {"rewind", [](Side& s) { return s.mixer->rewind(s.loop) ? 1 : 0; }},
        {"blip on 12 paused",
         [](Side& s) {
             // Paused straight away, because the blip lasts only 300 ms and would otherwise end on
             // the audio clock in one mixer and on the game clock in the other.
             int c = s.mixer->play(s.blip, {.channel = 12, .onComplete = s.rec.callback()}).channel;
             s.mixer->pause(c);
             return c;
         }},
        {"dispose the loop",
         [](Side& s) {
             // Channel 3 is the only one still playing the loop. It must be free at once, while
             // its event appears with the update to 800.
             s.mixer->dispose(s.loop);
             return s.mixer->findFreeChannel();
         }},
        {"update 800",
         [](Side& s) {
             s.mixer->update(800);
             return 0;
         }},
        {"stop all", [](Side& s) { return s.mixer->stop(0); }},
        {"update 900",
         [](Side& s) {
             s.mixer->update(900);
             return 0;
         }},
        {"fill every channel",
         [](Side& s) {
             int last = 0, n = 0;
             // Packs two results into one number: how many plays succeeded and the last channel
             // given. Three plays ending on channel 5 would give 305.
             for (int c; (c = s.mixer->play(s.music, {.loops = -1}).channel) != 0; ++n) last = c;
             return n * 100 + last;
         }},
        {"stop all again", [](Side& s) { return s.mixer->stop(0); }},
    };
    for (const auto& [name, step] : steps) {
        // Runs the step on both mixers before comparing, then looks at every channel, so a
        // difference is reported under the step that first caused it.
        const int a = step(sides[0]);
        const int b = step(sides[1]);
        EXPECT_EQ(a, b) << name << ": SDL returned " << a << ", the twin " << b;
        for (int c = 1; c <= kChannels; ++c) {
            const ChannelState x = sides[0].mixer->channelState(c), y = sides[1].mixer->channelState(c);
            EXPECT_EQ(x.active, y.active) << name << ", channel " << c;
            EXPECT_EQ(x.paused, y.paused) << name << ", channel " << c;
            EXPECT_FLOAT_EQ(x.volume, y.volume) << name << ", channel " << c;
            EXPECT_FLOAT_EQ(x.maxVolume, y.maxVolume) << name << ", channel " << c;
            EXPECT_EQ(x.path, y.path) << name << ", channel " << c;
            EXPECT_EQ(x.startedAtMs, y.startedAtMs) << name << ", channel " << c;
        }
        EXPECT_EQ(describe(sides[0].rec.events), describe(sides[1].rec.events)) << name;
    }
    // Equal strings could still be wrong in the same way, so the sequence is also written out.
    // Channel 2 appears twice: first the loop with the fade-in, stopped by hand, then the music
    // after its fade-out. 7 is the one that ran to its time limit, 3 was disposed and 12 fell to
    // the general stop.
    EXPECT_EQ(describe(sides[1].rec.events), "(2 stopped)(1 stopped)(7 completed)(2 stopped)(3 stopped)(12 stopped)");
}

} // namespace
