// \brief Least-squares regression with intercept through GSL's multifit
// (SVD with truncation of negligible singular values), with the standard
// errors from the covariance matrix.
#include "linefit/regression.hpp"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/fatal.hpp"

namespace linefit {

namespace {

// These deleters tie GSL's C allocations to unique_ptr, which frees them on return and does not
// call the deleter for a null pointer.
struct MatrixFree {
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};
struct VectorFree {
  void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};
struct WorkFree {
  void operator()(gsl_multifit_linear_workspace* w) const { gsl_multifit_linear_free(w); }
};

[[noreturn]] void fit_failed(std::string_view what, const std::string& why) {
  core::fatal({"LINEAR REGRESSION OF " + std::string(what) + ": " + why}, "REGRESSION FAILED: " + std::string(what));
}

}  // namespace

// The model matrix gets a leading column of ones, so B(1) is the intercept and B(k + 1) belongs to
// column k of X. Callers depend on this shift.
RegressionResult regress_with_intercept(const core::Array2<double>& X, const core::Array1<double>& y, double TOL,
                                        std::string_view what) {
  const int N = X.extent(1);
  const int M = X.extent(2);
  const int IP = M + 1;
  if (y.extent(1) != N)
    fit_failed(what, std::to_string(N) + " rows of variables but " + std::to_string(y.extent(1)) + " observations");
  // As many observations as coefficients are accepted: three for two variables give an exact fit
  // with IDF = 0 and standard errors of 0.
  if (N < IP)
    fit_failed(what, std::to_string(N) + " observations for " + std::to_string(IP) + " coefficients");
  for (int i = 1; i <= N; ++i) {
    bool finite = std::isfinite(y(i));
    for (int k = 1; k <= M; ++k) finite = finite && std::isfinite(X(i, k));
    if (!finite) fit_failed(what, "observation " + std::to_string(i) + " is not a finite number");
  }

  // GSL reports through its handler, which aborts by default; here every
  // status is checked instead.
  gsl_set_error_handler_off();
  // With the handler off a failed allocation returns null, so all five pointers are tested
  // together before their first use.
  std::unique_ptr<gsl_matrix, MatrixFree> A(gsl_matrix_alloc(N, IP));
  std::unique_ptr<gsl_vector, VectorFree> Y(gsl_vector_alloc(N));
  std::unique_ptr<gsl_vector, VectorFree> c(gsl_vector_alloc(IP));
  std::unique_ptr<gsl_matrix, MatrixFree> cov(gsl_matrix_alloc(IP, IP));
  std::unique_ptr<gsl_multifit_linear_workspace, WorkFree> work(gsl_multifit_linear_alloc(N, IP));
  if (!A || !Y || !c || !cov || !work) fit_failed(what, "no memory for the work arrays");
  for (int i = 1; i <= N; ++i) {
    gsl_matrix_set(A.get(), i - 1, 0, 1.0);
    for (int k = 1; k <= M; ++k) gsl_matrix_set(A.get(), i - 1, k, X(i, k));
    gsl_vector_set(Y.get(), i - 1, y(i));
  }

  double chisq = 0.0;
  std::size_t rank = 0;
  // Singular values not above TOL times the largest are dropped, and `rank` counts those kept.
  const int status = gsl_multifit_linear_tsvd(A.get(), Y.get(), TOL, c.get(), cov.get(), &chisq, &rank, work.get());
  if (status != GSL_SUCCESS) fit_failed(what, std::string("the least-squares solver reports: ") + gsl_strerror(status));
  // GSL would still return a solution after dropping directions, but it is refused here because
  // its coefficients are not unique. A density equal at all observations, for instance, is a
  // multiple of the column of ones and gives rank 2 of 3.
  if (static_cast<int>(rank) < IP)
    fit_failed(what, "the variables are linearly dependent (rank " + std::to_string(rank) + " of " +
                         std::to_string(IP) + ")");

  RegressionResult r;
  r.B = core::Array1<double>(IP);
  r.SE = core::Array1<double>(IP);
  r.RSS = chisq;
  r.IDF = N - IP;
  r.IRANK = static_cast<int>(rank);
  for (int k = 1; k <= IP; ++k) {
    // GSL counts from 0 and core::Array1 from 1. The diagonal of the covariance, already scaled by
    // RSS / IDF, holds the variances of the coefficients.
    r.B(k) = gsl_vector_get(c.get(), k - 1);
    // With no degree of freedom the fit is exact and the covariance,
    // RSS / 0, carries no information.
    r.SE(k) = r.IDF > 0 ? std::sqrt(gsl_matrix_get(cov.get(), k - 1, k - 1)) : 0.0;
    if (!std::isfinite(r.B(k)) || !std::isfinite(r.SE(k)))
      fit_failed(what, "coefficient " + std::to_string(k) + " or its standard error is not a finite number");
  }
  return r;
}

}  // namespace linefit
