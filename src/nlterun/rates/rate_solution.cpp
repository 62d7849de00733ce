// \brief Solution of the rate equations of one element at one depth point,
// with the LTE repair of non-positive populations.
#include "nlterun/rates/rate_solution.hpp"

#include <cmath>

#include "numerics/matrix_inverse.hpp"
#include "numerics/rate_solver.hpp"

namespace nlte {

int first_variable(const atomic::IONTAB& iontab, const ElementAtDepth& e, int J) {
  int i = 1;
  for (int j = e.ILOW; j < J; ++j) i += iontab.NLEVEL(e.K, j);
  return i;
}

int variable_count(const atomic::IONTAB& iontab, const ElementAtDepth& e) {
  return first_variable(iontab, e, e.IMAX + 1);
}

int OCCALIO(const ElementAtDepth& e, int NITC, const atomic::IONTAB& iontab, const AliLevelCounts& alicount,
            core::ArrayView<const double, 1> X, core::Array2<double>& OCCST) {
  int KDOM = 1;
  double largest = 0.0;
  int ifirst = 1;
  for (int J = e.ILOW; J <= e.IMAX; ++J) {
    const int count = NITC == 0 ? 1 : alicount.LEVEXK(e.K, J) + 1;
    for (int m = 1; m <= count; ++m) OCCST(m, J) = X(ifirst + m - 1);
    if (OCCST(1, J) > largest) {
      largest = OCCST(1, J);
      KDOM = ifirst;
    }
    ifirst += iontab.NLEVEL(e.K, J);
  }
  OCCST(1, e.IMAX + 1) = X(ifirst);
  return KDOM;
}

namespace {

// Iterations late enough that a non-positive population marks its level
// for the partial LTE substitution.
bool late_iteration(const RateIteration& it) {
  const auto& s = it.sched;
  return (it.NITC == 0 && it.NIT >= 4) || (it.NITC == 1 && it.NIT > s.NITX3) || (it.NITC == 2 && it.NIT > s.NITX1) ||
         (s.OPT6 && it.NIT > s.KILL4 + s.NITX1);
}

// Iterations at which the mark is cleared.
bool mark_cleared(const RateIteration& it) {
  const auto& s = it.sched;
  return (it.NITC == 0 && it.NIT == 3) || (it.NITC == 1 && it.NIT == s.NITX3) ||
         (it.NITC == 2 && (it.NIT == s.NITX1 || it.NIT == s.KILL4 || (s.OPT6 && it.NIT == s.NITX1 + s.KILL4)));
}

// The factor of the LTE populations that replace variables k..N, with the
// ground level of stage J (first variable F, next stage's ground FN) as the
// reference below them.
double substitution_factor(int k, int N, int F, int FN, const core::Array1<double>& POPLTE,
                           const core::Array1<double>& XVEC) {
  double S0 = 0.0, S1 = 0.0, S2 = 0.0;
  for (int j = k; j <= N; ++j) S0 += POPLTE(j);
  for (int j = 1; j <= k - 1; ++j) S1 += XVEC(j);
  for (int j = 1; j <= N; ++j) S2 += POPLTE(j);
  const double b0 = XVEC(F) / POPLTE(F);
  const double S3 = b0 * S0;
  if (std::abs(S2 - S1) > 1e-6 * S2 && S3 / S2 > 1e-12) {
    const double f = (S2 - S1) / S0;
    if (f > 0.0) return f;
    if (S0 <= 1e-3 * S2) return 1.0;
    return S0 <= S2 ? 1e-3 : 1e-6;
  }
  if (S3 < S1 && b0 * POPLTE(FN) < XVEC(F)) return b0;
  if (XVEC(F) <= POPLTE(FN)) return XVEC(k - 1) / POPLTE(k - 1);
  return 1.0;
}

}  // namespace

int LTECHK(const ElementAtDepth& e, int N, const RateIteration& it, const atomic::IONTAB& iontab,
           const LtePopulations& lte, core::Array1<double>& XVEC, LTEFLAG& flags, core::OutputChannel& out) {
  const int K = e.K, L = e.L;
  const auto& POPLTE = lte.POPLTE;
  int& LTEST1 = flags.LTEST1(K, L);

  // A solution whose first population is not positive is not repaired
  // level by level: the element returns to LTE.
  if (XVEC(1) <= 0.0) {
    for (int i = 1; i <= N; ++i) XVEC(i) = POPLTE(i);
    LTEST1 = 1;
    flags.LTEST2(K, L) = 1;
    if (it.NITC == 0 && it.NIT > 3)
      out.print_list(" WARNING! LTE IS STILL USED K = ", K, " NIT = ", it.NIT, " IER = ", 6);
    return 6;
  }

  int IER = 0;
  const bool late = late_iteration(it);
  for (int i = 1; i <= N; ++i) {
    if (XVEC(i) > 0.0) continue;
    XVEC(i) = std::abs(XVEC(i));
    IER = (IER == 2 || i < N) ? 2 : 1;
    if (XVEC(i) == 0.0) {
      XVEC(i) = POPLTE(i);
      IER = 5;
    }
    if (late) {
      if (LTEST1 == 0 || LTEST1 > i) LTEST1 = i;
    } else {
      LTEST1 = 0;
    }
  }
  if (XVEC(N) == 0.0) XVEC(N) = POPLTE(N);
  if (mark_cleared(it)) LTEST1 = 0;

  // A level once found non-positive in a late iteration keeps the levels
  // from it upward in scaled LTE proportions.
  const int k = LTEST1;
  for (int J = e.ILOW; J <= e.IMAX; ++J) {
    const int F = first_variable(iontab, e, J);
    const int FN = first_variable(iontab, e, J + 1);
    if (!(F < k && k <= FN)) continue;
    flags.LTEST2(K, L) = F;
    if (it.NITC != 0 || IER != 0) {
      const double f = substitution_factor(k, N, F, FN, POPLTE, XVEC);
      for (int j = k; j <= N; ++j) XVEC(j) = f * POPLTE(j);
    }
  }
  return IER;
}

SolutionStatus OCCNUM(const ElementAtDepth& e, int N, const RateIteration& it, const SolutionInput& in,
                      RateWork& w, OCCDAT& occ, LTEFLAG& flags, double& ELECH, core::OutputChannel& out) {
  const int K = e.K, L = e.L;
  auto& sys = w.sys;
  auto& XVEC = sys.XVEC;
  const auto& POPLTE = w.lte.POPLTE;
  const auto& GSTAT = w.lte.GSTAT;
  const double NH = in.HYDN(L);

  if (it.restart()) {
    for (int i = 1; i <= N; ++i) XVEC(i) = POPLTE(i);
  } else {
    for (int i = 1; i <= N; ++i) XVEC(i) = GSTAT(i) * occ.OCC(i, K, L) * NH * 1.2;
  }
  const core::Range all{1, N};
  w.OCCST1.fill(0.0);
  const int KDOM = OCCALIO(e, it.NITC, in.iontab, in.alicount, XVEC.section(all), w.OCCST1);

  // Particle conservation of the element replaces the equation of the
  // dominant ground level (never that of the last variable).
  const int FIMAX = first_variable(in.iontab, e, e.IMAX);
  int IROWC = std::min(KDOM, FIMAX);
  if (!in.OPTLUD)
    for (int j = 1; j <= N; ++j) sys.AMAT(IROWC, j) = 1.0;
  sys.BVEC(IROWC) = in.ABUNR(K, L) * NH;
  XVEC(N) = XVEC(FIMAX);

  auto A = sys.AMAT.section(all, all);
  if (in.OPTLUD) {
    numerics::LUDFIT(A, sys.AF.section(all, all), sys.BVEC.section(all), XVEC.section(all), sys.WLUD1.section(all),
                     IROWC, FIMAX, sys.WLUD2.section(all), sys.IPIV.section(all), K, it.NIT, L, in.SWLUD, out);
  } else {
    numerics::INV(A, XVEC.section(all), in.SWINV);
    for (int i = 1; i <= N; ++i) XVEC(i) = sys.AMAT(i, IROWC) * sys.BVEC(IROWC);
  }

  SolutionStatus st;
  st.IER = LTECHK(e, N, it, in.iontab, w.lte, XVEC, flags, out);
  w.OCCST2.fill(0.0);
  OCCALIO(e, it.NITC, in.iontab, in.alicount, XVEC.section(all), w.OCCST2);

  auto store = [&](int i) {
    occ.DEPCO(i, K, L) = XVEC(i) / POPLTE(i);
    XVEC(i) = XVEC(i) / NH;
    occ.OCC(i, K, L) = XVEC(i) / (GSTAT(i) * 1.2);
  };
  int i = 1;
  for (int J = e.ILOW; J <= e.IMAX; ++J) {
    for (int l = 1; l <= in.iontab.NLEVEL(K, J); ++l, ++i) {
      store(i);
      st.POPSTG[J - 1] += XVEC(i);
    }
    ELECH += (J - 1) * st.POPSTG[J - 1];
  }
  store(N);
  st.POPSTG[e.IMAX] = XVEC(N);
  ELECH += e.IMAX * XVEC(N);
  return st;
}

}  // namespace nlte
