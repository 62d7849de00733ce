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

class NlteFormalSolution final : public FormalSolution {
 public:
  NlteFormalSolution(State& s, core::OutputChannel& out);
  void FORMAL(bool OPTBLK) override;

  // The formal solution's blocks: the kept arrays of the blocking mode
  // (blocking grid, J and H corrections, blocking factors) stay here for the
  // next NLTE iteration.
  const formal::FormalBlocks& blocks() const { return *blocks_; }

 private:
  State& s_;
  core::OutputChannel& out_;
  std::unique_ptr<formal::FormalBlocks> blocks_ = std::make_unique<formal::FormalBlocks>();
  std::unique_ptr<formal::FLINES> flines_ = std::make_unique<formal::FLINES>();
};

}  // namespace nlte
