// The sRGB transfer function, the one home of it: constexpr so that tables of
// linear light are worked out when the program is built, and the web page
// carries no power function.
#pragma once

namespace srgb {

// The fifth root by Newton's method, from above; exact to double precision
// for 0 < a <= 1 well within the fixed number of steps.
constexpr double FifthRoot(double a) {
  double y = 1;
  for (int i = 0; i < 60; ++i) y -= (y * y * y * y * y - a) / (5 * y * y * y * y);
  return y;
}

// Linear light from an sRGB-encoded value, both 0..1: x^2.4 as x^2 times the
// fifth root of x^2.
constexpr double Decoded(double c) {
  double x = (c + 0.055) / 1.055;
  return c <= 0.04045 ? c / 12.92 : x * x * FifthRoot(x * x);
}

}  // namespace srgb
