/*
 * Looks up collision shapes by name and builds the ball's catalogue. physicsData starts from the
 * shared fixture values, adds the radius and scales the finished catalogue once, so a caller
 * should not scale the result again.
 */
#include "physicsSheet.h"

namespace physicsSheet {

const std::vector<engine::FixtureDef>& ShapeCatalogue::get(std::string_view name) const {
    // A lasting empty list, so that an unknown name can still be answered with a reference.
    static const std::vector<engine::FixtureDef> none;
    auto it = data.find(name);
    return it == data.end() ? none : it->second;
}

std::string ShapeCatalogue::getFixtureId(std::string_view name, int position) const {
    auto it = data.find(name);
    // The range check comes before the shift from 1-based position to 0-based index; 0 or size + 1
    // gives an empty string.
    if (it == data.end() || position < 1 || position > static_cast<int>(it->second.size())) return {};
    return it->second[static_cast<std::size_t>(position - 1)].pe_fixture_id;
}

engine::FixtureDef sensorFixture() {
    engine::FixtureDef f;
    f.pe_fixture_id = "";
    f.density = 2;
    f.friction = 0;
    f.bounce = 0;
    f.isSensor = true;
    f.filter = engine::FixtureFilter{1, 65535, 0};
    return f;
}

void scaleCatalogue(ShapeCatalogue& catalogue, double scale) {
    for (auto& [name, fixtures] : catalogue.data) {
        for (auto& f : fixtures) {
            for (double& c : f.shape) c *= scale;
            // Polygon fixtures may carry no radius, so it is scaled only where present. Density is
            // left alone.
            if (f.radius) *f.radius *= scale;
        }
    }
}

ShapeCatalogue physicsData(double scale) {
    ShapeCatalogue cat;
    engine::FixtureDef ball = sensorFixture();
    ball.radius = 6;
    cat.data["5x5-19-19"] = {ball};
    // At scale 2 the ball's radius of 6 becomes 12.
    scaleCatalogue(cat, scale);
    return cat;
}

} // namespace physicsSheet
