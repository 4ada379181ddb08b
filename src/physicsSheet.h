#pragma once
// The ball's collision-shape catalogue, compiled in. Also defines the catalogue
// type that the monster catalogue (sheet_phsics) shares.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PhysicsTypes.h"

namespace physicsSheet {

// Shapes by name; each shape is its list of fixture records, in order.
struct ShapeCatalogue {
    std::map<std::string, std::vector<engine::FixtureDef>, std::less<>> data;

    // The shape's fixture records, in order (one body fixture each); an empty
    // list for an unknown name. Valid as long as the catalogue.
    const std::vector<engine::FixtureDef>& get(std::string_view name) const;
    // pe_fixture_id of fixture `position` (from 1) of the shape; "" when absent.
    std::string getFixtureId(std::string_view name, int position) const;
};

// Fixture with the values every shape of the game shares: sensor, density 2,
// no friction or bounce, meets everything.
engine::FixtureDef sensorFixture();
// Multiplies every polygon coordinate and every radius by scale.
void scaleCatalogue(ShapeCatalogue& catalogue, double scale);

// A new catalogue built afresh from the compiled-in data, scaled: one shape,
// "5x5-19-19", a circle of radius 6 at scale 1.
ShapeCatalogue physicsData(double scale = 1);

} // namespace physicsSheet
