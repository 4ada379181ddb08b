#include "code/ExactMath.h"

namespace code::exact {

namespace {

constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 = kPio2a + kPio2b + kPio2c; the first two have 33 significant bits, so
// n * each is exact for the n of any angle the game uses.
constexpr double kPio2a = 1.57079632673412561417e+00;
constexpr double kPio2b = 6.07710050630396597660e-11;
constexpr double kPio2c = 2.02226624871116645580e-21;
constexpr double kPio2 = 1.57079632679489661923;
constexpr double kPio6 = 0.52359877559829887308;
constexpr double kSqrt3 = 1.73205080756887729353;
constexpr double kTwoMinusSqrt3 = 0.26794919243112270647;

// Rounds to the nearest whole number (halves away from zero) without the library.
double nearest(double v) {
    const double h = v < 0 ? v - 0.5 : v + 0.5;
    return static_cast<double>(static_cast<long long>(h));
}

// sin and cos on [-pi/4, pi/4]: 1/k! from 1/2! to 1/21!, Horner in r*r.
double sinKernel(double r) {
    const double z = r * r;
    double p = -1.0 / 51090942171709440000.0; // -1/21!
    p = p * z + 1.0 / 121645100408832000.0;   // 1/19!
    p = p * z - 1.0 / 355687428096000.0;      // 1/17!
    p = p * z + 1.0 / 1307674368000.0;        // 1/15!
    p = p * z - 1.0 / 6227020800.0;           // 1/13!
    p = p * z + 1.0 / 39916800.0;             // 1/11!
    p = p * z - 1.0 / 362880.0;               // 1/9!
    p = p * z + 1.0 / 5040.0;                 // 1/7!
    p = p * z - 1.0 / 120.0;                  // 1/5!
    p = p * z + 1.0 / 6.0;                    // 1/3!
    return r - r * z * p;
}

double cosKernel(double r) {
    const double z = r * r;
    double p = 1.0 / 2432902008176640000.0; // 1/20!
    p = p * z - 1.0 / 6402373705728000.0;   // 1/18!
    p = p * z + 1.0 / 20922789888000.0;     // 1/16!
    p = p * z - 1.0 / 87178291200.0;        // 1/14!
    p = p * z + 1.0 / 479001600.0;          // 1/12!
    p = p * z - 1.0 / 3628800.0;            // 1/10!
    p = p * z + 1.0 / 40320.0;              // 1/8!
    p = p * z - 1.0 / 720.0;                // 1/6!
    p = p * z + 1.0 / 24.0;                 // 1/4!
    p = p * z - 0.5;                        // 1/2!
    return 1.0 + z * p;
}

// x = n * pi/2 + r, |r| <= pi/4 (a hair more after rounding); returns n mod 4.
int reduce(double x, double& r) {
    const double n = nearest(x * kTwoOverPi);
    r = ((x - n * kPio2a) - n * kPio2b) - n * kPio2c;
    return static_cast<int>(static_cast<long long>(n) & 3);
}

// atan on [0, 2 - sqrt3]: the series to u^31.
double atanKernel(double u) {
    const double z = u * u;
    double p = -1.0 / 31.0;
    for (int k = 29; k >= 3; k -= 2) p = p * z + ((k / 2) % 2 ? -1.0 : 1.0) / k;
    return u + u * z * p;
}

} // namespace

double sin(double x) {
    double r = 0;
    switch (reduce(x, r)) {
    case 0: return sinKernel(r);
    case 1: return cosKernel(r);
    case 2: return -sinKernel(r);
    default: return -cosKernel(r);
    }
}

double cos(double x) {
    double r = 0;
    switch (reduce(x, r)) {
    case 0: return cosKernel(r);
    case 1: return -sinKernel(r);
    case 2: return -cosKernel(r);
    default: return sinKernel(r);
    }
}

double tan(double x) { return sin(x) / cos(x); }

double atan(double x) {
    const bool negative = x < 0;
    double a = negative ? -x : x;
    const bool inverted = a > 1;
    if (inverted) a = 1 / a;
    double v = a > kTwoMinusSqrt3 ? kPio6 + atanKernel((a * kSqrt3 - 1) / (a + kSqrt3)) : atanKernel(a);
    if (inverted) v = kPio2 - v;
    return negative ? -v : v;
}

} // namespace code::exact
