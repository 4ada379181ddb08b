/*
 * Scales whole-number colour channels to fractions in double arithmetic, so 51 becomes 0.2 rather
 * than 0.
 */
#include "vokLib/myColor.h"

namespace myColor {

RGB convertRGB(int r, int g, int b) {
    constexpr double full = 255.0;
    return RGB{r / full, g / full, b / full};
}

std::tuple<double, double, double> convertRGBFill(const RGB& colour) { return {colour.r, colour.g, colour.b}; }

} // namespace myColor
