// \brief The main of a benchmark whose kernels call BLAS: the programs'
// choice of BLAS kernels, one BLAS thread as inside the programs' parallel
// loops, then the benchmarks as given.
#pragma once

#include <benchmark/benchmark.h>

#include "numerics/blas_threads.hpp"

namespace bench {

inline int run_on_one_blas_thread(int argc, char** argv) {
  numerics::use_fast_blas_kernels();
  numerics::use_one_blas_thread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
