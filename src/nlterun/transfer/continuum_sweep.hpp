// \brief The continuum sweep of one NLTE iteration (CONTTH): the edges and
// the frequency grid, the depth grid of the transfer, the opacities of every
// frequency, per frequency the optical depth with the convergence test, the
// inner boundary, the spherical transfer and the frequency's report, and
// after the sweep the Rosseland scale, the flux checks, the temperature
// correction, the mean opacities and the band integrals.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/alisel/blocks.hpp"
#include "nlterun/alisel/reference_depth.hpp"
#include "nlterun/blocking/blocks.hpp"
#include "nlterun/blocking/line_blocking.hpp"
#include "nlterun/files/result_files.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/grid/continuum_opacity.hpp"
#include "nlterun/grid/shock_emissivity.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/transfer/band_integrals.hpp"
#include "nlterun/transfer/convergence_control.hpp"
#include "nlterun/transfer/flux_checks.hpp"
#include "nlterun/transfer/inner_boundary.hpp"
#include "nlterun/transfer/rosseland.hpp"
#include "nlterun/transfer/spherical_transfer.hpp"
#include "nlterun/transfer/temperature_correction.hpp"
#include "nlterun/xray/xray_services.hpp"

namespace nlte {

// The iteration a sweep belongs to and the run-control flags it may set.
struct SweepCall {
  int NITC = 1, NIT = 1, ITLIMIT = 0;
  int& LASTIT;
  bool& CONVOK;   // the iteration of the phase has converged
  bool& TCONV;    // the temperature correction has converged
  bool& ICOUNT;   // the flux has been renormalised for the last pass
  bool& FINPASS;  // the final blocking passes are running
  std::array<bool, 4> EXSW{};
  bool LOCDATA = false;  // guard of the explicit-inverse path of the transfer
};

// What the sweep only reads: the run's options, the star, the atomic data,
// the ion slots and free-free contributors of the level selection, the
// per-element heating and cooling of the rates, and the services that give
// the input intensity, the shock spectra and the blocking factors.
struct SweepInputs {
  const Options& opt;
  const STARPAR& starpar;
  const HYDGRID& hydgrid;
  const atomic::IONCAT& ioncat;
  const atomic::BASICDAT& basic;
  const atomic::FLUXTAB& fluxtab;
  const SlotEdges& slots;      // the ion slots of the continuum, from the level selection
  const FreeFreeList& ff;      // the free-free contributors
  const core::Array3<double>& accelement;  // the per-element sums (element, depth, 1..12)
  double RSTAR = 0.0;          // stellar radius (cm)
  double IONPOT11 = 0.0;       // hydrogen's ionisation energy (Kayser)
  const std::array<std::string, 2>& CONVEL;  // convergence element per phase
  std::array<int, 2> CONVPAR{};              // ion slots per phase; the second is the selection list's length
  std::function<double(double)> EMINT;       // photospheric input intensity at a wavelength (cm)
  const XrayServices* xray = nullptr;        // the detailed shock spectra (OSHOCK2)
  const BlockingFactors* blocking = nullptr; // the blocking grid of the formal solution, when there is one
  int KJCT = 0;  // the sampling limit of the strong lines' scattering (INISAMP), for OPAWRIT
};

// What the sweep writes, each block with what it writes in it.
struct SweepTargets {
  // What changes while the program runs: the iteration's flags (TCHANGED
  // cleared at the start (INIT), set by the correction), the temperature and
  // the Hopf parameters (TFIT).
  RunState& run;
  STARCON& starcon;            // HCKT (TFIT), LLCORE (FLUXTEST)
  DEPCON& depcon;              // the temperature factors (TFIT)
  DEPTHSTR& depth;             // the radii: in stellar radii for the sweep, in cm after it
  HYDPAR& hydpar;              // FRAYM rescaled to the X-ray luminosity (RADVAL2)
  GridBlocks& grid;            // edges, frequency and depth grids, radiation field, opacities
  AliLevelCounts& alicount;    // NTEX of the operator's level counts
  ALISEL& alisel;              // the edge jumps DTAUED (and the selection list it reads)
  ReferenceDepth& refdepth;    // the reference optical depth of the accelerated operator
  DynamicBlocking& dynamic;    // the external blocking and the supernova window
  core::Array2<double>& accdepth;  // the free-free heating and cooling per depth (depth, 1..8)
  double& FLUXCORR;            // flux-correction factor of the inner boundary
  files::ResultFiles* units = nullptr;       // where OPAWRIT writes; none in a test
  std::array<core::Array2<double>*, 4> XLF{};  // the line-force tables of the transfer, when kept
};

// What the sweep hands to the subsystems above it: the head of the
// continuum report, its lines per frequency, and the LTE start ionisation
// after a temperature change.
struct FrequencyReport {
  int K = 0, LASTIT = 0;
  bool THINOFF = false;
  bool SNWIN = false;  // the frequency lies inside the supernova blocking window
  double XLAM = 0.0, XICORE = 0.0, BFIX = 1.0;
  const core::Array1<double>& XJI;
  core::ArrayView<const double, 1> TAU;    // TAUCONT(K, .) per depth point
  core::ArrayView<const double, 1> ETASH;  // shock emissivity per depth point at K
  const core::Array2<double>* ETASHT;      // ratio of shock to standard emissivity (depth, frequency)
  double ABL = 0.0, FFIT = 0.0;
};
struct SweepReports {
  std::function<void(int LASTIT, core::OutputChannel&)> head;
  std::function<void(const FrequencyReport&, core::OutputChannel&)> frequency;
  std::function<void(core::OutputChannel&)> new_start_ionisation;
};

// CONTTH with what it keeps from sweep to sweep: the quadrature of the rays,
// the inner boundary, the convergence memory, the band luminosities, the
// flux-check tables, the Rosseland scale, the temperature-correction
// counters and the Rosseland depth scale TAUSCL. The frequencies run in the
// core parallel loop where they are independent (the transfer of each);
// every step that follows the frequencies in order (convergence test, edge
// jumps, inner boundary, blocking factors, report, sums) runs serially in
// frequency order, so files and listing do not depend on the thread count.
class ContinuumSweep {
 public:
  ContinuumSweep();
  ~ContinuumSweep();

  void CONTTH(const SweepCall& c, const SweepInputs& in, SweepTargets& to, const SweepReports& reports,
              core::OutputChannel& out);

  double TAUSCL() const { return TAUSCL_; }
  double OPASNR() const { return OPASNR_; }
  const FluxTestState& flux() const { return *flux_; }
  const RosselandScale& rosseland() const { return *scale_; }
  const BandLuminosity& band() const { return *band_; }
  const ContinuumOpacity& opacity() const { return *opa_; }
  // The total source function and extinction per cm of the last sweep
  // (depth, frequency).
  const core::Array2<double>& SFNS() const { return *SFNS_; }
  const core::Array2<double>& OPAFS() const { return *OPAFS_; }
  // The first sampling point of the flux bands.
  const int& KJCT1() const { return KJCT1_; }

 private:
  struct Context;
  struct Frequency;
  struct Scratch;

  // The steps of one sweep, in their order, over the context of the sweep.
  void set_up(Context& x);
  void fill_calls(Context& x);
  void opacities(Context& x);
  int before_transfer(Context& x);
  void prepare_frequency(Context& x, int K, const ShockEmissionInputs& shock, core::Array1<double>& SHRAT);
  void transfer(Context& x, int KSTOP);
  void finish_frequencies(Context& x, int KSTOP);
  void finish_frequency(Context& x, int K, FrequencyColumns& cols);
  static bool reports_due(const Context& x);
  void write_frequency(Context& x, int K, const FrequencyColumns& cols, double TRAD);
  void rosseland_scale(Context& x);
  void flux_checks(Context& x);
  void temperature_correction(Context& x);
  void close_sweep(Context& x);
  Frequency& frequency(int K);  // the record of frequency K, 1..NF

  std::vector<std::unique_ptr<Scratch>> scratch_;  // of each thread of the transfer loop
  std::vector<Frequency> fr_;                      // of each frequency of the grid
  SphericalTransfer transfer_;
  InnerBoundaryIntensity boundary_;
  ConvergenceMemory conv_;
  double BFIX_ = 1.0;
  double TAUSCL_ = 15.0;
  double OPASNR_ = 0.0;  // SOPASN times the innermost Rosseland mean opacity of the last sweep
  std::unique_ptr<BandLuminosity> band_;
  std::unique_ptr<FluxTestState> flux_;
  std::unique_ptr<RosselandScale> scale_;
  std::unique_ptr<ContinuumOpacity> opa_;
  std::unique_ptr<MeanOpacitySums> mean_;
  std::unique_ptr<core::Array2<double>> SFNS_, OPAFS_, ETASH_, ETASHT_;
  std::unique_ptr<core::Array2<double>> TAUAHEAD_;  // the optical depths of the sweep, worked out ahead
  TemperatureMemory tmem_;
  FluxCorrection fc_;
  int KJCT1_ = 1;  // first sampling point of the flux bands, set by OPAWRIT
  core::Array1<double> RSUMI_{NDMAX}, RSUMD_{NDMAX};
  core::Array1<double> KAPC_{NDMAX}, DBDT_{NDMAX};  // one frequency's columns for the flux-mean sums
  double RSUMSN_ = 0.0;
};

}  // namespace nlte
