/*
 * A plain value type for planar coordinates, with componentwise addition and subtraction and
 * memberwise equality; both coordinates start at zero when default-constructed.
 */
#pragma once

namespace Geometry {

// A point (or a vector) of the plane.
template <typename T> class Point2 {
public:
    constexpr Point2() = default;
    constexpr Point2(T x, T y) : x_(x), y_(y) {}

    constexpr T GetX() const { return x_; }
    constexpr T GetY() const { return y_; }
    constexpr void SetX(T x) { x_ = x; }
    constexpr void SetY(T y) { y_ = y; }

    constexpr Point2 operator+(const Point2& other) const { return Point2(x_ + other.x_, y_ + other.y_); }
    constexpr Point2 operator-(const Point2& other) const { return Point2(x_ - other.x_, y_ - other.y_); }
    // Compares x and then y with their own ==, so a double point holding a NaN coordinate is
    // unequal even to itself.
    constexpr bool operator==(const Point2& other) const = default;

private:
    T x_{};
    T y_{};
};

} // namespace Geometry
