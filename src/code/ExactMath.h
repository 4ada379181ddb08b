#pragma once
// The trigonometry of the run, the same on every machine: sin, cos, tan and
// atan from additions, multiplications and divisions alone (no C library, whose
// functions differ between systems in their last bits), in IEEE double, which
// every target the game builds for computes alike once contraction into fused
// multiply-adds is off (the top-level CMakeLists turns it off).
//
// sin and cos: the angle is reduced by multiples of pi/2 split in three parts
// (Cody and Waite), then a Taylor polynomial of degree 21 on [-pi/4, pi/4];
// atan: by symmetry and atan(x) = pi/6 + atan((x*sqrt3 - 1)/(x + sqrt3)) to
// |x| <= 2 - sqrt3, then its series to x^31. Within a few units in the last
// place of the C library's results, for angles of a few thousand radians.
namespace code::exact {

double sin(double x);
double cos(double x);
double tan(double x);
double atan(double x);

} // namespace code::exact
