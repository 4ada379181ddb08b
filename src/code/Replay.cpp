// Replay codec. A fixed 31-byte header, then one record per input: a varint of
// the zigzagged frame step and the phase, then x and y, each a varint step from
// that axis's previous value in the file's grid (2^g / 256 content units, g the
// largest that fits every such coordinate of the file), or an escape followed by
// the float's four bytes where the value is not a multiple of 1/256. Window and
// driver coordinates are almost always such multiples (a window of scale 2
// gives halves, the bot quarters), and a finger moves a few units a frame, so
// a moved input takes three to five bytes.
#include "code/Replay.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace code {

namespace {

constexpr char kMagic[4] = {'H', 'F', 'R', '\x1a'};
constexpr std::size_t kHeaderBytes = 31;
constexpr int kMaxGrid = 8;
constexpr std::size_t kMinInputBytes = 3;
constexpr std::uint8_t kFlagShield = 1, kFlagSlowDown = 2;
constexpr double kFixedScale = 256;
// Fixed values stay where int / 256 is an exact float.
constexpr std::int64_t kFixedLimit = std::int64_t{1} << 24;

void putLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// The value in 1/256 units when that is exact (and not -0, whose sign would be lost).
std::optional<std::int64_t> fixedOf(float x) {
    if (!std::isfinite(x) || (x == 0 && std::signbit(x))) return std::nullopt;
    const double scaled = static_cast<double>(x) * kFixedScale;
    if (scaled != std::trunc(scaled) || std::fabs(scaled) > static_cast<double>(kFixedLimit)) return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

// The largest g <= 8 such that every 1/256 multiple of the file is one of 2^g / 256.
int gridOf(const Replay& r) {
    int g = kMaxGrid;
    for (const auto& in : r.inputs)
        for (float c : {in.x, in.y})
            if (auto f = fixedOf(c); f && *f != 0)
                while (g > 0 && (*f & ((std::int64_t{1} << g) - 1)) != 0) --g;
    return g;
}

void putCoordinate(std::string& out, float x, std::int64_t& previous, int grid) {
    if (auto f = fixedOf(x)) {
        putVarint(out, zigzag((*f - previous) >> grid) << 1);
        previous = *f;
        return;
    }
    putVarint(out, 1);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    putLe(out, bits, 4);
}

class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    std::size_t left() const { return b_.size() - at_; }
    bool le(std::uint64_t& v, int bytes) {
        if (left() < static_cast<std::size_t>(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b_[at_++])) << (8 * i);
        return true;
    }
    // false with overlong set for more than ten bytes or bits beyond 64.
    bool varint(std::uint64_t& v, bool& overlong) {
        v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (left() == 0) return false;
            const auto byte = static_cast<unsigned char>(b_[at_++]);
            if (shift == 63 && byte > 1) break;
            v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return true;
        }
        overlong = true;
        return false;
    }
    bool bytes(char* to, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(to, b_.data() + at_, n);
        at_ += n;
        return true;
    }

private:
    std::string_view b_;
    std::size_t at_ = 0;
};

ReplayRead refuse(std::string why) { return {std::nullopt, std::move(why)}; }

} // namespace

std::string encodeReplay(const Replay& r) {
    std::string out(kMagic, sizeof kMagic);
    putLe(out, kReplayFormatVersion, 2);
    putLe(out, r.simulationVersion, 2);
    putLe(out, r.seed, 8);
    out.push_back(static_cast<char>((r.shield ? kFlagShield : 0) | (r.slowDown ? kFlagSlowDown : 0)));
    out.push_back(static_cast<char>(r.forcedPattern));
    putLe(out, r.endFrame, 4);
    putLe(out, r.score, 4);
    putLe(out, r.inputs.size(), 4);
    const int grid = gridOf(r);
    out.push_back(static_cast<char>(grid));
    std::int64_t frame = 0, px = 0, py = 0;
    for (const auto& in : r.inputs) {
        putVarint(out, zigzag(static_cast<std::int64_t>(in.frame) - frame) << 2 | (in.phase & 3));
        frame = in.frame;
        putCoordinate(out, in.x, px, grid);
        putCoordinate(out, in.y, py, grid);
    }
    return out;
}

ReplayRead decodeReplay(std::string_view bytes) {
    if (bytes.size() > kMaxReplayBytes)
        return refuse("oversized: " + std::to_string(bytes.size()) + " bytes, at most " +
                      std::to_string(kMaxReplayBytes));
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return refuse(bytes.size() < sizeof kMagic ? "truncated: no header" : "not a replay file");
    if (bytes.size() < kHeaderBytes) return refuse("truncated: header");
    Reader in(bytes.substr(sizeof kMagic));
    std::uint64_t format = 0, sim = 0, seed = 0, flags = 0, forced = 0, endFrame = 0, score = 0, count = 0;
    in.le(format, 2);
    in.le(sim, 2);
    in.le(seed, 8);
    in.le(flags, 1);
    in.le(forced, 1);
    in.le(endFrame, 4);
    in.le(score, 4);
    in.le(count, 4);
    std::uint64_t grid = 0;
    in.le(grid, 1);
    if (format != kReplayFormatVersion)
        return refuse("format version " + std::to_string(format) + ", this game reads " +
                      std::to_string(kReplayFormatVersion));
    if (sim != kSimulationVersion)
        return refuse("simulation version " + std::to_string(sim) + ", this game plays " +
                      std::to_string(kSimulationVersion));
    if (flags & ~std::uint64_t{kFlagShield | kFlagSlowDown}) return refuse("unknown starting-state flags");
    if (grid > kMaxGrid) return refuse("bad coordinate grid " + std::to_string(grid));
    if (count > in.left() / kMinInputBytes) return refuse("truncated: " + std::to_string(count) + " inputs announced");

    Replay r;
    r.simulationVersion = static_cast<std::uint16_t>(sim);
    r.seed = seed;
    r.shield = flags & kFlagShield;
    r.slowDown = flags & kFlagSlowDown;
    r.forcedPattern = static_cast<std::uint8_t>(forced);
    r.endFrame = static_cast<std::uint32_t>(endFrame);
    r.score = static_cast<std::uint32_t>(score);
    r.inputs.reserve(count);
    std::int64_t frame = 0;
    std::int64_t axis[2] = {0, 0};
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string at = "input " + std::to_string(i + 1) + ": ";
        std::uint64_t v = 0;
        bool overlong = false;
        if (!in.varint(v, overlong)) return refuse(overlong ? at + "bad number" : "truncated: " + at + "frame");
        ReplayInput input;
        input.phase = static_cast<std::uint8_t>(v & 3);
        const std::int64_t step = unzigzag(v >> 2);
        if (step < 0) return refuse(at + "frames go backwards");
        frame += step;
        if (frame > static_cast<std::int64_t>(r.endFrame)) return refuse(at + "after the end of the run");
        input.frame = static_cast<std::uint32_t>(frame);
        float* coordinate[2] = {&input.x, &input.y};
        for (int k = 0; k < 2; ++k) {
            if (!in.varint(v, overlong))
                return refuse(overlong ? at + "bad number" : "truncated: " + at + "coordinate");
            if (v == 1) {
                std::uint64_t raw = 0;
                if (!in.le(raw, 4)) return refuse("truncated: " + at + "coordinate");
                const auto bits = static_cast<std::uint32_t>(raw);
                std::memcpy(coordinate[k], &bits, sizeof bits);
                if (!std::isfinite(*coordinate[k])) return refuse(at + "coordinate not finite");
                continue;
            }
            if (v & 1) return refuse(at + "bad coordinate");
            // Steps larger than the whole range are refused before they could overflow.
            const std::int64_t d = unzigzag(v >> 1);
            if (d > 2 * kFixedLimit || d < -2 * kFixedLimit) return refuse(at + "coordinate out of range");
            axis[k] += d * (std::int64_t{1} << grid);
            if (axis[k] > kFixedLimit || axis[k] < -kFixedLimit) return refuse(at + "coordinate out of range");
            *coordinate[k] = static_cast<float>(static_cast<double>(axis[k]) / kFixedScale);
        }
        r.inputs.push_back(input);
    }
    if (in.left() != 0) return refuse("trailing bytes after the inputs");
    return {std::move(r), {}};
}

} // namespace code
