#pragma once

#include "Geometry/Point2.hpp"

namespace Geometry {

// The signed counter-clockwise angle at the corner p0, turning from the direction (p1 - p0) to the
// direction (p2 - p0), in radians within (-pi, pi]. With p0 = (0, 0) and p1 = (1, 0) it is the direction
// angle of p2. A leg of zero length gives 0.
double GetCornerAngle(const Point2<double>& p0, const Point2<double>& p1, const Point2<double>& p2);

} // namespace Geometry
