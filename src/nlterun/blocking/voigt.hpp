// \brief Line profiles with damping wings in Doppler units: the error
// function of the pure Doppler box, the Voigt function H(a, v) and its
// average over a box of velocity shift (VOIGT, VOST).
#pragma once

#include <cmath>

namespace nlte {

// erf(y) by the rational approximation of Abramowitz & Stegun 7.1.26
// (absolute error below 1.5e-7). Inline: the box profile of the sampling
// takes two at every sampling point of a line's window.
inline double erf_as(double y) {
  // From |y| = 6 on, t <= 0.34 and the polynomial times t stays below 0.09
  // while exp(-y^2) <= 2.4e-16: the correction to 1 is under half an ulp
  // below 1 (2^-54) and the rounded value is exactly 1, without the
  // exponential. Most points of a wide box lie there on both of its edges.
  if (std::abs(y) >= 6.0) return y >= 0.0 ? 1.0 : -1.0;
  const double t = 1.0 / (1.0 + 0.3275911 * std::abs(y));
  const double e =
      1.0 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
                std::exp(-y * y);
  return y >= 0.0 ? e : -e;
}

// The Voigt function H(a, v): v the distance from line centre and a the
// damping width, both in Doppler widths. Above a = 0.01 the six-pole
// rational approximation of the complex error function (Hui, Armstrong &
// Wray 1978, JQSRT 19, 509); at smaller damping the derivative of its
// integral over a box of half width 1e-6 around v.
double VOIGT(double V, double A);

// H(a, v) averaged over v in (X - DX, X]: a line whose centre moves by DX
// Doppler widths across one depth interval. DX > 0.
double VOST(double X, double DX, double A);

}  // namespace nlte
