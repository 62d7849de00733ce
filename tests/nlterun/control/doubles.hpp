// \brief Stand-ins for the rate equations, the continuum transfer and the
// formal solution that record how the control calls them and answer as a
// test asks: which elements are computed, when their departure
// coefficients settle, when the iteration and the passes converge.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "core/tmodel.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"
#include "nlterun/files/restart_files.hpp"

namespace testsupport {

using namespace nlte;

// The occupation numbers a solution leaves: distinct for every level,
// element, depth point, blocking pass and iteration.
inline double occupation(int I, int K, int L, int NITB, int NIT) {
  return 1e10 / (I + 0.5) + 1e3 * K + L + 1e-3 * NITB + 1e-6 * NIT;
}

class FakeRates final : public RateEquations {
 public:
  explicit FakeRates(State& s) : s_(s) {}

  std::set<int> computed{1, 2, 6, 7, 8};  // the stage choice keeps these
  std::map<int, int> settle_at;           // FIXCONT iteration from which element K has settled
  int IER = 2;
  // Free electrons per hydrogen nucleus that element K gives.
  std::function<double(int)> electrons = [](int K) { return double(K); };

  struct Solve {
    int NITB, NITC, NIT, L, K;
    bool SETSW, ITPREV, print;
  };
  std::vector<Solve> solves;
  std::vector<std::pair<int, int>> reports;  // DEPOUT (NIT, L)
  int detail_DEPC = 0;                       // DEPC calls of the iteration (not at fixed field)

  // LTE start: every element has no stage in LTE unless a test sets one.
  std::function<void(int, StartIonisation&, core::Array1<int>&)> equion = [](int, StartIonisation&,
                                                                              core::Array1<int>& NS) {
    for (int K = 1; K <= 30; ++K) NS(K) = 0;
  };
  std::vector<std::tuple<int, int, int, int, int>> setion;  // K, NSK, L, JMAX, LREF
  // What the stage choice does to the ranges at a call (K, L), if anything.
  std::function<void(int, int)> set_range = [](int, int) {};

  void PARTY(const core::Array1<double>&, core::Array3<double>& U, bool) override { U.fill(2.0); }
  void EQUION(int L, core::Array1<double>&, core::Array1<double>&, StartIonisation& start, core::Array1<int>& NS,
              bool) override {
    equion(L, start, NS);
  }
  void SETION(int K, int NSK, int L, int JMAX, int, int LREF, const core::Array1<int>&) override {
    setion.emplace_back(K, NSK, L, JMAX, LREF);
    set_range(K, L);
  }
  bool included(int K) const override { return computed.count(K) > 0; }
  void SETNLTE(int K, int NIT, int L, const Switches&, bool SETSW, bool ITPREV, core::OutputChannel&) override {
    pending_ = {s_.run.flags.NITB, s_.run.flags.NITC, NIT, L, K, SETSW, ITPREV, false};
  }
  StageSolution OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool print, core::OutputChannel&) override {
    pending_.print = print;
    solves.push_back(pending_);
    for (int I = 1; I <= NLEVMAX; ++I) {
      s_.iter.occ.OCC(I, K, L) = occupation(I, K, L, s_.run.flags.NITB, NIT);
      s_.iter.occ.DEPCO(I, K, L) = 1.0 + 1e-3 * occupation(I, K, L, s_.run.flags.NITB, NIT);
    }
    ENEW += electrons(K);
    StageSolution sol;
    sol.P[0] = K;
    sol.IER = NITC == 0 ? 0 : IER;
    return sol;
  }
  void SELOPA(int, int, int, int, int, const Switches&, int) override {}
  void SELEX(int, int, int) override {}
  void OCCFF(int, int, const std::array<double, 9>&, int, int) override {}
  void OCCFF_iteration(int, int) override {}
  void OCCFF_depth(int) override {}
  void DEPC(int K, int NIT, int, int& COUNT) override {
    if (s_.run.flags.NITC != 0) {
      ++detail_DEPC;
      return;
    }
    const auto it = settle_at.find(K);
    if (it != settle_at.end() && NIT >= it->second) ++COUNT;
  }
  void DEPOUT(int NIT, int L, core::OutputChannel&) override { reports.emplace_back(NIT, L); }

 private:
  State& s_;
  Solve pending_{};
};

class FakeTransfer final : public ContinuumTransfer {
 public:
  explicit FakeTransfer(State& s) : s_(s) {}

  int converge_after = 0;     // iterations of a phase after which the test succeeds (0: never)
  int passes_converge_in = -1;  // blocking pass in which the passes converge
  std::filesystem::path fluxcorr;  // where the Rosseland step writes the flux correction, if anywhere
  std::optional<core::tmodel::OpacityStructure> mean_opacities;  // per gram

  struct SweepCall {
    int NITB, NITC, NIT, ITLIMIT;
    bool BLKON;  // sampled line opacity in this pass
  };
  std::vector<SweepCall> sweeps;
  std::vector<std::pair<int, bool>> lineb;  // NITB, ion-slot arrays present
  std::vector<int> blocking_starts;         // NITB of the pass before which BLOCKFACT ran
  int linef = 0;

  void CONTTH(const Sweep& s) override {
    sweeps.push_back({s_.run.flags.NITB, s.NITC, s.NIT, s.ITLIMIT, s_.run.flags.BLKON});
    if (sweeps.size() == 1 || sweeps[sweeps.size() - 2].NITC != s.NITC ||
        sweeps[sweeps.size() - 2].NITB != s_.run.flags.NITB)
      first_nit_ = s.NIT;
    if (converge_after > 0 && s.NIT == first_nit_ + converge_after - 1) {
      s.LASTIT = s.NIT + 1;
      s.CONVOK = true;
    }
    if (s_.run.flags.NITB == passes_converge_in) s.LASTBP = true;
    // The mean opacities per cm: those per gram that the test gives, or
    // electron scattering.
    for (int L = 1; L <= NDMAX; ++L) {
      SAMPOPA& o = s_.grid.sampopa;
      const double rho = s_.model.RHO(L);
      o.OPAFLUX2(L) = (mean_opacities ? mean_opacities->OPAFLUX2(L) : 0.34) * rho;
      o.OPAFLUX3(L) = (mean_opacities ? mean_opacities->OPAFLUX3(L) : 0.1) * rho;
      o.OPAROSH(L) = (mean_opacities ? mean_opacities->OPAROSH(L) : 0.34) * rho;
      o.TAUROS(L) = 0.01 * L;
    }
    if (!fluxcorr.empty()) {
      s_.iter.FLUXCORR = 1.0 + 0.001 * s_.run.flags.NITB + 1e-6 * s.NIT;
      files::write_flux_correction(fluxcorr, s_.iter.FLUXCORR);
    }
  }
  void LINEB(bool) override { lineb.emplace_back(s_.run.flags.NITB, s_.iter.work.slots.has_value()); }
  // The line force of a model that asks the next wind run for nothing new.
  void LINEF(LineForce& f, bool&) override {
    ++linef;
    f.NX = NXMAX;
    f.IXFM = 1;
    for (int i = 1; i <= NXMAX; ++i) f.XFM(i) = 1.0;
  }
  void start_dynamic_blocking() override { blocking_starts.push_back(s_.run.flags.NITB); }

 private:
  State& s_;
  int first_nit_ = 0;
};

class FakeFormal final : public FormalSolution {
 public:
  explicit FakeFormal(State& s) : s_(s) {}
  std::vector<std::pair<bool, bool>> calls;  // OPTBLK, ion-slot arrays present
  void FORMAL(bool OPTBLK) override { calls.emplace_back(OPTBLK, s_.iter.work.slots.has_value()); }

 private:
  State& s_;
};

}  // namespace testsupport
