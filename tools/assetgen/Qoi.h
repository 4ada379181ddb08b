#pragma once
// QOI ("Quite OK Image") output: the same pixels as a PNG in a form that
// decodes several times faster (SDL_image reads it), for the big sheets the
// game decodes at start-up.
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

namespace art {

// Straight-alpha RGBA bytes encoded as QOI.
std::vector<std::uint8_t> encodeQoi(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);
// Writes an ARGB32 surface (premultiplied, as Cairo keeps it) as QOI with the
// straight-alpha values Cairo's PNG writer stores.
void writeQoi(cairo_surface_t* surface, const std::string& path);

} // namespace art
