#pragma once
// The run game's frame catalogue: where every named frame of "mySheet.png" lies.
// Read from mySheet.json in the resource root at first use and kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ImageSheet.h"

namespace mySheet {

inline constexpr const char* imageFile = "mySheet.png";

// The sheet record handed to engine::newImageSheet with imageFile. Empty (no
// frames) when the catalogue file is missing or damaged; that is reported once.
const engine::SheetOptions& getSheet();
// Position (from 1) of a named frame, or nullopt for a name not in the catalogue.
std::optional<int> getFrameIndex(std::string_view name);
// Frame names by position, for naming an image sheet's frames.
const std::vector<std::string>& frameNames();

} // namespace mySheet
