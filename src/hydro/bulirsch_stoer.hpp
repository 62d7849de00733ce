// \brief One Bulirsch-Stoer step: Gragg's modified midpoint rule for the
// substep counts 2, 4, 6, 8, 12, ..., rational extrapolation to zero substep
// length, step halving with reuse of the midpoint results, and the proposal
// of the next step length.
#pragma once

#include <array>

namespace hydro {

inline constexpr int NEQMAX = 10;  // equations of a system

// A system dY/dX = F(X, Y) of 1 to NEQMAX equations, as the Bulirsch-Stoer
// step advances it. FCN returns false when it could not form the right-hand
// side at the point and gave a stand-in.
class OdeSystem {
 public:
  virtual ~OdeSystem() = default;
  virtual bool FCN(int N, double X, const double* Y, double* YPRIME) = 0;
};

// What a caller keeps from step to step: the N equations, the point (X, Y),
// the scales YMAX of the tolerance, the change ERR of the last extrapolation
// row of the step taken, and FCNOK, false while the last evaluation of the
// right-hand side could not be formed.
struct OdePoint {
  int N = 1;
  double X = 0.0;
  std::array<double, NEQMAX> Y{}, YMAX{}, ERR{};
  bool FCNOK = true;
};

// How to take one step: the step H to try (either sign), the minimum step
// HMIN (the give-up and halving tests compare |h| with HMIN as passed), the
// tolerance EPS relative to the scales (absolute EPS^2 below a scale of
// EPS), the largest extrapolation order M, the rows JMAX of an attempt, and
// `repeat` to take the step again from the start of the previous one.
struct StepControl {
  double H = 0.0;
  double HMIN = 0.0;
  double EPS = 0.0;
  int M = 6;
  int JMAX = 11;
  bool repeat = false;
};

// The step proposed next, and KFLAG 1 (converged) or -1 (taken unconverged
// at the minimum step).
struct StepResult {
  double H = 0.0;
  int KFLAG = 1;
};

// BULSTO with its state between calls: the start of the last step (for a
// repeat) and the work of the attempts: the midpoint results an attempt
// leaves for the attempt with half the step, and the extrapolation tableau.
class BulirschStoer {
 public:
  static constexpr int JMAXMAX = 11;  // rows of an attempt

  // Advances `p` by one step from p.X (with c.repeat, from the saved start
  // of the previous step with the step c.H passed now). On return p holds
  // the end of the step taken.
  StepResult BULSTO(OdeSystem& f, OdePoint& p, const StepControl& c);

 private:
  struct MidpointSet {
    std::array<double, NEQMAX> YL{}, YM{}, YMAX{};
  };
  struct Attempt {
    bool converged = false;
    bool rejected = false;
    double FAC = 1.0;  // factor of the next step
    int nstored = 0;   // midpoint sets left for the halved attempt
  };

  void start(OdeSystem& f, OdePoint& p, bool repeat);
  Attempt attempt(OdeSystem& f, OdePoint& p, const StepControl& c, double h, int nreuse);
  bool midpoint_row(OdeSystem& f, OdePoint& p, int j, double h, bool at_minimum, int nreuse, Attempt& a,
                    std::array<double, NEQMAX>& YL, std::array<double, NEQMAX>& YM);
  bool extrapolate_row(OdePoint& p, const StepControl& c, int j, int l, const std::array<double, NEQMAX>& T, int& KONV);

  double XSAV_ = 1.0;
  std::array<double, NEQMAX> YSAV_{}, YMAXSAV_{}, DZ_{};
  std::array<MidpointSet, 12> sets_{};
  std::array<std::array<double, JMAXMAX>, NEQMAX> DT_{};  // extrapolation tableau DT(i, column)
};

}  // namespace hydro
