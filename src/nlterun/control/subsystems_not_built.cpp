// \brief The rate equations as a stand-in for tests of the other
// subsystems: any call stops the run, naming the routine.
#include "nlterun/control/subsystems.hpp"

#include <string>

#include "core/fatal.hpp"

namespace nlte {

namespace {

// `what` names the subsystem with its verb ("THE RATE EQUATIONS ARE").
[[noreturn]] void missing(const char* routine, const char* what) {
  core::fatal({std::string(" NLTERUN: ") + routine + " IS CALLED, BUT " + what + " NOT BUILT YET"},
              std::string("NLTERUN: ") + what + " NOT BUILT YET");
}

[[noreturn]] void rates(const char* routine) { missing(routine, "THE RATE EQUATIONS ARE"); }

}  // namespace

void RateEquationsNotBuilt::PARTY(const core::Array1<double>&, core::Array3<double>&, bool) { rates("PARTY"); }
void RateEquationsNotBuilt::EQUION(int, core::Array1<double>&, core::Array1<double>&, StartIonisation&,
                                   core::Array1<int>&, bool) {
  rates("EQUION");
}
void RateEquationsNotBuilt::SETION(int, int, int, int, int, int, const core::Array1<int>&) { rates("SETION"); }
bool RateEquationsNotBuilt::included(int) const { rates("SETION"); }
void RateEquationsNotBuilt::SETNLTE(int, int, int, const Switches&, bool, bool) { rates("SETNLTE"); }
StageSolution RateEquationsNotBuilt::OCCNUM(int, int, int, int, double&, bool) { rates("OCCNUM"); }
void RateEquationsNotBuilt::SELOPA(int, int, int, int, int, const Switches&, int) { rates("SELOPA"); }
void RateEquationsNotBuilt::SELEX(int, int, int) { rates("SELEX"); }
void RateEquationsNotBuilt::OCCFF(int, int, const std::array<double, 9>&, int, int) { rates("OCCFF"); }
void RateEquationsNotBuilt::OCCFF_iteration(int, int) { rates("OCCFF"); }
void RateEquationsNotBuilt::OCCFF_depth(int) { rates("OCCFF"); }
void RateEquationsNotBuilt::DEPC(int, int, int, int&) { rates("DEPC"); }
void RateEquationsNotBuilt::DEPOUT(int, int) { rates("DEPOUT"); }

}  // namespace nlte
