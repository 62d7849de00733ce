// \brief The printed continuum report of an iteration: its heading with the
// depth points shown and the ionisation edges (CONTOUT), and the line or
// block of lines of each frequency (CONTOU2) with the mean intensity
// relative to the diluted core intensity, the optical depths, the radiation
// temperatures and, with shock emission, the shock emissivities.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// The iteration the report belongs to and the switches its callers pass.
struct ReportStep {
  int NIT = 1;     // iteration within the phase
  int NITC = 1;    // phase
  int LASTIT = 0;  // last iteration of the phase
  int NTZ = 41;    // depth points
  int NITB = 0;    // blocking pass
  bool OSHOCK = false;
  bool OPTNEB = false;
  bool FINPASS = false;
  bool OPTBL1 = false;
  bool OPT6 = false;  // the restart at KILL4 (the iteration's run copy)
};

// The sorted edge list as the report shows it (edge j = 1..NEDGL): element
// symbol, stage, level (1 = ground level), threshold in Kayser and
// departure coefficient.
struct ReportEdges {
  const core::Array1<std::string>& CELTXT2;
  const core::Array1<int>& IONEDG;
  const core::Array1<int>& LEVEDG;
  const core::Array1<double>& EDGFRQ;
  const core::Array1<double>& DEPEDG;
  int NEDGL = 0;
};

// What the report line of frequency K shows.
struct ReportFrequency {
  int K = 1;
  const core::Array1<int>& IEDGE;  // edges passed at each grid frequency
  bool THINOFF = false;            // the inner boundary uses the fixed departure coefficient BFIX
  double XLAM = 0.0;               // wavelength (cm)
  core::ArrayView<const double, 1> TAU;   // continuum optical depth per depth point
  double XICORE = 0.0;                    // core intensity
  core::ArrayView<const double, 1> XJI;   // mean intensity on the integration grid
  const core::Array1<int>& IXINT;         // integration-grid point of each depth point
  core::ArrayView<const double, 1> WDIL;  // dilution factor per depth point
  double BFIX = 1.0;
  bool SNWIN = false;                        // the supernova blocking window is open
  core::ArrayView<const double, 1> ETASH;    // shock emissivity per depth point
  const core::Array2<double>* ETASHT = nullptr;  // shock table (depth, frequency), read with OSHOCK
  double FLUMSH = 0.0;                       // (4 pi R)^2 of the outermost radius
  double ABL = 0.0;                          // ABL(K) of the opacity with OPTBL1
  double FFIT = 0.0;                         // input-flux value of the opacity at K, 0 when none
};

// The continuum report keeps the depth-point list IPRDEP, whether the
// wavelength column last showed a logarithm and the departure coefficient
// last announced, for the whole run.
class ContinuumReport {
 public:
  // CONTOUT: rebuilds IPRDEP at the first iteration of phase 1 (and at
  // iteration KILL4 with OPT6) and prints the heading of the report in the
  // last iteration of a phase of the passes that print it, in every
  // iteration in nebula mode. CONVPAR2 bounds the edges of the plain list.
  void CONTOUT(const ReportStep& it, const ReportEdges& edges, int CONVPAR2, const MODOPT& m,
               core::OutputChannel& out);

  // CONTOU2: the report line(s) of one frequency. LEDGE is the caller's
  // pending edge label; RJW receives J/(W Ic) per depth point.
  void CONTOU2(const ReportStep& it, const ReportFrequency& f, const ReportEdges& edges, const MODOPT& m,
               bool& LEDGE, core::ArrayView<double, 1> RJW, core::OutputChannel& out);

  // The depth points the 14-point layout shows (1..41).
  const core::Array1<int>& IPRDEP() const { return IPRDEP_; }

 private:
  core::Array1<int> IPRDEP_{NDMAX};
  bool LOGLAM = false;
  double DEPLST = 1.0;
  bool SH2OFF = false;  // nebula mode has switched the short layout off

  bool short_layout(const MODOPT& m) const { return m.OPTSH2 && !SH2OFF; }
};

}  // namespace nlte
