// \brief The formal solution as the control calls it, over the program's
// state: the run in blocking mode or for the spectral windows, with the
// blocks of the formal solution that live from one call to the next.
#pragma once

#include "core/output_channel.hpp"
#include "formal/linelist/line_tables.hpp"
#include "formal/model/blocks.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// What the formal solution reads of the program's state, and what it
// writes: the continuum mean intensity and flux of its own transfer (XJ,
// XH of the radiation field), the upper-level treatment of the lines (IULFOR)
// and the points of the blocking grid (NFBL) that a run in blocking mode
// sets.
struct FormalSolutionBlocks {
  const Options& opt;
  int& IULFOR;
  int& NFBL;
  const AtomicData& atoms;
  const SetupBlocks& setup;
  const LBPREP& lbprep;
  const FREQGRID& freqgrid;
  const SAMPOPA& sampopa;
  const SAMPIDX& sampidx;
  const COMLB4& comlb4;
  const core::Array1<double>& OPRATIO;  // supernova mode: the last sweep's opacity ratio
  RADFLD& radfld;
  const OCCDAT& occ;
};

// The formal solution's parts of the program's state.
FormalSolutionBlocks formal_solution_blocks(State& s);

class NlteFormalSolution final : public FormalSolution {
 public:
  NlteFormalSolution(const FormalSolutionBlocks& b, core::OutputChannel& out);
  void FORMAL(bool OPTBLK) override;

  // The formal solution's blocks: the kept arrays of the blocking mode
  // (blocking grid, J and H corrections, blocking factors) stay here for the
  // next NLTE iteration.
  const formal::FormalBlocks& blocks() const { return *blocks_; }

 private:
  FormalSolutionBlocks b_;
  core::OutputChannel& out_;
  std::unique_ptr<formal::FormalBlocks> blocks_ = std::make_unique<formal::FormalBlocks>();
  std::unique_ptr<formal::FLINES> flines_ = std::make_unique<formal::FLINES>();
};

}  // namespace nlte
