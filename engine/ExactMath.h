#pragma once
// The simulation's trigonometry, the same on every machine: from additions,
// multiplications and divisions alone (no C library, whose functions differ
// between systems in their last bits), in IEEE double, which every target the
// game builds for computes alike once contraction into fused multiply-adds is
// off (the top-level CMakeLists turns it off).
//
// sin and cos: the angle is reduced by multiples of pi/2 split in three parts
// (Cody and Waite), then a Taylor polynomial of degree 21 on [-pi/4, pi/4];
// atan: by symmetry and atan(x) = pi/6 + atan((x*sqrt3 - 1)/(x + sqrt3)) to
// |x| <= 2 - sqrt3, then its series to x^31. Within a few units in the last
// place of the C library's results, for angles of a few thousand radians.
//
// The float functions are the ones Box2D calls (the physics backend gives
// them the C library's names, engine/box2d/FloatMath.cpp): each is the double
// evaluation above rounded once to float, so correctly rounded but for the
// rare argument whose value lies within a few double units of a float
// rounding boundary. They take every float: NaN and infinities as the C
// library does (sin, cos of an infinity: NaN; atan2 of the signed zeros and
// infinities: its table), -0 kept, angles of any size reduced with the bits of
// 2/pi (Payne and Hanek) beyond 2^19 radians.
namespace engine::exact {

double sin(double x);
double cos(double x);
double tan(double x);
double atan(double x);

float sinf(float x);
float cosf(float x);
void sincosf(float x, float& sin, float& cos);
float atan2f(float y, float x);
float expf(float x);

} // namespace engine::exact
