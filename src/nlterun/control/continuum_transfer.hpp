// \brief The continuum transfer as the control calls it, over the program's
// state: the sweep of an iteration with its continuum report and the new
// start ionisation after a temperature change, the opacity sampling of the
// line list, the line force, and the start of the dynamic blocking.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "core/output_channel.hpp"
#include "nlterun/blocking/line_blocking.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"
#include "nlterun/rates/radiation_field.hpp"
#include "nlterun/reports/continuum_report.hpp"
#include "nlterun/transfer/continuum_sweep.hpp"

namespace nlte {

struct SamplingWork;

// The blocking grid of the formal solution as the dynamic blocking reads it:
// the factors on the grid and the four depth-by-grid-point tables the line
// force turns into the flux on that grid.
struct BlockingGrid {
  std::function<BlockingFactors()> factors;
  std::array<const core::Array2<double>*, 4> tables{};
};

// What the continuum transfer, the opacity sampling of the line list and
// the line force reach of the program's state. Read: the run options, the
// atomic data, the ionisation ranges, the occupation numbers, the phase's
// ion slots and convergence elements. Written: the run state (the
// iteration's flags, the temperature and the Hopf parameters), the set-up
// blocks (radii, temperature factors, core points), the model's n_e/W
// (the start ionisation after a temperature correction; TD, RSTAR and
// OPTLOCAL are read), the frequency grid with its sampling grid and the
// radiation field, the operator's level counts and edge jumps, the line
// blocking, the LTE start ionisation, the heating and cooling sums, the
// flux-correction factor and the line-force tables of the continuum work
// arrays.
struct TransferBlocks {
  const Options& opt;
  RunState& run;
  const AtomicData& atoms;
  SetupBlocks& setup;
  ModelInput& model;
  GridBlocks& grid;
  const IONRANGE& ionrange;
  AliLevelCounts& alicount;
  ALISEL& alisel;
  LineBlocking& blocking;
  const OCCDAT& occ;
  StartIonisation& start;
  NLTEACC& acc;
  double& FLUXCORR;
  const PhaseState& phase;
  WORKARR& work;
};

// The continuum transfer's parts of the program's state.
TransferBlocks transfer_blocks(State& s);

class NlteContinuumTransfer final : public ContinuumTransfer {
 public:
  NlteContinuumTransfer(const TransferBlocks& b, RateEquations& rates, core::OutputChannel& out);
  ~NlteContinuumTransfer() override;

  void CONTTH(const Sweep& sw) override;
  void LINEB(bool LASTBP) override;
  void LINEF(LineForce& f, bool& ICOUNT) override;
  void start_dynamic_blocking() override;

  // The formal solution's blocking grid, once the formal solution is there.
  void use_blocking_grid(BlockingGrid grid) { blocking_ = std::move(grid); }

  // What the rates read of the transfer: the reference optical depth of
  // the accelerated operator (none before the first sweep), the depth
  // points of the continuum report, the Rosseland depth scale of the last
  // sweep.
  const ReferenceDepth* reference_depth() const { return refdepth_.get(); }
  const ContinuumReport& report() const { return report_; }
  double TAUSCL() const { return sweep_->TAUSCL(); }
  const ContinuumSweep& sweep() const { return *sweep_; }

 private:
  void report_head(int NITC, int NIT, int LASTIT, bool FINPASS, core::OutputChannel& out);
  void report_frequency(const FrequencyReport& f, int NITC, int NIT, bool FINPASS, core::OutputChannel& out);
  ReportStep report_step(int NITC, int NIT, int LASTIT, bool FINPASS) const;

  TransferBlocks b_;
  RateEquations& rates_;
  core::OutputChannel& out_;
  std::unique_ptr<ContinuumSweep> sweep_ = std::make_unique<ContinuumSweep>();
  std::unique_ptr<ReferenceDepth> refdepth_;
  std::unique_ptr<PhotosphericIntensity> emint_;
  ContinuumReport report_;
  core::Array1<int> IONEDG_{NEDGEMAX};  // stage of each edge of the sweep's list
  bool LEDGE_ = false;                  // the report's pending edge label
  core::Array1<double> RJW_{NDMAX};
  BlockingGrid blocking_;
  files::ResultFiles* units_ = nullptr;  // the unit table of the last sweep
  std::unique_ptr<SamplingWork> sampling_;  // the opacity sampling's line tables, kept from pass to pass
};

}  // namespace nlte
