// \brief Tridiagonal elimination without pivoting of the coupled ray systems
// of the spherical transfer (SGTSV2N, SGTSV2F, SGTSV3).
#include "numerics/tridiagonal.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

namespace {

using View2 = core::ArrayView<double, 2>;
using CView2 = core::ArrayView<const double, 2>;

using detail::zero_pivot;

// The ray layout must be consistent: every ray reaches its last depth and no
// deeper, so that the rows NEND - j of the elimination are distinct.
void check_ray_geometry(const char* routine, int ND, int NRAY, int NEND, const int* NJ) {
  auto bad = [&](const std::string& what) {
    core::fatal({fortio::list_line(" ND=", ND, " NRAY=", NRAY, " NEND=", NEND), " " + what},
                std::string(routine) + ": INCONSISTENT RAY GEOMETRY");
  };
  if (ND < 2 || NRAY < 1) bad("TOO FEW DEPTHS OR RAYS");
  if (NJ[0] != NRAY) bad("NJ(1) DIFFERS FROM NRAY");
  for (int l = 2; l <= ND; ++l)
    if (NJ[l - 1] > NJ[l - 2] || NJ[l - 1] < 1) bad("NJ INCREASES WITH DEPTH OR FALLS BELOW 1");
  for (int j = NJ[ND - 1] + 1; j <= NRAY; ++j) {
    const int e = NEND - j;
    if (e < 2 || e >= ND || NJ[e - 1] < j || NJ[e] >= j) bad("LAST DEPTH NEND-J OF A RAY DISAGREES WITH NJ");
  }
}

inline int last_depth(int j, int ND, int NEND, const int* NJ) {
  return j <= NJ[ND - 1] ? ND : NEND - j;
}

}  // namespace

void SGTSV3(int ND, int NRAY, int NEND, int LDU, int LDC, const int* NJ, const double* A,
            const double* B, const double* C, double* U, double* H, const double* T1,
            const double* T2, const double* X, const double* S0, const double* S1,
            const double* R1, const double* R2) {
  check_ray_geometry("SGTSV3", ND, NRAY, NEND, NJ);
  CView2 a(A, LDC, ND), b(B, LDC, ND), c(C, LDC, ND);
  View2 u(U, LDU, ND), h(H, LDC, ND);

  bool singular = false;
  for (int j = 1; j <= NRAY; ++j) {
    singular |= b(j, 1) == 0.0;
    h(j, 1) = 1.0 / b(j, 1);
    u(j, 1) = T1[j - 1] - T2[j - 1] * X[0];
  }
  if (singular) zero_pivot("SGTSV3", 1);

  for (int l = 2; l <= ND; ++l) {
    const double src = S0[l - 1] + S1[l - 1] * X[l - 1];
    for (int j = 1; j <= NJ[l - 1]; ++j) {
      const double t = -a(j, l) * h(j, l - 1);
      const double piv = b(j, l) + t * c(j, l - 1);
      singular |= piv == 0.0;
      h(j, l) = 1.0 / piv;
      u(j, l) = t * u(j, l - 1) - src;
    }
    if (singular) zero_pivot("SGTSV3", l);
  }

  // The last row of each ray carries the inner-end terms instead of the
  // interior source.
  for (int j = 1; j <= NRAY; ++j) {
    const int e = last_depth(j, ND, NEND, NJ);
    u(j, e) = (u(j, e) + S0[e - 1] + R1[j - 1] + X[e - 1] * (S1[e - 1] - R2[j - 1])) * h(j, e);
  }

  for (int l = ND - 1; l >= 1; --l)
    for (int j = 1; j <= NJ[l]; ++j) u(j, l) = (u(j, l) - c(j, l) * u(j, l + 1)) * h(j, l);
}

void SGTSV2N(int ND, int NRAY, int NW, int NEND, int LDM, int LDR, const int* NJ, double* WBACK,
             const double* A, double* B, double* C, double* WFAC, double* WPROD, double* WU0,
             double* WG, double* r, double* M, const double* T1, const double* T2,
             const double* S0, const double* S1, const double* R1, const double* R2) {
  check_ray_geometry("SGTSV2N", ND, NRAY, NEND, NJ);
  if (NW < ND || NEND - 1 != NW || NRAY != NW - 1)
    core::fatal({fortio::list_line(" ND=", ND, " NRAY=", NRAY, " NW=", NW, " NEND=", NEND)},
                "SGTSV2N: NW MUST BE NRAY+1 >= ND AND NEND = NW+1");
  CView2 a(A, LDR, ND);
  View2 b(B, LDR, ND), c(C, LDR, ND), bp(WBACK, LDR, ND), tf(WFAC, LDR, ND), fp(WPROD, LDR, ND);
  View2 u0(WU0, LDM, NW), g(WG, LDM, NW), m(M, LDM, NW);
  core::ArrayView<double, 1> rv(r, NW);

  // 1. Ones for the sums over rays; the block beyond ND carries no ray.
  for (int l = 1; l <= NW; ++l) rv(l) = 1.0;
  for (int k = ND + 1; k <= NW; ++k)
    for (int i = ND + 1; i <= NW; ++i) {
      m(i, k) = 1.0;
      u0(i, k) = 0.0;
      g(i, k) = 0.0;
    }
  u0(1, 1) = 0.0;
  g(1, 1) = 0.0;

  // 2. Forward elimination of every ray with two right-hand sides: the X-free
  // one (into u0) and the unit vector at depth 1 (whose eliminated form is
  // the running product of the elimination factors, into g).
  bool singular = false;
  for (int j = 1; j <= NRAY; ++j) {
    const int row = NEND - j;
    singular |= b(j, 1) == 0.0;
    b(j, 1) = 1.0 / b(j, 1);
    fp(j, 1) = 1.0;
    u0(row, 1) = T1[j - 1];
    g(row, 1) = 1.0;
  }
  if (singular) zero_pivot("SGTSV2N", 1);
  for (int l = 2; l <= ND; ++l) {
    const double s0 = S0[l - 1];
    for (int j = 1; j <= NJ[l - 1]; ++j) {
      const int row = NEND - j;
      const double t = -a(j, l) * b(j, l - 1);
      const double piv = b(j, l) + t * c(j, l - 1);
      c(j, l - 1) = -c(j, l - 1) * b(j, l - 1);
      singular |= piv == 0.0;
      b(j, l) = 1.0 / piv;
      tf(j, l) = t;
      fp(j, l) = fp(j, l - 1) * t;
      u0(row, l) = t * u0(row, l - 1) - s0;
      g(row, l) = fp(j, l);
    }
    if (singular) zero_pivot("SGTSV2N", l);
  }

  // 3. Last depth of each ray, then back-substitution of both solutions.
  for (int j = 1; j <= NRAY; ++j) {
    const int row = NEND - j;
    const int e = last_depth(j, ND, NEND, NJ);
    u0(row, e) = (u0(row, e) + S0[e - 1] + R1[j - 1]) * b(j, e);
    g(row, e) *= b(j, e);
  }
  for (int l = ND - 1; l >= 1; --l)
    for (int j = 1; j <= NJ[l]; ++j) {
      const int row = NEND - j;
      u0(row, l) = u0(row, l) * b(j, l) + c(j, l) * u0(row, l + 1);
      g(row, l) = g(row, l) * b(j, l) + c(j, l) * g(row, l + 1);
    }

  // 4. Sums over the rays reaching each depth: in column l the rows l..NW
  // hold exactly those rays, so a lower-triangular product forms the sums.
  cblas_dtrmv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, NW, WU0, LDM, r, 1);
  m(1, 1) = 0.0;
  for (int j = 1; j <= NRAY; ++j) m(NEND - j, 1) = T2[j - 1];
  cblas_dtrmv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, NW, WG, LDM, &m(1, 1), 1);

  // 5. Cut-off depth: below it the products of elimination factors underflow
  // and the rays no longer feel the coupling to shallower depths.
  int K = ND;
  for (int l = 2; l <= ND; ++l)
    if (!(std::abs(fp(1, l)) >= 1.0e-200)) {
      K = l - 1;
      break;
    }
  // A ray other than the first whose product underflows would divide by zero.
  for (int l = 2; l <= K; ++l)
    for (int j = 1; j <= NJ[l - 1]; ++j)
      if (!(std::abs(fp(j, l)) >= 1.0e-300)) {
        K = l - 1;
        break;
      }
  for (int j = 1; j <= NRAY && K > 1; ++j) {
    const int Kj = std::min(last_depth(j, ND, NEND, NJ), K);
    bp(j, Kj) = 1.0;
    for (int l = Kj - 1; l >= 1; --l) {
      bp(j, l) = bp(j, l + 1) * c(j, l);
      if (!(std::abs(bp(j, l)) >= 1.0e-300) || !std::isfinite(bp(j, l))) K = 1;
    }
  }

  // 6. Columns 2..K: T_j^-1(l,m) = g_j(l)/F_j(m) for l >= m, and
  // g_j(m)/F_j(m) times the backward product from l to m for l < m.
  double* z = &tf(1, 1);
  for (int mc = 2; mc <= K; ++mc) {
    for (int i = mc; i <= NW; ++i) {
      const int j = NEND - i;
      const bool ends_here = (mc == ND) || (i == mc);
      const double V = ends_here ? R2[j - 1] : S1[mc - 1];
      m(i, mc) = V / fp(j, mc);
      z[j - 1] = g(i, mc) * m(i, mc) / bp(j, mc);
    }
    cblas_dtrmv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, NW - mc + 1, &g(mc, mc), LDM,
                &m(mc, mc), 1);
    cblas_dgemv(CblasColMajor, CblasTrans, NJ[mc - 1], mc - 1, 1.0, WBACK, LDR, z, 1, 0.0,
                &m(1, mc), 1);
  }
  for (int mc = K + 1; mc <= ND; ++mc)
    for (int l = 1; l <= ND; ++l) m(l, mc) = 0.0;

  // 7. The identity of M = I + sum_j T_j^-1 V_j.
  for (int l = 1; l <= ND; ++l) m(l, l) += 1.0;
}

void SGTSV2F(int ND, int NRAY, int NEND, int LDR, int LDM, const int* NJ, const double* A,
             const double* B, const double* C, double* H, double* COL, double* r, double* M,
             const double* T1, const double* T2, const double* S0, const double* S1,
             const double* R1, const double* R2) {
  check_ray_geometry("SGTSV2F", ND, NRAY, NEND, NJ);
  CView2 a(A, LDR, ND), b(B, LDR, ND), c(C, LDR, ND);
  View2 h(H, LDR, ND), m(M, LDM, ND);
  for (int k = 1; k <= ND; ++k) {
    r[k - 1] = 0.0;
    for (int l = 1; l <= ND; ++l) m(l, k) = (l == k) ? 1.0 : 0.0;
  }
  for (int j = 1; j <= NRAY; ++j) {
    const int e = last_depth(j, ND, NEND, NJ);
    // Reciprocal pivots of ray j.
    if (b(j, 1) == 0.0) zero_pivot("SGTSV2F", 1);
    h(j, 1) = 1.0 / b(j, 1);
    for (int l = 2; l <= e; ++l) {
      const double piv = b(j, l) - a(j, l) * h(j, l - 1) * c(j, l - 1);
      if (piv == 0.0) zero_pivot("SGTSV2F", l);
      h(j, l) = 1.0 / piv;
    }
    // Solves T_j y = v in COL for a right-hand side given by rhs(l).
    auto solve = [&](auto rhs) {
      COL[0] = rhs(1);
      for (int l = 2; l <= e; ++l) COL[l - 1] = rhs(l) - a(j, l) * h(j, l - 1) * COL[l - 2];
      COL[e - 1] *= h(j, e);
      for (int l = e - 1; l >= 1; --l) COL[l - 1] = (COL[l - 1] - c(j, l) * COL[l]) * h(j, l);
    };
    solve([&](int l) { return l == 1 ? T1[j - 1] : (l == e ? R1[j - 1] : -S0[l - 1]); });
    for (int l = 1; l <= e; ++l) r[l - 1] += COL[l - 1];
    for (int mc = 1; mc <= e; ++mc) {
      const double V = mc == 1 ? T2[j - 1] : (mc == e ? R2[j - 1] : S1[mc - 1]);
      solve([&](int l) { return l == mc ? 1.0 : 0.0; });
      for (int l = 1; l <= e; ++l) m(l, mc) += COL[l - 1] * V;
    }
  }
}

}  // namespace numerics
