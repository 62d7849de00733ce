// \brief Spherical continuum transfer at one frequency: ray systems in the
// second-order Feautrier form, their direct solution for J with scattering,
// then ray solutions alternating with the moment equation until J settles.
#include "nlterun/transfer/spherical_transfer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include "core/fatal.hpp"
#include "core/same_bits.hpp"
#include "fortio/format.hpp"
#include "numerics/matrix_inverse.hpp"
#include "numerics/tridiagonal.hpp"
#include "numerics/vector_lanes.hpp"
#include "numerics/views.hpp"

namespace nlte {

void TransferMoments::clear() {
  XJI.fill(0.0);
  XHI.fill(0.0);
  XKI.fill(0.0);
  XNI.fill(0.0);
  XICORE = 0.0;
}

TransferWork::TransferWork(int np)
    : NP(np),
      A(np, NDMAX), B(np, NDMAX), C(np, NDMAX),
      AS(np, NDMAX), BS(np, NDMAX), CS(np, NDMAX),
      DTAU(np, NDMAX), DU(np, NDMAX),
      UFEAU(np, NDMAX), PIV(np, NDMAX),
      WBACK(np, NDMAX), WFAC(np, NDMAX), WPROD(np, NDMAX),
      WU0(np, np), WG(np, np), M(np, np),
      RV(np), T1(np), T2(np), R1(np), R2(np), TOUT(np), EOUT(np),
      XJR(NDMAX), XJOLD(NDMAX), XRHI(NDMAX + 1), HR(NDMAX + 1), NR(NDMAX + 1), HRP(NDMAX), S(NDMAX),
      LNY(NDMAX + 1), XJDIR(NDMAX), ICEN(NDMAX), IPIV(NDMAX) {}

void SphericalTransfer::prepare(const RayGrid& grid, const TransferOptions& opt) {
  if (weights_) return;
  weights_ = opt.OPTNEB ? WEIGHPN(grid, opt.RRATIO) : WEIGH11(grid);
  const RayWeights& w = *weights_;
  const auto& z = grid.ZRAY;
  geometry_.DZ = core::Array2<double>(w.NRAY, w.ND);
  geometry_.SPAN = core::Array2<double>(w.NRAY, w.ND);
  geometry_.WJT = core::Array2<double>(w.NRAY, w.ND);
  geometry_.WKT = core::Array2<double>(w.NRAY, w.ND);
  geometry_.ANGLE = core::Array1<double>(w.NRAY);
  geometry_.WHT = core::Array2<double>(w.NRAY, w.ND + 1);
  geometry_.WNT = core::Array2<double>(w.NRAY, w.ND + 1);
  for (int j = 1; j <= w.NRAY; ++j) {
    geometry_.ANGLE(j) = envelope_angle(grid.PIMP(j), z(1, j));
    const int e = w.NZR(j);
    for (int l = 1; l <= e - 1; ++l) geometry_.DZ(j, l) = z(l, j) - z(l + 1, j);
    for (int l = 2; l <= e - 1; ++l) geometry_.SPAN(j, l) = z(l - 1, j) - z(l + 1, j);
    for (int l = 1; l <= w.ND; ++l) {
      geometry_.WJT(j, l) = w.WJ(l, j);
      geometry_.WKT(j, l) = w.WK(l, j);
    }
    for (int row = 1; row <= w.ND + 1; ++row) {
      geometry_.WHT(j, row) = w.WH(row, j);
      geometry_.WNT(j, row) = w.WN(row, j);
    }
  }
}

namespace {

constexpr double CONVERGED = 0.003;  // largest relative change of J accepted
constexpr int ITMAXC = 10;

// How often one pass iterates rays and moment equation, and whether it
// tests the change of J (an untested single iteration counts as converged).
struct IterationLimit {
  int ITMAX;
  bool test;
};

IterationLimit iteration_limit(const TransferFrequency& f) {
  bool full;
  if (f.NITC == 2) {
    full = f.NIT >= f.NITX1;
  } else {
    full = f.NEWGRID || f.NIT == f.NITX3 - 1 || f.NIT == f.NITX3 + f.NITX2 - 1 || f.NIT >= f.LASTIT;
  }
  return full ? IterationLimit{ITMAXC, true} : IterationLimit{1, false};
}

// One pass of the transfer: the grid, the medium, the core's diffusion
// opacity and the views of the work arrays in use (NRAY rays, ND points).
class Pass {
 public:
  // SNWIN: the core's diffusion term takes TAUSCL as the innermost opacity.
  Pass(const RayGrid& g, const RayWeights& w, const RayGeometry& geo, const TransferMedium& med,
       const InnerBoundary& ib, bool SNWIN, double TAUSCL, bool OPTNEB, TransferWork& wk)
      : g_(g), w_(w), geo_(geo), med_(med), ib_(ib), SNWIN_(SNWIN), TAUSCL_(TAUSCL),
        chi_in_(SNWIN ? TAUSCL : med.OPAI(w.ND)), OPTNEB_(OPTNEB), wk_(wk), ND(w.ND), NRAY(w.NRAY) {}

  void envelope(double chi_out);
  void ray_rows();
  void direct_solution(bool LOCDATA, bool OPTLUD, numerics::Vector J);
  // Rays and moment equation in turn from the J in mom.XJI; returns the
  // last largest relative change of J, `converged` as tested. `factored`:
  // wk.PIV already holds the ray pivots of these rows.
  double iterate(const IterationLimit& lim, TransferMoments& mom, bool& converged, bool factored = false);
  // J and K of the ray solution at every point into wk.XJR, mom.XKI.
  void ray_J_and_K(TransferMoments& mom);
  void moments(TransferMoments& mom);
  // The flux at the outer point alone, mom.XHI(1) as moments() forms it.
  void outer_flux(TransferMoments& mom) const { mom.XHI(1) = wk_.XRHI(1) / (g_.RINT(1) * g_.RINT(1)); }
  // The outward intensity of the central ray at every point into
  // wk.ICEN, from the source function of the field in mom.XJI.
  void central_ray_outward(const TransferMoments& mom);
  double core_intensity(double mu) const { return ib_.XIB + ib_.HFAC * mu * ib_.DBDR / chi_in_; }
  // No thermal source anywhere and no light entering at the core (far in the
  // Wien tail, where the Planck function has underflowed): the field is 0.
  bool dark() const;

 private:
  numerics::Matrix rays(core::Array2<double>& a) const { return core::matrix_view(a.data(), NRAY, ND, wk_.NP); }
  numerics::RayCoefficients coefficients(core::Array2<double>& A, core::Array2<double>& B, core::Array2<double>& C);
  // The core boundary takes the diffusion condition on this ray.
  bool diffusion_ray(int j) const { return j <= w_.NRL(ND) && (!OPTNEB_ || j == 1); }

  const RayGrid& g_;
  const RayWeights& w_;
  const RayGeometry& geo_;
  const TransferMedium& med_;
  const InnerBoundary& ib_;
  bool SNWIN_;
  double TAUSCL_, chi_in_;
  friend bool same_rows(const Pass&, const Pass&);
  bool OPTNEB_;
  TransferWork& wk_;
  int ND, NRAY;
};

bool Pass::dark() const {
  if (core_intensity(1.0) != 0.0 || core_intensity(0.0) != 0.0) return false;
  for (int l = 1; l <= ND; ++l)
    if (med_.STHI(l) != 0.0) return false;
  return true;
}

// Whether two passes build the same ray rows: the same medium bit for bit
// (outside the range of the sampled lines the blocked opacity is the
// continuum's) and the same opacity in the core's diffusion term. The rows,
// the envelope's factors and the ray pivots of the one are then those of
// the other.
bool same_rows(const Pass& p, const Pass& q) {
  if (&p.wk_ != &q.wk_ || &p.geo_ != &q.geo_ || &p.ib_ != &q.ib_ || p.OPTNEB_ != q.OPTNEB_ || p.ND != q.ND ||
      !core::same_bits(p.chi_in_, q.chi_in_))
    return false;
  const auto same = [&](numerics::ConstVector a, numerics::ConstVector b) {
    for (int l = 1; l <= p.ND; ++l)
      if (!core::same_bits(a(l), b(l))) return false;
    return true;
  };
  return same(p.med_.OPAI, q.med_.OPAI) && same(p.med_.STHI, q.med_.STHI) && same(p.med_.SCRI, q.med_.SCRI);
}

// The values Y(l), Y(l+1) on the interfaces beside grid point l
// (2..ND-1) carried to it (MidpointCoefficients::carry_logs), with each
// interface's logarithm taken once for the two points beside it.
template <class Store>
void carry_to_points(const MidpointCoefficients& mid, bool m2, int ND, const core::Array1<double>& Y,
                     core::Array1<double>& lnY, Store store) {
  for (int l = 2; l <= ND; ++l) lnY(l) = MidpointCoefficients::log_positive(Y(l));
  for (int l = 2; l <= ND - 1; ++l) store(l, mid.carry_logs(l - 1, m2, Y(l), Y(l + 1), lnY(l), lnY(l + 1)));
}

// The field of a dark pass: J, H, K and N vanish exactly. The rays' moments
// would be 0 as well, and their Eddington factor K/J undefined.
void dark_field(TransferMoments& mom, TransferWork& wk, int ND) {
  mom.clear();
  for (int l = 1; l <= ND; ++l) wk.XJR(l) = wk.HRP(l) = 0.0;
}

// The envelope beyond the outer point seen along every ray. A nebula ends
// at its outer point with nothing beyond it: no light falls in there. (A
// slab of the outermost point's source function would be a second ionised
// shell of the nebula's own size, whose recombination light keeps the outer
// layers ionised whatever the star sends.)
void Pass::envelope(double chi_out) {
  if (OPTNEB_) {
    for (int j = 1; j <= NRAY; ++j) wk_.TOUT(j) = wk_.EOUT(j) = 0.0;
    return;
  }
  const double r1 = g_.RINT(1), s = med_.SCRI(1);
  for (int j = 1; j <= NRAY; ++j) {
    const double T = envelope_depth(chi_out, s, r1, g_.PIMP(j), g_.ZRAY(1, j), geo_.ANGLE(j));
    wk_.TOUT(j) = T;
    wk_.EOUT(j) = T >= 100.0 ? 1.0 : 1.0 - std::exp(-T);
  }
}

// The rows point by point with the rays as the inner, contiguous index;
// every coefficient is formed by the same operations on the same values as
// ray by ray. Rays 1..NRL(l) reach point l, ray j ends at NZR(j).
void Pass::ray_rows() {
  const auto& z = g_.ZRAY;
  const auto &chi = med_.OPAI, &sth = med_.STHI, &scr = med_.SCRI;
  const auto &dz = geo_.DZ, &span = geo_.SPAN;
  auto &A = wk_.A, &B = wk_.B, &C = wk_.C, &dtau = wk_.DTAU;
  const auto& NRL = w_.NRL;
  // The point columns through pointers held in locals, which the stores
  // cannot reach.
  const auto DZ = numerics::columns_of(dz), SPAN = numerics::columns_of(span);
  const auto AC = numerics::columns_of(A), BC = numerics::columns_of(B), CC = numerics::columns_of(C),
             DTAU = numerics::columns_of(dtau);
  numerics::vector_lanes([&]() CORVANE_LANES {
    for (int l = 1; l <= ND - 1; ++l) {
      const double root = std::sqrt(chi(l) * chi(l + 1));
      const int n = NRL(l + 1);
      const double* const dzl = DZ.at(l);
      double* const dtl = DTAU.at(l);
#pragma omp simd
      for (int j = 0; j < n; ++j) dtl[j] = dzl[j] * root;
    }
    // Outer boundary: the envelope shines in as a slab of source function S1
    // (not at a nebula's outer edge, where EOUT = 0).
#pragma omp simd
    for (int j = 1; j <= NRAY; ++j) {
      A(j, 1) = 0.0;
      C(j, 1) = 1.0 / dtau(j, 1);
      B(j, 1) = -1.0 - C(j, 1);
      wk_.T1(j) = -wk_.EOUT(j) * sth(1);
      wk_.T2(j) = wk_.EOUT(j) * scr(1);
    }
    for (int l = 2; l <= ND - 1; ++l) {
      const double chil = chi(l);
      const int n = NRL(l + 1);
      const double *const spl = SPAN.at(l), *const dtprev = DTAU.at(l - 1), *const dtl = DTAU.at(l);
      double *const al = AC.at(l), *const bl = BC.at(l), *const cl = CC.at(l);
#pragma omp simd
      for (int j = 0; j < n; ++j) {
        const double s = spl[j] * chil;
        const double a = 2.0 / (dtprev[j] * s), c = 2.0 / (dtl[j] * s);
        al[j] = a;
        cl[j] = c;
        bl[j] = -1.0 - a - c;
      }
    }
  });
  for (int j = 1; j <= NRAY; ++j) {
    const int e = w_.NZR(j);
    C(j, e) = 0.0;
    if (diffusion_ray(j)) {
      A(j, e) = 1.0 / dtau(j, e - 1);
      B(j, e) = -1.0 - A(j, e);
      wk_.R1(j) = -core_intensity(z(ND, j));
      wk_.R2(j) = 0.0;
    } else {
      // Tangent point (or the nebula's empty core): symmetric about z = 0.
      A(j, e) = 2.0 / (dtau(j, e - 1) * dz(j, e - 1) * chi(e));
      B(j, e) = -1.0 - A(j, e);
      wk_.R1(j) = -sth(e);
      wk_.R2(j) = scr(e);
    }
  }
}

numerics::RayCoefficients Pass::coefficients(core::Array2<double>& A, core::Array2<double>& B,
                                              core::Array2<double>& C) {
  const core::Range rays_in_use{1, NRAY}, points{1, ND};
  return {.NEND = w_.NP + 1,
          .NJ = w_.NRL.section(points),
          .A = rays(A),
          .B = rays(B),
          .C = rays(C),
          .T1 = wk_.T1.section(rays_in_use),
          .T2 = wk_.T2.section(rays_in_use),
          .S0 = med_.STHI.section(points),
          .S1 = med_.SCRI.section(points),
          .R1 = wk_.R1.section(rays_in_use),
          .R2 = wk_.R2.section(rays_in_use)};
}

// The ray unknowns taken per unit J weight, WJ u, sum to J at every point:
// eliminating them leaves one dense system for J.
void Pass::direct_solution(bool LOCDATA, bool OPTLUD, numerics::Vector J) {
  const auto& NRL = w_.NRL;
  // The point columns through pointers held in locals, which the stores
  // cannot reach: they stay in registers from point to point.
  const auto wj = numerics::columns_of(std::as_const(geo_.WJT)), A = numerics::columns_of(std::as_const(wk_.A)),
             B = numerics::columns_of(std::as_const(wk_.B)), C = numerics::columns_of(std::as_const(wk_.C));
  const auto AS = numerics::columns_of(wk_.AS), BS = numerics::columns_of(wk_.BS), CS = numerics::columns_of(wk_.CS);
  numerics::vector_lanes([&]() CORVANE_LANES {
    for (int l = 1; l <= ND; ++l) {
      const int n = NRL(l), inner = l < ND ? NRL(l + 1) : 0;  // rays 1..inner go on below l
      double *const as = AS.at(l), *const bs = BS.at(l), *const cs = CS.at(l);
      const double *const a = A.at(l), *const b = B.at(l), *const c = C.at(l), *const w = wj.at(l);
      if (l > 1) {
        const double* const wprev = wj.at(l - 1);
#pragma omp simd
        for (int j = 0; j < n; ++j) as[j] = a[j] / wprev[j];
      } else {
        for (int j = 0; j < n; ++j) as[j] = 0.0;
      }
#pragma omp simd
      for (int j = 0; j < n; ++j) bs[j] = b[j] / w[j];
      if (inner > 0) {
        const double* const wnext = wj.at(l + 1);
#pragma omp simd
        for (int j = 0; j < inner; ++j) cs[j] = c[j] / wnext[j];
      }
      for (int j = inner; j < n; ++j) cs[j] = 0.0;
    }
  });
  const numerics::RayCoefficients scaled = coefficients(wk_.AS, wk_.BS, wk_.CS);
  const int NW = w_.NP;
  const auto square = [&](core::Array2<double>& a) { return core::matrix_view(a.data(), NW, NW, wk_.NP); };
  numerics::SGTSV2N(scaled, {.pivot = rays(wk_.BS),
                             .multiplier = rays(wk_.CS),
                             .WBACK = rays(wk_.WBACK),
                             .WFAC = rays(wk_.WFAC),
                             .WPROD = rays(wk_.WPROD),
                             .WU0 = square(wk_.WU0),
                             .WG = square(wk_.WG),
                             .M = square(wk_.M),
                             .r = wk_.RV.section(core::Range{1, NW})});
  const core::Range points{1, ND};
  numerics::INV1(J.section(points), wk_.M.section(points, points), wk_.RV.section(points), wk_.S.section(points),
                 wk_.IPIV.section(points), LOCDATA, OPTLUD);
  for (int l = 1; l <= ND; ++l) wk_.XJDIR(l) = J(l);
}

// Sums over the rays of two weight columns times one value column,
// s1(c) = sum w1(j, c) v(j, c), s2(c) = sum w2(j, c) v(j, c) over rays
// j = 1..n(c), for the columns c = first..last (n not increasing with c).
// Each column's sums run over its rays in their order, from zero; four
// columns are summed side by side in the vector lanes, column c + k in lane
// k (two such sets together where eight columns remain), so that their
// running sums overlap instead of waiting each for the last, and every sum
// is the one formed alone, bit for bit. col(c) gives
// the three columns' first rays; the weights are also read across the
// columns from tables with the column as the contiguous index: lanes(c)
// points at the weights of column c at ray 1, columns c + k at + k, the
// next ray at + ld.
struct RayColumns {
  const double *w1, *w2, *v;
};
struct LaneWeights {
  const double *w1, *w2;
  std::ptrdiff_t ld1, ld2;
};
template <class Count, class Columns, class Lanes, class Store>
void paired_ray_sums(int first, int last, Count n, Columns col, Lanes lanes, Store store) {
  using v4 = double __attribute__((vector_size(32)));
  const auto single = [&](int c, int from, double s1, double s2) {
    const RayColumns x = col(c);
    for (int j = from, e = n(c); j < e; ++j) {
      s1 += x.w1[j] * x.v[j];
      s2 += x.w2[j] * x.v[j];
    }
    store(c, s1, s2);
  };
  int c = first;
  numerics::vector_lanes([&]() CORVANE_LANES {
    // Columns c4..c4 + 3 over the rays from..to - 1, added to their running
    // sums a and b.
    const auto add_four = [&](int c4, int from, int to, v4& a, v4& b) CORVANE_LANES {
      const double *v0 = col(c4).v, *v1 = col(c4 + 1).v, *v2 = col(c4 + 2).v, *v3 = col(c4 + 3).v;
      const LaneWeights w = lanes(c4);
      for (int j = from; j < to; ++j) {
        const v4 v = {v0[j], v1[j], v2[j], v3[j]};
        v4 w1, w2;
        __builtin_memcpy(&w1, w.w1 + j * w.ld1, sizeof w1);
        __builtin_memcpy(&w2, w.w2 + j * w.ld2, sizeof w2);
        a += w1 * v;
        b += w2 * v;
      }
    };
    // Eight columns at a time while eight remain: the sums of the second
    // four run beside those of the first, so that four running sums, not
    // two, wait on the adder's latency; the first four then go on alone
    // over the rays that only they reach.
    for (; c + 7 <= last; c += 8) {
      const double *v0 = col(c).v, *v1 = col(c + 1).v, *v2 = col(c + 2).v, *v3 = col(c + 3).v;
      const double *v4p = col(c + 4).v, *v5 = col(c + 5).v, *v6 = col(c + 6).v, *v7 = col(c + 7).v;
      const LaneWeights w = lanes(c), x = lanes(c + 4);
      v4 a = {0.0, 0.0, 0.0, 0.0}, b = a, p = a, q = a;
      const int common = n(c + 3), shared = n(c + 7);
      int j = 0;
      for (; j < shared; ++j) {
        const v4 v = {v0[j], v1[j], v2[j], v3[j]}, y = {v4p[j], v5[j], v6[j], v7[j]};
        v4 w1, w2, x1, x2;
        __builtin_memcpy(&w1, w.w1 + j * w.ld1, sizeof w1);
        __builtin_memcpy(&w2, w.w2 + j * w.ld2, sizeof w2);
        __builtin_memcpy(&x1, x.w1 + j * x.ld1, sizeof x1);
        __builtin_memcpy(&x2, x.w2 + j * x.ld2, sizeof x2);
        a += w1 * v;
        b += w2 * v;
        p += x1 * y;
        q += x2 * y;
      }
      add_four(c, j, common, a, b);
      for (int k = 0; k < 4; ++k) single(c + k, common, a[k], b[k]);
      for (int k = 0; k < 4; ++k) single(c + 4 + k, shared, p[k], q[k]);
    }
    for (; c + 3 <= last; c += 4) {
      v4 a = {0.0, 0.0, 0.0, 0.0}, b = a;
      const int common = n(c + 3);
      add_four(c, 0, common, a, b);
      for (int k = 0; k < 4; ++k) single(c + k, common, a[k], b[k]);
    }
  });
  for (; c <= last; ++c) single(c, 0, 0.0, 0.0);
}

// J and K of the ray solution at every point.
void Pass::ray_J_and_K(TransferMoments& mom) {
  const auto &u = wk_.UFEAU, &wj = geo_.WJT, &wk = geo_.WKT;
  paired_ray_sums(
      1, ND, [&](int l) { return w_.NRL(l); },
      [&](int l) { return RayColumns{&wj(1, l), &wk(1, l), &u(1, l)}; },
      [&](int l) {
        return LaneWeights{&w_.WJ(l, 1), &w_.WK(l, 1), w_.WJ.stride(2), w_.WK.stride(2)};
      },
      [&](int l, double sj, double sk) {
        wk_.XJR(l) = sj;
        mom.XKI(l) = sk;
      });
}

double Pass::iterate(const IterationLimit& lim, TransferMoments& mom, bool& converged, bool factored) {
  const core::Range points{1, ND};
  const numerics::Vector J = mom.XJI.view();
  const numerics::RayCoefficients coef = coefficients(wk_.A, wk_.B, wk_.C);
  double change = 0.0;
  converged = !lim.test;
  // The ray pivots do not change with J: factorised once for the pass.
  if (!factored) numerics::SGTSV3_factor(coef, rays(wk_.PIV));
  for (int it = 1; it <= lim.ITMAX; ++it) {
    for (int l = 1; l <= ND; ++l) wk_.XJOLD(l) = J(l);
    numerics::SGTSV3_solve(coef, J.section(points), rays(wk_.UFEAU), rays(wk_.PIV));
    ray_J_and_K(mom);
    MOMCONT(g_.RINT.section(points), med_, ib_, w_,
            {.UFEAU = rays(wk_.UFEAU), .EOUT = wk_.EOUT.section(core::Range{1, NRAY}), .XJR = wk_.XJR.section(points),
             .XKI = mom.XKI.section(points)},
            SNWIN_, TAUSCL_, OPTNEB_, wk_.moment, J.section(points), wk_.XRHI.section(core::Range{1, ND + 1}));
    if (lim.test) {
      // The relative changes in vector lanes (into XJOLD, read no more),
      // then their largest in the order of the points: the same maximum as
      // one running std::max, which kept its value in memory and waited on
      // a store and a load at every point.
      auto& rel = wk_.XJOLD;
      numerics::vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
        for (int l = 1; l <= ND; ++l) rel(l) = std::abs(J(l) - rel(l)) / rel(l);
      });
      double largest = 0.0;
      for (int l = 1; l <= ND; ++l)
        if (largest < rel(l)) largest = rel(l);
      change = largest;
      if (change < CONVERGED) {
        converged = true;
        break;
      }
    }
  }
  return change;
}

void Pass::moments(TransferMoments& mom) {
  const auto& r = g_.RINT;
  const auto& u = wk_.UFEAU;
  const MidpointCoefficients& mid = w_.RMIDC;
  outer_flux(mom);
  mom.XHI(ND) = wk_.XRHI(ND + 1) / (r(ND) * r(ND));
  carry_to_points(mid, false, ND, wk_.XRHI, wk_.LNY, [&](int l, double v) { mom.XHI(l) = v; });

  // Ray fluxes, positive outward: at the outer boundary against the
  // envelope's incident field, on the intervals from u, at the core
  // against the entering intensity (none across the nebula's empty cavity).
  const double S1 = med_.STHI(1) + med_.SCRI(1) * mom.XJI(1);
  // Each row's sums run over the rays in their order, row by row: the
  // derivatives of one interval in vector lanes, then the sums.
  const auto &wh = geo_.WHT, &wn = geo_.WNT;
  auto& d = wk_.DU;
  double h = 0.0, n = 0.0;
  for (int j = 1; j <= NRAY; ++j) {
    const double v = u(j, 1) - wk_.EOUT(j) * S1;
    h += wh(j, 1) * v;
    n += wn(j, 1) * v;
  }
  wk_.HR(1) = h;
  wk_.NR(1) = n;
  // The derivatives on every interval (rays 1..NRL(l+1) cross the one
  // below l) in vector lanes, then the sums of the rows 2..ND.
  numerics::vector_lanes([&]() CORVANE_LANES {
    for (int l = 1; l <= ND - 1; ++l) {
      const int rays = w_.NRL(l + 1);
#pragma omp simd
      for (int j = 1; j <= rays; ++j) d(j, l) = (u(j, l + 1) - u(j, l)) / wk_.DTAU(j, l);
    }
  });
  paired_ray_sums(
      2, ND, [&](int row) { return w_.NRL(row); },
      [&](int row) { return RayColumns{&wh(1, row), &wn(1, row), &d(1, row - 1)}; },
      [&](int row) {
        return LaneWeights{&w_.WH(row, 1), &w_.WN(row, 1), w_.WH.stride(2), w_.WN.stride(2)};
      },
      [&](int row, double hs, double ns) {
        wk_.HR(row) = hs;
        wk_.NR(row) = ns;
      });
  h = n = 0.0;
  for (int j = 1; j <= NRAY; ++j)
    if (diffusion_ray(j)) {
      const double vc = core_intensity(g_.ZRAY(ND, j)) - u(j, ND);
      h += wh(j, ND + 1) * vc;
      n += wn(j, ND + 1) * vc;
    }
  wk_.HR(ND + 1) = h;
  wk_.NR(ND + 1) = n;
  mom.XNI(1) = wk_.NR(1);
  mom.XNI(ND) = wk_.NR(ND + 1);
  wk_.HRP(1) = wk_.HR(1);
  wk_.HRP(ND) = wk_.HR(ND + 1);
  carry_to_points(mid, true, ND, wk_.NR, wk_.LNY, [&](int l, double v) { mom.XNI(l) = v; });
  carry_to_points(mid, true, ND, wk_.HR, wk_.LNY, [&](int l, double v) { wk_.HRP(l) = v; });
}

// Along the central ray from the core outward, with the source function
// linear in optical depth over each interval (the step is exact for it):
// I(l) = I(l+1) e^-d + S(l) (1 - q) + S(l+1) (q - e^-d), q = (1 - e^-d)/d.
void Pass::central_ray_outward(const TransferMoments& mom) {
  const auto S = [&](int l) { return med_.STHI(l) + med_.SCRI(l) * mom.XJI(l); };
  auto& I = wk_.ICEN;
  I(ND) = core_intensity(g_.ZRAY(ND, 1));
  for (int l = ND - 1; l >= 1; --l) {
    const double d = wk_.DTAU(1, l);
    double e, q;
    if (d < 1e-4) {
      q = 1.0 - d / 2.0 + d * d / 6.0;
      e = 1.0 - d + d * d / 2.0;
    } else {
      e = std::exp(-d);
      q = -std::expm1(-d) / d;
    }
    I(l) = I(l + 1) * e + S(l) * (1.0 - q) + S(l + 1) * (q - e);
  }
}

}  // namespace

double envelope_angle(double p, double z) { return p == 0.0 ? 0.0 : std::numbers::pi / 2.0 - std::atan(z / p); }

double envelope_depth(double chi_out, double s, double r1, double p, double z) {
  return envelope_depth(chi_out, s, r1, p, z, envelope_angle(p, z));
}

double envelope_depth(double chi_out, double s, double r1, double p, double z, double angle) {
  if (p == 0.0) return chi_out * r1 * (2.0 * s / 3.0 + 1.0 / 3.0);
  return chi_out * r1 * r1 * (s * angle / p + (1.0 - s) * r1 * r1 * (angle - p * z / (r1 * r1)) / (2.0 * p * p * p));
}

namespace {

// The line-force tables of frequency K: the field split into its core and
// diffuse parts from the second and third angular moments; in a nebula
// (`central`) the core is the central ray's, none when the field is dark.
void line_force_tables(int K, const TransferDepths& depths, const TransferMoments& mom, const TransferWork& work,
                       bool central, bool dark, const TransferTables& tables) {
  const int NTZ = depths.NTZ;
  const auto& IX = depths.IXINT;
  const HYDGRID& d = depths.hydgrid;
  for (int L = 1; L <= NTZ; ++L) {
    const int i = IX(L);
    if (central) {
      const double Ic = dark ? 0.0 : work.ICEN(i);
      const auto v = nebula_field_laws(mom.XJI(i), mom.XHI(i), Ic, d, L);
      for (int t = 0; t < 4; ++t)
        if (tables.XLF[t]) (*tables.XLF[t])(L, K) = v[t];
      continue;
    }
    if (!(d.dilm(14, L) > 0.0))
      core::fatal({fortio::list_line(" CONT1: DILM14=", d.dilm(14, L), " AT DEPTH", L)},
                  "CONT1: DILUTION MOMENTS NOT SET");
    const double a = 3.0 * mom.XKI(i) - work.XJR(i), b = 5.0 * mom.XNI(i) - 3.0 * work.HRP(i);
    const double X = (a * d.dilm(11, L) + b * d.dilm(10, L)) / d.dilm(14, L);
    const double Y = (a * d.dilm(13, L) - b * d.dilm(12, L)) / d.dilm(14, L);
    const double H = mom.XHI(i), J = mom.XJI(i);
    const double v[4] = {3.0 * H - 3.0 * Y * d.dilm(6, L) - X * d.dilm(5, L),
                         3.0 * H - 3.0 * Y * d.dilm(6, L) + X * d.dilm(8, L),
                         J - Y * d.dilm(7, L) - X * d.dilm(6, L), J + Y * d.dilm(9, L) - X * d.dilm(6, L)};
    for (int t = 0; t < 4; ++t)
      if (tables.XLF[t]) (*tables.XLF[t])(L, K) = v[t];
  }
}

}  // namespace

void SphericalTransfer::CONT1(const RayGrid& grid, const TransferSets& sets, const InnerBoundary& ib,
                              const TransferFrequency& f, const TransferOptions& opt, const TransferDepths& depths,
                              TransferWork& work, TransferMoments& mom, RADFLD& radfld, const TransferTables& tables,
                              core::OutputChannel& out) {
  const int NTZ = depths.NTZ, K = f.K;
  const auto& IX = depths.IXINT;

  // An optically thin envelope: the diluted core intensity.
  if (opt.OPTTHIN && !f.THINOFF) {
    for (int L = 1; L <= NTZ; ++L) {
      const double J = ib.XIB * depths.WDIL(L);
      mom.XJI(IX(L)) = J;
      radfld.XJ2(K, L) = J;
      radfld.XJ(K, L) = J;
    }
    return;
  }
  if (f.KFLAG && *f.KFLAG) {
    radfld.KFIRST = K;
    radfld.FRQFIRST = depths.freqgrid.FREQ(K);
    *f.KFLAG = false;
  }
  prepare(grid, opt);
  const RayWeights& w = *weights_;
  const int ND = w.ND;
  if (grid.ND != ND || grid.NP != w.NP || work.NP < w.NP || IX(NTZ) != 1 || IX(1) > ND)
    core::fatal({fortio::list_line(" CONT1: ND=", grid.ND, " NP=", grid.NP, " WEIGHTS FOR ND=", ND, " NP=", w.NP,
                                   " WORK NP=", work.NP)},
                "CONT1: RAY GRID DIFFERS FROM THE ONE OF THE FIRST CALL");

  const IterationLimit lim = iteration_limit(f);
  const double chi_out = depths.cols.OPAF(NTZ);
  bool converged = true;
  double change = 0.0;

  // Nebula: the central ray's outward intensity of the last pass.
  const bool central = opt.OPTNEB && opt.OPTSELF;
  bool dark = false;
  Pass first(grid, w, geometry_, sets.continuum, ib, false, f.TAUSCL, opt.OPTNEB, work);
  if (first.dark()) {
    dark = true;
    dark_field(mom, work, ND);
  } else {
    first.envelope(chi_out);
    first.ray_rows();
    first.direct_solution(f.LOCDATA, opt.OPTLUD, mom.XJI.view());
    change = first.iterate(lim, mom, converged);
    if (f.WINBL) {
      first.moments(mom);
      if (central) first.central_ray_outward(mom);
    } else {
      // The second pass below writes every moment and the central ray
      // again; of this pass's only the emergent flux is kept.
      first.outer_flux(mom);
    }
  }
  mom.XICORE = first.core_intensity(1.0);
  for (int L = 1; L <= NTZ; ++L) radfld.XJ(K, L) = mom.XJI(IX(L));
  radfld.XHOUT(K) = mom.XHI(IX(NTZ));

  // Inside the external blocking window the blocking grid supplies the
  // blocked field afterwards.
  if (!f.WINBL) {
    const bool first_dark = dark;
    Pass second(grid, w, geometry_, sets.blocked, ib, f.SNWIN, f.TAUSCL, opt.OPTNEB, work);
    dark = second.dark();
    if (dark) {
      dark_field(mom, work, ND);
      change = 0.0;
      converged = true;
    } else {
      // The first pass left its rows and pivots in the work arrays (a dark
      // first pass built none).
      const bool reuse = !first_dark && same_rows(first, second);
      if (!reuse) {
        second.envelope(chi_out);
        second.ray_rows();
      }
      change = second.iterate(lim, mom, converged, reuse);
      second.moments(mom);
      if (central) second.central_ray_outward(mom);
    }
    mom.XICORE = second.core_intensity(1.0);
  }
  for (int l = 1; l <= ND; ++l)
    if (!std::isfinite(mom.XJI(l)) || !std::isfinite(mom.XHI(l)))
      core::fatal({fortio::list_line(" CONT1: K=", K, " LAMBDA=", f.WAVEL, " GRID POINT", l, " J=", mom.XJI(l),
                                     " H=", mom.XHI(l))},
                  "CONT1: RADIATION FIELD NOT FINITE");

  const TransferMedium& cont = sets.continuum;
  const FrequencyColumns& cols = depths.cols;
  for (int L = 1; L <= NTZ; ++L) {
    const int i = IX(L);
    const double J = mom.XJI(i);
    radfld.XH(K, L) = mom.XHI(i);
    radfld.XJ2(K, L) = J;
    if (tables.OPAFS) (*tables.OPAFS)(L, K) = (opt.OPTSELF ? cols.OPAF(L) : cont.OPAI(i)) / f.SR;
    if (tables.SFNS)
      (*tables.SFNS)(L, K) =
          opt.OPTSELF ? cols.ETAF(L) / cols.OPAF(L) + cols.SCRF(L) * J : cont.STHI(i) + cont.SCRI(i) * J;
  }
  if (opt.OPTSELF && std::any_of(tables.XLF.begin(), tables.XLF.end(), [](auto* t) { return t != nullptr; }))
    line_force_tables(K, depths, mom, work, central, dark, tables);
  if (lim.test && !converged)
    out.print_list(" ACHIEVED ACCURACY IN CONT. TRANSPORT AT ", f.WAVEL, " = ", change);
}

}  // namespace nlte
