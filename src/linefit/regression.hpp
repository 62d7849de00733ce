// \brief Multiple linear regression with intercept: least-squares
// coefficients and their standard errors (GSL's SVD least squares).
#pragma once

#include <string_view>

#include "core/array.hpp"

namespace linefit {

struct RegressionResult {
  // B(1) the intercept, B(2..M+1) the slopes of the M variables.
  core::Array1<double> B;
  // Standard errors of B: sqrt of the diagonal of s^2 (X^T X)^-1 with
  // s^2 = RSS / IDF; zero when the fit has no degree of freedom left.
  core::Array1<double> SE;
  double RSS = 0.0;  // residual sum of squares
  int IDF = 0;       // degrees of freedom N - (M + 1)
  int IRANK = 0;     // rank of the design matrix (with the intercept column)
};

// Fits y = B(1) + B(2) X(:,1) + ... + B(M+1) X(:,M) to the N rows of X
// (N x M) and y (N). TOL decides the rank: singular values of the (column-
// balanced) design matrix below TOL times the largest one count as zero.
// The fit fails, stopping the program with a message naming `what`, when
// there are fewer observations than coefficients, a value is not finite,
// or the design matrix is not of full rank.
RegressionResult regress_with_intercept(const core::Array2<double>& X, const core::Array1<double>& y, double TOL,
                                        std::string_view what);

}  // namespace linefit
