// \brief The thread count of OpenBLAS. In a file of its own: only a program
// that calls BLAS links it, and with it the BLAS library.
#include "numerics/blas_threads.hpp"

#include <cblas.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/parallel.hpp"

namespace numerics {

// The generic kernels suffer most from cores that work side by side: the
// rate equations' fixed-field pass took 96 ms alone and 139-163 ms as one
// of 8 copies at once on this project's machine, against 80 ms and 85-104 ms
// with the AVX2 kernels. Kernels for wider vectors (the AVX-512 ones that
// OpenBLAS picks on some processors, e.g. "Cooperlake" on an AMD EPYC) round
// the dense solves differently in the last digits, so a model would depend
// on the machine it ran on; every processor with AVX2 and FMA therefore
// takes the same AVX2 kernels.
void use_fast_blas_kernels() {
  if (std::getenv("OPENBLAS_CORETYPE") != nullptr) return;
  if (std::string_view(openblas_get_corename()) == "Haswell") return;
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find('\0', at), line.size());
    args.emplace_back(line, at, end - at);
    at = end + 1;
  }
  if (args.empty()) return;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("OPENBLAS_CORETYPE", "Haswell", 1);
  execv("/proc/self/exe", argv.data());
  unsetenv("OPENBLAS_CORETYPE");  // not started anew: the generic kernels
}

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
