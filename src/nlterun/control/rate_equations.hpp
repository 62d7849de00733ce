// \brief The rate equations as the control calls them, over the program's
// state: the partition functions and LTE ionisation of the start model, the
// choice of the ionisation stages, and in the NLTE iteration the
// statistical equilibrium of one element at one depth point with the
// operator's selection lists, the free-free contributors and the
// departure-coefficient report.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "atomic/photo_files.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/alisel/ali_selection.hpp"
#include "nlterun/alisel/free_free.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"
#include "nlterun/rates/lte_ionisation.hpp"
#include "nlterun/rates/radiation_field.hpp"
#include "nlterun/rates/rate_matrix.hpp"
#include "nlterun/rates/rate_solution.hpp"
#include "nlterun/reports/departure_tables.hpp"

namespace nlte {

// What the steps after an element's solution at a depth point read of the
// depth point's work (the selection lists the populations before and after
// the solution, the departure report the solution and the LTE populations):
// kept per element when the solutions of a depth point run ahead of those
// steps, and put back before them.
struct ElementKeep {
  SolutionStatus last;
  core::Array2<double> OCCST1{NALILEV, atomic::KISN + 1}, OCCST2{NALILEV, atomic::KISN + 1};
  core::Array1<double> POPLTE{NLEVMAX}, XVEC{NLEVMAX};
};

// What the overlap of the lines with the continuum reads besides the
// program's state: the last sweep's total source function and extinction
// per cm (depth, frequency) and the first sampling point of its flux bands,
// and the blocking grid with the formal solution's four tables of the
// blocked field on it (BFC1..BFC4).
struct LineOverlapSources {
  const core::Array2<double>* S = nullptr;
  const core::Array2<double>* CHI = nullptr;
  const int* KJCT1 = nullptr;
  const core::Array1<double>* FREQBL = nullptr;
  std::array<const core::Array2<double>*, 4> BFC{};
};

// The rate equations keep the system, the solution and the report tables
// of each depth point apart, so that depth points 2..NTZ of the pass at
// fixed radiation field can run as items of the parallel loop once depth
// point 1 has renewed the tables they share.
class NlteRateEquations final : public RateEquations, public DepthParallelRates {
 public:
  NlteRateEquations(State& s, core::OutputChannel& out);
  ~NlteRateEquations() override;

  void PARTY(const core::Array1<double>& G, core::Array3<double>& U, bool OPTOUT) override;
  void EQUION(int L, core::Array1<double>& WNE, core::Array1<double>& NE, StartIonisation& start,
              core::Array1<int>& NS, bool OPTOUT) override;
  void SETION(int K, int NSK, int L, int JMAX, int IONISSC, int LREF, const core::Array1<int>& NS) override;
  bool included(int K) const override;

  void SETNLTE(int K, int NIT, int L, const Switches& EXSW, bool SETSW, bool ITPREV,
               core::OutputChannel& out) override;
  StageSolution OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool print, core::OutputChannel& out) override;
  void SELOPA(int K, int L, int ISLOT0, int ISELM, int NITC, const Switches& EXSW, int NIT) override;
  void SELEX(int K, int ISLOT0, int L) override;
  void OCCFF(int K, int L, const std::array<double, 9>& P, int NIT, int NITC) override;
  void OCCFF_iteration(int NITC, int NIT) override;
  void OCCFF_depth(int IEL0) override;
  void DEPC(int K, int NIT, int L, int& COUNT) override;
  void DEPOUT(int NIT, int L, core::OutputChannel& out) override;

  // The bound-free rates worked out ahead are worked out as the items of
  // one parallel loop from the data as they stand; the set-up takes each
  // result whose inputs are still the same, and works out the others
  // itself.
  void work_ahead(const std::vector<int>& elements, int NIT, const Switches& EXSW, bool SETSW,
                  bool ITPREV) override;
  void drop_ahead() override;
  // The bound-free transitions of depth point 1's refresh listed to be
  // worked out ahead, and of them those the set-up has taken so far.
  struct AheadUse {
    int listed = 0, taken = 0;
  };
  AheadUse ahead_use() const;

  // The tables the lines' overlap with the continuum reads; without them
  // the lines take the plain escape probabilities.
  void use_overlap_sources(const LineOverlapSources& o) { overlap_ = o; }

  int strong_lines(int L) const override;
  void keep(int L, ElementKeep& into) const override;
  void put_back(int L, ElementKeep& kept) override;

 private:
  // The program's blocks the rate equations read and write; the set-up
  // blocks, the options, the model as read and the line blocking they only
  // read. Of the iteration's flags they write NEWPASS alone, of the atomic
  // data the stage table (the stage choice) and the dielectronic data (read
  // once per pass).
  struct Blocks {
    const Options& opt;
    IterationFlags& flags;  // NEWPASS cleared once the atomic data are read anew; the rest read
    const core::Array1<double>& T;  // the temperature per depth point (TFIT corrects it between iterations)
    AtomicData& atoms;
    const SetupBlocks& setup;
    const ModelInput& model;
    GridBlocks& grid;
    RateBlocks& rates;
    IterationBlocks& iter;
    const LineBlocking& blocking;
  };
  struct Tables;            // what the rate equations keep for the run
  struct SharedRateTables;  // what every depth point reads and depth point 1 alone renews
  struct Views;             // what the set-up of an element reads
  struct DepthState;        // the system, solution and report tables of one depth point
  struct DepthWork;         // what the set-up at one depth point writes
  DepthState& at(int L);
  const DepthState& at(int L) const;

  // The settings of the lines' escape probabilities and the tables of
  // their overlap with the continuum, as the last sweep left them (none
  // without OPTSELF or before the first sweep).
  struct OverlapTables {
    EscapeSettings set;
    std::optional<SweepContinuum> cont;
    std::optional<BlockingContinuum> blk;
    std::optional<SamplingWindows> samp;
  };
  OverlapTables overlap_tables() const;

  // At depth point 1, before its set-up of element K: what every depth
  // point reads renewed (the bound-free grid tables, the grid the element's
  // edge weights belong to, the photospheric intensity, the level counts,
  // every depth slot, whether the lines' places are to be found anew, the
  // key of the grids the lines are placed on).
  void refresh_shared(int K, const RateSetupControl& c, const OverlapTables& ov, SharedRateTables& sh,
                      core::OutputChannel& out);
  // The set-up of element K at depth point 1 into its own work; it also
  // refreshes the bound-free tables of all depth points.
  void set_up_first(int K, const RateSetupControl& c, const OverlapTables& ov, DepthState& ds,
                    core::OutputChannel& out);
  // The set-up of element K at depth point L > 1: reads the shared tables
  // and the program's blocks (through `v` and `set`) and writes the depth
  // point's own work only, so that depth points 2..NTZ can run side by side.
  static void solve_at(int K, int L, const RateSetupControl& c, const Views& v, const OverlapTables& ov,
                       const SetupBlocks& set, const SharedRateTables& sh, DepthWork& dw, core::OutputChannel& out);
  // At depth point 1, after its set-up of element K: the caches that the
  // other depth points would fill on first use (the photospheric
  // intensities at the lines of a slot, the grid intervals of its
  // stabilising transitions, also found again on a rebuilt grid, the Auger
  // constants of a stage) are filled for the stages treated elsewhere only,
  // so that the depth points beyond it find them filled.
  void fill_first_use_caches(int K, const RateSetupControl& c);

  LteIonisationInput lte_input(bool OPTOUT) const;
  // The entries of element K at depth L into the continuum's slot edges.
  void slot_edges(int K, int L, const Switches& EXSW, const RateWork& w);
  // The once-per-pass reading of the line, collision and dielectronic data.
  void read_atomic_data();
  // The per-frequency tables of the bound-free rates, once per iteration;
  // in a restart of the iteration only the tails of the grid sums on the
  // mean intensity, where that has changed since they were made.
  void renew_grid_tables(int NITC, int NIT, bool restart);
  RateSetupControl control(int K, int NIT, const Switches& EXSW, bool SETSW, bool ITPREV) const;
  ElementAtDepth element(int K, int L) const;

  Blocks b_;
  core::OutputChannel& out_;
  core::Array1<double> JSTATWK_;  // the weight above the highest listed stage, as a real
  std::unique_ptr<LteIonisation> lte_ = std::make_unique<LteIonisation>();
  std::unique_ptr<Tables> t_;
  LineOverlapSources overlap_;
};

}  // namespace nlte
