#include "engine/ExactMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace engine::exact {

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

// std::bit_cast, which the browser build's library lacks.
template <class To, class From> To bitCast(From from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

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

// sin and cos of n * pi/2 + r, q = n mod 4.
double sinOf(int q, double r) {
    switch (q) {
    case 0: return sinKernel(r);
    case 1: return cosKernel(r);
    case 2: return -sinKernel(r);
    default: return -cosKernel(r);
    }
}

double cosOf(int q, double r) {
    switch (q) {
    case 0: return cosKernel(r);
    case 1: return -sinKernel(r);
    case 2: return -cosKernel(r);
    default: return sinKernel(r);
    }
}

// 2/pi = sum of kTwoOverPiWords[j] * 2^(-32 (j + 1)): as many words as the largest
// float needs (its exponent, then 160 bits).
constexpr std::uint32_t kTwoOverPiWords[] = {0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599,
                                             0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0};

// Below this the three-part pi/2 reduces exactly enough: n < 2^19, so n times
// each 33-bit part is exact.
constexpr float kLargeAngle = 524288.0f; // 2^19

// reduce() for a finite float of 2^19 or more: |x| = m * 2^e, m a 24-bit whole
// number and e >= -4, so x * 2/pi modulo 4 needs only the words of 2/pi from
// about 2^-e on: m times five of them, 184 bits, held in 32-bit limbs.
int reduceLarge(float x, double& r) {
    const std::uint32_t bits = bitCast<std::uint32_t>(x);
    const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int e = static_cast<int>((bits >> 23) & 0xffu) - 150;
    // Words before j0 make multiples of 4 only; s = e - 32 (j0 + 1) is in [-36, 1].
    int j0 = 0;
    while (e - 32 * (j0 + 1) >= 2) ++j0;
    const int s = e - 32 * (j0 + 1);
    // a = sum of m * word(j0 + t) * 2^(32 (4 - t)); |x| * 2/pi = a * 2^(s - 128).
    std::uint32_t a[7] = {};
    for (int t = 0; t < 5; ++t) {
        std::uint64_t carry = m * kTwoOverPiWords[j0 + t];
        for (int limb = 4 - t; carry != 0; ++limb) {
            const std::uint64_t sum = a[limb] + (carry & 0xffffffffu);
            a[limb] = static_cast<std::uint32_t>(sum);
            carry = (carry >> 32) + (sum >> 32);
        }
    }
    // Bits [from, from + count) of a, count <= 64; bits below 0 are 0.
    const auto field = [&a](int from, int count) {
        std::uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i) {
            const int b = from + i;
            v = v << 1 | (b < 0 ? 0u : (a[b / 32] >> (b % 32)) & 1u);
        }
        return v;
    };
    const int point = 128 - s; // the binary point of |x| * 2/pi in a
    unsigned n = static_cast<unsigned>(field(point, 2));
    std::uint64_t hi = field(point - 64, 64);
    std::uint64_t lo = field(point - 128, 64);
    // A fraction of a half or more belongs to the next quadrant, as 1 - f.
    const bool next = hi >> 63;
    if (next) {
        ++n;
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    const double f = static_cast<double>(hi) * 0x1p-64 + static_cast<double>(lo) * 0x1p-128;
    double v = f * kPio2;
    if (next) v = -v;
    if (x < 0) {
        v = -v;
        n = 0u - n;
    }
    r = v;
    return static_cast<int>(n & 3u);
}

int reduceFloat(float x, double& r) { return (x < 0 ? -x : x) < kLargeAngle ? reduce(x, r) : reduceLarge(x, r); }

constexpr double kLog2e = 1.44269504088896338700;
// ln 2 = kLn2Hi + kLn2Lo; kLn2Hi has 32 significant bits, so k * kLn2Hi is
// exact for the k of any float.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

// e^r on [-ln2/2, ln2/2]: the series to r^14, Horner.
double expKernel(double r) {
    constexpr double kFactorials[] = {87178291200.0, 6227020800.0, 479001600.0, 39916800.0, 3628800.0,
                                      362880.0,      40320.0,      5040.0,      720.0,      120.0,
                                      24.0,          6.0,          2.0,         1.0,        1.0};
    double p = 0;
    for (double f : kFactorials) p = p * r + 1.0 / f;
    return p;
}

} // namespace

double sin(double x) {
    double r = 0;
    const int q = reduce(x, r);
    return sinOf(q, r);
}

double cos(double x) {
    double r = 0;
    const int q = reduce(x, r);
    return cosOf(q, r);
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

float sinf(float x) {
    if (!std::isfinite(x)) return x - x; // NaN for NaN and both infinities
    if (x == 0) return x;                // keeps -0
    double r = 0;
    const int q = reduceFloat(x, r);
    return static_cast<float>(sinOf(q, r));
}

float cosf(float x) {
    if (!std::isfinite(x)) return x - x;
    if (x == 0) return 1.0f; // what the kernel gives, without it: most bodies are placed unturned
    double r = 0;
    const int q = reduceFloat(x, r);
    return static_cast<float>(cosOf(q, r));
}

void sincosf(float x, float& sin, float& cos) {
    if (!std::isfinite(x)) {
        sin = cos = x - x;
        return;
    }
    if (x == 0) { // as cosf and sinf: Box2D turns every body it places, most by 0
        sin = x;
        cos = 1.0f;
        return;
    }
    double r = 0;
    const int q = reduceFloat(x, r);
    sin = static_cast<float>(sinOf(q, r));
    cos = static_cast<float>(cosOf(q, r));
}

float atan2f(float y, float x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kPio4 = 0.78539816339744830962;
    constexpr double kThreePio4 = 2.35619449019234492885;
    const double ax = x < 0 ? -static_cast<double>(x) : x;
    const double ay = y < 0 ? -static_cast<double>(y) : y;
    double v = 0;
    if (std::isinf(y)) {
        v = std::isinf(x) ? (x > 0 ? kPio4 : kThreePio4) : kPio2;
    } else if (std::isinf(x)) {
        v = x > 0 ? 0 : kPi;
    } else if (y == 0) {
        v = std::signbit(x) ? kPi : 0;
    } else if (x == 0) {
        v = kPio2;
    } else {
        // Floats' quotients lie well inside double's range.
        const double a = atan(ay / ax);
        v = x > 0 ? a : kPi - a;
    }
    return static_cast<float>(std::signbit(y) ? -v : v);
}

float expf(float x) {
    if (std::isnan(x)) return x + x;
    if (x > 89.0f) return std::numeric_limits<float>::infinity(); // e^88.73 is over the largest float
    if (x < -104.0f) return 0.0f;                                 // under half the smallest
    const double k = nearest(x * kLog2e);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    const double scale = bitCast<double>(static_cast<std::uint64_t>(1023 + static_cast<long long>(k)) << 52);
    return static_cast<float>(expKernel(r) * scale);
}

} // namespace engine::exact
