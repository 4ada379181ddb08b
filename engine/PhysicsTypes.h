#pragma once
// Fixture records: how a body's outline is described (polygon or circle) and how
// it meets other bodies. Coordinates are content units relative to the body centre.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct FixtureFilter {
    std::uint16_t categoryBits = 1;
    std::uint16_t maskBits = 0xFFFF;
    std::int16_t groupIndex = 0;
    bool operator==(const FixtureFilter&) const = default;
};

struct FixtureDef {
    std::string pe_fixture_id;
    double density = 1;
    double friction = 0.3;
    double bounce = 0;
    bool isSensor = false;
    FixtureFilter filter;
    std::vector<double> shape;    // x1, y1, x2, y2, ... (polygon fixtures)
    std::optional<double> radius; // circle fixtures
    bool operator==(const FixtureDef&) const = default;
};

} // namespace engine
