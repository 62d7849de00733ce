// \brief The angle quadrature of the spherical transfer on impact-parameter
// rays (WEIGH11, WEIGHPN): the weights that turn the Feautrier intensity of
// the rays into J and K at the grid points and the ray flux into H and N on
// the cell interfaces, the ray counts per grid point and per ray, and the
// coefficients that carry interface values to the grid points.
#pragma once

#include <cmath>

#include "core/array.hpp"

namespace nlte {

// The rays of the transfer grid: ND radii RINT (stellar radii, decreasing,
// 1 = outer boundary, RINT(ND) = 1), NP impact parameters PIMP (increasing,
// PIMP(1) = 0; the first NP - ND inside the core, then the radii from the
// inner boundary outwards) and z = ZRAY(point, ray) along each ray.
struct RayGrid {
  int ND = 0, NP = 0;
  core::Array1<double>& RINT;  // radii within 1e-11 of 1 are set to exactly 1
  const core::Array1<double>& PIMP;
  const core::Array2<double>& ZRAY;
};

// Interface values carried to a grid point. Entry l (1..ND-2) belongs to
// the grid point l+1 between the interfaces a = l+1/2 (radius m_a, the mean
// of r_l and r_l+1) and b = l+3/2 (m_b), at r = r_l+1.
struct MidpointCoefficients {
  core::Array1<double> LINA, LINB;    // (1 - w)/r^2, w/r^2; w the linear weight of b
  core::Array1<double> LIN2A, LIN2B;  // m_a^2 (1 - w)/r^2, m_b^2 w/r^2
  core::Array1<double> EXPB;          // beta: the exponent of the power law in r
  core::Array1<double> POWF, POW2F;   // 1/r^2, m_a^(2(1-beta)) m_b^(2 beta)/r^2

  // Y_a, Y_b given on the interfaces at the grid point l+1, divided by r^2
  // (and times m^2 with `m2`): by the power law in r, Y_a^(1-beta) Y_b^beta
  // = Y_a exp(beta ln(Y_b/Y_a)), when both are positive, else linearly.
  // The logarithms lnYa, lnYb are the caller's (read only where Y > 0), so
  // that each interface's logarithm serves the two points beside it.
  double carry_logs(int l, bool m2, double Ya, double Yb, double lnYa, double lnYb) const {
    if (Ya > 0.0 && Yb > 0.0) return Ya * std::exp(EXPB(l) * (lnYb - lnYa)) * (m2 ? POW2F(l) : POWF(l));
    return m2 ? Ya * LIN2A(l) + Yb * LIN2B(l) : Ya * LINA(l) + Yb * LINB(l);
  }
  double carry(int l, double Ya, double Yb) const {
    return carry_logs(l, false, Ya, Yb, log_positive(Ya), log_positive(Yb));
  }
  double carry_m2(int l, double Ya, double Yb) const {
    return carry_logs(l, true, Ya, Yb, log_positive(Ya), log_positive(Yb));
  }
  static double log_positive(double Y) { return Y > 0.0 ? std::log(Y) : 0.0; }
};

// The quadrature of one ray grid, built once and kept for the run.
struct RayWeights {
  int ND = 0, NP = 0, NRAY = 0;  // NRAY = NP - 1: the ray tangent to the outer boundary carries nothing
  core::Array1<int> NZR;         // grid points crossed by ray j: min(ND, NP + 1 - j)
  core::Array1<int> NRL;         // rays crossing grid point l; rays 1..NRL(ND) reach the core
  core::Array2<double> WJ, WK;   // (l, j): J(l) = sum_j WJ u(j,l), K(l) likewise
  core::Array2<double> WH, WN;   // (row, j): row 1 outer boundary, l+1 interface l+1/2, ND+1 inner boundary
  MidpointCoefficients RMIDC;

  // Ray j ends at a tangent point inside the grid or at the core's limb.
  bool ends_tangent(int j) const { return j > NP - ND; }
};

// The stellar quadrature: u linear in z between neighbouring rays at a grid
// point, the ray flux v linear in p between neighbouring rays. Stops when
// the grid is not as described under RayGrid.
RayWeights WEIGH11(const RayGrid& g);

// The nebular quadrature: the central ray stands for a star of radius
// RRATIO (in units of the grid's inner radius) seen from every point, with
// weight (RRATIO/r)^2/2 in all four moments.
RayWeights WEIGHPN(const RayGrid& g, double RRATIO);

}  // namespace nlte
