// \brief Benchmarks of the rate-equation solver and the tridiagonal and ray
// solvers against LAPACK on the same systems, with the time ratios printed
// at the end of the run.
#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numerics/matrix_inverse.hpp"
#include "numerics/rate_solver.hpp"
#include "numerics/tridiagonal.hpp"

namespace {

constexpr int kLDA = 151;  // the rate matrix's leading dimension in the NLTE program

// A balanced rate system with populations over 20 decades (as the NLTE
// program's are), its conservation row and start vector.
struct RateSystem {
  int N;
  std::vector<double> A, x, start;
  double total = 0.0;
  int IPCON;
};

RateSystem make_rate_system(int N) {
  std::mt19937 gen(N);
  std::uniform_real_distribution<double> ux(-18.0, 2.0), uc(-1.0, 1.0), us(-6.0, 6.0), uf(0.5, 2.0);
  RateSystem s{N, std::vector<double>(static_cast<std::size_t>(kLDA) * N, 0.0), std::vector<double>(N),
               std::vector<double>(N), 0.0, N / 3 + 1};
  for (auto& v : s.x) v = std::pow(10.0, ux(gen));
  s.x[0] = 100.0;
  s.x[1] = 50.0;
  for (int i = 0; i < N; ++i) {
    const double si = std::pow(10.0, us(gen));
    double bal = 0.0;
    for (int j = 0; j < N; ++j) {
      if (i == j) continue;
      const double c = si * std::pow(10.0, uc(gen));
      s.A[i + static_cast<std::size_t>(j) * kLDA] = c / s.x[j];
      bal += c;
    }
    s.A[i + static_cast<std::size_t>(i) * kLDA] = -bal / s.x[i];
  }
  for (int i = 0; i < N; ++i) {
    s.total += s.x[i];
    s.start[i] = s.x[i] * uf(gen);
  }
  return s;
}

void BM_LUDFIT(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const RateSystem s = make_rate_system(N);
  std::vector<double> A(s.A.size()), AF(s.A.size()), B(kLDA), X(N), R(N), WORK(N);
  std::vector<int> IPIV(N);
  for (auto _ : state) {
    std::copy(s.A.begin(), s.A.end(), A.begin());
    std::fill(B.begin(), B.end(), 0.0);
    B[s.IPCON - 1] = s.total;
    std::copy(s.start.begin(), s.start.end(), X.begin());
    int IPCON = s.IPCON;
    numerics::LUDFIT(A.data(), AF.data(), B.data(), X.data(), R.data(), N, IPCON, IPCON, kLDA, WORK.data(),
                     IPIV.data(), 1, 1, 1, false);
    benchmark::DoNotOptimize(X.data());
  }
}

void BM_dgesv(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  RateSystem s = make_rate_system(N);
  for (int j = 0; j < N; ++j) s.A[(s.IPCON - 1) + static_cast<std::size_t>(j) * kLDA] = 1.0;
  std::vector<double> A(s.A.size()), B(N);
  std::vector<lapack_int> IPIV(N);
  for (auto _ : state) {
    std::copy(s.A.begin(), s.A.end(), A.begin());
    std::fill(B.begin(), B.end(), 0.0);
    B[s.IPCON - 1] = s.total;
    LAPACKE_dgesv_work(LAPACK_COL_MAJOR, N, 1, A.data(), kLDA, IPIV.data(), B.data(), N);
    benchmark::DoNotOptimize(B.data());
  }
}

// The moment equation: one tridiagonal system of 41 depths.
struct Tridiagonal {
  std::vector<double> dl, d, du, rhs;
  explicit Tridiagonal(int n) : dl(n), d(n), du(n), rhs(n) {
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> u(0.1, 3.0);
    for (int i = 0; i < n; ++i) {
      dl[i] = u(gen);
      du[i] = u(gen);
      d[i] = -1.0 - dl[i] - du[i];
      rhs[i] = u(gen);
    }
  }
};

void BM_SGTSV1(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Tridiagonal t(n);
  std::vector<double> d(n), x(n);
  for (auto _ : state) {
    d = t.d;
    x = t.rhs;
    numerics::SGTSV1(n, t.dl.data(), d.data(), t.du.data(), x.data());
    benchmark::DoNotOptimize(x.data());
  }
}

void BM_dgtsv(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Tridiagonal t(n);
  std::vector<double> dl(n), d(n), du(n), x(n);
  for (auto _ : state) {
    dl = t.dl;
    d = t.d;
    du = t.du;
    x = t.rhs;
    LAPACKE_dgtsv_work(LAPACK_COL_MAJOR, n, 1, dl.data() + 1, d.data(), du.data(), x.data(), n);
    benchmark::DoNotOptimize(x.data());
  }
}

// The ray systems of one frequency: 41 depths, NCORE core rays.
struct Rays {
  int ND, NRAY, NW, NEND, LDR, LDM;
  std::vector<int> NJ;
  std::vector<double> A, B, C, T1, T2, R1, R2, S0, S1;
  Rays(int nd, int ncore)
      : ND(nd), NRAY(ncore + nd - 1), NW(ncore + nd), NEND(ncore + nd + 1), LDR(ncore + nd - 1), LDM(ncore + nd),
        NJ(nd), A(LDR * nd), B(LDR * nd), C(LDR * nd), T1(NRAY), T2(NRAY), R1(NRAY), R2(NRAY), S0(nd), S1(nd) {
    NJ[0] = NRAY;
    for (int l = 2; l <= ND; ++l) NJ[l - 1] = NRAY + 2 - l;
    std::mt19937 gen(nd);
    std::uniform_real_distribution<double> u(0.1, 3.0);
    for (int j = 1; j <= NRAY; ++j) {
      const int e = last(j);
      for (int l = 1; l <= e; ++l) {
        const std::size_t k = (j - 1) + static_cast<std::size_t>(l - 1) * LDR;
        A[k] = l > 1 ? u(gen) : 0.0;
        C[k] = l < e ? u(gen) : 0.0;
        B[k] = -1.0 - A[k] - C[k];
      }
      T1[j - 1] = u(gen);
      T2[j - 1] = 0.1 * u(gen);
      R1[j - 1] = u(gen);
      R2[j - 1] = 0.1 * u(gen);
    }
    for (int l = 0; l < ND; ++l) {
      S0[l] = u(gen);
      S1[l] = 0.1 * u(gen);
    }
  }
  int last(int j) const { return j <= NJ[ND - 1] ? ND : NEND - j; }
};

void BM_SGTSV3(benchmark::State& state) {
  const Rays r(41, static_cast<int>(state.range(0)));
  std::vector<double> U(r.LDR * r.ND), H(r.LDR * r.ND), X(r.ND, 0.3);
  for (auto _ : state) {
    numerics::SGTSV3(r.ND, r.NRAY, r.NEND, r.LDR, r.LDR, r.NJ.data(), r.A.data(), r.B.data(), r.C.data(), U.data(),
                     H.data(), r.T1.data(), r.T2.data(), X.data(), r.S0.data(), r.S1.data(), r.R1.data(), r.R2.data());
    benchmark::DoNotOptimize(U.data());
  }
}

// The same ray systems, one dgtsv per ray.
void BM_dgtsv_rays(benchmark::State& state) {
  const Rays r(41, static_cast<int>(state.range(0)));
  std::vector<double> dl(r.ND), d(r.ND), du(r.ND), u(r.ND), X(r.ND, 0.3);
  for (auto _ : state) {
    for (int j = 1; j <= r.NRAY; ++j) {
      const int e = r.last(j);
      for (int l = 1; l <= e; ++l) {
        const std::size_t k = (j - 1) + static_cast<std::size_t>(l - 1) * r.LDR;
        dl[l - 1] = r.A[k];
        d[l - 1] = r.B[k];
        du[l - 1] = r.C[k];
        u[l - 1] = l == 1 ? r.T1[j - 1] - r.T2[j - 1] * X[0]
                          : (l == e ? r.R1[j - 1] - r.R2[j - 1] * X[e - 1] : -r.S0[l - 1] - r.S1[l - 1] * X[l - 1]);
      }
      LAPACKE_dgtsv_work(LAPACK_COL_MAJOR, e, 1, dl.data() + 1, d.data(), du.data(), u.data(), e);
      benchmark::DoNotOptimize(u.data());
    }
  }
}

// Direct solution of the coupled problem: elimination of the rays, then the
// dense system for the coupling quantity.
void BM_SGTSV2N_INV1(benchmark::State& state) {
  const Rays r(41, static_cast<int>(state.range(0)));
  std::vector<double> B(r.B.size()), C(r.C.size()), back(r.LDR * r.ND), fac(r.LDR * r.ND), prod(r.LDR * r.ND),
      u0(r.LDM * r.NW), g(r.LDM * r.NW), rv(r.NW), M(r.LDM * r.NW), X(r.ND), S(r.ND);
  std::vector<int> IPIV(r.ND);
  for (auto _ : state) {
    B = r.B;
    C = r.C;
    numerics::SGTSV2N(r.ND, r.NRAY, r.NW, r.NEND, r.LDM, r.LDR, r.NJ.data(), back.data(), r.A.data(), B.data(),
                      C.data(), fac.data(), prod.data(), u0.data(), g.data(), rv.data(), M.data(), r.T1.data(),
                      r.T2.data(), r.S0.data(), r.S1.data(), r.R1.data(), r.R2.data());
    numerics::INV1(r.ND, r.LDM, X.data(), M.data(), rv.data(), S.data(), IPIV.data(), false, true);
    benchmark::DoNotOptimize(X.data());
  }
}

// The same with LAPACK: every ray's inverse columns by dgtsv with several
// right-hand sides, summed into the dense system, solved by dgesv.
void BM_dgtsv_dgesv_coupled(benchmark::State& state) {
  const Rays r(41, static_cast<int>(state.range(0)));
  const int ND = r.ND;
  std::vector<double> dl(ND), d(ND), du(ND), rhs(static_cast<std::size_t>(ND) * (ND + 1)), M(ND * ND), rv(ND);
  std::vector<lapack_int> ipiv(ND);
  for (auto _ : state) {
    std::fill(M.begin(), M.end(), 0.0);
    std::fill(rv.begin(), rv.end(), 0.0);
    for (int l = 0; l < ND; ++l) M[l + l * ND] = 1.0;
    for (int j = 1; j <= r.NRAY; ++j) {
      const int e = r.last(j);
      std::fill(rhs.begin(), rhs.begin() + static_cast<std::size_t>(e) * (e + 1), 0.0);
      for (int l = 1; l <= e; ++l) {
        const std::size_t k = (j - 1) + static_cast<std::size_t>(l - 1) * r.LDR;
        dl[l - 1] = r.A[k];
        d[l - 1] = r.B[k];
        du[l - 1] = r.C[k];
        rhs[l - 1] = l == 1 ? r.T1[j - 1] : (l == e ? r.R1[j - 1] : -r.S0[l - 1]);
        rhs[(l - 1) + static_cast<std::size_t>(l) * e] = l == 1 ? r.T2[j - 1] : (l == e ? r.R2[j - 1] : r.S1[l - 1]);
      }
      LAPACKE_dgtsv_work(LAPACK_COL_MAJOR, e, e + 1, dl.data() + 1, d.data(), du.data(), rhs.data(), e);
      for (int l = 0; l < e; ++l) rv[l] += rhs[l];
      for (int m = 1; m <= e; ++m)
        for (int l = 0; l < e; ++l) M[l + (m - 1) * ND] += rhs[l + static_cast<std::size_t>(m) * e];
    }
    LAPACKE_dgesv_work(LAPACK_COL_MAJOR, ND, 1, M.data(), ND, ipiv.data(), rv.data(), ND);
    benchmark::DoNotOptimize(rv.data());
  }
}

// Repeated runs, compared by their medians: the machine may be shared.
#define CORVANE_BENCH(name) BENCHMARK(name)->Repetitions(9)->DisplayAggregatesOnly(true)
CORVANE_BENCH(BM_LUDFIT)->Arg(20)->Arg(64)->Arg(100)->Arg(151);
CORVANE_BENCH(BM_dgesv)->Arg(20)->Arg(64)->Arg(100)->Arg(151);
CORVANE_BENCH(BM_SGTSV1)->Arg(41);
CORVANE_BENCH(BM_dgtsv)->Arg(41);
CORVANE_BENCH(BM_SGTSV3)->Arg(5)->Arg(10);
CORVANE_BENCH(BM_dgtsv_rays)->Arg(5)->Arg(10);
CORVANE_BENCH(BM_SGTSV2N_INV1)->Arg(5)->Arg(10);
CORVANE_BENCH(BM_dgtsv_dgesv_coupled)->Arg(5)->Arg(10);

// Keeps the median times of the run so that the ratios can be printed at
// the end (a single run without repetitions counts as its own median).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
        times[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_LUDFIT", "BM_dgesv"}, {"BM_SGTSV1", "BM_dgtsv"}, {"BM_SGTSV3", "BM_dgtsv_rays"},
      {"BM_SGTSV2N_INV1", "BM_dgtsv_dgesv_coupled"}};
  std::printf("\nMedian time ratio against LAPACK on the same systems (below 1: faster than LAPACK)\n");
  for (const auto& [ours, lapack] : pairs)
    for (const auto& [name, t] : reporter.times) {
      if (name.rfind(std::string(ours) + "/", 0) != 0) continue;
      const std::string arg = name.substr(std::string(ours).size());
      const auto other = reporter.times.find(lapack + arg);
      if (other == reporter.times.end()) continue;
      std::printf("  %-28s %-34s %6.2f\n", name.c_str(), other->first.c_str(), t / other->second);
    }
  benchmark::Shutdown();
  return 0;
}
