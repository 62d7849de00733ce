// \brief Benchmarks of the rate-equation solver and the tridiagonal and ray
// solvers against LAPACK on the same systems, and of 41 rate solves in the
// parallel loop, with the time ratios and the speed-up printed at the end of
// the run. The BLAS thread count is pinned by every benchmark (its argument
// "blas"), never left to the environment: one thread, as the programs run
// it, and all cores for comparison.
#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/parallel.hpp"
#include "numerics/blas_threads.hpp"
#include "numerics/matrix_inverse.hpp"
#include "numerics/rate_solver.hpp"
#include "numerics/tridiagonal.hpp"
#include "median_report.hpp"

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

// With `stages`, the levels fall in stages of 50, each coupled to its own
// stage and the next stage's ground level (51, 101, ...), as an element's
// rate matrix is: two thirds of the entries are zeros.
RateSystem make_rate_system(int N, bool stages = false) {
  const auto stage = [](int i) { return i / 50; };  // 0-based level i
  const auto coupled = [&](int i, int j) {
    return stage(i) == stage(j) || (j % 50 == 0 && stage(j) == stage(i) + 1) ||
           (i % 50 == 0 && stage(i) == stage(j) + 1);
  };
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
      if (stages && !coupled(i, j)) continue;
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

const int kCores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));

// The work arrays of one solve, allocated once.
struct LudfitWork {
  core::Array2<double> A, AF;
  core::Array1<double> B, X, R, WORK;
  core::Array1<int> IPIV;
  explicit LudfitWork(int N) : A(kLDA, N), AF(kLDA, N), B(kLDA), X(N), R(N), WORK(N), IPIV(N) {}

  // One solve of the system from its original matrix and start vector.
  void solve(const RateSystem& s, core::OutputChannel& out) {
    const int N = s.N;
    std::copy(s.A.begin(), s.A.end(), A.begin());
    B.fill(0.0);
    B(s.IPCON) = s.total;
    std::copy(s.start.begin(), s.start.end(), X.begin());
    int IPCON = s.IPCON;
    const auto block = [N](core::Array2<double>& m) { return m.section(core::Range{1, N}, core::all); };
    numerics::LUDFIT(block(A), block(AF), B, X, R, IPCON, IPCON, WORK, IPIV, 1, 1, 1, false, out);
  }
};

void BM_LUDFIT(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  numerics::set_blas_threads(static_cast<int>(state.range(1)));
  const RateSystem s = make_rate_system(N, state.range(2) != 0);
  LudfitWork w(N);
  core::OutputChannel out;
  for (auto _ : state) {
    w.solve(s, out);
    benchmark::DoNotOptimize(w.X.data());
  }
  numerics::use_one_blas_thread();
}

void BM_dgesv(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  numerics::set_blas_threads(static_cast<int>(state.range(1)));
  RateSystem s = make_rate_system(N, state.range(2) != 0);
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
  numerics::use_one_blas_thread();
}

// The factorisation alone, on a diagonally dominant matrix (no interchange
// needed, so both modes do the same arithmetic), against LAPACK's dgetrf.
std::vector<double> dominant_matrix(int N) {
  std::mt19937 gen(N);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> A(static_cast<std::size_t>(kLDA) * N, 0.0);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) A[i + static_cast<std::size_t>(j) * kLDA] = u(gen) + (i == j ? N : 0.0);
  return A;
}

void BM_FNLUD(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const bool pivot = state.range(1) != 0;
  numerics::use_one_blas_thread();
  const std::vector<double> A0 = dominant_matrix(N);
  std::vector<double> A(A0.size());
  std::vector<int> IPIV(N);
  for (auto _ : state) {
    std::copy(A0.begin(), A0.end(), A.begin());
    for (int i = 0; i < N; ++i) IPIV[i] = i + 1;
    benchmark::DoNotOptimize(numerics::FNLUD(core::matrix_view(A.data(), N, N, kLDA), IPIV, pivot));
  }
}

void BM_dgetrf(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  numerics::use_one_blas_thread();
  const std::vector<double> A0 = dominant_matrix(N);
  std::vector<double> A(A0.size());
  std::vector<lapack_int> IPIV(N);
  for (auto _ : state) {
    std::copy(A0.begin(), A0.end(), A.begin());
    for (int i = 0; i < N; ++i) IPIV[i] = i + 1;
    benchmark::DoNotOptimize(LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, N, N, A.data(), kLDA, IPIV.data()));
  }
}

// The rate step of one NLTE iteration: 41 depth points, one rate system of
// 151 unknowns each, solved in the parallel loop on `threads` threads with
// BLAS on one thread per item. Every item owns its work arrays.
void BM_parallel_LUDFIT(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int ND = 41, N = 151;
  numerics::use_one_blas_thread();
  const int previous = core::set_parallel_threads(threads);
  std::vector<RateSystem> systems;
  std::vector<LudfitWork> work;
  for (int L = 1; L <= ND; ++L) {
    systems.push_back(make_rate_system(N));
    work.emplace_back(N);
  }
  core::OutputChannel listing;
  for (auto _ : state) {
    core::parallel_for(1, ND, listing,
                       [&](int L, core::OutputChannel& out) { work[L - 1].solve(systems[L - 1], out); });
    benchmark::DoNotOptimize(work[0].X.data());
  }
  core::set_parallel_threads(previous);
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

// One solve of the system with the diagonal and right-hand side restored.
template <class Solve>
void time_tridiagonal(benchmark::State& state, Solve solve) {
  const int n = static_cast<int>(state.range(0));
  const Tridiagonal t(n);
  std::vector<double> d(n), x(n);
  for (auto _ : state) {
    d = t.d;
    x = t.rhs;
    solve(t, d, x);
    benchmark::DoNotOptimize(x.data());
  }
}

void BM_SGTSV1(benchmark::State& state) {
  time_tridiagonal(state, [](const Tridiagonal& t, std::vector<double>& d, std::vector<double>& x) {
    numerics::SGTSV1(t.dl, d, t.du, x);
  });
}

// The same system eliminated from both ends (the moment equation's solver).
void BM_tridiagonal_from_both_ends(benchmark::State& state) {
  time_tridiagonal(state, [](const Tridiagonal& t, std::vector<double>& d, std::vector<double>& x) {
    numerics::tridiagonal_from_both_ends(t.dl, d, t.du, x);
  });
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
  // A ray array (ray, depth) and the square arrays of the elimination.
  template <class T>
  core::ArrayView<T, 2> ray(std::vector<T>& v) const { return core::matrix_view(v.data(), NRAY, ND, LDR); }
  core::ArrayView<const double, 2> ray(const std::vector<double>& v) const {
    return core::matrix_view(v.data(), NRAY, ND, LDR);
  }
  numerics::Matrix square(std::vector<double>& v) const { return core::matrix_view(v.data(), NW, NW, LDM); }
  numerics::RayCoefficients coefficients() const {
    return {.NEND = NEND, .NJ = NJ, .A = ray(A), .B = ray(B), .C = ray(C), .T1 = T1, .T2 = T2, .S0 = S0,
            .S1 = S1, .R1 = R1, .R2 = R2};
  }
};

void BM_SGTSV3(benchmark::State& state) {
  const Rays r(41, static_cast<int>(state.range(0)));
  std::vector<double> U(r.LDR * r.ND), H(r.LDR * r.ND), X(r.ND, 0.3);
  const numerics::RayCoefficients rays = r.coefficients();
  for (auto _ : state) {
    numerics::SGTSV3(rays, X, r.ray(U), r.ray(H));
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

// Direct solution of the coupled problem: elimination of the rays (into
// arrays of its own, the coefficients stay), then the dense system for the
// coupling quantity.
void BM_SGTSV2N_INV1(benchmark::State& state) {
  numerics::use_one_blas_thread();
  const Rays r(41, static_cast<int>(state.range(0)));
  std::vector<double> piv(r.B.size()), mult(r.C.size()), back(r.LDR * r.ND), fac(r.LDR * r.ND),
      prod(r.LDR * r.ND), u0(r.LDM * r.NW), g(r.LDM * r.NW), rv(r.NW), M(r.LDM * r.NW), X(r.ND), S(r.ND);
  std::vector<int> IPIV(r.ND);
  const numerics::RayCoefficients rays = r.coefficients();
  const numerics::RayElimination e{.pivot = r.ray(piv),
                                   .multiplier = r.ray(mult),
                                   .WBACK = r.ray(back),
                                   .WFAC = r.ray(fac),
                                   .WPROD = r.ray(prod),
                                   .WU0 = r.square(u0),
                                   .WG = r.square(g),
                                   .M = r.square(M),
                                   .r = rv};
  const numerics::Matrix system = e.M.section(core::Range{1, r.ND}, core::Range{1, r.ND});
  for (auto _ : state) {
    numerics::SGTSV2N(rays, e);
    numerics::INV1(X, system, rv, S, IPIV, false, true);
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
CORVANE_BENCH(BM_LUDFIT)->ArgNames({"N", "blas", "stages"})->Args({20, 1, 0})->Args({64, 1, 0})->Args({100, 1, 0})
    ->Args({151, 1, 0})->Args({151, 1, 1})->Args({151, kCores, 0});
CORVANE_BENCH(BM_dgesv)->ArgNames({"N", "blas", "stages"})->Args({20, 1, 0})->Args({64, 1, 0})->Args({100, 1, 0})
    ->Args({151, 1, 0})->Args({151, 1, 1})->Args({151, kCores, 0});
CORVANE_BENCH(BM_FNLUD)->ArgNames({"N", "pivot"})->ArgsProduct({{20, 41, 64, 100, 151}, {0, 1}});
CORVANE_BENCH(BM_dgetrf)->ArgName("N")->Arg(20)->Arg(41)->Arg(64)->Arg(100)->Arg(151);
CORVANE_BENCH(BM_parallel_LUDFIT)->ArgName("threads")->Arg(1)->Arg(kCores)->UseRealTime();
CORVANE_BENCH(BM_SGTSV1)->Arg(41);
CORVANE_BENCH(BM_tridiagonal_from_both_ends)->Arg(41);
CORVANE_BENCH(BM_dgtsv)->Arg(41);
CORVANE_BENCH(BM_SGTSV3)->Arg(5)->Arg(10);
CORVANE_BENCH(BM_dgtsv_rays)->Arg(5)->Arg(10);
CORVANE_BENCH(BM_SGTSV2N_INV1)->Arg(5)->Arg(10);
CORVANE_BENCH(BM_dgtsv_dgesv_coupled)->Arg(5)->Arg(10);

}  // namespace

int main(int argc, char** argv) {
  // Whatever OPENBLAS_NUM_THREADS says: every benchmark runs on the BLAS
  // threads it names.
  numerics::use_one_blas_thread();
  bench::initialize_interleaved(argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const std::pair<const char*, const char*> pairs[] = {
      {"BM_LUDFIT", "BM_dgesv"}, {"BM_SGTSV1", "BM_dgtsv"}, {"BM_tridiagonal_from_both_ends", "BM_dgtsv"},
      {"BM_SGTSV3", "BM_dgtsv_rays"},
      {"BM_SGTSV2N_INV1", "BM_dgtsv_dgesv_coupled"}};
  // The ratios on one BLAS thread, as the programs run; the runs on all
  // cores, where a spinning pool may slow LAPACK by orders of magnitude, are
  // set against one thread below.
  std::printf("\nMedian time ratio against LAPACK on the same systems, BLAS on one thread (below 1: faster)\n");
  for (const auto& [ours, lapack] : pairs)
    for (const std::string& name : reporter.order) {
      if (name.rfind(std::string(ours) + "/", 0) != 0) continue;
      const std::string arg = name.substr(std::string(ours).size());
      const double other = reporter.time(lapack + arg);
      if (other <= 0.0 || (arg.find("/blas:") != std::string::npos && arg.find("/blas:1") == std::string::npos))
        continue;
      std::printf("  %-28s %-34s %8.3g\n", name.c_str(), (lapack + arg).c_str(), reporter.time(name) / other);
    }

  const std::string all = std::to_string(kCores);
  std::printf("\nOne solve of 151 unknowns: median time on one BLAS thread, on all %d cores, and their ratio\n",
              kCores);
  for (const char* routine : {"BM_LUDFIT", "BM_dgesv"}) {
    const double one = reporter.time(std::string(routine) + "/N:151/blas:1/stages:0");
    const double many = reporter.time(std::string(routine) + "/N:151/blas:" + all + "/stages:0");
    if (one > 0.0 && many > 0.0)
      std::printf("  %-10s %10.1f us %10.1f us %8.3g\n", routine, one / 1e3, many / 1e3, many / one);
  }

  const double serial = reporter.time("BM_parallel_LUDFIT/threads:1/real_time");
  const double parallel = reporter.time("BM_parallel_LUDFIT/threads:" + all + "/real_time");
  if (serial > 0.0 && parallel > 0.0)
    std::printf("\n41 rate solves of 151 unknowns in the parallel loop, BLAS on one thread per item:\n"
                "  1 thread %.2f ms, %d threads %.2f ms, speed-up %.2f\n",
                serial / 1e6, kCores, parallel / 1e6, serial / parallel);
  benchmark::Shutdown();
  return 0;
}
