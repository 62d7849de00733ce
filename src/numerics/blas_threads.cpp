// \brief The thread count of OpenBLAS. In a file of its own: only a program
// that calls BLAS links it, and with it the BLAS library.
#include "numerics/blas_threads.hpp"

#include <cblas.h>

#include <algorithm>

namespace numerics {

void use_one_blas_thread() { set_blas_threads(1); }

int blas_threads() { return openblas_get_num_threads(); }

int set_blas_threads(int n) {
  const int previous = openblas_get_num_threads();
  // Setting the count it already has leaves OpenBLAS's pool alone.
  n = std::max(n, 1);
  if (n != previous) openblas_set_num_threads(n);
  return previous;
}

}  // namespace numerics
