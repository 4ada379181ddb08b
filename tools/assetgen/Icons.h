#pragma once
// The application icon at the sizes of the desktop icon theme: icons/holdfast_N.png
// of the resource root (the window's icon too).
#include <string>
#include <vector>

namespace art {

// Edge lengths in pixels, smallest first.
const std::vector<int>& appIconSizes();
void writeAppIcons(const std::string& root);

} // namespace art
