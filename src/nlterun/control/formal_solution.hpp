// \brief The formal solution as the control calls it, over the program's
// state: the run's set-up from its control file to the model, the lower
// boundary, the rays and the Doppler widths. The line data, the frequency
// loop and the outputs stop the run until the NLTE run's line factors and
// the ray integration are joined here.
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

  // The formal solution's blocks: the kept arrays of the blocking mode live
  // here from one call to the next.
  const formal::FormalBlocks& blocks() const { return blocks_; }

 private:
  State& s_;
  core::OutputChannel& out_;
  formal::FormalBlocks blocks_;
  formal::FLINES flines_;
};

}  // namespace nlte
