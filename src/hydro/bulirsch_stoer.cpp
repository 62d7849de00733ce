// \brief Bulirsch-Stoer step with rational extrapolation in the squared
// substep length; a failed attempt halves the step and reuses the midpoint
// values at half the step, which are the rows of the halved attempt.
#include "hydro/bulirsch_stoer.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace hydro {

namespace {

// Substep counts: row j integrates the step with 2 n_j substeps.
constexpr int NSEQ[BulirschStoer::JMAXMAX] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48};

// A two-equation system may not carry its first component from below zero
// to above it within a step.
bool crosses_zero(int N, const std::array<double, NEQMAX>& YM, const std::array<double, NEQMAX>& YA) {
  return N >= 2 && YM[0] > 0.0 && YA[0] < 0.0;
}

}  // namespace

StepResult BulirschStoer::BULSTO(OdeSystem& f, OdePoint& p, const StepControl& c) {
  if (p.N < 1 || p.N > NEQMAX || c.M < 1 || c.M > 10 || c.JMAX < 1 || c.JMAX > JMAXMAX)
    core::fatal({fortio::list_line(" BULSTO: N=", p.N, " M=", c.M, " JMAX=", c.JMAX, " OUT OF RANGE")},
                "BULSTO: WRONG ARGUMENTS");
  start(f, p, c.repeat);
  StepResult r;
  const double hmin_abs = std::abs(c.HMIN);
  double h = c.H;
  int nreuse = 0;
  for (;;) {
    const double A = p.X + h;
    const Attempt a = attempt(f, p, c, h, nreuse);
    if (a.converged) {
      r.H = a.FAC * h;
      p.X = A;
      return r;
    }
    // A rejection leaves nothing to reuse; rows run out leave the sets of
    // this attempt (none when it reused sets itself).
    nreuse = a.rejected ? 0 : (nreuse > 0 ? 0 : a.nstored);
    // A step lost in rounding cannot be halved further: give up as at the
    // minimum step.
    if (std::abs(h) <= c.HMIN || p.X + h / 2.0 == p.X) {
      r.KFLAG = -1;
      p.X = A;
      r.H = a.FAC * h;
      return r;
    }
    h /= 2.0;
    if (!(std::abs(h) >= c.HMIN)) {
      h = std::copysign(hmin_abs, h);
      nreuse = 0;
    }
  }
}

// The start of the step: saved with its derivative DZ, or, for a repeat,
// restored.
void BulirschStoer::start(OdeSystem& f, OdePoint& p, bool repeat) {
  if (repeat) {
    for (int i = 0; i < p.N; ++i) {
      p.YMAX[i] = YMAXSAV_[i];
      p.Y[i] = YSAV_[i];
    }
    p.X = XSAV_;
    return;
  }
  XSAV_ = p.X;
  for (int i = 0; i < p.N; ++i) {
    YMAXSAV_[i] = p.YMAX[i];
    YSAV_[i] = p.Y[i];
  }
  if (!f.FCN(p.N, p.X, p.Y.data(), DZ_.data())) p.FCNOK = false;
}

// The rows of one attempt with the step h until the extrapolation
// converges, the rows run out or the attempt is rejected.
BulirschStoer::Attempt BulirschStoer::attempt(OdeSystem& f, OdePoint& p, const StepControl& c, double h, int nreuse) {
  Attempt a;
  const double A = p.X + h;
  // An FCN failure is accepted only at the minimum step.
  const bool at_minimum = std::abs(h) == std::abs(c.HMIN);
  std::array<double, NEQMAX> YL{}, YM{}, DY{}, T{};
  for (int j = 1; j <= c.JMAX; ++j) {
    const int n = NSEQ[j - 1];
    const double g = h / (2.0 * n);
    int KONV = j > c.M / 2 ? 1 : -1;
    int l;
    if (j > c.M + 1) {
      l = c.M + 1;
      a.FAC *= 0.7071068;
    } else {
      l = j;
      a.FAC = 1.0 + static_cast<double>(c.M + 1 - j) / 6.0;
    }
    if (!midpoint_row(f, p, j, h, at_minimum, nreuse, a, YL, YM)) {
      a.rejected = true;
      return a;
    }
    p.FCNOK = f.FCN(p.N, A, YM.data(), DY.data());
    if (!p.FCNOK && !at_minimum) {
      a.rejected = true;
      return a;
    }
    // Gragg's smoothing step gives the row's value at the end of the step.
    for (int i = 0; i < p.N; ++i) T[i] = (YM[i] + YL[i] + g * DY[i]) / 2.0;
    if (!extrapolate_row(p, c, j, l, T, KONV)) {
      a.rejected = true;
      return a;
    }
    if (KONV > 0) {
      a.converged = true;
      return a;
    }
  }
  return a;
}

// The modified midpoint rule with 2 n_j substeps of row j, leaving the last
// two values YL, YM; a row within the sets of the attempt with twice the
// step takes them from there. False for a rejected row.
bool BulirschStoer::midpoint_row(OdeSystem& f, OdePoint& p, int j, double h, bool at_minimum, int nreuse, Attempt& a,
                                 std::array<double, NEQMAX>& YL, std::array<double, NEQMAX>& YM) {
  const int N = p.N;
  const int n = NSEQ[j - 1];
  const double g = h / (2.0 * n);
  const double b = 2.0 * g;
  if (j <= nreuse) {
    const MidpointSet& s = sets_[j - 1];
    for (int i = 0; i < N; ++i) {
      YL[i] = s.YL[i];
      YM[i] = s.YM[i];
      p.YMAX[i] = s.YMAX[i];
    }
    return true;
  }
  const std::array<double, NEQMAX>& YA = YSAV_;
  for (int i = 0; i < N; ++i) {
    p.YMAX[i] = YMAXSAV_[i];
    YL[i] = YA[i];
    YM[i] = YA[i] + g * DZ_[i];
  }
  if (crosses_zero(N, YM, YA)) return false;
  std::array<double, NEQMAX> DY{};
  for (int k = 2; k <= 2 * n; ++k) {
    p.FCNOK = f.FCN(N, p.X + (k - 1) * g, YM.data(), DY.data());
    if (!p.FCNOK && !at_minimum) return false;
    for (int i = 0; i < N; ++i) {
      const double t = YL[i] + b * DY[i];
      YL[i] = YM[i];
      YM[i] = t;
      p.YMAX[i] = std::max(p.YMAX[i], std::abs(t));
    }
    if (crosses_zero(N, YM, YA)) return false;
    // The values after n substeps lie at half the step: the row with n/2 of
    // an attempt with half the step.
    if (nreuse == 0 && k == n && k != 3 && a.nstored < static_cast<int>(sets_.size())) {
      MidpointSet& s = sets_[a.nstored++];
      for (int i = 0; i < N; ++i) {
        s.YL[i] = YL[i];
        s.YM[i] = YM[i];
        s.YMAX[i] = p.YMAX[i];
      }
    }
  }
  return true;
}

// Rational extrapolation of row j's values T with the l - 1 earlier rows of
// the tableau; updates Y, its scales and ERR, and clears KONV for a value
// not yet within the tolerance. False when a value jumps by more than 1e7
// over the previous row (the attempt is rejected).
bool BulirschStoer::extrapolate_row(OdePoint& p, const StepControl& c, int j, int l,
                                    const std::array<double, NEQMAX>& T, int& KONV) {
  const int n = NSEQ[j - 1];
  for (int i = 0; i < p.N; ++i) {
    double v = DT_[i][0];
    DT_[i][0] = T[i];
    double TA = T[i];
    if (l >= 2) {
      if (std::abs(T[i]) > 1e7 * std::abs(v)) return false;
      double C = T[i];
      for (int k = 1; k <= l - 1; ++k) {
        const double ratio = static_cast<double>(n) / NSEQ[j - 1 - k];
        const double B1 = v * ratio * ratio;
        double BB = B1 - C;
        double U = v;
        if (BB != 0.0) {
          BB = (C - v) / BB;
          U = C * BB;
          C = B1 * BB;
        }
        v = DT_[i][k];
        DT_[i][k] = U;
        TA += U;
      }
    }
    p.YMAX[i] = std::max(p.YMAX[i], std::abs(TA));
    p.ERR[i] = std::abs(p.Y[i] - TA);
    p.Y[i] = TA;
    const bool fails = p.YMAX[i] >= c.EPS ? p.ERR[i] > c.EPS * p.YMAX[i] : p.ERR[i] > c.EPS * c.EPS;
    if (fails) KONV = -1;
  }
  return true;
}

}  // namespace hydro
