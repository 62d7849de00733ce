// \brief What the tests of the continuum sweep share: small spherical
// hydrogen envelopes in LTE (a thick photosphere, a grey scattering shell)
// and the blocks of a sweep filled from one of them.
#pragma once

#include <array>
#include <memory>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "nlterun/grid/continuum_fixture.hpp"
#include "nlterun/rates/blocks.hpp"
#include "nlterun/files/result_files.hpp"
#include "nlterun/transfer/continuum_sweep.hpp"

namespace sweeptest {

using gridtest::HydrogenGas;

constexpr double RSTAR = 7e11;  // cm
constexpr double TEFF = 50000.0;

// A spherical hydrogen envelope: radii, temperatures and electron densities
// per depth point (1 innermost), free-free on or off, and the bound
// populations scaled by `bound` (1: LTE).
struct Envelope {
  std::vector<double> r, T, ne;
  double bound = 1.0;
  int NTZ0 = 41;
};

// A thick LTE envelope: a steep photosphere with the temperature falling
// from 1.3 TEFF to 0.9 TEFF (hot enough for the emission at the
// grid's 5 Angstrom end to stay above the underflow), on 21 depth points carried onto 41
// integration points.
inline Envelope thick_lte() {
  Envelope e;
  const int NTZ = 21;
  for (int L = 1; L <= NTZ; ++L) {
    const double x = (L - 1.0) / (NTZ - 1.0);
    e.r.push_back(1.0 + 0.2 * x * x);
    e.T.push_back(TEFF * (0.9 + 0.4 * std::exp(-6.0 * x)));
    e.ne.push_back(3e16 * std::pow(10.0, -9.0 * x));
  }
  return e;
}

// A grey scattering shell: n_e falling as r^-2 to a Thomson depth of about
// 3, the bound-free and free-free absorption cut down to a trace.
inline Envelope scattering_shell() {
  Envelope e;
  e.bound = 1e-12;
  const int NTZ = 41;
  for (int L = 1; L <= NTZ; ++L) {
    const double r = std::pow(10.0, (L - 1.0) / (NTZ - 1.0));
    e.r.push_back(r);
    e.T.push_back(TEFF * (1.0 - 0.1 * (L - 1.0) / (NTZ - 1.0)));
    e.ne.push_back(7e12 / (r * r));
  }
  return e;
}

// The blocks of the sweep that describe the envelope: options, depth
// structure, the hydrogen edges and free-free list, the convergence element.
struct EnvelopeBlocks {
  nlte::Options& opt;
  nlte::STARCON& sc;
  nlte::DEPCON& dc;
  nlte::STARPAR& sp;
  nlte::DEPTHSTR& depth;
  atomic::IONCAT& ioncat;
  atomic::BASICDAT& basic;
  nlte::SlotEdges& slots;
  nlte::FreeFreeList& ff;
  nlte::ALISEL& alisel;
};

inline void fill(const Envelope& env, const EnvelopeBlocks& b) {
  const HydrogenGas gas{env.T, env.ne};
  const int NTZ = static_cast<int>(env.r.size());
  b.opt.depthctl.NTZ = NTZ;
  b.opt.depthctl.NTZ0 = env.NTZ0;
  b.opt.optsel.OPTBL1 = false;
  b.opt.optsel.OPTSELF = false;
  b.opt.shockpar.OSHOCK2 = false;
  b.opt.modopt.OPTLB3 = false;
  gas.depth_factors(b.opt.tdepth, b.sc, b.dc);
  b.sc.TEFF = TEFF;
  b.sc.HSTAR = gridtest::SIGMA_SB * std::pow(TEFF, 4) / (4.0 * std::numbers::pi);
  b.sp.LOGG = 4.0;
  for (int L = 1; L <= NTZ; ++L) {
    const double r = env.r[L - 1];
    b.depth.RG(L) = r * RSTAR;
    b.depth.HYDN(L) = env.ne[L - 1];
    b.depth.EDENH(L) = 1.0;
    b.depth.MUSTAR(L) = std::sqrt(1.0 - 1.0 / (r * r));
    b.depth.WDIL(L) = 0.5 * (1.0 - b.depth.MUSTAR(L));
  }
  b.basic.STRING1(1) = "H ";
  b.ioncat.IONNO(1, 1) = 1;
  b.ioncat.IONELM(1) = 1;
  b.ioncat.IONSTG(1) = 1;
  b.slots = *gas.slots();
  for (int n = 1; n <= 5; ++n)
    for (int L = 1; L <= NTZ; ++L) {
      b.slots.EDGOCC(L, n, 1) *= env.bound;
      b.slots.EDGLTE(L, n, 1) *= env.bound;
    }
  b.ff.NFF = 1;
  b.ff.FFZ(1) = 2;
  b.ff.FFEL(1) = 1;
  for (int L = 1; L <= NTZ; ++L) b.ff.FFW(L, 1) = env.bound * env.ne[L - 1];
  b.alisel.CELTXT[0] = "H ";
  b.alisel.ISTTHR(1) = 1;
}

// Every block a sweep reads or writes, owned, and one call of the sweep in
// phase 1: the stellar radius, hydrogen's ionisation energy, the ion slots
// of the two phases and the innermost temperature (for the input
// intensity, a black body) come with the call.
struct SweepState {
  std::unique_ptr<nlte::Options> opt = std::make_unique<nlte::Options>();
  nlte::RunState run_state;
  nlte::IterationFlags& flags = run_state.flags;
  std::unique_ptr<nlte::STARCON> sc = std::make_unique<nlte::STARCON>();
  std::unique_ptr<nlte::DEPCON> dc = std::make_unique<nlte::DEPCON>();
  nlte::STARPAR sp;
  std::unique_ptr<nlte::DEPTHSTR> depth = std::make_unique<nlte::DEPTHSTR>();
  std::unique_ptr<nlte::HYDGRID> hydgrid = std::make_unique<nlte::HYDGRID>();
  std::unique_ptr<nlte::HYDPAR> hydpar = std::make_unique<nlte::HYDPAR>();
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  std::unique_ptr<atomic::BASICDAT> basic = std::make_unique<atomic::BASICDAT>();
  std::unique_ptr<nlte::GridBlocks> grid = std::make_unique<nlte::GridBlocks>();
  std::unique_ptr<nlte::RateBlocks> rates = std::make_unique<nlte::RateBlocks>();
  std::unique_ptr<nlte::ReferenceDepth> refdepth =
      std::make_unique<nlte::ReferenceDepth>(20.0, false, nlte::IterationSchedule{});
  nlte::DynamicBlocking dyn;
  core::Array2<double> accdepth{nlte::NDMAX, 8};
  core::Array3<double> accelement{nlte::NELEM, nlte::NDMAX, 12};
  double FLUXCORR = 1.0;
  std::array<std::string, 2> CONVEL{"H ", "H "};
  std::unique_ptr<nlte::ContinuumSweep> sweep = std::make_unique<nlte::ContinuumSweep>();
  int LASTIT = 0;
  bool CONVOK = false, TCONV = false, ICOUNT = false, FINPASS = false;
  nlte::files::ResultFiles* units = nullptr;  // where OPAWRIT writes, if anywhere
  int NITC = 1;                                // the phase of the NLTE iteration

  struct Call {
    double RSTAR = 0.0, IONPOT11 = 0.0;
    std::array<int, 2> CONVPAR{};
    double T1 = 0.0;
  };
  void sweep_once(int NIT, const atomic::FLUXTAB& flux, const Call& call, const nlte::SweepReports& reports,
                  core::OutputChannel& out) {
    const nlte::SweepInputs in{*opt,        sp,       *hydgrid,   *ioncat,    *basic,        flux,
                               grid->slots, grid->ff, accelement, call.RSTAR, call.IONPOT11, CONVEL,
                               call.CONVPAR, [T1 = call.T1](double wl) { return nlte::EDDPLA(wl, T1); }};
    nlte::SweepTargets to{run_state,     *sc,       *dc, *depth,   *hydpar,  *grid, rates->alicount,
                          rates->alisel, *refdepth, dyn, accdepth, FLUXCORR, units};
    const nlte::SweepCall c{NITC, NIT, 100, LASTIT, CONVOK, TCONV, ICOUNT, FINPASS, {}, false};
    sweep->CONTTH(c, in, to, reports, out);
  }
};

}  // namespace sweeptest
