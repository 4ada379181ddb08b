/*
 * Turns a Cairo surface into a QOI file: the pixels are first copied into straight-alpha RGBA
 * bytes, then encoded in one pass, row by row from the top left. For each pixel the encoder takes
 * the first form that fits, from a run or a table index through small differences to full values.
 * The previous pixel and a table of 64 colours are its only memory, and a decoder rebuilds both in
 * step.
 */
#include "Qoi.h"

#include <fstream>
#include <stdexcept>

namespace art {
namespace {

struct Px {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Px&) const = default;
};

// The decoder computes the same slot, so the factors are fixed by the format. Opaque black gives
// 255 * 11 % 64 = 53.
int hashOf(Px p) { return (p.r * 3 + p.g * 5 + p.b * 7 + p.a * 11) % 64; }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

} // namespace

std::vector<std::uint8_t> encodeQoi(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out{'q', 'o', 'i', 'f'};
    put32(out, width);
    put32(out, height);
    out.push_back(4); // RGBA
    out.push_back(0); // sRGB with linear alpha
    // The format starts from a zeroed table and opaque black, so an image that opens in opaque
    // black begins with a run.
    Px seen[64] = {};
    Px prev{0, 0, 0, 255};
    int run = 0;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < n; ++i) {
        const Px p{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
        if (p == prev) {
            // Six bits hold the length minus one. A run stops at 62 because 63 and 64 would give
            // 0xfe and 0xff, the marks of full pixels. The last pixel must flush too, as no later
            // one will.
            if (++run == 62 || i + 1 == n) {
                out.push_back(static_cast<std::uint8_t>(0xc0 | (run - 1)));
                run = 0;
            }
            continue;
        }
        if (run > 0) {
            out.push_back(static_cast<std::uint8_t>(0xc0 | (run - 1)));
            run = 0;
        }
        const int h = hashOf(p);
        if (seen[h] == p) {
            out.push_back(static_cast<std::uint8_t>(h));
        } else {
            seen[h] = p;
            // Differences wrap in eight bits: from 255 to 1 is 2, and the decoder's byte addition
            // wraps back.
            const int dr = static_cast<std::int8_t>(p.r - prev.r), dg = static_cast<std::int8_t>(p.g - prev.g),
                      db = static_cast<std::int8_t>(p.b - prev.b);
            const int drg = dr - dg, dbg = db - dg;
            // The difference forms carry no alpha, so a changed alpha needs all four channels.
            if (p.a != prev.a) {
                out.insert(out.end(), {0xff, p.r, p.g, p.b, p.a});
            } else if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                out.push_back(static_cast<std::uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
            } else if (dg >= -32 && dg <= 31 && drg >= -8 && drg <= 7 && dbg >= -8 && dbg <= 7) {
                out.push_back(static_cast<std::uint8_t>(0x80 | (dg + 32)));
                out.push_back(static_cast<std::uint8_t>((drg + 8) << 4 | (dbg + 8)));
            } else {
                out.insert(out.end(), {0xfe, p.r, p.g, p.b});
            }
        }
        prev = p;
    }
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

void writeQoi(cairo_surface_t* surface, const std::string& path) {
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        throw std::runtime_error("cannot write " + path + ": not an ARGB32 image");
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const std::uint32_t a = px >> 24;
            std::uint8_t* o =
                &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
            // Undo the premultiplication exactly as Cairo's PNG writer does.
            auto straight = [a](std::uint32_t c) {
                // Adding a / 2 rounds to nearest: c 64 with a 128 gives (16320 + 64) / 128 = 128.
                // Zero alpha is caught first, as it would divide by zero.
                return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
            };
            o[0] = straight((px >> 16) & 0xff);
            o[1] = straight((px >> 8) & 0xff);
            o[2] = straight(px & 0xff);
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    const auto bytes = encodeQoi(rgba, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace art
