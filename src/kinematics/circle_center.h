#pragma once
// The centre of the circle through three points in space (millimetres).

// The point of the points' plane equidistant from all three. false, centre untouched, when the
// points are coincident or collinear (no circle) or a coordinate is not finite.
[[nodiscard]] bool calcCircleCenterBy3Points(const double p1[3], const double p2[3], const double p3[3],
                                             double center[3]);
