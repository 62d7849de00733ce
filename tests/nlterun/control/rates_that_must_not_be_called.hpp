// \brief A test double of the rate equations for tests of the continuum
// transfer that must never reach them: every call stops the run, naming the
// routine, so a test sees at once which one its rig did not expect.
#pragma once

#include <array>
#include <string>

#include "core/fatal.hpp"
#include "nlterun/control/subsystems.hpp"

namespace testsupport {

class RatesThatMustNotBeCalled : public nlte::RateEquations {
 public:
  void PARTY(const core::Array1<double>&, core::Array3<double>&, bool) override { called("PARTY"); }
  void EQUION(int, core::Array1<double>&, core::Array1<double>&, nlte::StartIonisation&, core::Array1<int>&,
              bool) override {
    called("EQUION");
  }
  void SETION(int, int, int, int, int, int, const core::Array1<int>&) override { called("SETION"); }
  bool included(int) const override { called("SETION"); }
  void SETNLTE(int, int, int, const nlte::Switches&, bool, bool, core::OutputChannel&) override {
    called("SETNLTE");
  }
  nlte::StageSolution OCCNUM(int, int, int, int, double&, bool, core::OutputChannel&) override { called("OCCNUM"); }
  void SELOPA(int, int, int, int, int, const nlte::Switches&, int) override { called("SELOPA"); }
  void SELEX(int, int, int) override { called("SELEX"); }
  void OCCFF(int, int, const std::array<double, 9>&, int, int) override { called("OCCFF"); }
  void OCCFF_iteration(int, int) override { called("OCCFF"); }
  void OCCFF_depth(int) override { called("OCCFF"); }
  void DEPC(int, int, int, int&) override { called("DEPC"); }
  void DEPOUT(int, int, core::OutputChannel&) override { called("DEPOUT"); }

 private:
  [[noreturn]] static void called(const char* routine) {
    core::fatal({std::string(" TEST DOUBLE: THE RATE EQUATIONS' ") + routine + " IS CALLED"},
                "TEST DOUBLE: RATE EQUATIONS CALLED");
  }
};

}  // namespace testsupport
