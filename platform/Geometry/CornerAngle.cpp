#include "Geometry/CornerAngle.hpp"

#include <cmath>
#include <numbers>

namespace Geometry {

double GetCornerAngle(const Point2<double>& p0, const Point2<double>& p1, const Point2<double>& p2) {
    const Point2<double> from = p1 - p0;
    const Point2<double> to = p2 - p0;
    const double cross = from.GetX() * to.GetY() - from.GetY() * to.GetX();
    const double dot = from.GetX() * to.GetX() + from.GetY() * to.GetY();
    const double angle = std::atan2(cross, dot);
    // atan2 gives -pi for a negative zero cross product; half a turn is counted as +pi.
    return angle == -std::numbers::pi ? std::numbers::pi : angle;
}

} // namespace Geometry
