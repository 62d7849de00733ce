// \brief The reference optical depth T0 per continuum frequency by which the
// accelerated lambda operator is damped: chosen from the continuum optical
// depth in restart iterations and after a new frequency grid, otherwise only
// raised where the optical depth has grown, and scaled over the iterations by
// a fixed schedule.
#pragma once

#include <optional>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"

namespace nlte {

// The iteration counts and restart settings that the schedule follows.
struct IterationSchedule {
  int NITX3 = 20, NITX2 = 10, NITX1 = 4, KILL4 = 10;
  bool OPT6 = false;
};

// The factor of iteration N of phase NITC; none in a phase other than 1
// and 2 without OPT6.
std::optional<double> reference_depth_factor(int NITC, int N, const IterationSchedule& s);

// GAMALIF: T0 scaled by the factor of iteration N, at least 4; OUT keeps its
// value (raised to 4) when the schedule gives no factor.
void GAMALIF(int NITC, int N, double T0, const IterationSchedule& s, double& OUT);

// What the sweep keeps between calls: the depth of the convergence test,
// the depth of the reference optical depth, and the switch that makes the
// next restart frequency fill T0 of all lower frequencies.
struct ReferenceDepthChoice {
  int LCONV = 0;
  int LCONV2 = 0;
  bool TSW = false;
};

// One frequency of the transfer sweep as GAMALI2 sees it.
struct ReferenceDepthCall {
  int IF = 0, NIT = 0, NITC = 0, NTZ = 0, IFCONV = 0;
  double FREQIR = 0.0, FREQIF = 0.0;
  bool NEWGRID = false;
};

class ReferenceDepth {
 public:
  // TAUDUM the target optical depth of the convergence test; OPTSELF the
  // three-stage selection, which ties T0 to the innermost point.
  ReferenceDepth(double TAUDUM, bool OPTSELF, const IterationSchedule& s)
      : TAUDUM_(TAUDUM), OPTSELF_(OPTSELF), s_(s) {}

  // GAMALI2 with TAUCONT(frequency, depth); LDEPNEW is raised when T0 of
  // this frequency was raised.
  void update(const ReferenceDepthCall& c, const core::Array2<double>& TAUCONT, ReferenceDepthChoice& ch,
              bool& LDEPNEW, core::OutputChannel& out);

  double T0(int IF) const { return T0_(IF); }

 private:
  double TAUDUM_;
  bool OPTSELF_;
  IterationSchedule s_;
  core::Array1<double> T0_{NFMAX};
};

}  // namespace nlte
