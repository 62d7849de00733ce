// \brief The conversions of published atomic data into the representations
// of the model-atom files: the two-power-law cross section of the
// photoionisation file, the linear collision strength of the collision
// file, the hydrogenic bound-free cross section with its Gaunt factor, and
// the radiative recombination coefficient the rate equations form from a
// cross section of the file.
#pragma once

#include <functional>

namespace shipped {

// sigma(nu) = sigma0 [beta x^-s + (1 - beta) x^-(s+1)], x = nu/nu0, with s a
// multiple of 1/2 in [1, 5] and beta to two decimals, as the file keeps
// them; exact at the threshold and at twice the threshold.
struct SeatonFit {
  double beta = 1.0, s = 3.0;
  double max_error = 0.0;  // largest |ln(fit/sigma)| over the fitted range
};
SeatonFit fit_seaton(const std::function<double(double)>& sigma, double xmax);
double seaton_shape(double beta, double s, double x);

// Collision strength b + a (T - 20000)/10000, held at b/10 from below, with
// the largest relative error over 10 000 to 100 000 K as small as the two
// coefficients allow.
struct LinearUpsilon {
  double a = 0.0, b = 0.0;
  double max_error = 0.0;
};
LinearUpsilon fit_upsilon(const std::function<double(double)>& ups);
double linear_upsilon(double a, double b, double T);

// Hydrogenic bound-free Gaunt factor of shell n at x = nu/nu_n (Seaton's
// expansion, n may be an effective quantum number).
double gaunt_bf(double n, double x);
// Kramers' threshold cross section of shell n of an ion of charge z, in
// megabarn: 7.907 n / z^2.
double kramers_threshold_mb(double n, double z);

// Radiative recombination coefficient (cm^3 s^-1) into a level of weight gl
// from a level of weight gu of the next ion, for the cross section
// sigma0 [beta x^-s + (1-beta) x^-(s+1)] (sigma0 in cm^2) with threshold
// nu0 (Kayser): the Milne relation integrated analytically.
double recombination_coefficient(double sigma0, double beta, double s, double nu0, double gl, double gu,
                                 double T);

}  // namespace shipped
