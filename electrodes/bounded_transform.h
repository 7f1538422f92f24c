// Bounded transforms of a value held inside limits.
//
// A value x that must stay within [lo, hi] (mode 0), above lo (mode 1) or
// below hi (mode 2, and any other mode) is inverted as an unbounded
// parameter u:
//   mode 0: u = asin(sqrt|(x - lo)/(hi - lo)|), x = lo + (hi - lo) sin^2 u,
//           dx/du = (hi - lo) sin 2u
//   mode 1: u = sqrt|x - lo|, x = lo + u^2, dx/du = 2 sqrt|x - lo|
//   mode 2: u = sqrt|hi - x|, x = hi - u^2, dx/du = -2 sqrt|hi - x|
// The magnitude is taken before every square root, so a value on the wrong
// side of a one-sided limit maps to its mirror image. When on is not 1 the
// transform is the identity (derivative 1). Mode 0 with hi = lo has no
// interval to move in: the parameter and the derivative are 0 and the
// inverse gives lo.
#pragma once

float Bounded_Transform(float x, float lo, float hi, int mode, int on);
float Bounded_Inverse_Transform(float u, float lo, float hi, int mode, int on);
float Bounded_Transform_Derivative(float x, float lo, float hi, int mode, int on);
