// \brief The combined moment equation with variable Eddington factors and
// the sphericality factor, solved as one tridiagonal system.
#include "nlterun/transfer/moment_equation.hpp"

#include <cmath>
#include <limits>

#include "numerics/tridiagonal.hpp"
#include "numerics/vector_lanes.hpp"

namespace nlte {

void MOMCONT(numerics::ConstVector RINT, const TransferMedium& med, const InnerBoundary& ib, const RayWeights& w,
             const RayField& rays, bool SNWIN, double TAUSCL, bool OPTNEB, MomentWork& work, numerics::Vector XJI,
             numerics::Vector XRHI) {
  const int ND = w.ND, NRAY = w.NRAY;
  const auto &r = RINT, &chi = med.OPAI, &s = med.SCRI, &sth = med.STHI;
  const auto& u = rays.UFEAU;
  auto &f = work.FEDD, &q = work.QSPH, &dxi = work.DXINV, &g = work.G, &Q = work.Q;
  auto &A = work.A, &B = work.B, &C = work.C, &R = work.R;

  // Where the rays' field has underflowed (far in the Wien tail, behind a
  // thick layer: 0 or a few denormal bits) its Eddington factor K/J is 0/0,
  // 0 or noise: take the isotropic 1/3 there, and Eddington's H = J/2 at a
  // boundary without light.
  const auto sound = [](double ratio, double fallback) {
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : fallback;
  };
  // The loops over the points below are independent from point to point
  // (the recurrences stand apart): vector lanes, each point by the same
  // operations as alone.
  numerics::vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int l = 1; l <= ND; ++l) {
      const double ratio = rays.XKI(l) / rays.XJR(l);
      // sound() in a form the lanes take: finite and positive.
      f(l) = ratio > 0.0 && ratio <= std::numeric_limits<double>::max() ? ratio : 1.0 / 3.0;
      g(l) = 3.0 - 1.0 / f(l);
    }
  });
  double h_out = 0.0, c_out = 0.0, h_in = 0.0;
  for (int j = 1; j <= NRAY; ++j) {
    h_out += w.WH(1, j) * u(j, 1);
    c_out += w.WH(1, j) * rays.EOUT(j);
  }
  // The rays that take the core's light: every ray reaching the inner
  // boundary of a star; in the nebular geometry the central ray alone (the
  // star), while the others cross the empty cavity, where by symmetry they
  // carry no net flux.
  const int n_in = OPTNEB ? 1 : w.NRL(ND);
  for (int j = 1; j <= n_in; ++j) h_in += w.WH(ND + 1, j) * u(j, ND);
  h_out = sound(h_out / rays.XJR(1), 0.5);
  h_in = sound(h_in / rays.XJR(ND), 0.5);

  // Q = exp of the integral of (3f - 1)/(f r) dr from the core, with g
  // linear in r on each interval, g = a + b r: over the interval the
  // integral of g/r is a ln(r(l)/r(l+1)) + g(l) - g(l+1), one exponential
  // with the grid's logarithm. q = Q/r^2 is 1 at the core.
  bool same_grid = work.NGRID == ND;
  for (int l = 1; same_grid && l <= ND; ++l) same_grid = work.RGRID(l) == r(l);
  if (!same_grid) {
    for (int l = 1; l <= ND; ++l) work.RGRID(l) = r(l);
    for (int l = 1; l <= ND - 1; ++l) work.LNR(l) = std::log(r(l) / r(l + 1));
    work.NGRID = ND;
  }
  // The exponents of every interval first (in Q), their exponentials, then
  // the running product from the core.
  const auto& LNR = work.LNR;
  numerics::vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int l = 1; l <= ND - 1; ++l) {
      const double a = (g(l + 1) * r(l) - g(l) * r(l + 1)) / (r(l) - r(l + 1));
      Q(l) = a * LNR(l) + (g(l) - g(l + 1));
    }
  });
  for (int l = 1; l <= ND - 1; ++l) Q(l) = std::exp(Q(l));
  Q(ND) = 1.0;
  for (int l = ND - 1; l >= 1; --l) Q(l) = Q(l + 1) * Q(l);
  q(ND) = 1.0;
  numerics::vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int l = 1; l <= ND - 1; ++l) q(l) = Q(l) / (r(l) * r(l));
#pragma omp simd
    for (int l = 1; l <= ND - 1; ++l)
      dxi(l) = 1.0 / ((r(l) - r(l + 1)) * std::sqrt(q(l) * chi(l) * q(l + 1) * chi(l + 1)));
  });

  B(1) = f(1) * q(1) * dxi(1) + h_out - c_out * s(1);
  C(1) = -f(2) * q(2) * dxi(1);
  R(1) = c_out * r(1) * r(1) * sth(1);
  numerics::vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int l = 2; l <= ND - 1; ++l) {
      const double wl = 2.0 / ((r(l - 1) - r(l + 1)) * chi(l));
      A(l) = -f(l - 1) * q(l - 1) * wl * dxi(l - 1);
      C(l) = -f(l + 1) * q(l + 1) * wl * dxi(l);
      B(l) = (1.0 - s(l)) + f(l) * q(l) * wl * (dxi(l - 1) + dxi(l));
      R(l) = r(l) * r(l) * sth(l);
    }
  });
  const double chi_in = SNWIN ? TAUSCL : chi(ND);
  A(ND) = -f(ND - 1) * q(ND - 1) * dxi(ND - 1);
  B(ND) = f(ND) * q(ND) * dxi(ND - 1) + h_in;
  // r^2 H entering at the core, sum of WH (XIB + HFAC mu DBDR/chi) over the
  // rays that take it: XIB/2 + HFAC DBDR/(3 chi) over the stellar disk, the
  // central ray's weight (mu = 1) for the nebula's small star.
  const double R_in = OPTNEB ? w.WH(ND + 1, 1) * (ib.XIB + ib.DBDR * ib.HFAC / chi_in)
                             : ib.XIB / 2.0 + ib.DBDR * ib.HFAC / (3.0 * chi_in);
  R(ND) = R_in;

  const core::Range all{1, ND};
  // From both ends: the elimination is a chain of dependent divisions, and
  // two chains of half its length overlap.
  numerics::tridiagonal_from_both_ends(A.section(all), B.section(all), C.section(all), R.section(all));
  const auto& y = R;
  XRHI(1) = (h_out - c_out * s(1)) * y(1) - c_out * r(1) * r(1) * sth(1);
  numerics::vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int l = 1; l <= ND; ++l) XJI(l) = R(l) / (r(l) * r(l));
#pragma omp simd
    for (int l = 1; l <= ND - 1; ++l) XRHI(l + 1) = (f(l + 1) * q(l + 1) * y(l + 1) - f(l) * q(l) * y(l)) * dxi(l);
  });
  XRHI(ND + 1) = R_in - h_in * y(ND);
}

}  // namespace nlte
