#pragma once

// The design system's motion: easing curves and a value that animates between two targets.

#include <algorithm>
#include <chrono>

#include "foundation/clock.h"

namespace toolkit::detail {

// A cubic Bézier easing curve from (0,0) to (1,1) through two control points, as in CSS.
class Curve {
 public:
  constexpr Curve(double x1, double y1, double x2, double y2)
      : _x1(x1), _y1(y1), _x2(x2), _y2(y2) {}
  double transform(double t) const;

 private:
  double _x1, _y1, _x2, _y2;
};

inline constexpr Curve kStandardCurve{0.4, 0, 0.2, 1};
inline constexpr Curve kDecelerateCurve{0, 0, 0.2, 1};
inline constexpr Curve kAccelerateCurve{0.4, 0, 1, 1};

using Duration = std::chrono::nanoseconds;

// A number that eases from where it is to a new target over a fixed time.
class AnimatedValue {
 public:
  explicit AnimatedValue(double value = 0) : _from(value), _to(value) {}

  void animateTo(double target, foundation::SteadyTime now, Duration duration, const Curve& curve);
  double value(foundation::SteadyTime now) const;
  bool done(foundation::SteadyTime now) const { return now >= _start + _duration; }
  double target() const { return _to; }

 private:
  double _from;
  double _to;
  foundation::SteadyTime _start{};
  Duration _duration{0};
  const Curve* _curve = &kStandardCurve;
};

}  // namespace toolkit::detail
