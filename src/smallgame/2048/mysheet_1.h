#pragma once
// The 2048 mini-game's frame catalogue: where each of the 23 frames of its sheet lies.
// Read from assets/smallgame/2048/mysheet_1.json in the resource root at first use and kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ImageSheet.h"

namespace mysheet_1 {

inline constexpr const char* imageFile = "assets/smallgame/2048/mysheet_1.png";

// The sheet record handed to engine::newImageSheet with imageFile. Empty (no
// frames) when the catalogue file is missing or damaged; that is reported once.
const engine::SheetOptions& getSheet();
// Position (from 1) of a named frame, or nullopt for a name not in the catalogue.
std::optional<int> getFrameIndex(std::string_view name);
// Frame names by position, for naming an image sheet's frames.
const std::vector<std::string>& frameNames();

} // namespace mysheet_1
