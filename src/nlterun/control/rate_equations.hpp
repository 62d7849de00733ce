// \brief The rate equations as the control calls them, over the program's
// state: the partition functions and LTE ionisation of the start model and
// the choice of the ionisation stages. The statistical equilibrium of the
// NLTE iteration stops the run until its routines are joined here.
#pragma once

#include <memory>

#include "core/output_channel.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"
#include "nlterun/rates/lte_ionisation.hpp"

namespace nlte {

class NlteRateEquations final : public RateEquationsNotBuilt {
 public:
  NlteRateEquations(State& s, core::OutputChannel& out);

  void PARTY(const core::Array1<double>& G, core::Array3<double>& U, bool OPTOUT) override;
  void EQUION(int L, core::Array1<double>& WNE, core::Array1<double>& NE, StartIonisation& start,
              core::Array1<int>& NS, bool OPTOUT) override;
  void SETION(int K, int NSK, int L, int JMAX, int IONISSC, int LREF, const core::Array1<int>& NS) override;
  bool included(int K) const override;

 private:
  LteIonisationInput lte_input(bool OPTOUT) const;

  State& s_;
  core::OutputChannel& out_;
  core::Array1<double> JSTATWK_;  // the weight above the highest listed stage, as a real
  std::unique_ptr<LteIonisation> lte_ = std::make_unique<LteIonisation>();
};

}  // namespace nlte
