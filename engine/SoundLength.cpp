// Length of a sound file from its headers, for the silent mixer: it must end
// sounds when the real mixer would, without an audio device and without
// decoding. The format is told by content, not by the file name.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/ChannelMixer.h"

namespace engine::audio::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the number together byte by byte, so neither the host's byte order nor alignment matters;
// the caller must have two bytes at p. 44 AC (hex) gives 0xAC44 = 44100.
std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned first; shifted as an int, a value of 0x80 or more would
    // reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Most significant byte first, as the fields of an MP3 Xing header are stored.
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }
// Compares the tag's characters without its closing zero. At least that many bytes must be
// readable at p, so callers check lengths first.
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, std::strlen(tag)) == 0; }

// Random access to a file whose size is measured once, at opening. ok() stays false when the file
// cannot be opened or has no measurable end.
class File {
public:
    explicit File(const std::string& path) : in_(path, std::ios::binary) {
        if (!in_) return;
        in_.seekg(0, std::ios::end);
        const auto end = in_.tellg();
        if (end < 0) return;
        size_ = static_cast<std::uint64_t>(end);
        ok_ = true;
    }
    bool ok() const { return ok_; }
    std::uint64_t size() const { return size_; }
    // Up to n bytes at off (fewer at the end of the file).
    Bytes read(std::uint64_t off, std::uint64_t n) {
        // Has to come before the subtraction, which would wrap round for an offset past the end.
        if (off >= size_) return {};
        n = std::min(n, size_ - off);
        Bytes b(static_cast<size_t>(n));
        // Removes an end-of-file or failure state left by an earlier read, which could make the
        // next one fail.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(off));
        in_.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
        // Cut to what was really read, so callers test the size of the result before they index
        // into it.
        b.resize(static_cast<size_t>(std::max<std::streamsize>(0, in_.gcount())));
        return b;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    bool ok_ = false;
};

// --- WAV: RIFF chunks; frames = data bytes / block size -------------------------

std::optional<double> wavLength(File& f, std::string& whyNot) {
    // Walks the chunks for the format and the amount of data, then divides. At 44100 Hz with
    // 4-byte blocks, 352800 data bytes are 88200 frames, which is 2000 ms.
    bool haveFormat = false;
    std::uint32_t tag = 0, rate = 0, byteRate = 0, blockAlign = 0;
    std::optional<std::uint64_t> factFrames, dataBytes;
    // The first chunk follows "RIFF", a 4-byte size and "WAVE".
    std::uint64_t pos = 12;
    while (pos + 8 <= f.size()) {
        const Bytes h = f.read(pos, 8);
        if (h.size() < 8) break;
        const std::uint64_t size = le32(h.data() + 4);
        const std::uint64_t body = pos + 8;
        if (tagIs(h.data(), "fmt ") && size >= 16) {
            // 16 bytes are the basic format and 40 the extensible one; anything longer holds
            // nothing needed here.
            const Bytes b = f.read(body, std::min<std::uint64_t>(size, 40));
            if (b.size() < 16) break;
            haveFormat = true;
            tag = le16(b.data());
            rate = le32(b.data() + 4);
            byteRate = le32(b.data() + 8);
            blockAlign = le16(b.data() + 12);
            // WAVE_FORMAT_EXTENSIBLE: the real format code opens the sub-format GUID.
            if (tag == 0xFFFE && b.size() >= 26) tag = le16(b.data() + 24);
        } else if (tagIs(h.data(), "fact") && size >= 4) {
            const Bytes b = f.read(body, 4);
            if (b.size() == 4) factFrames = le32(b.data());
        } else if (tagIs(h.data(), "data")) {
            // Writers that stream leave the size at 0 or 0xFFFFFFFF: trust the file.
            const std::uint64_t left = f.size() - body;
            // A size larger than the rest of the file also covers a truncated file: with 4000
            // declared and 1000 present, 1000 count.
            dataBytes = (size == 0 || size > left) ? left : size;
            // With the format known, nothing after the data matters. If the data came first, the
            // walk goes on to look for the format.
            if (haveFormat) break;
        }
        // Chunks start at even offsets, so one of 5 bytes takes up 6. The sum is 64-bit and cannot
        // wrap for a 32-bit size.
        pos = body + size + (size & 1);
    }
    if (!haveFormat) {
        whyNot = "WAV file without a format chunk";
        return std::nullopt;
    }
    // Both are divisors below.
    if (rate == 0 || blockAlign == 0) {
        whyNot = "WAV file with a damaged format chunk";
        return std::nullopt;
    }
    if (!dataBytes) {
        whyNot = "WAV file without a data chunk";
        return std::nullopt;
    }
    // For the uncompressed codes one block is one frame. In compressed ones a block holds many, so
    // the count of the fact chunk is used, or failing that an estimate from the byte rate: 32000
    // bytes at 8000 bytes/s and 16000 Hz give 64000 frames, 4 seconds.
    std::uint64_t frames = 0;
    const bool uncompressed = tag == 1 || tag == 3 || tag == 6 || tag == 7; // PCM, float, A-law, mu-law
    if (uncompressed) frames = *dataBytes / blockAlign;
    else if (factFrames) frames = *factFrames;
    else if (byteRate > 0) frames = *dataBytes * rate / byteRate;
    if (frames == 0) {
        whyNot = "no audio data";
        return std::nullopt;
    }
    return static_cast<double>(frames) * 1000.0 / rate;
}

// --- MP3: MPEG audio frames --------------------------------------------------------

struct Frame {
    int version = 0; // 0: MPEG-1, 1: MPEG-2, 2: MPEG-2.5
    int layer = 0;   // 1..3
    int rate = 0;
    int channels = 0;
    bool crc = false;
    // The walk over a file advances by this. It is never 0 for an accepted header: the tables give
    // 24 bytes at the least (MPEG-2 layer 3, 8 kbps, 24 kHz).
    std::uint64_t length = 0; // bytes, header included
    int samples = 0;          // per channel
};

// Decodes a 4-byte header, which the caller must have in range. Bit rate index 0 (free format) is
// refused as well, since the length cannot be worked out from such a header.
std::optional<Frame> parseFrame(const std::uint8_t* p) {
    static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    // kbps by [MPEG-1 or not][layer - 1][index]
    static constexpr int kKbps[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                             {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                             {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                            {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    // The sync mark is 11 set bits: the first byte and the top three bits of the second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Reserved values are turned away before the tables are used: bit rate index 15 and rate index
    // 3 would read past their ends.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (p[3] & 3) == 2)
        return std::nullopt;
    Frame f;
    f.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    // The layer is stored in reverse: bits 01 mean layer 3, 11 mean layer 1.
    f.layer = 4 - layerBits;
    f.rate = kRates[f.version][rateIndex];
    f.channels = (p[3] >> 6) == 3 ? 1 : 2;
    f.crc = (p[1] & 1) == 0;
    const int padding = (p[2] >> 1) & 1;
    const std::uint64_t bps = static_cast<std::uint64_t>(kKbps[f.version == 0 ? 0 : 1][f.layer - 1][bitrateIndex]) *
                              1000;
    // Layer 1 is measured in slots of 4 bytes, so the division is done in slots and padding adds 4
    // bytes, not 1.
    if (f.layer == 1) {
        f.samples = 384;
        f.length = (12 * bps / f.rate + padding) * 4;
    } else if (f.layer == 2 || f.version == 0) {
        // 144 is 1152 samples / 8 bits. At 128 kbps and 44100 Hz the division gives 417 bytes, or
        // 418 with padding.
        f.samples = 1152;
        f.length = 144 * bps / f.rate + padding;
    } else {
        // Layer 3 of MPEG-2 and 2.5 has half the samples per frame, hence 72 instead of 144.
        f.samples = 576;
        f.length = 72 * bps / f.rate + padding;
    }
    return f;
}

// Bit rate is left out because it may change from frame to frame in a variable-rate file.
bool sameStream(const Frame& a, const Frame& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

// A frame at pos that is followed by another of the same stream, or that ends the
// data: one header alone is too easily matched by chance.
std::optional<Frame> confirmedFrame(const Bytes& d, std::uint64_t pos, std::uint64_t end) {
    if (pos + 4 > end) return std::nullopt;
    const auto f = parseFrame(d.data() + pos);
    if (!f || pos + f->length > end) return std::nullopt;
    const std::uint64_t next = pos + f->length;
    // The last frame has no successor; ending exactly at the end of the data confirms it instead.
    if (next == end) return f;
    if (next + 4 > end) return std::nullopt;
    const auto g = parseFrame(d.data() + next);
    if (!g || !sameStream(*f, *g)) return std::nullopt;
    return f;
}

std::optional<double> mp3Length(File& file, std::string& whyNot) {
    static constexpr std::uint64_t kMaxFile = 512ull << 20;
    // Bounds the search for the first frame, so that a large file of another kind is given up
    // after 64 KB.
    static constexpr std::uint64_t kMaxLeadingJunk = 64 << 10;
    if (file.size() > kMaxFile) {
        whyNot = "file too large";
        return std::nullopt;
    }
    const Bytes d = file.read(0, file.size());
    std::uint64_t pos = 0, end = d.size();
    if (end >= 10 && tagIs(d.data(), "ID3")) {
        // The four size bytes carry 7 bits each: 00 00 02 01 is 2 * 128 + 1 = 257.
        const std::uint64_t size = ((d[6] & 0x7F) << 21) | ((d[7] & 0x7F) << 14) | ((d[8] & 0x7F) << 7) | (d[9] & 0x7F);
        // The stored size leaves out the 10-byte header and, when the flag is set, a footer of 10
        // more. A size beyond the file puts pos past the end, and the search below then finds
        // nothing.
        pos = 10 + size + ((d[5] & 0x10) ? 10 : 0);
    }
    // An ID3v1 tag takes the last 128 bytes. It is cut off so that the last frame can end exactly
    // at the end of the data.
    if (end >= 128 && tagIs(d.data() + end - 128, "TAG")) end -= 128;

    std::optional<Frame> first;
    const std::uint64_t searchEnd = std::min(end, pos + kMaxLeadingJunk);
    for (; pos + 4 <= searchEnd; ++pos)
        if ((first = confirmedFrame(d, pos, end))) break;
    // Whatever is neither WAV nor Ogg lands in this function, so the message names all three
    // formats.
    if (!first) {
        whyNot = "not a WAV, MP3 or Ogg file";
        return std::nullopt;
    }

    // A Xing/Info frame (written by LAME and most encoders) carries no audio but
    // may give the frame count and, in a LAME tag, the encoder delay and padding
    // that decoders trim.
    std::optional<std::uint64_t> frames;
    std::uint64_t trim = 0;
    if (first->layer == 3) {
        // The Xing tag sits behind the 4-byte header and the side information, whose size depends
        // on version and channels. The second offset allows for a 2-byte checksum: 36 or 38 for
        // MPEG-1 stereo.
        const std::uint64_t sideInfo = first->version == 0 ? (first->channels == 1 ? 17 : 32)
                                                           : (first->channels == 1 ? 9 : 17);
        for (const std::uint64_t off : {4 + sideInfo, 6 + sideInfo}) {
            const std::uint64_t x = pos + off;
            if (x + 8 > pos + first->length) continue;
            if (!tagIs(d.data() + x, "Xing") && !tagIs(d.data() + x, "Info")) continue;
            // The flags tell which optional fields follow, in this order: frame count, byte count,
            // seek table of 100 bytes, quality. The encoder tag comes after those present, 112
            // bytes on when all four are.
            const std::uint32_t flags = be32(d.data() + x + 4);
            std::uint64_t field = x + 8;
            if ((flags & 1) && field + 4 <= end) frames = be32(d.data() + field);
            field += (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
            if (field + 24 <= end && (tagIs(d.data() + field, "LAME") || tagIs(d.data() + field, "Lavf") ||
                                      tagIs(d.data() + field, "Lavc"))) {
                const std::uint8_t* g = d.data() + field + 21;
                // Three bytes hold two 12-bit numbers, delay and padding: 24 04 50 (hex) is 0x240
                // = 576 and 0x450 = 1104, together 1680 samples to trim.
                trim = static_cast<std::uint64_t>((g[0] << 4) | (g[1] >> 4)) + (((g[1] & 0x0F) << 8) | g[2]);
            }
            pos += first->length; // the tag frame is not audio
            break;
        }
    }
    // No count in the file: step from header to header and count. A last frame that is cut off
    // does not count.
    if (!frames) {
        std::uint64_t count = 0;
        while (pos + 4 <= end) {
            const auto f = parseFrame(d.data() + pos);
            if (f && sameStream(*f, *first) && pos + f->length <= end) {
                ++count;
                pos += f->length;
                continue;
            }
            // Damaged or foreign bytes (an APE tag, junk): look for the next frame.
            std::optional<Frame> again;
            // pos moves before the test, so the search cannot stop at the same place again. A
            // candidate must be confirmed by its successor, which is stricter than the plain step
            // above.
            while (++pos + 4 <= end)
                if ((again = confirmedFrame(d, pos, end)) && sameStream(*again, *first)) break;
            if (!again) break;
        }
        frames = count;
    }
    const std::uint64_t samples = *frames * static_cast<std::uint64_t>(first->samples);
    // Guards the unsigned subtraction below and also catches a count of 0. 100 frames of 1152
    // samples less 1680 leave 113520, about 2574 ms at 44100 Hz.
    if (samples <= trim) {
        whyNot = "no audio data";
        return std::nullopt;
    }
    return static_cast<double>(samples - trim) * 1000.0 / first->rate;
}

// --- Ogg: granule position of the last page over the codec's rate ------------------

std::optional<double> oggLength(File& file, std::string& whyNot) {
    // An Ogg page is at most 65307 bytes, so a window of 65536 at the end of the file holds the
    // whole last page.
    static constexpr std::uint64_t kWindow = 64 << 10;
    const Bytes head = file.read(0, kWindow);
    // 27 bytes of page header and at least one entry of the segment table.
    if (head.size() < 28) {
        whyNot = "Ogg file too short";
        return std::nullopt;
    }
    const std::uint32_t serial = le32(head.data() + 14);
    // Byte 26 counts the entries of the segment table, and the first packet starts right after
    // them: at 28 for a single entry.
    const std::uint64_t packet = 27 + static_cast<std::uint64_t>(head[26]);
    std::uint64_t rate = 0, preSkip = 0;
    if (packet + 16 <= head.size() && head[packet] == 1 && tagIs(head.data() + packet + 1, "vorbis")) {
        rate = le32(head.data() + packet + 12);
    } else if (packet + 12 <= head.size() && tagIs(head.data() + packet, "OpusHead")) {
        rate = 48000; // Opus granules count at 48 kHz whatever the input rate
        // Samples a decoder drops at the start; the granule position includes them.
        preSkip = le16(head.data() + packet + 10);
    } else {
        whyNot = "Ogg file that is neither Vorbis nor Opus";
        return std::nullopt;
    }
    if (rate == 0) {
        whyNot = "Ogg file with a damaged header";
        return std::nullopt;
    }
    const std::uint64_t tailAt = file.size() > kWindow ? file.size() - kWindow : 0;
    const Bytes tail = file.read(tailAt, kWindow);
    // Goes backwards so that the first match is the last page. The index is unsigned, hence the
    // break at 0 before it would wrap. With fewer than 27 bytes the loop body does not run.
    for (std::uint64_t i = tail.size() >= 27 ? tail.size() - 27 : 0; i + 27 <= tail.size(); --i) {
        const std::uint8_t* p = tail.data() + i;
        // The serial number keeps out pages of other streams in the same file.
        if (tagIs(p, "OggS") && p[4] == 0 && le32(p + 14) == serial) {
            const std::uint64_t granule = le64(p + 6);
            // All bits set means that no packet ends on this page, so an earlier page has to give
            // the position.
            if (granule != ~0ull) {
                // Keeps the subtraction from wrapping. For Opus, granule 96312 with 312 to skip
                // leaves 96000 samples, 2000 ms.
                if (granule <= preSkip) break;
                return static_cast<double>(granule - preSkip) * 1000.0 / static_cast<double>(rate);
            }
        }
        if (i == 0) break;
    }
    whyNot = "no audio data";
    return std::nullopt;
}

} // namespace

// The result is in milliseconds. Each path that returns nothing has set whyNot; on success it is
// left untouched.
std::optional<double> probeSoundLengthMs(const std::string& path, std::string& whyNot) {
    File f(path);
    if (!f.ok()) {
        whyNot = "cannot open the file";
        return std::nullopt;
    }
    const Bytes magic = f.read(0, 12);
    if (magic.size() >= 12 && tagIs(magic.data(), "RIFF") && tagIs(magic.data() + 8, "WAVE"))
        return wavLength(f, whyNot);
    if (magic.size() >= 4 && tagIs(magic.data(), "OggS")) return oggLength(f, whyNot);
    // MP3 has no fixed signature at its start, so it comes last and searches for frames.
    return mp3Length(f, whyNot);
}

} // namespace engine::audio::detail
