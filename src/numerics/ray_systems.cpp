// \brief Tridiagonal elimination without pivoting of the coupled ray systems
// of the spherical transfer (SGTSV2N, SGTSV2F, SGTSV3).
#include "numerics/tridiagonal.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/vector_lanes.hpp"
#include "numerics/views.hpp"

namespace numerics {

namespace {

using detail::zero_pivot;

// The ray layout must be consistent: every ray reaches its last depth and no
// deeper, so that the rows NEND - j of the elimination are distinct.
void check_ray_geometry(const char* routine, const RayCoefficients& rays) {
  const int ND = rays.ND(), NRAY = rays.NRAY(), NEND = rays.NEND;
  const ConstIndexVector& NJ = rays.NJ;
  auto bad = [&](const std::string& what) {
    core::fatal({fortio::list_line(" ND=", ND, " NRAY=", NRAY, " NEND=", NEND), " " + what},
                std::string(routine) + ": INCONSISTENT RAY GEOMETRY");
  };
  if (ND < 2 || NRAY < 1) bad("TOO FEW DEPTHS OR RAYS");
  if (NJ(1) != NRAY) bad("NJ(1) DIFFERS FROM NRAY");
  for (int l = 2; l <= ND; ++l)
    if (NJ(l) > NJ(l - 1) || NJ(l) < 1) bad("NJ INCREASES WITH DEPTH OR FALLS BELOW 1");
  for (int j = NJ(ND) + 1; j <= NRAY; ++j) {
    const int e = NEND - j;
    if (e < 2 || e >= ND || NJ(e) < j || NJ(e + 1) >= j) bad("LAST DEPTH NEND-J OF A RAY DISAGREES WITH NJ");
  }
}

// Whether a pivot of the n rays at one depth vanished. Only a zero or a
// tiny pivot gives an infinite reciprocal h; the pivot is then formed again
// from its terms, b + t c with t = -a h_prev, to tell an exact
// zero from an overflow of the reciprocal. The terms are read where
// SGTSV3 keeps them unchanged.
[[gnu::always_inline]] inline bool has_zero_pivot(int n, const double* h, const double* a, const double* b, const double* c, const double* hprev) {
  for (int i = 0; i < n; ++i)
    if (!(std::abs(h[i]) <= 1.7976931348623157e308) && b[i] + (-a[i] * hprev[i]) * c[i] == 0.0) return true;
  return false;
}

// Columns of the coupling products formed per BLAS call (a multiple of 8).
constexpr int COLUMN_BLOCK = 16;

inline int last_depth(int j, const RayCoefficients& rays) {
  const int ND = rays.ND();
  return j <= rays.NJ(ND) ? ND : rays.NEND - j;
}

// x := L^T x for the lower triangle L of the n by n column-major matrix at a
// (leading dimension lda). Row l of the product is the diagonal term plus the
// dot product of the column below the diagonal with x below l; going down the
// rows, every dot product reads only entries of x not yet overwritten. This
// is OpenBLAS's own arithmetic for dtrmv on systems of fewer than 64 rows
// (those of 41 depth points have about 47), without dtrmv's work buffer,
// which every call takes from and returns to the library's shared pool: with
// all cores sweeping frequencies that pool took a tenth of the program's time.
void lower_transposed_product(int n, const double* a, int lda, double* x) {
  for (int l = 0; l < n; ++l) {
    const double* col = a + static_cast<std::ptrdiff_t>(l) * lda;
    x[l] *= col[l];
    if (l + 1 < n) x[l] += cblas_ddot(n - l - 1, col + l + 1, 1, x + l + 1, 1);
  }
}

}  // namespace

void SGTSV3_factor(const RayCoefficients& rays, Matrix h) {
  check_ray_geometry("SGTSV3", rays);
  const int ND = rays.ND(), NRAY = rays.NRAY();
  const ConstMatrix &a = rays.A, &b = rays.B, &c = rays.C;
  const ConstIndexVector& NJ = rays.NJ;

  bool singular = false;
  for (int j = 1; j <= NRAY; ++j) {
    singular |= b(j, 1) == 0.0;
    h(j, 1) = 1.0 / b(j, 1);
  }
  if (singular) zero_pivot("SGTSV3", 1);

  // The rays are independent: each depth's loop over them is done in
  // vector lanes, every ray by the same operations as alone.
  // The depth columns through pointers held in locals, which the stores
  // into h cannot reach (see SGTSV3_solve).
  check_reach(a, NRAY, ND);
  check_reach(b, NRAY, ND);
  check_reach(c, NRAY, ND);
  check_reach(h, NRAY, ND);
  const double *const a0 = &a(1, 1), *const b0 = &b(1, 1), *const c0 = &c(1, 1);
  double* const h0 = &h(1, 1);
  const std::ptrdiff_t lda = a.stride(2), ldb = b.stride(2), ldc = c.stride(2), ldh = h.stride(2);
  int zero_at = 0;
  vector_lanes([&]() CORVANE_LANES {
    for (int l = 2; l <= ND; ++l) {
      const int n = NJ(l);
      const double *const al = a0 + (l - 1) * lda, *const bl = b0 + (l - 1) * ldb, *const cp = c0 + (l - 2) * ldc;
      const double* const hp = h0 + (l - 2) * ldh;
      double* const hl = h0 + (l - 1) * ldh;
#pragma omp simd
      for (int j = 0; j < n; ++j) {
        const double t = -al[j] * hp[j];
        hl[j] = 1.0 / (bl[j] + t * cp[j]);
      }
      if (any_not_finite(hl, n) && has_zero_pivot(n, hl, al, bl, cp, hp)) {
        zero_at = l;
        return;
      }
    }
  });
  if (zero_at > 0) zero_pivot("SGTSV3", zero_at);
}

void SGTSV3_solve(const RayCoefficients& rays, ConstVector X, Matrix u, ConstMatrix h) {
  check_ray_geometry("SGTSV3", rays);
  const int ND = rays.ND(), NRAY = rays.NRAY();
  const ConstIndexVector& NJ = rays.NJ;
  const ConstVector &T1 = rays.T1, &T2 = rays.T2, &S0 = rays.S0, &S1 = rays.S1, &R1 = rays.R1, &R2 = rays.R2;
  check_reach(rays.A, NRAY, ND);
  check_reach(rays.C, NRAY, ND);
  check_reach(h, NRAY, ND);
  check_reach(u, NRAY, ND);
  // The depth columns through plain pointers held in locals: the stores
  // into u cannot reach them, so they stay in registers from depth to depth
  // instead of being read again from the views after every column.
  const double *const a0 = &rays.A(1, 1), *const c0 = &rays.C(1, 1), *const h0 = &h(1, 1);
  double* const u0 = &u(1, 1);
  const std::ptrdiff_t lda = rays.A.stride(2), ldc = rays.C.stride(2), ldh = h.stride(2), ldu = u.stride(2);

  // Two depths at a time: each ray's value at the first stays in a register
  // for the second instead of going through memory, so the chain down (and
  // up) a ray waits on half as many stores and loads. The rays reaching the
  // first depth but not the second are done alone after.
  vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int j = 1; j <= NRAY; ++j) u(j, 1) = T1(j) - T2(j) * X(1);
    int l = 2;
    for (; l + 1 <= ND; l += 2) {
      const double src0 = S0(l) + S1(l) * X(l), src1 = S0(l + 1) + S1(l + 1) * X(l + 1);
      const int n0 = NJ(l), n1 = NJ(l + 1);
      const double *const a0l = a0 + (l - 1) * lda, *const a1l = a0 + l * lda;
      const double *const hp = h0 + (l - 2) * ldh, *const hl = h0 + (l - 1) * ldh;
      const double* const up = u0 + (l - 2) * ldu;
      double *const ul = u0 + (l - 1) * ldu, *const un = u0 + l * ldu;
#pragma omp simd
      for (int j = 0; j < n1; ++j) {
        const double v = (-a0l[j] * hp[j]) * up[j] - src0;
        ul[j] = v;
        un[j] = (-a1l[j] * hl[j]) * v - src1;
      }
      for (int j = n1; j < n0; ++j) ul[j] = (-a0l[j] * hp[j]) * up[j] - src0;
    }
    if (l == ND) {
      const double src = S0(l) + S1(l) * X(l);
      const int n = NJ(l);
      const double *const al = a0 + (l - 1) * lda, *const hp = h0 + (l - 2) * ldh;
      const double* const up = u0 + (l - 2) * ldu;
      double* const ul = u0 + (l - 1) * ldu;
#pragma omp simd
      for (int j = 0; j < n; ++j) ul[j] = (-al[j] * hp[j]) * up[j] - src;
    }

    // The last row of each ray carries the inner-end terms instead of the
    // interior source.
    for (int j = 1; j <= NRAY; ++j) {
      const int e = last_depth(j, rays);
      u(j, e) = (u(j, e) + S0(e) + R1(j) + X(e) * (S1(e) - R2(j))) * h(j, e);
    }

    // Depths l and l - 1 together: rays 1..NJ(l + 1) go on below l, rays up
    // to NJ(l) below l - 1 (those beyond the first ending at l).
    l = ND - 1;
    for (; l - 1 >= 1; l -= 2) {
      const int n0 = NJ(l + 1), n1 = NJ(l);
      const double *const cl = c0 + (l - 1) * ldc, *const hl = h0 + (l - 1) * ldh;
      const double *const cm = c0 + (l - 2) * ldc, *const hm = h0 + (l - 2) * ldh;
      const double* const un = u0 + l * ldu;
      double *const ul = u0 + (l - 1) * ldu, *const um = u0 + (l - 2) * ldu;
#pragma omp simd
      for (int j = 0; j < n0; ++j) {
        const double v = (ul[j] - cl[j] * un[j]) * hl[j];
        ul[j] = v;
        um[j] = (um[j] - cm[j] * v) * hm[j];
      }
      for (int j = n0; j < n1; ++j) um[j] = (um[j] - cm[j] * ul[j]) * hm[j];
    }
    if (l == 1) {
      const int n = NJ(2);
      const double *const cl = c0, *const hl = h0;
      const double* const un = u0 + ldu;
      double* const ul = u0;
#pragma omp simd
      for (int j = 0; j < n; ++j) ul[j] = (ul[j] - cl[j] * un[j]) * hl[j];
    }
  });
}

void SGTSV3(const RayCoefficients& rays, ConstVector X, Matrix u, Matrix h) {
  SGTSV3_factor(rays, h);
  SGTSV3_solve(rays, X, u, h);
}

void SGTSV2N(const RayCoefficients& rays, const RayElimination& e) {
  check_ray_geometry("SGTSV2N", rays);
  const int ND = rays.ND(), NRAY = rays.NRAY(), NEND = rays.NEND;
  const int NW = e.M.extent(1);
  if (NW < ND || NEND - 1 != NW || NRAY != NW - 1)
    core::fatal({fortio::list_line(" ND=", ND, " NRAY=", NRAY, " NW=", NW, " NEND=", NEND)},
                "SGTSV2N: NW MUST BE NRAY+1 >= ND AND NEND = NW+1");
  const ConstMatrix& a = rays.A;
  const ConstIndexVector& NJ = rays.NJ;
  const ConstVector &T1 = rays.T1, &T2 = rays.T2, &S0 = rays.S0, &S1 = rays.S1, &R1 = rays.R1, &R2 = rays.R2;
  // b and c: the reciprocal pivots and the multipliers, written over the
  // coefficients where they share the storage.
  const Matrix &b = e.pivot, &c = e.multiplier, &bp = e.WBACK, &tf = e.WFAC, &fp = e.WPROD;
  const Matrix &u0 = e.WU0, &g = e.WG, &m = e.M;
  const Vector& rv = e.r;
  // The level-2 BLAS calls below reach these corners.
  check_reach(u0, NW, NW);
  check_reach(g, NW, NW);
  check_reach(m, NW, NW);
  check_reach(rv, NW);
  check_reach(bp, NRAY, ND);
  check_reach(tf, NRAY, ND);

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
  // the running product of the elimination factors, into g). Each
  // coefficient is read from rays.B, rays.C before its place in b, c is
  // written.
  bool singular = false;
  for (int j = 1; j <= NRAY; ++j) {
    const int row = NEND - j;
    const double b1 = rays.B(j, 1);
    singular |= b1 == 0.0;
    b(j, 1) = 1.0 / b1;
    fp(j, 1) = 1.0;
    u0(row, 1) = T1(j);
    g(row, 1) = 1.0;
  }
  if (singular) zero_pivot("SGTSV2N", 1);
  // Vector lanes over the independent rays; each lane reads and writes
  // only its own ray's entries, so b, c may share rays.B, rays.C.
  // The depth columns through pointers held in locals, which the stores
  // cannot reach (see SGTSV3_solve); ray j's row NEND - j of the square
  // arrays is entry i = NEND - 1 - j (from 0) of their columns.
  check_reach(a, NRAY, ND);
  check_reach(rays.B, NRAY, ND);
  check_reach(rays.C, NRAY, ND);
  check_reach(b, NRAY, ND);
  check_reach(c, NRAY, ND);
  check_reach(fp, NRAY, ND);
  const auto ca = columns_of(a), cB = columns_of(rays.B), cC = columns_of(rays.C);
  const auto cb = columns_of(b), cc = columns_of(c), cbp = columns_of(bp), cfp = columns_of(fp);
  const auto cu0 = columns_of(u0), cg = columns_of(g), cm = columns_of(m), ctf = columns_of(tf);
  const int last_row = NEND - 1;
  int zero_at = 0;
  vector_lanes([&]() CORVANE_LANES {
    for (int l = 2; l <= ND; ++l) {
      const double s0 = S0(l);
      const int n = NJ(l);
      const double *const al = ca.at(l), *const Bl = cB.at(l), *const Cp = cC.at(l - 1);
      const double *const bprev = cb.at(l - 1), *const fprev = cfp.at(l - 1), *const u0prev = cu0.at(l - 1);
      double *const bl = cb.at(l), *const cprev_out = cc.at(l - 1), *const bpl = cbp.at(l), *const fl = cfp.at(l);
      double *const u0l = cu0.at(l), *const gl = cg.at(l);
#pragma omp simd
      for (int j = 1; j <= n; ++j) {
        const int i = last_row - j;
        const double t = -al[j - 1] * bprev[j - 1];
        const double cprev = Cp[j - 1];
        const double piv = Bl[j - 1] + t * cprev;
        cprev_out[j - 1] = -cprev * bprev[j - 1];
        bl[j - 1] = 1.0 / piv;
        bpl[j - 1] = piv;  // for the test below; the backward products come later
        const double f = fprev[j - 1] * t;
        fl[j - 1] = f;
        u0l[i] = t * u0prev[i] - s0;
        gl[i] = f;
      }
      if (any_zero(bpl, n)) {
        zero_at = l;
        return;
      }
    }
  });
  if (zero_at > 0) zero_pivot("SGTSV2N", zero_at);

  // 3. Last depth of each ray, then back-substitution of both solutions.
  for (int j = 1; j <= NRAY; ++j) {
    const int row = NEND - j;
    const int el = last_depth(j, rays);
    u0(row, el) = (u0(row, el) + S0(el) + R1(j)) * b(j, el);
    g(row, el) *= b(j, el);
  }
  // Two depths at a time, as in SGTSV3_solve: rays 1..NJ(l + 1) at depths l
  // and l - 1 with the value at l kept in a register, then the rays that end
  // at l at depth l - 1 alone.
  vector_lanes([&]() CORVANE_LANES {
    int l = ND - 1;
    for (; l - 1 >= 1; l -= 2) {
      const int n0 = NJ(l + 1), n1 = NJ(l);
      const double *const bl = cb.at(l), *const cl = cc.at(l), *const bm = cb.at(l - 1), *const cm = cc.at(l - 1);
      const double *const u0next = cu0.at(l + 1), *const gnext = cg.at(l + 1);
      double *const u0l = cu0.at(l), *const gl = cg.at(l), *const u0m = cu0.at(l - 1), *const gm = cg.at(l - 1);
#pragma omp simd
      for (int j = 1; j <= n0; ++j) {
        const int i = last_row - j;
        const double v = u0l[i] * bl[j - 1] + cl[j - 1] * u0next[i];
        const double w = gl[i] * bl[j - 1] + cl[j - 1] * gnext[i];
        u0l[i] = v;
        gl[i] = w;
        u0m[i] = u0m[i] * bm[j - 1] + cm[j - 1] * v;
        gm[i] = gm[i] * bm[j - 1] + cm[j - 1] * w;
      }
      for (int j = n0 + 1; j <= n1; ++j) {
        const int i = last_row - j;
        u0m[i] = u0m[i] * bm[j - 1] + cm[j - 1] * u0l[i];
        gm[i] = gm[i] * bm[j - 1] + cm[j - 1] * gl[i];
      }
    }
    if (l == 1) {
      const int n = NJ(2);
      const double *const bl = cb.at(1), *const cl = cc.at(1);
      const double *const u0next = cu0.at(2), *const gnext = cg.at(2);
      double *const u0l = cu0.at(1), *const gl = cg.at(1);
#pragma omp simd
      for (int j = 1; j <= n; ++j) {
        const int i = last_row - j;
        u0l[i] = u0l[i] * bl[j - 1] + cl[j - 1] * u0next[i];
        gl[i] = gl[i] * bl[j - 1] + cl[j - 1] * gnext[i];
      }
    }
  });

  // 4. Sums over the rays reaching each depth: in column l the rows l..NW
  // hold exactly those rays, so a lower-triangular product forms the sums.
  // Column 1 of M (the outer-end coupling T2) is formed with the others in
  // step 6.
  lower_transposed_product(NW, u0.data(), leading_dimension(u0), rv.data());
  m(1, 1) = 0.0;
  for (int j = 1; j <= NRAY; ++j) m(NEND - j, 1) = T2(j);

  // 5. Cut-off depth: below it the products of elimination factors underflow
  // and the rays no longer feel the coupling to shallower depths.
  int K = ND;
  for (int l = 2; l <= ND; ++l)
    if (!(std::abs(fp(1, l)) >= 1.0e-200)) {
      K = l - 1;
      break;
    }
  // A ray other than the first whose product underflows would divide by zero.
  vector_lanes([&]() CORVANE_LANES {
    for (int l = 2; l <= K; ++l)
      if (any_magnitude_outside(&fp(1, l), NJ(l), 1.0e-300, std::numeric_limits<double>::infinity())) {
        K = l - 1;
        break;
      }
  });
  // Backward products of every ray from min(its last depth, K) upward,
  // depth by depth over the rays that reach below it; one that underflows
  // or overflows leaves no column but the first.
  if (K > 1) {
    for (int j = 1; j <= NRAY; ++j) bp(j, std::min(last_depth(j, rays), K)) = 1.0;
    bool lost = false;
    vector_lanes([&]() CORVANE_LANES {
      for (int l = K - 1; l >= 1; --l) {
        const int n = NJ(l + 1);
        const double *const bpnext = cbp.at(l + 1), *const cl = cc.at(l);
        double* const bpl = cbp.at(l);
#pragma omp simd
        for (int j = 0; j < n; ++j) bpl[j] = bpnext[j] * cl[j];
        lost |= any_magnitude_outside(bpl, n, 1.0e-300, 1.7976931348623157e308);
      }
    });
    if (lost) K = 1;
  }

  // 6. Columns 1..K: T_j^-1(l,m) = g_j(l)/F_j(m) for l >= m, and
  // g_j(m)/F_j(m) times the backward product from l to m for l < m.
  // Column m first holds V_j/F_j(m) in the rows of the rays reaching m
  // (rows m..NW) and zeros above; the lower triangle of g applied to the
  // columns gives the part l >= m. The part l < m of every column is
  // one product of the backward products with the columns z_j(m) =
  // g_j(m) V_j/(F_j(m) B_j(m)) (zero for the rays not reaching m, whose
  // backward products are cleared to zero for it), formed in the square
  // work array WU0 (free after step 4), whose upper triangle is then copied.
  if (K > 1) {
    vector_lanes([&]() CORVANE_LANES {
      for (int mc = 2; mc <= K; ++mc) {
        // Rays 1..top reach depth mc (row i = NEND - j); ray top ends there.
        const int top = NEND - mc;
        double *const mm = cm.at(mc), *const tfm = ctf.at(mc);
        const double *const fpm = cfp.at(mc), *const bpm = cbp.at(mc), *const gm = cg.at(mc);
        for (int l = 0; l < mc - 1; ++l) mm[l] = 0.0;
        // V_j: the interior coupling S1 on the rays going on below mc, the
        // inner-end term R2 on the ray ending there (on all at the core).
        const int through = mc == ND ? 0 : top - 1;
        const double s1 = S1(mc);
  #pragma omp simd
        for (int j = 1; j <= through; ++j) {
          const int i = last_row - j;
          const double mi = s1 / fpm[j - 1];
          mm[i] = mi;
          tfm[j - 1] = gm[i] * mi / bpm[j - 1];
        }
        for (int j = through + 1; j <= top; ++j) {
          const int i = last_row - j;
          const double mi = R2(j) / fpm[j - 1];
          mm[i] = mi;
          tfm[j - 1] = gm[i] * mi / bpm[j - 1];
        }
        for (int j = top + 1; j <= NRAY; ++j) tfm[j - 1] = 0.0;
      }
    });
    // A ray ending above K has no backward products below its last depth:
    // at depth l those are the rays beyond the NJ(l) reaching it.
    for (int l = 2; l <= K - 1; ++l)
      for (int j = NJ(l) + 1; j <= NRAY; ++j) bp(j, l) = 0.0;
  }
  // Of the triangular product only the part l >= m is kept, and of the
  // backward products' only the part l < m: both are formed in blocks of
  // COLUMN_BLOCK columns, the triangular one over the rows and depths from
  // the block's first column down (the columns hold zeros above their
  // diagonal), the other over the rows above the block's last column.
  // The blocks start a multiple of eight columns from the first column of
  // the whole product, on the tiles OpenBLAS's Haswell kernels (those this
  // build runs) make of it in one call, so every entry is summed in the same
  // order as there, bit for bit; a split at other columns, or the AVX-512
  // kernels, round some of the sums differently.
  for (int c0 = 1; c0 <= K; c0 += COLUMN_BLOCK) {
    const int width = std::min(COLUMN_BLOCK, K - c0 + 1);
    cblas_dtrmm(CblasColMajor, CblasLeft, CblasLower, CblasTrans, CblasNonUnit, NW - c0 + 1, width, 1.0,
                &g(c0, c0), leading_dimension(g), &m(c0, c0), leading_dimension(m));
  }
  if (K > 1) {
    // The sums run over the NJ(c0) rays that reach the block's first column
    // only: the columns z_j(m) of the block vanish for every ray beyond it
    // (rays reaching fewer depths sit last), so the products left out are
    // exact zeros at the end of each sum, whose running value they would
    // leave as it is.
    for (int c0 = 2; c0 <= K; c0 += COLUMN_BLOCK) {
      const int c1 = std::min(K, c0 + COLUMN_BLOCK - 1);
      cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, c1 - 1, c1 - c0 + 1, NJ(c0), 1.0, bp.data(),
                  leading_dimension(bp), &tf(1, c0), leading_dimension(tf), 0.0, &u0(1, c0), leading_dimension(u0));
    }
    // The part above the diagonal, column by column (contiguous).
    for (int mc = 2; mc <= K; ++mc) std::memcpy(&m(1, mc), &u0(1, mc), sizeof(double) * (mc - 1));
  }
  for (int mc = K + 1; mc <= ND; ++mc)
    for (int l = 1; l <= ND; ++l) m(l, mc) = 0.0;

  // 7. The identity of M = I + sum_j T_j^-1 V_j.
  for (int l = 1; l <= ND; ++l) m(l, l) += 1.0;
}

void SGTSV2F(const RayCoefficients& rays, Matrix h, Vector COL, Vector r, Matrix m) {
  check_ray_geometry("SGTSV2F", rays);
  const int ND = rays.ND(), NRAY = rays.NRAY();
  const ConstMatrix &a = rays.A, &b = rays.B, &c = rays.C;
  const ConstVector &T1 = rays.T1, &T2 = rays.T2, &S0 = rays.S0, &S1 = rays.S1, &R1 = rays.R1, &R2 = rays.R2;
  for (int k = 1; k <= ND; ++k) {
    r(k) = 0.0;
    for (int l = 1; l <= ND; ++l) m(l, k) = (l == k) ? 1.0 : 0.0;
  }
  for (int j = 1; j <= NRAY; ++j) {
    const int e = last_depth(j, rays);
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
      COL(1) = rhs(1);
      for (int l = 2; l <= e; ++l) COL(l) = rhs(l) - a(j, l) * h(j, l - 1) * COL(l - 1);
      COL(e) *= h(j, e);
      for (int l = e - 1; l >= 1; --l) COL(l) = (COL(l) - c(j, l) * COL(l + 1)) * h(j, l);
    };
    solve([&](int l) { return l == 1 ? T1(j) : (l == e ? R1(j) : -S0(l)); });
    for (int l = 1; l <= e; ++l) r(l) += COL(l);
    for (int mc = 1; mc <= e; ++mc) {
      const double V = mc == 1 ? T2(j) : (mc == e ? R2(j) : S1(mc));
      solve([&](int l) { return l == mc ? 1.0 : 0.0; });
      for (int l = 1; l <= e; ++l) m(l, mc) += COL(l) * V;
    }
  }
}

}  // namespace numerics
