#pragma once
// Bitmap fonts: glyph atlases rendered from DejaVu with fill, outline and
// shadow, plus their tables (format in docs/formats.md).
#include <string>

namespace art {

struct BitmapFontLook;
// Writes fonts/game_1, fonts/best_2 and fonts/this_score_1 (.json + .png) under root.
void writeBitmapFonts(const std::string& root);

} // namespace art
