#pragma once
// Images and descriptions outside the sprite sheets: the slow-down gauge, the
// 2048 tile marker, the particle textures and descriptions.
#include <string>

namespace art {

void writeGaugeImages(const std::string& root);
void writeTileMarker(const std::string& root);
void writeParticles(const std::string& root);

} // namespace art
