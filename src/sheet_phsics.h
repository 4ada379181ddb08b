#pragma once
// The monsters' collision-shape catalogue, compiled in: thirteen shapes named
// after the monster frame whose outline they follow. Polygons are convex and
// clockwise on screen, in content units around the body centre.
#include "physicsSheet.h"

namespace sheet_phsics {

using ShapeCatalogue = physicsSheet::ShapeCatalogue;

// A new catalogue built afresh from the compiled-in data, every coordinate
// multiplied by scale (so scaling never accumulates across calls).
ShapeCatalogue physicsData(double scale = 1);

} // namespace sheet_phsics
