#include "vokLib/myColor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct ColorCase {
    int r, g, b;
    double er, eg, eb;
};

std::string describe(const ColorCase& c)
{
    std::ostringstream s;
    s << "convertRGB(" << c.r << ", " << c.g << ", " << c.b << ") expected {" << c.er << ", "
      << c.eg << ", " << c.eb << "}";
    return s.str();
}

TEST(MyColor, ConvertRGBDividesEachChannelBy255)
{
    const ColorCase cases[] = {
        {0, 0, 0, 0.0, 0.0, 0.0},
        {255, 255, 255, 1.0, 1.0, 1.0},
        // Distinct channels catch swapped components.
        {1, 2, 3, 1 / 255.0, 2 / 255.0, 3 / 255.0},
        {252, 237, 56, 252 / 255.0, 237 / 255.0, 56 / 255.0},
        {0, 118, 165, 0.0, 0.46274509803921571, 0.6470588235294118},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c));
        const myColor::RGB colour = myColor::convertRGB(c.r, c.g, c.b);
        EXPECT_DOUBLE_EQ(colour.r, c.er);
        EXPECT_DOUBLE_EQ(colour.g, c.eg);
        EXPECT_DOUBLE_EQ(colour.b, c.eb);
    }
}

TEST(MyColor, ConvertRGBFillGivesTheComponentsInOrder)
{
    const auto [r, g, b] = myColor::convertRGBFill(myColor::convertRGB(0, 118, 165));
    EXPECT_DOUBLE_EQ(r, 0.0);
    EXPECT_DOUBLE_EQ(g, 118 / 255.0);
    EXPECT_DOUBLE_EQ(b, 165 / 255.0);

    const auto [x, y, z] = myColor::convertRGBFill(myColor::RGB{0.25, 0.5, 0.75});
    EXPECT_EQ(x, 0.25);
    EXPECT_EQ(y, 0.5);
    EXPECT_EQ(z, 0.75);
}

} // namespace
