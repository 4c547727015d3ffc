#include "Geometry/CornerAngle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Geometry::GetCornerAngle;
using Geometry::Point2;

namespace {

constexpr double pi = std::numbers::pi;

struct CornerCase {
    Point2<double> p0, p1, p2;
    double expected;
};

} // namespace

TEST(CornerAngle, IsTheSignedCounterClockwiseTurnFromTheFirstLegToTheSecond) {
    const CornerCase cases[] = {
        // From the origin along +x: the direction angle of the third point.
        {{0, 0}, {1, 0}, {0.215, 0}, 0.0},
        {{0, 0}, {1, 0}, {0, 2}, pi / 2},
        {{0, 0}, {1, 0}, {0, -3}, -pi / 2},
        {{0, 0}, {1, 0}, {1, 1}, pi / 4},
        {{0, 0}, {1, 0}, {-1, -1}, -3 * pi / 4},
        {{0, 0}, {1, 0}, {-1, 0}, pi},
        {{0, 0}, {1, 0}, {-1, -0.0}, pi}, // half a turn is +pi whatever the sign of zero
        // Another corner and another first leg: only the two directions count, not their lengths.
        {{2, 3}, {2, 5}, {0, 3}, pi / 2},
        {{2, 3}, {2, 5}, {4, 3}, -pi / 2},
        {{-1, -1}, {4, -1}, {-1, 9}, pi / 2},
    };
    for (const auto& c : cases) {
        const double angle = GetCornerAngle(c.p0, c.p1, c.p2);
        EXPECT_NEAR(angle, c.expected, 1e-12) << "p2 = (" << c.p2.GetX() << ", " << c.p2.GetY() << ")";
        EXPECT_GT(angle, -pi);
        EXPECT_LE(angle, pi);
    }
}

TEST(CornerAngle, ALegOfZeroLengthGivesZero) {
    EXPECT_EQ(GetCornerAngle({0, 0}, {1, 0}, {0, 0}), 0.0);
    EXPECT_EQ(GetCornerAngle({1, 1}, {1, 1}, {5, 7}), 0.0);
}

TEST(CornerAngle, TinyNegativeTurnsStayNegative) {
    // The hatch fill truncates degrees toward zero, so a slightly clockwise line must come out as a small
    // negative angle, not as almost a full turn.
    const double angle = GetCornerAngle({0, 0}, {1, 0}, {1, -std::tan(0.5 * pi / 180)});
    EXPECT_NEAR(angle * 180 / pi, -0.5, 1e-9);
}
