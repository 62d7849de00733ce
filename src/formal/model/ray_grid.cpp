// \brief Impact parameters, ray crossings and angle-moment weights of the
// formal solution.
#include "formal/model/ray_grid.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nltedata/nebula_star.hpp"

namespace formal {

// Lays out parallel rays through a spherical shell grid and derives the weights that turn
// intensities along them into angle moments. The constructor fixes the sizes, PZGRID fills the
// geometry, and WEIGH12 then reads the impact parameters and z values, so it must come second.
// nebula_weights comes last where it is used, because WEIGH12 clears and refills the column it
// overwrites.
RayGrid::RayGrid(int N_, int NCORE_)
    : N(N_),
      NCORE(NCORE_),
      NP(NCORE_ + N_ - 1),
      PIMP(NP + 1),
      ZRAY(2 * N + 1, NP + 1),
      ZPOS(N, NP + 1),
      URAY(2 * N + 1, NP + 1),
      WJ(N, NP + 1),
      WH(N, NP + 1),
      WK(N, NP + 1),
      WN(N, NP + 1) {
  // The core spacing divides by NCORE - 1.
  if (NCORE < 2 || N < 2)
    core::fatal({fortio::list_line("PZGRID: NCORE =", NCORE, " N =", N)}, "PZGRID: AT LEAST TWO CORE RAYS NEEDED");
}

void PZGRID(const core::Array1<double>& RR, const core::Array1<double>& VEL, RayGrid& g) {
  const int N = g.N, NCORE = g.NCORE;
  g.ZRAY.fill(0.0);
  g.URAY.fill(0.0);
  g.ZPOS.fill(0.0);
  // The core rays end at 0.99, leaving p = 1 to the grazing ray: NCORE = 10 gives steps of 0.11.
  for (int i = 1; i <= NCORE; ++i) g.PIMP(i) = (i - 1) * 0.99 / (NCORE - 1);
  for (int k = 1; k <= N; ++k) g.PIMP(NCORE + k) = RR(N + 1 - k);

  // Runs one past the last ray because WEIGH12 reads the outer neighbour of ray NP.
  for (int i = 1; i <= g.NP + 1; ++i) {
    const double p = g.PIMP(i);
    const int LMAX = g.LMAX(i);
    for (int L = 1; L <= LMAX; ++L) {
      const double r = RR(L);
      // The tangent point, and rounding just below it, is z = 0.
      const double z2 = r * r - p * p;
      const double z = z2 >= 1e-11 ? std::sqrt(z2) : 0.0;
      g.ZRAY(L, i) = g.ZPOS(L, i) = z;
      g.URAY(L, i) = z / r * VEL(L);
    }
    if (LMAX == N) {
      // Each half has its own N points, so N + 1 mirrors N and 2N mirrors 1; the grazing ray
      // therefore holds z = 0 twice.
      for (int k = 1; k <= N; ++k) {
        g.ZRAY(N + k, i) = -g.ZRAY(N + 1 - k, i);
        g.URAY(N + k, i) = -g.URAY(N + 1 - k, i);
      }
    } else {
      // The tangent point is shared by both halves: with LMAX = 3, point 4 mirrors 2 and point 5
      // mirrors 1.
      for (int k = 1; k <= LMAX - 1; ++k) {
        g.ZRAY(LMAX + k, i) = -g.ZRAY(LMAX - k, i);
        g.URAY(LMAX + k, i) = -g.URAY(LMAX - k, i);
      }
    }
  }
}

void WEIGH12(const core::Array1<double>& RR, RayGrid& g) {
  const int N = g.N;
  g.WJ.fill(0.0);
  g.WH.fill(0.0);
  g.WK.fill(0.0);
  g.WN.fill(0.0);
  for (int i = 1; i <= g.NP; ++i) {
    const int LMAX = g.LMAX(i);
    const double pb = g.PIMP(i), pc = g.PIMP(i + 1);
    const double pa = i > 1 ? g.PIMP(i - 1) : 0.0;
    for (int L = 1; L <= LMAX; ++L) {
      const double r = RR(L);
      // Where the next ray does not reach depth L, zc is the zero left by the fill in PZGRID.
      const double zb = g.ZPOS(L, i), zc = g.ZPOS(L, i + 1);
      const double za = i > 1 ? g.ZPOS(L, i - 1) : 0.0;
      const bool tangent = i >= g.NCORE + 1 && L == LMAX;
      if (i == 1) {
        g.WJ(L, i) = (zb - zc) / (2.0 * r);
        g.WK(L, i) = ((3.0 * zb * zb - zc * zc) * zb - (zb * zb + zc * zc) * zc) / (12.0 * r * r * r);
      } else if (tangent) {
        g.WJ(L, i) = za / (2.0 * r);
        g.WK(L, i) = za * za * za / (12.0 * r * r * r);
      } else {
        // Each ray takes half of the mu interval to either neighbour. From depth 2 inward the WJ
        // at one depth sum to 1, since the central ray has z = r.
        g.WJ(L, i) = (za - zc) / (2.0 * r);
        g.WK(L, i) = ((za * za + zb * zb) * za + (za * za - zc * zc) * zb - (zc * zc + zb * zb) * zc) /
                     (12.0 * r * r * r);
      }
      double A = 0.0, B = 0.0;
      if (i == 1) {
        A = pc * pc;
        B = pc * pc * pc * pc;
      } else {
        // Since mu dmu equals -p dp / r^2, A / 6 is the integral of p times the ray's hat
        // function; B / 20 is the same with p^3, which WN subtracts because mu^2 = 1 - p^2 / r^2.
        A = (pa + pb + pc) * (pc - pa);
        B = (pc - pb) * ((pc + 2.0 * pb) * pc * pc + (3.0 * pc + 4.0 * pb) * pb * pb) +
            (pb - pa) * ((pa + 2.0 * pb) * pa * pa + (3.0 * pa + 4.0 * pb) * pb * pb);
      }
      g.WH(L, i) = A / (6.0 * r * r);
      g.WN(L, i) = A / (6.0 * r * r) - B / (20.0 * r * r * r * r);
    }
    // The last point of a ray that misses the core, and the core edge of
    // the grazing ray, have a neighbouring ray on the inner side only.
    if (i > 1 && (LMAX < N || i == g.NCORE + 1)) {
      // Overwrites the two-sided weights just stored for this point, so it must follow the depth
      // loop.
      const double r = RR(LMAX);
      const double A = (pb - pa) * (2.0 * pb + pa);
      const double B = (pb - pa) * ((2.0 * pb + pa) * pa * pa + (3.0 * pa + 4.0 * pb) * pb * pb);
      g.WH(LMAX, i) = A / (6.0 * r * r);
      g.WN(LMAX, i) = A / (6.0 * r * r) - B / (20.0 * r * r * r * r);
    }
  }
}

void nebula_weights(const core::Array1<double>& RR, double RRATIO, RayGrid& g) {
  // Written as a negated range so that a NaN ratio stops too.
  if (!(RRATIO > 0.0 && RRATIO < 1.0))
    core::fatal("FORMAL: NEBULA WITHOUT A STAR INSIDE ITS CAVITY, STELLAR OVER INNER RADIUS " +
                std::to_string(RRATIO));
  // Replaces the central ray's weights only; the other rays keep theirs.
  for (int L = 1; L <= g.N; ++L)
    g.WJ(L, 1) = g.WH(L, 1) = g.WK(L, 1) = g.WN(L, 1) = nlte::nebula_star_weight(RRATIO, RR(L));
}

}  // namespace formal
