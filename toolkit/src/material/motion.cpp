/*
 * Works out easing curves and the values that move along them; callers pass in the time, so
 * nothing here reads a clock.
 */
#include "material/motion.h"

#include <cmath>

namespace toolkit::detail {

double Curve::transform(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // Find the curve parameter whose x is t by bisection, then return its y.
  auto bezier = [](double a, double b, double s) {
    return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
  };
  double low = 0;
  double high = 1;
  double s = t;
  // Halving 32 times narrows s to about 2^-32. It relies on x rising with s.
  for (int i = 0; i < 32; ++i) {
    s = (low + high) / 2;
    if (bezier(_x1, _x2, s) < t) {
      low = s;
    } else {
      high = s;
    }
  }
  return bezier(_y1, _y2, s);
}

void AnimatedValue::animateTo(double target, foundation::SteadyTime now, Duration duration,
                              const Curve& curve) {
  // Reads the current value before the fields change, so a new target midway causes no jump.
  _from = value(now);
  _to = target;
  _start = now;
  _duration = duration;
  // Only the address is kept: the curve must outlive the animation.
  _curve = &curve;
}

double AnimatedValue::value(foundation::SteadyTime now) const {
  // Also keeps a zero duration out of the division below.
  if (_duration.count() <= 0 || now >= _start + _duration) return _to;
  const double t =
      std::chrono::duration<double>(now - _start) / std::chrono::duration<double>(_duration);
  return _from + (_to - _from) * _curve->transform(t);
}

}  // namespace toolkit::detail
