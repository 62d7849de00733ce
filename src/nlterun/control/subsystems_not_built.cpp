// \brief The stops of the subsystems that the NLTE program does not have
// yet: the run ends at the first call, naming the routine and what is
// missing, instead of going on without it.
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
[[noreturn]] void transfer(const char* routine) { missing(routine, "THE CONTINUUM TRANSFER IS"); }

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

void ContinuumTransferNotBuilt::CONTTH(const Sweep&) { transfer("CONTTH"); }
void ContinuumTransferNotBuilt::LINEB(bool) { transfer("LINEB"); }
void ContinuumTransferNotBuilt::LINEF(LineForce&, bool&) { transfer("LINEF"); }
void ContinuumTransferNotBuilt::start_dynamic_blocking() { transfer("BLOCKFACT"); }

void FormalSolutionNotBuilt::FORMAL(bool) { missing("FORMAL", "THE FORMAL SOLUTION IS"); }

}  // namespace nlte
