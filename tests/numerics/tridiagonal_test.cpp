// \brief Tridiagonal and coupled ray systems against a dense LAPACK solve of
// the whole problem: rays and coupling quantity together.
#include "numerics/tridiagonal.hpp"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <random>
#include <tuple>

#include "core/fatal.hpp"
#include "numerics/vector_lanes.hpp"
#include "numerics_test_support.hpp"

namespace {

using numtest::Dense;

TEST(Sgtsv1, solves_like_a_dense_solve_and_leaves_the_off_diagonals) {
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> u(0.1, 1.0);
  for (int N : {1, 2, 41}) {
    std::vector<double> dl(N), d(N), du(N), x(N);
    Dense A(N, N);
    for (int i = 1; i <= N; ++i) {
      dl[i - 1] = u(gen);
      du[i - 1] = u(gen);
      d[i - 1] = -(1.0 + dl[i - 1] + du[i - 1]);
      x[i - 1] = std::cos(i);
      A(i, i) = d[i - 1];
      if (i > 1) A(i, i - 1) = dl[i - 1];
      if (i < N) A(i, i + 1) = du[i - 1];
    }
    const auto ref = numtest::lapack_solve(A, x);
    const auto dl0 = dl, du0 = du;
    numerics::SGTSV1(dl, d, du, x);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], ref[i], 1e-14) << N;
    EXPECT_EQ(dl, dl0);
    EXPECT_EQ(du, du0);
  }
}

TEST(Sgtsv1, zero_pivot_stops) {
  // A zero on the diagonal, and pivots that vanish only after elimination
  // (1 - 1*1 = 0) in an interior row and in the last row.
  struct Case {
    std::vector<double> dl, d, du;
  };
  const Case cases[] = {{{0.0, 1.0}, {0.0, 1.0}, {1.0, 0.0}},
                        {{0.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 0.0}},
                        {{0.0, 0.5, 1.0}, {1.0, 1.5, 2.0}, {1.0, 2.0, 0.0}}};
  for (const Case& c : cases) {
    auto d = c.d;
    std::vector<double> x(d.size(), 1.0);
    EXPECT_THROW(numerics::SGTSV1(c.dl, d, c.du, x), core::Stop);
  }
}

// Elimination from both ends: every meeting row (odd and even orders, the
// shortest systems where one chain is empty) against a dense LAPACK solve;
// the reciprocal pivots D returns multiply to the reciprocal determinant,
// which LAPACK's pivoted LU gives independently. The systems are strongly
// varying in scale and not symmetric, like the moment equation's.
TEST(TridiagonalFromBothEnds, solves_like_a_dense_solve_and_its_pivots_give_the_determinant) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.1, 1.0), lg(-3.0, 3.0);
  for (int N : {1, 2, 3, 4, 5, 8, 40, 41}) {
    std::vector<double> dl(N), d(N), du(N), x(N);
    Dense A(N, N);
    for (int i = 1; i <= N; ++i) {
      const double scale = std::pow(10.0, lg(gen));
      dl[i - 1] = i > 1 ? scale * u(gen) : 0.0;
      du[i - 1] = i < N ? -scale * u(gen) : 0.0;
      d[i - 1] = (i % 3 == 0 ? -1.0 : 1.0) * (scale * 0.2 + std::abs(dl[i - 1]) + std::abs(du[i - 1]));
      x[i - 1] = std::cos(1.7 * i) * scale;
      A(i, i) = d[i - 1];
      if (i > 1) A(i, i - 1) = dl[i - 1];
      if (i < N) A(i, i + 1) = du[i - 1];
    }
    const auto ref = numtest::lapack_solve(A, x);
    // The determinant from LAPACK's LU with partial pivoting, as a
    // logarithm and a sign.
    std::vector<double> lu(A.a);
    std::vector<lapack_int> ipiv(N);
    ASSERT_EQ(LAPACKE_dgetrf(LAPACK_COL_MAJOR, N, N, lu.data(), A.LDA, ipiv.data()), 0);
    double log_det = 0.0, sign = 1.0;
    for (int i = 0; i < N; ++i) {
      const double uii = lu[i + static_cast<std::size_t>(i) * A.LDA];
      log_det += std::log(std::abs(uii));
      sign *= (uii < 0.0 ? -1.0 : 1.0) * (ipiv[i] != i + 1 ? -1.0 : 1.0);
    }
    const auto dl0 = dl, du0 = du;
    numerics::tridiagonal_from_both_ends(dl, d, du, x);
    double x_max = 0.0;
    for (double v : ref) x_max = std::max(x_max, std::abs(v));
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12 * x_max) << N << " row " << i + 1;
    double log_inv = 0.0, inv_sign = 1.0;
    for (double r : d) {
      log_inv += std::log(std::abs(r));
      inv_sign *= r < 0.0 ? -1.0 : 1.0;
    }
    EXPECT_NEAR(log_inv, -log_det, 1e-12 * std::max(1.0, std::abs(log_det))) << N;
    EXPECT_EQ(inv_sign, sign) << N;
    EXPECT_EQ(dl, dl0);
    EXPECT_EQ(du, du0);
  }
}

// A zero pivot stops and names its row: on the diagonal at either end, one
// that vanishes after elimination in either chain, and one in the meeting
// row of a singular matrix.
TEST(TridiagonalFromBothEnds, zero_pivot_stops_naming_its_row) {
  struct Case {
    std::vector<double> dl, d, du;
    int row;
  };
  const Case cases[] = {
      {{0.0, 1.0, 1.0, 1.0, 1.0}, {0.0, 3.0, 3.0, 3.0, 3.0}, {1.0, 1.0, 1.0, 1.0, 0.0}, 1},
      {{0.0, 1.0, 1.0, 1.0, 1.0}, {3.0, 3.0, 3.0, 3.0, 0.0}, {1.0, 1.0, 1.0, 1.0, 0.0}, 5},
      {{0.0, 1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 3.0, 3.0, 3.0}, {1.0, 1.0, 1.0, 1.0, 0.0}, 2},
      {{0.0, 1.0, 1.0, 1.0, 1.0}, {3.0, 3.0, 3.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0, 0.0}, 4},
      {{0.0, 0.5, 1.0}, {1.0, 1.5, 2.0}, {1.0, 2.0, 0.0}, 2},
  };
  for (const Case& c : cases) {
    auto d = c.d;
    std::vector<double> x(d.size(), 1.0);
    try {
      numerics::tridiagonal_from_both_ends(c.dl, d, c.du, x);
      ADD_FAILURE() << "no stop, expected row " << c.row;
    } catch (const core::Stop& stop) {
      ASSERT_FALSE(stop.reason_lines().empty());
      const auto words = numtest::tokens(stop.reason_lines().front());
      ASSERT_FALSE(words.empty());
      EXPECT_EQ(words.back(), std::to_string(c.row));
    }
  }
}

// The ray layout of the spherical transfer: NCORE core rays plus one ray
// tangent to each depth but the outermost.
struct RayProblem {
  int ND, NCORE, NRAY, NW, NEND, LDR, LDM;
  std::vector<int> NJ;
  Dense A, B, C;
  std::vector<double> T1, T2, R1, R2, S0, S1;

  RayProblem(int nd, int ncore, unsigned seed)
      : ND(nd), NCORE(ncore), NRAY(ncore + nd - 1), NW(ncore + nd), NEND(ncore + nd + 1),
        LDR(ncore + nd + 2), LDM(ncore + nd + 3), NJ(nd), A(nd, ncore + nd + 2), B(nd, ncore + nd + 2),
        C(nd, ncore + nd + 2), T1(NRAY), T2(NRAY), R1(NRAY), R2(NRAY), S0(nd), S1(nd) {
    NJ[0] = NRAY;
    for (int l = 2; l <= ND; ++l) NJ[l - 1] = NRAY + 2 - l;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 3.0), s(-1.0, 1.0);
    for (int j = 1; j <= NRAY; ++j) {
      const int e = last(j);
      for (int l = 1; l <= e; ++l) {
        a(j, l) = l > 1 ? u(gen) : 0.0;
        c(j, l) = l < e ? u(gen) : 0.0;
        b(j, l) = -1.0 - a(j, l) - c(j, l);
      }
      T1[j - 1] = s(gen);
      T2[j - 1] = 0.3 * u(gen);
      R1[j - 1] = s(gen);
      R2[j - 1] = 0.3 * u(gen);
    }
    for (int l = 1; l <= ND; ++l) {
      S0[l - 1] = s(gen);
      S1[l - 1] = 0.3 * u(gen);
    }
  }
  int last(int j) const { return j <= NJ[ND - 1] ? ND : NEND - j; }
  // Ray arrays are (ray, depth).
  double& a(int j, int l) { return A.a[(j - 1) + static_cast<std::size_t>(l - 1) * LDR]; }
  double& b(int j, int l) { return B.a[(j - 1) + static_cast<std::size_t>(l - 1) * LDR]; }
  double& c(int j, int l) { return C.a[(j - 1) + static_cast<std::size_t>(l - 1) * LDR]; }

  // The whole problem as one dense system: every u(j,l) and X(l).
  struct Solution {
    std::vector<std::vector<double>> u;  // u[j-1][l-1]
    std::vector<double> X;
  };
  Solution dense_solve() {
    std::vector<std::vector<int>> idx(NRAY);
    int n = 0;
    for (int j = 1; j <= NRAY; ++j)
      for (int l = 1; l <= last(j); ++l) idx[j - 1].push_back(n++);
    const int nu = n;
    const int N = nu + ND;
    Dense M(N, N);
    std::vector<double> rhs(N, 0.0);
    for (int j = 1; j <= NRAY; ++j) {
      const int e = last(j);
      for (int l = 1; l <= e; ++l) {
        const int row = idx[j - 1][l - 1] + 1;
        if (l > 1) M(row, idx[j - 1][l - 2] + 1) = a(j, l);
        M(row, row) = b(j, l);
        if (l < e) M(row, idx[j - 1][l] + 1) = c(j, l);
        const double v = l == 1 ? T2[j - 1] : (l == e ? R2[j - 1] : S1[l - 1]);
        M(row, nu + l) = v;
        rhs[row - 1] = l == 1 ? T1[j - 1] : (l == e ? R1[j - 1] : -S0[l - 1]);
      }
    }
    for (int l = 1; l <= ND; ++l) {
      M(nu + l, nu + l) = 1.0;
      for (int j = 1; j <= NJ[l - 1]; ++j) M(nu + l, idx[j - 1][l - 1] + 1) = -1.0;
    }
    const auto x = numtest::lapack_solve(M, rhs);
    Solution s;
    s.u.resize(NRAY);
    for (int j = 1; j <= NRAY; ++j)
      for (int l = 1; l <= last(j); ++l) s.u[j - 1].push_back(x[idx[j - 1][l - 1]]);
    s.X.assign(x.begin() + nu, x.end());
    return s;
  }

  struct Dense2N {
    Dense M;
    std::vector<double> r;
  };
  // A ray array (ray, depth): NRAY x ND in storage of leading dimension LDR
  // (or another), so that a row beyond NRAY is caught in the checked builds.
  numerics::Matrix ray_view(Dense& d, int ld = 0) { return core::matrix_view(d.data(), NRAY, ND, ld ? ld : LDR); }
  numerics::Matrix square_view(Dense& d) { return core::matrix_view(d.data(), NW, NW, LDM); }

  numerics::RayCoefficients coefficients() {
    return {.NEND = NEND, .NJ = NJ, .A = ray_view(A), .B = ray_view(B), .C = ray_view(C), .T1 = T1, .T2 = T2,
            .S0 = S0, .S1 = S1, .R1 = R1, .R2 = R2};
  }

  // The elimination into arrays of its own (B and C unchanged), or in place
  // over copies of B and C; the work and result arrays start filled with
  // `stale` (what an earlier frequency may have left there).
  Dense2N eliminate(bool in_place = false, double stale = 0.0) {
    Dense Bc = B, Cc = C, piv(ND, LDR), mult(ND, LDR), back(ND, LDR), fac(ND, LDR), prod(ND, LDR), u0(NW, LDM),
        g(NW, LDM);
    Dense2N out{Dense(NW, LDM), std::vector<double>(NW, stale)};
    for (Dense* d : {&piv, &mult, &back, &fac, &prod, &u0, &g, &out.M}) std::fill(d->a.begin(), d->a.end(), stale);
    numerics::RayCoefficients coef = coefficients();
    if (in_place) {
      coef.B = ray_view(Bc);
      coef.C = ray_view(Cc);
    }
    numerics::SGTSV2N(coef, {.pivot = in_place ? ray_view(Bc) : ray_view(piv),
                             .multiplier = in_place ? ray_view(Cc) : ray_view(mult),
                             .WBACK = ray_view(back),
                             .WFAC = ray_view(fac),
                             .WPROD = ray_view(prod),
                             .WU0 = square_view(u0),
                             .WG = square_view(g),
                             .M = square_view(out.M),
                             .r = out.r});
    return out;
  }

  std::vector<std::vector<double>> rays(const std::vector<double>& X) {
    Dense U(ND, LDR + 1), H(ND, LDR);
    numerics::SGTSV3(coefficients(), X, ray_view(U, LDR + 1), ray_view(H));
    std::vector<std::vector<double>> u(NRAY);
    for (int j = 1; j <= NRAY; ++j)
      for (int l = 1; l <= last(j); ++l) u[j - 1].push_back(U.a[(j - 1) + static_cast<std::size_t>(l - 1) * (LDR + 1)]);
    return u;
  }
};

std::vector<double> solve_coupling(RayProblem::Dense2N& e, int ND) {
  Dense M(ND, ND);
  for (int k = 1; k <= ND; ++k)
    for (int l = 1; l <= ND; ++l) M(l, k) = e.M(l, k);
  return numtest::lapack_solve(M, std::vector<double>(e.r.begin(), e.r.begin() + ND));
}

TEST(RaySystems, elimination_and_ray_solution_reproduce_the_dense_solution) {
  for (auto [nd, ncore] : {std::pair{3, 2}, std::pair{8, 3}, std::pair{41, 5}, std::pair{41, 10}}) {
    RayProblem p(nd, ncore, 10 * nd + ncore);
    const auto truth = p.dense_solve();
    auto e = p.eliminate();
    for (int l = nd + 1; l <= p.NW; ++l) EXPECT_EQ(e.r[l - 1], 0.0);
    const auto X = solve_coupling(e, nd);
    for (int l = 0; l < nd; ++l) EXPECT_NEAR(X[l], truth.X[l], 1e-11 * (1.0 + std::abs(truth.X[l]))) << nd << " " << l;
    const auto u = p.rays(truth.X);
    for (int j = 0; j < p.NRAY; ++j)
      for (std::size_t l = 0; l < u[j].size(); ++l)
        EXPECT_NEAR(u[j][l], truth.u[j][l], 1e-11 * (1.0 + std::abs(truth.u[j][l]))) << j << " " << l;
    // The coupling is the sum of the ray variables at each depth.
    for (int l = 1; l <= nd; ++l) {
      double sum = 0.0;
      for (int j = 1; j <= p.NJ[l - 1]; ++j) sum += u[j - 1][l - 1];
      EXPECT_NEAR(sum, truth.X[l - 1], 1e-11 * (1.0 + std::abs(sum)));
    }
  }
}

// Every entry of the dense system against the one formed column by column
// with plain loops; the sample's 41 depths make the coupling products span
// several of the column blocks in which they are formed.
TEST(RaySystems, plain_loop_elimination_gives_the_same_dense_system) {
  for (auto [nd, ncore, seed] : {std::tuple{12, 4, 77u}, std::tuple{41, 5, 78u}, std::tuple{35, 2, 79u}}) {
    RayProblem p(nd, ncore, seed);
    auto e = p.eliminate();
    Dense H(p.ND, p.LDR), M(p.ND, p.ND + 1);
    std::vector<double> col(p.ND), r(p.ND);
    numerics::SGTSV2F(p.coefficients(), p.ray_view(H), col, r, M.view());
    for (int l = 1; l <= p.ND; ++l) {
      EXPECT_NEAR(r[l - 1], e.r[l - 1], 1e-13 * (1.0 + std::abs(r[l - 1]))) << nd;
      for (int k = 1; k <= p.ND; ++k)
        EXPECT_NEAR(M(l, k), e.M(l, k), 1e-13 * (1.0 + std::abs(M(l, k)))) << nd << ": " << l << "," << k;
    }
  }
}

TEST(RaySystems, without_coupling_terms_every_ray_is_its_own_tridiagonal_system) {
  RayProblem p(9, 3, 5);
  std::fill(p.S1.begin(), p.S1.end(), 0.0);
  std::fill(p.T2.begin(), p.T2.end(), 0.0);
  std::fill(p.R2.begin(), p.R2.end(), 0.0);
  const auto u1 = p.rays(std::vector<double>(p.ND, 0.0));
  const auto u2 = p.rays(std::vector<double>(p.ND, 123.0));
  EXPECT_EQ(u1, u2);
  for (int j = 1; j <= p.NRAY; ++j) {
    const int e = p.last(j);
    std::vector<double> dl(e), d(e), du(e), x(e);
    for (int l = 1; l <= e; ++l) {
      dl[l - 1] = p.a(j, l);
      d[l - 1] = p.b(j, l);
      du[l - 1] = p.c(j, l);
      x[l - 1] = l == 1 ? p.T1[j - 1] : (l == e ? p.R1[j - 1] : -p.S0[l - 1]);
    }
    numerics::SGTSV1(dl, d, du, x);
    for (int l = 0; l < e; ++l) EXPECT_NEAR(u1[j - 1][l], x[l], 1e-13) << j << " " << l;
  }
}

TEST(RaySystems, underflowing_first_ray_cuts_the_dense_system_to_identity_columns) {
  // Tiny sub-diagonal on the first ray: its elimination factors are about
  // 1e-60 each, so their product passes 1e-200 at depth 5.
  RayProblem p(10, 3, 9);
  for (int l = 2; l <= p.ND; ++l) {
    p.a(1, l) = 1e-60;
    p.b(1, l) = -1.0 - p.a(1, l) - p.c(1, l);
  }
  auto e = p.eliminate();
  Dense H(p.ND, p.LDR), M(p.ND, p.ND);
  std::vector<double> col(p.ND), r(p.ND);
  numerics::SGTSV2F(p.coefficients(), p.ray_view(H), col, r, M.view());
  for (int k = 1; k <= p.ND; ++k)
    for (int l = 1; l <= p.ND; ++l) {
      if (k <= 4) {
        EXPECT_NEAR(e.M(l, k), M(l, k), 1e-13) << l << "," << k;
      } else {
        EXPECT_EQ(e.M(l, k), l == k ? 1.0 : 0.0) << l << "," << k;
      }
    }
  for (int l = 1; l <= p.ND; ++l) EXPECT_NEAR(e.r[l - 1], r[l - 1], 1e-13);
}

// A ray other than the first whose elimination factors fall below 1e-300
// (tiny sub-diagonal from depth 2: the product passes 1e-300 at depth 3)
// cuts the dense system after depth 2; one whose backward products do (tiny
// super-diagonal) leaves only the first column coupled. The columns kept
// are those of the plain-loop system, the others identity columns. Rays in
// the first vector, in the second and in the partial one; both builds.
TEST(RaySystems, underflow_on_a_later_ray_cuts_the_dense_system) {
  struct Case {
    int ray;
    bool tiny_below;  // else tiny above
    int kept;
  };
  const bool before = numerics::wide_vectors();
  for (bool wide : {false, true}) {
    numerics::set_wide_vectors(wide);
    for (const Case& c : {Case{2, true, 2}, Case{6, true, 2}, Case{11, true, 2}, Case{2, false, 1},
                          Case{6, false, 1}, Case{11, false, 1}}) {
      RayProblem p(10, 3, 9);
      ASSERT_EQ(p.NJ[2], 11);
      const int j = c.ray, e = p.last(j);
      for (int l = 1; l <= e; ++l) {
        if (c.tiny_below && l > 1) p.a(j, l) = 1e-160;
        if (!c.tiny_below && l < e) p.c(j, l) = 1e-160;
        p.b(j, l) = -1.0 - p.a(j, l) - p.c(j, l);
      }
      auto el = p.eliminate();
      Dense H(p.ND, p.LDR), M(p.ND, p.ND);
      std::vector<double> col(p.ND), r(p.ND);
      numerics::SGTSV2F(p.coefficients(), p.ray_view(H), col, r, M.view());
      for (int k = 1; k <= p.ND; ++k)
        for (int l = 1; l <= p.ND; ++l) {
          if (k <= c.kept) {
            EXPECT_NEAR(el.M(l, k), M(l, k), 1e-13) << wide << " ray " << j << " " << l << "," << k;
          } else {
            EXPECT_EQ(el.M(l, k), l == k ? 1.0 : 0.0) << wide << " ray " << j << " " << l << "," << k;
          }
        }
      for (int l = 1; l <= p.ND; ++l) EXPECT_NEAR(el.r[l - 1], r[l - 1], 1e-13);
    }
  }
  numerics::set_wide_vectors(before);
}

TEST(RaySystems, elimination_in_place_equals_elimination_into_arrays_of_its_own) {
  RayProblem p(15, 4, 31);
  const Dense B0 = p.B, C0 = p.C;
  auto separate = p.eliminate(false);
  auto in_place = p.eliminate(true);
  EXPECT_EQ(separate.M.a, in_place.M.a);
  EXPECT_EQ(separate.r, in_place.r);
  EXPECT_EQ(p.B.a, B0.a);
  EXPECT_EQ(p.C.a, C0.a);
}

// The columns of the dense system are formed in blocks over all rays and
// depths; entries of the work arrays that belong to no ray (beyond a ray's
// last depth, below the cut-off) must not enter them, whatever they hold.
TEST(RaySystems, stale_work_arrays_do_not_enter_the_dense_system) {
  RayProblem full(41, 5, 21), cut(10, 3, 9);
  for (int l = 2; l <= cut.ND; ++l) {  // product of the first ray's factors underflows at depth 5
    cut.a(1, l) = 1e-60;
    cut.b(1, l) = -1.0 - cut.a(1, l) - cut.c(1, l);
  }
  for (RayProblem* p : {&full, &cut}) {
    const auto clean = p->eliminate(false, 0.0);
    const auto stale = p->eliminate(false, std::numeric_limits<double>::quiet_NaN());
    for (int k = 1; k <= p->ND; ++k) {
      EXPECT_EQ(stale.r[k - 1], clean.r[k - 1]) << p->ND << " " << k;
      for (int l = 1; l <= p->ND; ++l) EXPECT_EQ(stale.M(l, k), clean.M(l, k)) << p->ND << " " << l << "," << k;
    }
  }
}

TEST(RaySystems, one_factorisation_solves_every_coupling_as_the_whole_solver_does) {
  RayProblem p(41, 5, 3);
  Dense H(41, p.LDR);
  numerics::SGTSV3_factor(p.coefficients(), p.ray_view(H));
  for (double scale : {1.0, -0.37}) {
    std::vector<double> X(41);
    for (int l = 0; l < 41; ++l) X[l] = scale * (1.0 + 0.1 * l);
    Dense U(41, p.LDR + 1);
    numerics::SGTSV3_solve(p.coefficients(), X, p.ray_view(U, p.LDR + 1), p.ray_view(H));
    const auto whole = p.rays(X);
    for (int j = 1; j <= p.NRAY; ++j)
      for (int l = 1; l <= p.last(j); ++l)
        ASSERT_EQ(U.a[(j - 1) + static_cast<std::size_t>(l - 1) * (p.LDR + 1)], whole[j - 1][l - 1]) << j << " " << l;
  }
}

// One ray of many gets an exactly zero pivot at depth 3: 1/b1 = -1/2,
// pivot 2 = -3/2 + 1/2 = -1, pivot 3 = -2 + 1 * 2 = 0. The first ray, one
// inside a vector and the last ray reaching depth 3 (in the partial vector
// after the whole ones).
TEST(RaySystems, zero_pivot_inside_a_ray_stops_both_solvers_at_its_depth) {
  auto depth_named = [](const core::Stop& s) {
    std::string all;
    for (const auto& line : s.reason_lines()) all += line;
    return all.find("ZERO PIVOT AT DEPTH") != std::string::npos && all.back() == '3';
  };
  const bool before = numerics::wide_vectors();
  for (bool wide : {false, true}) {
    numerics::set_wide_vectors(wide);
    for (int j : {1, 4, 9}) {
      RayProblem p(8, 3, 5);
      ASSERT_EQ(p.NJ[2], 9);
      p.b(j, 1) = -2.0;
      p.a(j, 2) = 1.0, p.b(j, 2) = -1.5, p.c(j, 1) = 1.0;
      p.a(j, 3) = 1.0, p.b(j, 3) = -2.0, p.c(j, 2) = 2.0;
      try {
        p.rays(std::vector<double>(8, 1.0));
        ADD_FAILURE() << "SGTSV3 went on, ray " << j;
      } catch (const core::Stop& s) {
        EXPECT_EQ(s.stop_text(), "SGTSV3: ZERO PIVOT");
        EXPECT_TRUE(depth_named(s)) << j;
      }
      try {
        p.eliminate();
        ADD_FAILURE() << "SGTSV2N went on, ray " << j;
      } catch (const core::Stop& s) {
        EXPECT_EQ(s.stop_text(), "SGTSV2N: ZERO PIVOT");
        EXPECT_TRUE(depth_named(s)) << j;
      }
    }
  }
  numerics::set_wide_vectors(before);
}

// The elimination and the ray solution run their lanes four doubles wide
// where the processor has AVX2 and two wide otherwise: both must give the
// same numbers to the last bit (no fused multiply-add, the same order), on
// the sample's size, on sizes that leave partial vectors, and on a ray set
// cut off by underflow.
TEST(RaySystems, avx2_and_sse2_lanes_give_the_same_bits) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  RayProblem full(41, 5, 21), odd(23, 2, 7), cut(10, 3, 9);
  for (int l = 2; l <= cut.ND; ++l) {
    cut.a(1, l) = 1e-60;
    cut.b(1, l) = -1.0 - cut.a(1, l) - cut.c(1, l);
  }
  const bool before = numerics::wide_vectors();
  for (RayProblem* p : {&full, &odd, &cut}) {
    std::vector<double> X(p->ND);
    for (int l = 0; l < p->ND; ++l) X[l] = 0.3 + 0.7 * std::sin(1.0 + l);
    std::vector<double> bits[2];  // M, r and every ray's u of each build
    for (int wide = 0; wide < 2; ++wide) {
      numerics::set_wide_vectors(wide == 1);
      EXPECT_EQ(numerics::wide_vectors(), wide == 1);
      const auto e = p->eliminate(true);
      bits[wide] = e.M.a;
      bits[wide].insert(bits[wide].end(), e.r.begin(), e.r.end());
      for (const auto& ray : p->rays(X)) bits[wide].insert(bits[wide].end(), ray.begin(), ray.end());
    }
    EXPECT_TRUE(bits[0].size() == bits[1].size() &&
                std::memcmp(bits[0].data(), bits[1].data(), bits[0].size() * sizeof(double)) == 0)
        << p->ND;
  }
  numerics::set_wide_vectors(before);
}

// The ray solution runs depth by depth over all rays, two depths at a time
// with the rays reaching only the first done after; each u must still be the
// elimination and back-substitution of its own ray, ray by ray, operation
// for operation: the same bits. Even and odd depth counts (a single depth
// left at either end), few and many core rays, both vector builds.
TEST(RaySystems, ray_solution_gives_the_bits_of_each_ray_solved_alone) {
  const bool before = numerics::wide_vectors();
  for (bool wide : {false, true}) {
    numerics::set_wide_vectors(wide);
    for (auto [nd, ncore] : {std::pair{2, 1}, std::pair{3, 2}, std::pair{8, 3}, std::pair{41, 5}, std::pair{40, 7}}) {
      RayProblem p(nd, ncore, 3 * nd + ncore);
      std::vector<double> X(nd);
      for (int l = 0; l < nd; ++l) X[l] = 0.2 + 0.9 * std::cos(0.7 * l);
      Dense H(nd, p.LDR);
      numerics::SGTSV3_factor(p.coefficients(), p.ray_view(H));
      const auto solved = p.rays(X);
      for (int j = 1; j <= p.NRAY; ++j) {
        const int e = p.last(j);
        auto h = [&](int l) { return H.a[(j - 1) + static_cast<std::size_t>(l - 1) * p.LDR]; };
        std::vector<double> u(e + 1);
        u[1] = p.T1[j - 1] - p.T2[j - 1] * X[0];
        for (int l = 2; l <= e; ++l) u[l] = (-p.a(j, l) * h(l - 1)) * u[l - 1] - (p.S0[l - 1] + p.S1[l - 1] * X[l - 1]);
        u[e] = (u[e] + p.S0[e - 1] + p.R1[j - 1] + X[e - 1] * (p.S1[e - 1] - p.R2[j - 1])) * h(e);
        for (int l = e - 1; l >= 1; --l) u[l] = (u[l] - p.c(j, l) * u[l + 1]) * h(l);
        for (int l = 1; l <= e; ++l)
          ASSERT_EQ(std::memcmp(&u[l], &solved[j - 1][l - 1], sizeof(double)), 0)
              << wide << " ND " << nd << " ray " << j << " depth " << l << ": " << u[l] << " " << solved[j - 1][l - 1];
      }
    }
  }
  numerics::set_wide_vectors(before);
}

TEST(RaySystems, inconsistent_ray_layout_stops) {
  RayProblem p(6, 2, 1);
  p.NJ[3] = p.NJ[2] + 1;  // more rays deeper down
  EXPECT_THROW(p.eliminate(), core::Stop);
}

}  // namespace
