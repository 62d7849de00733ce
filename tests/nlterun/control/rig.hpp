// \brief A small model for the control with the stand-in subsystems: the
// given number of depth points, ten elements with model atoms, and a model
// file with the records the end-of-run update reads.
#pragma once

#include <memory>

#include "core/tmodel.hpp"
#include "nlterun/control/blocking_passes.hpp"
#include "doubles.hpp"
#include "support/scratch_dir.hpp"

namespace testsupport {

struct ControlRig {
  ScratchDir dir{"control"};
  std::unique_ptr<State> s = std::make_unique<State>();
  FakeRates rates{*s};
  FakeTransfer transfer{*s};
  FakeFormal formal{*s};
  files::ResultFiles units{{dir.path()}, false};
  RunFiles files{core::tmodel::TModelFile(dir / "TMODEL"), units};
  core::OutputChannel out;
  Subsystems sub{rates, transfer, formal};

  // The routines of the passes over the state's parts, as FMULTI hands
  // them out.
  void TRUCONT() { phases(nlte::TRUCONT); }
  void FIXCONT() { phases(nlte::FIXCONT); }
  void NLTEOCN() { nlte::NLTEOCN(pass_blocks(*s), sub, files, out); }

  explicit ControlRig(int NTZ = 7) {
    s->opt.depthctl.NTZ = NTZ;
    // The catalogue's highest stage is 1 for an element without ions.
    for (int K = 1; K <= 30; ++K) s->atoms.iontab.NSTMAX(K) = 1;
    const int order[] = {1, 2, 6, 7, 8, 10, 12, 14, 16, 26};
    const char* symbols[] = {" H", "HE", " C", " N", " O", "NE", "MG", "SI", " S", "FE"};
    for (int i = 0; i < 10; ++i) {
      const int K = order[i];
      s->atoms.iontab.NSTMAX(K) = 2;
      s->atoms.iontab.NLEVEL(K, 2) = 1;
      s->atoms.basicdat.STRING1(K) = symbols[i];
      s->setup.starcon.IELCON(i + 1) = K;
    }
    for (int L = 1; L <= 41; ++L) {
      s->run.T(L) = 40000.0 - 500.0 * L;
      s->setup.depthstr.HYDN(L) = 1e12 / L;
      s->setup.depthstr.WDIL(L) = 0.5 / L;
      s->setup.depthstr.EDENH(L) = 1.2;
    }
    core::tmodel::LineForceTable r6(NTZ);
    core::tmodel::OpacityStructure r3(NTZ);
    for (int L = 1; L <= NTZ; ++L) {
      r6.RHO(L) = r3.RHO(L) = 1e-12;
      r6.RG(L) = r3.RG(L) = 1.0 + L;
    }
    files.tmodel.write(r6);
    files.tmodel.write(r3);
    if (NTZ == 41) files.tmodel.write(core::tmodel::DepthStructure());
  }

 private:
  template <class Phase>
  void phases(Phase phase) {
    const PassBlocks b = pass_blocks(*s);
    PhaseTargets to = b.phase_targets();
    phase(b.phase_inputs(), to, sub, files, out);
  }
};

}  // namespace testsupport
