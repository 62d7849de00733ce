// \brief One Bulirsch-Stoer step: Gragg's modified midpoint rule for the
// substep counts 2, 4, 6, 8, 12, ..., rational extrapolation to zero substep
// length, step halving with reuse of the midpoint results, and the proposal
// of the next step length.
#pragma once

#include <array>

#include "hydro/wind_equation.hpp"

namespace hydro {

// BULSTO with its state between calls: the start of the last step (for a
// repeat call, IREP < 0) and the midpoint results an attempt leaves for the
// attempt with half the step.
class BulirschStoer {
 public:
  static constexpr int NMAX = 10;  // equations
  static constexpr int JMAXMAX = 11;  // rows of an attempt

  // Advances dY/dX = f.FCN by one step from X (or, with IREP < 0, repeats
  // the previous step from its saved start with the H passed now). N 1..10
  // equations, H the step to try (either sign), HMIN the minimum step (the
  // give-up and halving tests compare |h| with HMIN as passed), EPS the
  // tolerance relative to the scales YMAX (absolute EPS^2 below a scale of
  // EPS), IEXT 0 (rational extrapolation), M the largest extrapolation order,
  // JMAX the rows per attempt. On return X and Y are at the end of the step
  // taken, H the proposed next step, ERR the change of the last row, KFLAG 1
  // (converged) or -1 (taken unconverged at the minimum step).
  void BULSTO(OdeSystem& f, int N, double& X, double* Y, double& H, double HMIN, double EPS, int IEXT, double* YMAX,
              double* ERR, int& KFLAG, int IREP, int M, int JMAX);

  double XSAV = 1.0;

 private:
  struct MidpointSet {
    std::array<double, NMAX> YL{}, YM{}, YMAX{};
  };
  std::array<double, NMAX> YSAV_{}, YMAXSAV_{}, DZ_{};
  std::array<MidpointSet, 12> sets_{};
  std::array<std::array<double, JMAXMAX>, NMAX> DT_{};  // extrapolation tableau DT(i, column)
};

}  // namespace hydro
