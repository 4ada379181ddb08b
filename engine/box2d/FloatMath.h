#pragma once
// Box2D's float functions, the same bits on every build: FloatMath.cpp defines
// sinf, cosf, sincosf, atan2f and expf, the C library functions Box2D calls
// (sqrtf is exact in every library), as engine/ExactMath's. A program's own
// definitions come before a shared library's when the dynamic linker binds
// libbox2d.so's calls, and before the C library's in a static link (the
// browser's), so Box2D, and everything else in the program, uses these.
namespace engine::box2d {

// Does nothing; makeWorld calls it so that every program with a world links
// FloatMath.cpp's definitions.
void linkFloatMath();

} // namespace engine::box2d
