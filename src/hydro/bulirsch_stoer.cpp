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

}  // namespace

void BulirschStoer::BULSTO(OdeSystem& f, int N, double& X, double* Y, double& H, double HMIN, double EPS, int IEXT,
                           double* YMAX, double* ERR, int& KFLAG, int IREP, int M, int JMAX) {
  if (N < 1 || N > NMAX || M < 1 || M > 10 || JMAX < 1 || JMAX > JMAXMAX || IEXT != 0)
    core::fatal({fortio::list_record(fortio::out_items(" BULSTO: N=", N, " M=", M, " JMAX=", JMAX, " IEXT=", IEXT,
                                                        " OUT OF RANGE"))},
                "BULSTO: WRONG ARGUMENTS");
  bool& FCNOK = f.FCNOK();
  if (IREP < 0) {
    for (int i = 0; i < N; ++i) {
      YMAX[i] = YMAXSAV_[i];
      Y[i] = YSAV_[i];
    }
    X = XSAV;
  } else {
    XSAV = X;
    for (int i = 0; i < N; ++i) {
      YMAXSAV_[i] = YMAX[i];
      YSAV_[i] = Y[i];
    }
    f.FCN(N, X, Y, DZ_.data());
  }
  const std::array<double, NMAX> YA = YSAV_;
  int nreuse = 0;
  KFLAG = 1;
  const double hmin_abs = std::abs(HMIN);
  double h = H;
  std::array<double, NMAX> YL{}, YM{}, DY{};

  for (;;) {
    const double A = X + h;
    int nstored = 0;
    bool rejected = false;
    bool converged = false;
    double FAC = 1.0;
    // An FCN failure is accepted only at the minimum step.
    const bool at_minimum = std::abs(h) == hmin_abs;
    for (int j = 1; j <= JMAX && !rejected; ++j) {
      const int n = NSEQ[j - 1];
      const double g = h / (2.0 * n);
      const double b = 2.0 * g;
      int KONV = j > M / 2 ? 1 : -1;
      int l;
      if (j > M + 1) {
        l = M + 1;
        FAC *= 0.7071068;
      } else {
        l = j;
        FAC = 1.0 + static_cast<double>(M + 1 - j) / 6.0;
      }
      if (j <= nreuse) {
        const MidpointSet& s = sets_[j - 1];
        for (int i = 0; i < N; ++i) {
          YL[i] = s.YL[i];
          YM[i] = s.YM[i];
          YMAX[i] = s.YMAX[i];
        }
      } else {
        for (int i = 0; i < N; ++i) {
          YMAX[i] = YMAXSAV_[i];
          YL[i] = YA[i];
          YM[i] = YA[i] + g * DZ_[i];
        }
        if (N >= 2 && YM[0] > 0.0 && YA[0] < 0.0) {
          rejected = true;
          break;
        }
        for (int k = 2; k <= 2 * n; ++k) {
          FCNOK = true;
          f.FCN(N, X + (k - 1) * g, YM.data(), DY.data());
          if (!FCNOK && !at_minimum) {
            rejected = true;
            break;
          }
          for (int i = 0; i < N; ++i) {
            const double t = YL[i] + b * DY[i];
            YL[i] = YM[i];
            YM[i] = t;
            YMAX[i] = std::max(YMAX[i], std::abs(t));
          }
          if (N >= 2 && YM[0] > 0.0 && YA[0] < 0.0) {
            rejected = true;
            break;
          }
          // The values after n substeps lie at half the step: the row with
          // n/2 of an attempt with half the step.
          if (nreuse == 0 && k == n && k != 3 && nstored < static_cast<int>(sets_.size())) {
            MidpointSet& s = sets_[nstored++];
            for (int i = 0; i < N; ++i) {
              s.YL[i] = YL[i];
              s.YM[i] = YM[i];
              s.YMAX[i] = YMAX[i];
            }
          }
        }
        if (rejected) break;
      }
      FCNOK = true;
      f.FCN(N, A, YM.data(), DY.data());
      if (!FCNOK && !at_minimum) {
        rejected = true;
        break;
      }
      for (int i = 0; i < N; ++i) {
        const double T = (YM[i] + YL[i] + g * DY[i]) / 2.0;
        double v = DT_[i][0];
        DT_[i][0] = T;
        double TA = T;
        if (l >= 2) {
          if (std::abs(T) > 1e7 * std::abs(v)) {
            rejected = true;
            break;
          }
          double C = T;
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
        YMAX[i] = std::max(YMAX[i], std::abs(TA));
        ERR[i] = std::abs(Y[i] - TA);
        Y[i] = TA;
        const bool fails = YMAX[i] >= EPS ? ERR[i] > EPS * YMAX[i] : ERR[i] > EPS * EPS;
        if (fails) KONV = -1;
      }
      if (rejected) break;
      if (KONV > 0) {
        converged = true;
        break;
      }
    }
    if (converged) {
      H = FAC * h;
      X = A;
      return;
    }
    // A rejection leaves nothing to reuse; rows run out leave the sets of
    // this attempt (none when it reused sets itself).
    nreuse = rejected ? 0 : (nreuse > 0 ? 0 : nstored);
    // A step lost in rounding cannot be halved further: give up as at the
    // minimum step.
    if (std::abs(h) <= HMIN || X + h / 2.0 == X) {
      KFLAG = -1;
      X = A;
      H = FAC * h;
      return;
    }
    h /= 2.0;
    if (!(std::abs(h) >= HMIN)) {
      h = std::copysign(hmin_abs, h);
      nreuse = 0;
      KFLAG = 1;
    }
  }
}

}  // namespace hydro
