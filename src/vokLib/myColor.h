#pragma once
// Colour converter: the display takes colour components as fractions 0..1,
// while the game's colours are written as whole numbers 0..255.
#include <tuple>

namespace myColor {

struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;

    bool operator==(const RGB&) const = default;
};

// Each channel divided by 255. Values are not clamped: 0..255 in gives 0..1 out.
RGB convertRGB(int r, int g, int b);

// The components as separate values: auto [r, g, b] = convertRGBFill(c);
std::tuple<double, double, double> convertRGBFill(const RGB& colour);

} // namespace myColor
