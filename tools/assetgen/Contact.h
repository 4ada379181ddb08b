#pragma once
// Contact sheets (every frame with its name) and mocks of every screen, drawn
// from the generated files exactly as the game places them, for review.
#include <string>

namespace art {

void writeContactSheets(const std::string& resDir, const std::string& outDir);

} // namespace art
