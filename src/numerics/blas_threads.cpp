// \brief The thread count of OpenBLAS. In a file of its own: only a program
// that calls BLAS links it, and with it the BLAS library.
#include "numerics/blas_threads.hpp"

#include <cblas.h>

#include <algorithm>

#include "core/parallel.hpp"

namespace numerics {

void use_one_blas_thread() { set_blas_threads(1); }

int blas_threads() { return openblas_get_num_threads(); }

int set_blas_threads(int n) {
  const int previous = openblas_get_num_threads();
  // Setting the count it already has leaves OpenBLAS's pool alone.
  n = std::max(n, 1);
  if (n != previous) {
    // The OpenMP build of OpenBLAS sets OpenMP's global thread count with
    // its own; the parallel loops take theirs from it before that happens
    // and keep it apart.
    core::parallel_threads();
    openblas_set_num_threads(n);
  }
  return previous;
}

}  // namespace numerics
