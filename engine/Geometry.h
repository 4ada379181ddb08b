/*
 * Plain values with no shared state, passed and returned by copy. Affine maps are composed with
 * operator*, the right-hand one acting first, and inverse() takes a mapped point back.
 */
#pragma once
// Small value types shared by the runtime: points, rectangles, colours, 2D affine maps.
#include <cmath>

namespace engine {

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    // Edges count as inside on all four sides, so two rectangles that touch both contain the
    // points of their common edge.
    bool contains(Point p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
    // An empty rectangle still counts as a place: the default Rect united with {10, 10, 5, 5}
    // gives {0, 0, 15, 15}.
    Rect united(const Rect& o) const {
        float x0 = std::fmin(x, o.x), y0 = std::fmin(y, o.y);
        float x1 = std::fmax(x + w, o.x + o.w), y1 = std::fmax(y + h, o.y + o.h);
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// Colour components from 0 to 1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

// x' = a*x + c*y + tx; y' = b*x + d*y + ty.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotate(float degrees) {
        float r = degrees * 3.14159265358979323846f / 180.0f;
        float cs = std::cos(r), sn = std::sin(r);
        return {cs, sn, -sn, cs, 0, 0};
    }
    // (this * o)(p) = this(o(p))
    Affine operator*(const Affine& o) const {
        // translate(10, 0) * scale(2, 2) sends x = 3 to 6, then to 16; the other order gives 26.
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    float determinant() const { return a * d - b * c; }
    Affine inverse() const {
        float det = determinant();
        // A map that flattens the plane has no inverse; the all-zero map returned instead sends
        // every point to (0, 0).
        if (det == 0) return {0, 0, 0, 0, 0, 0};
        float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
    // The tolerance absorbs rotate()'s rounding, so a half turn passes; a quarter turn does not.
    bool axisAligned() const { return std::fabs(b) < 1e-6f && std::fabs(c) < 1e-6f; }
};

} // namespace engine
