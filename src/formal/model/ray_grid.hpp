// \brief The rays of the formal solution in p-z geometry: impact parameters,
// the z coordinate and projected velocity of every shell crossing (PZGRID),
// and the quadrature weights of the angle moments J, H, K, N at every depth
// (WEIGH12).
#pragma once

#include "core/array.hpp"

namespace formal {

// NCORE core impact parameters from 0 to 0.99, then one tangent to each of
// the N shells; NP = NCORE + N - 1 rays (the last impact parameter, the
// outermost radius, carries none). Ray i meets LMAX(i) depth points; ray
// points 1..LMAX lie on the observer's side (z >= 0), the far half mirrors
// them with z and the projected velocity negated.
struct RayGrid {
  int N = 0;
  int NCORE = 0;
  int NP = 0;
  core::Array1<double> PIMP;  // (NP+1) impact parameters, R*
  core::Array2<double> ZRAY;  // (2N+1, NP+1) z of every ray point, R*
  core::Array2<double> ZPOS;  // (N, NP+1) z of the observer-side crossings
  core::Array2<double> URAY;  // (2N+1, NP+1) projected velocity mu v / VMAX
  core::Array2<double> WJ, WH, WK, WN;  // (N, NP+1) moment weights at depth L for ray i

  RayGrid(int N, int NCORE);
  int LMAX(int i) const { return NP + 2 - i < N ? NP + 2 - i : N; }
  bool core_ray(int i) const { return LMAX(i) == N; }
  int NZR(int i) const { return core_ray(i) ? 2 * N : 2 * LMAX(i) - 1; }
};

// Fills PIMP, ZRAY, ZPOS and URAY from the radii RR (R*, outermost first,
// RR(N) = 1) and the velocities VEL (units of VMAX).
void PZGRID(const core::Array1<double>& RR, const core::Array1<double>& VEL, RayGrid& g);

// The weights of the moments from piecewise-linear interpolation of the
// intensity between neighbouring rays, in mu = z/r for J and K and in p for
// H and N.
void WEIGH12(const core::Array1<double>& RR, RayGrid& g);

// A nebula: the grid's inner radius bounds an empty cavity around a star of
// radius RRATIO (units of that radius). The central ray alone stands for
// the star, its weights in all four moments at every depth those of the
// star's true solid angle (nlte::nebula_star_weight, as in the NLTE
// program's continuum transfer). Stops unless 0 < RRATIO < 1.
void nebula_weights(const core::Array1<double>& RR, double RRATIO, RayGrid& g);

}  // namespace formal
