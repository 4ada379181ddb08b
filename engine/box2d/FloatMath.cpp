// No <cmath> here: the C library declares these names itself, with exception
// specifications that differ between libraries.
#include "engine/box2d/FloatMath.h"

#include "engine/ExactMath.h"

void engine::box2d::linkFloatMath() {}

extern "C" {

float sinf(float x) noexcept { return engine::exact::sinf(x); }
float cosf(float x) noexcept { return engine::exact::cosf(x); }
void sincosf(float x, float* sin, float* cos) noexcept { engine::exact::sincosf(x, *sin, *cos); }
float atan2f(float y, float x) noexcept { return engine::exact::atan2f(y, x); }
float expf(float x) noexcept { return engine::exact::expf(x); }

} // extern "C"
