/*
 * Builds a catalogue of sensor fixtures from a constant table of named polygon outlines. Each call
 * walks the table, makes one fixture per polygon under the shape's name, and scales the finished
 * catalogue in a single step. The table itself stays in unscaled units, so one call has no effect
 * on the next.
 */
#include "sheet_phsics.h"

#include <initializer_list>
#include <utility>

namespace sheet_phsics {
namespace {

using Polygon = std::initializer_list<double>;

struct Shape {
    const char* name;
    // An initializer_list does not own its numbers. They stay valid here because the table is
    // initialised in place at namespace scope. Where a shape has two polygons they share an edge:
    // both parts of role1_3 contain (34, 12.5) and (37, -16.5).
    std::initializer_list<Polygon> fixtures;
};

// Vertices as x1, y1, x2, y2, ...
const Shape shapes[] = {
    {"role1_2", {{37, 12.5, -34, 12.5, -51, -3.5, -38, -15.5, 38, -15.5, 52, -1.5}}},
    {"role1_3", {{-39, -16.5, 37, -16.5, 34, 12.5, -37, 10.5, -50, -2.5}, {34, 12.5, 37, -16.5, 48, 0.5}}},
    {"role1_4", {{-38, -15.5, 38, -15.5, 37, 13.5, -37, 12.5, -52, -5.5}, {37, 13.5, 38, -15.5, 48, -4.5}}},
    {"role2_2", {{-31.5, -15, -13.5, -27, 7.5, -29, 32.5, -9, 30.5, 25, -31.5, 25}}},
    {"role2_3", {{-31.5, -15, -13.5, -27, 7.5, -29, 32.5, -9, 31.5, 26, -32.5, 23}}},
    {"role3_2", {{-24.5, 24.5, -23.5, -25.5, 22.5, -24.5, 22.5, 24.5}}},
    {"role3_3", {{-23.5, 24.5, -24.5, -26.5, 22.5, -26.5, 23.5, 24.5}}},
    {"role4_2", {{-16, 4.5, 22, 15.5, -2, 21.5, -20, 16.5, -30, 6.5}, {18, -26.5, 29, -8.5, 22, 15.5, -16, 4.5}}},
    {"role4_3", {{-13, 4.5, 24, 9.5, 4, 22.5, -28, 13.5, -27, 4.5}, {17, -26.5, 27, -6.5, 24, 9.5, -13, 4.5}}},
    {"role5_2",
     {{-10.5, 21.5, -21.5, 10.5, -23.5, -6.5, -17.5, -17.5, 23.5, -3.5, 19.5, 10.5, 7.5, 22.5},
      {15.5, -19.5, 23.5, -3.5, -17.5, -17.5, -0.5, -25.5}}},
    {"role5_3",
     {{23.5, -8.5, 23.5, 8.5, -6.5, 24.5, -21.5, 11.5, -24.5, -5.5, -12.5, -21.5, 8.5, -24.5},
      {-6.5, 24.5, 23.5, 8.5, 10.5, 23.5}}},
    {"role6_2", {{-13, 8, -18, -7, -2, -19, 11, -14, 15, 2, 4, 14}}},
    {"role6_3", {{10, -15, 17, -4, 9, 9, -3, 13, -14, 5, -16, -8, -4, -20}}},
};

} // namespace

ShapeCatalogue physicsData(double scale) {
    ShapeCatalogue cat;
    for (const Shape& s : shapes) {
        auto& fixtures = cat.data[s.name];
        for (const Polygon& p : s.fixtures) {
            engine::FixtureDef f = physicsSheet::sensorFixture();
            // Copies the numbers as a flat x, y sequence, so scaling works on the copy.
            f.shape.assign(p.begin(), p.end());
            fixtures.push_back(std::move(f));
        }
    }
    physicsSheet::scaleCatalogue(cat, scale);
    return cat;
}

} // namespace sheet_phsics
