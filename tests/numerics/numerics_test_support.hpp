// \brief Shared helpers of the toolkit tests: random systems, the LAPACK
// reference solve, and whitespace tokens of printed lines.
#pragma once

#include <lapacke.h>

#include <cmath>
#include <stdexcept>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace numtest {

// Column-major N x N matrix with leading dimension LDA.
struct Dense {
  int N = 0;
  int LDA = 0;
  std::vector<double> a;
  Dense(int n, int lda) : N(n), LDA(lda), a(static_cast<std::size_t>(lda) * n, 0.0) {}
  double& operator()(int i, int j) { return a[(i - 1) + static_cast<std::size_t>(j - 1) * LDA]; }
  double operator()(int i, int j) const { return a[(i - 1) + static_cast<std::size_t>(j - 1) * LDA]; }
  double* data() { return a.data(); }
  // The N x N matrix in use, as the toolkit's routines take it: rows checked
  // against N, not against the leading dimension.
  core::ArrayView<double, 2> view() { return core::matrix_view(a.data(), N, N, LDA); }
  core::ArrayView<const double, 2> view() const { return core::matrix_view(a.data(), N, N, LDA); }
};

// LAPACK's dgesv on copies: the reference solution of A x = b.
inline std::vector<double> lapack_solve(const Dense& A, const std::vector<double>& b) {
  std::vector<double> a(A.a), x(b.begin(), b.begin() + A.N);
  std::vector<lapack_int> ipiv(A.N);
  const lapack_int info = LAPACKE_dgesv(LAPACK_COL_MAJOR, A.N, 1, a.data(), A.LDA, ipiv.data(), x.data(), A.N);
  if (info != 0) throw std::runtime_error("dgesv failed");
  return x;
}

inline std::vector<std::string> tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> t;
  std::string w;
  while (in >> w) t.push_back(w);
  return t;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> l;
  std::string s;
  while (std::getline(in, s)) l.push_back(s);
  return l;
}

}  // namespace numtest
