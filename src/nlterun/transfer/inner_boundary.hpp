// \brief The intensity entering the atmosphere at its inner boundary at one
// frequency of the sweep (AICIB): the photospheric input intensity, or, in
// an optically thick model, the Planck function of the innermost
// temperature divided by a fixed departure coefficient, with the gradient
// term of the diffusion approximation once that is switched on.
#pragma once

#include <functional>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/transfer/convergence_control.hpp"
#include "nlterun/transfer/moment_equation.hpp"

namespace nlte {

// The three inner-boundary terms the transfer of one frequency takes (the
// moment equation's InnerBoundary): the incoming intensity, dB/dr across the
// two innermost points (per stellar radius, divided by BFIX) and the factor
// of the diffusion flux.
using InnerBoundaryTerms = InnerBoundary;

// One frequency of the sweep as the inner boundary sees it.
struct InnerBoundaryCall {
  int K = 0, NIT = 1, NITC = 1, NTZ = 0;
  bool OPT6 = false;
  int KILL4 = 10;
  bool OPTNEB = false;
  double XLAM = 0.0;    // 1/FREQ(K), cm
  double TAUTOT = 0.0;  // optical depth down to the innermost integration point
  int LCONV2 = 1;       // depth of the jump test at an edge
  double TAUBIC = 1.0;  // optical depth from which the model counts as thick at the inner boundary
  bool OPTDIFF = true;  // the diffusion approximation carries the gradient term
  double FLUXCORR = 1.0;
};

// The model's innermost structure: radius (stellar radii), temperature and
// C2/T, C2/T^2 per depth point.
struct InnerStructure {
  const core::Array1<double>& r;
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
  const core::Array1<double>& HCKT2;
};

// The edge labels the boundary reads: which edge lies at each frequency,
// the edges' departure coefficients at the innermost point and the stage of
// each catalogue ion (for the message).
struct EdgeLabels {
  const core::Array1<int>& NEFREQ;
  const EdgeList& edges;
  const atomic::IONCAT& ioncat;
};

// AICIB with what it keeps over the run: whether the diffusion
// approximation is on, the departure coefficient saved per edge and whether
// the diffusion message has been printed.
class InnerBoundaryIntensity {
 public:
  InnerBoundaryIntensity();

  // At frequency K. The diffusion approximation is switched on for the run
  // at FRQLIM(1) in iteration 1 of phase 1 (or at KILL4 with OPT6) when the
  // model has more than 14 points and TAUTOT reaches TAUBIC. Otherwise, at
  // the first frequency of an edge whose optical-depth jump at LCONV2
  // exceeds 20 %, BFIX becomes the edge's saved departure coefficient and
  // THINOFF is raised for the rest of the sweep. With THINOFF (and not a
  // nebula) the boundary is B(T(1))/BFIX, with the gradient term under the
  // diffusion approximation, else damped below TAUTOT = 30; without it the
  // photospheric intensity EMINT(XLAM). THINOFF and BFIX carry over from
  // one frequency to the next: the frequencies run in ascending order.
  InnerBoundaryTerms AICIB(const InnerBoundaryCall& c, const InnerStructure& s, const FREQGRID& fg,
                           const EdgeLabels& lab, SweepFlags& flags, double& BFIX,
                           const std::function<double(double)>& EMINT, core::OutputChannel& out);

  bool DIFFON() const { return DIFFON_; }

 private:
  bool DIFFON_ = false;
  core::Array1<double> DEPSAV_{NEDGEMAX};
  bool printed_ = false;
};

}  // namespace nlte
