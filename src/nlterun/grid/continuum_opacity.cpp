// \brief The continuum opacity and emissivity of the transfer sweep.
#include "nlterun/grid/continuum_opacity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>
#include <vector>

#include "atomic/free_free_gaunt.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "core/same_bits.hpp"
#include "fortio/format.hpp"
#include "nlterun/grid/edges.hpp"
#include "numerics/vector_lanes.hpp"

namespace nlte {

namespace {

constexpr double TWO_HC = 3.9729677e-16;  // 2hc of the grid's Planck prefactor (erg cm)
constexpr double CLIGHT = 2.997925e10;

using HeatingRows = OpacityMemory::HeatingRows;

bool renew_gaunt(const OpacityControl& c) {
  return (c.NIT == c.modopt.KILL4 && c.flags.OPT6) || (c.NITC == 1 && c.NIT == 1) || c.flags.TCHANGED;
}

// The free-free list holds the ionisation stage of each contributor (2 for
// the proton); the ion's charge, which sets the Coulomb field the electron
// is scattered in (Z^2 and the Gaunt factor), is one less.
int ff_charge(const FreeFreeList& ff, int i) { return ff.FFZ(i) - 1; }

// The charges that occur in the free-free list.
std::array<bool, NZGAUNT + 1> charges_in_use(const FreeFreeList& ff) {
  std::array<bool, NZGAUNT + 1> used{};
  for (int i = 1; i <= ff.NFF; ++i) {
    const int z = ff_charge(ff, i);
    if (z < 1 || z > NZGAUNT)
      core::fatal({fortio::list_line(" OPACITY: FREE-FREE ENTRY", i, " IS STAGE", ff.FFZ(i))},
                  "OPACITY: FREE-FREE STAGE OUTSIDE 2..9");
    used[z] = true;
  }
  return used;
}

// GFF with the frequency term of the series variable given (computed once
// per frequency for every depth and charge).
double gff_with_term(double X, double term, double T, double Z, double GFFX, const std::array<double, 8>& GFFC) {
  if (GFFX == 100.0) return atomic::GFREE(X, T, Z);
  const double y = term + GFFX;
  if (std::abs(y) <= 2.0) return atomic::hummer_frequency_series(GFFC.data(), y);
  if (X < 5e12) return 9.77 + 1.26 * std::log10(std::pow(T, 1.5) / (X * Z));
  return atomic::GFREE(X, T, Z);
}

[[noreturn]] void not_finite(const char* what, int IFR, int L, double nu, double v) {
  core::fatal({fortio::list_line(" OPACITY: ", what, " AT FREQUENCY", IFR, " (", nu, " KAYSER) DEPTH", L, " IS", v)},
              std::string("OPACITY: ") + what + " NOT FINITE");
}

// Renews the key and the layout of the kept edge cross-sections when the
// grid or the edges differ from those they were computed for; returns
// whether it did (the sweep then computes the cross-sections anew).
bool renew_edge_sigma(const OpacityInputs& in, OpacityMemory::EdgeCrossSections& c) {
  const FREQGRID& fg = in.freqgrid;
  const EdgeList& ed = in.edges;
  const int NF = fg.NF;
  int maxNE = 0;
  for (int IFR = 1; IFR <= NF; ++IFR) maxNE = std::max(maxNE, in.gridlab.NEFREQ(IFR));
  std::vector<double>& key = c.key;
  const std::size_t nkey = static_cast<std::size_t>(NF) + 4 * static_cast<std::size_t>(maxNE);
  bool same = key.size() == nkey && c.nefreq.size() == static_cast<std::size_t>(NF);
  using core::same_bits;
  for (int IFR = 1; same && IFR <= NF; ++IFR)
    same = same_bits(key[IFR - 1], fg.FREQ(IFR)) && c.nefreq[IFR - 1] == in.gridlab.NEFREQ(IFR);
  for (int k = 1; same && k <= maxNE; ++k) {
    const std::size_t o = static_cast<std::size_t>(NF) + 4 * static_cast<std::size_t>(k - 1);
    same = same_bits(key[o], ed.EDFRQ(k)) && same_bits(key[o + 1], ed.EDALF(k)) &&
           same_bits(key[o + 2], ed.EDBET(k)) && same_bits(key[o + 3], ed.EDS(k));
  }
  if (same) return false;
  key.resize(nkey);
  c.nefreq.resize(static_cast<std::size_t>(NF));
  c.start.assign(static_cast<std::size_t>(NF) + 2, 0);
  for (int IFR = 1; IFR <= NF; ++IFR) {
    key[IFR - 1] = fg.FREQ(IFR);
    c.nefreq[IFR - 1] = in.gridlab.NEFREQ(IFR);
    c.start[IFR + 1] = c.start[IFR] + static_cast<std::size_t>(std::max(0, in.gridlab.NEFREQ(IFR)));
  }
  for (int k = 1; k <= maxNE; ++k) {
    const std::size_t o = static_cast<std::size_t>(NF) + 4 * static_cast<std::size_t>(k - 1);
    key[o] = ed.EDFRQ(k);
    key[o + 1] = ed.EDALF(k);
    key[o + 2] = ed.EDBET(k);
    key[o + 3] = ed.EDS(k);
  }
  c.sigma.assign(c.start[NF + 1], 0.0);
  return true;
}

// The charges of the free-free list in a row of slots: slot[z] is the
// place of charge z among those in use (-1: not in use).
struct ChargeSlots {
  std::array<int, NZGAUNT + 1> slot{};
  std::array<int, NZGAUNT> charge{};
  int n = 0;
};

ChargeSlots charge_slots(const std::array<bool, NZGAUNT + 1>& used) {
  ChargeSlots c;
  c.slot.fill(-1);
  for (int z = 1; z <= NZGAUNT; ++z)
    if (used[z]) {
      c.slot[z] = c.n;
      c.charge[static_cast<std::size_t>(c.n++)] = z;
    }
  return c;
}

// Renews the key and the size of the kept thermal factors when the grid,
// the temperatures, the Boltzmann exponents or the Gaunt-factor fits of
// the charges in use differ from those they were computed from; returns
// whether it did (the sweep then computes the factors anew).
bool renew_thermal(const OpacityInputs& in, int NTZ, const OpacityMemory& mem, const ChargeSlots& cs,
                   OpacityMemory::ThermalFactors& th) {
  const int NF = in.freqgrid.NF;
  std::vector<double> key;
  key.reserve(static_cast<std::size_t>(NF) + 3 * static_cast<std::size_t>(NTZ) * (1 + 3 * cs.n) + NZGAUNT + 2);
  key.push_back(NF);
  key.push_back(NTZ);
  for (int s = 0; s < cs.n; ++s) key.push_back(cs.charge[static_cast<std::size_t>(s)]);
  for (int IFR = 1; IFR <= NF; ++IFR) key.push_back(in.freqgrid.FREQ(IFR));
  for (int L = 1; L <= NTZ; ++L) {
    key.push_back(in.T(L));
    key.push_back(in.HCKT(L));
    for (int s = 0; s < cs.n; ++s) {
      const int z = cs.charge[static_cast<std::size_t>(s)];
      key.push_back(mem.GFFX(L, z));
      for (double c : mem.GFFC(L, z)) key.push_back(c);
    }
  }
  bool same = key.size() == th.key.size();
  for (std::size_t i = 0; same && i < key.size(); ++i) same = core::same_bits(key[i], th.key[i]);
  if (same) return false;
  th.key = std::move(key);
  // Every frequency writes all its factors before it reads them, so the
  // tables are made without clearing and kept while their size holds: a
  // clearing pass over the megabytes of the whole grid would be a serial
  // step of every sweep whose temperatures moved.
  const std::size_t points = static_cast<std::size_t>(NF) * static_cast<std::size_t>(NTZ);
  const auto charges = static_cast<std::size_t>(cs.n);
  if (th.points != points || th.charges != charges || !th.E) {
    th.E = std::make_unique_for_overwrite<double[]>(points);
    th.OM = std::make_unique_for_overwrite<double[]>(points);
    th.G = std::make_unique_for_overwrite<double[]>(std::max<std::size_t>(points * charges, 1));
    th.points = points;
    th.charges = charges;
  }
  return true;
}

// The thermal factors of one frequency: its rows of the kept factors, and
// whether they are to be written first.
struct ThermalRow {
  double* E;
  double* OM;
  double* G;
  const ChargeSlots& charges;
  bool renew;
  const double* ZW;  // the free-free list's densities summed per charge (slot, depth), the same at every frequency
};

// The densities of the free-free list summed over the entries of each
// charge, ZW[(L - 1) n + slot] (n charges in use), in the list's order: the
// Gaunt factor depends on the charge alone, so every frequency sums over
// the charges in use instead of over the whole list.
std::vector<double> densities_per_charge(const FreeFreeList& ff, const ChargeSlots& cs, int NTZ) {
  std::vector<double> zw(static_cast<std::size_t>(NTZ) * static_cast<std::size_t>(cs.n), 0.0);
  for (int i = 1; i <= ff.NFF; ++i) {
    const int s = cs.slot[static_cast<std::size_t>(ff_charge(ff, i))];
    for (int L = 1; L <= NTZ; ++L) zw[static_cast<std::size_t>((L - 1) * cs.n + s)] += ff.FFW(L, i);
  }
  return zw;
}

// Steps of the continuum at frequency IFR before any blocking term: edges,
// free-free, Thomson scattering, emissivity, derivatives; and, with TCCALL,
// the free-free heating contributions. The edges' cross-sections come from
// `sigmas`, written there first when `renew_sigmas`.
void continuum_at(int IFR, const OpacityInputs& in, const OpacityControl& ctl, const OpacityMemory& mem,
                  const ThermalRow& th, ContinuumOpacity& res, HeatingRows* heat, double* sigmas, bool renew_sigmas) {
  const FREQGRID& fg = in.freqgrid;
  const EdgeList& ed = in.edges;
  const int NTZ = ctl.NTZ;
  const double nu = fg.FREQ(IFR);
  const double B3 = in.fgridout.BNU3(IFR);
  const double F = ctl.RSTAR;
  const int NE = in.gridlab.NEFREQ(IFR);
  res.WLCM(IFR) = 1.0 / nu;

  std::array<double, NDMAX + 1> E{}, OM{}, DX{}, KFF{}, SA{}, SB{}, DA{}, DB{};
  if (th.renew)
    for (int L = 1; L <= NTZ; ++L) {
      const double x = in.HCKT(L) * nu;
      th.E[L - 1] = std::exp(-x);
      th.OM[L - 1] = -std::expm1(-x);
    }
  for (int L = 1; L <= NTZ; ++L) {
    E[L] = th.E[L - 1];
    OM[L] = th.OM[L - 1];
    DX[L] = in.depcon.HCKT2(L) * nu;
  }

  // Free-free: Z^2 g_ff of the ion's charge summed over the list with the
  // stage densities.
  const ChargeSlots& cs = th.charges;
  if (th.renew) {
    const double X = nu * CLIGHT;
    const double term = atomic::hummer_frequency_term(X);
    for (int L = 1; L <= NTZ; ++L)
      for (int s = 0; s < cs.n; ++s) {
        const int z = cs.charge[static_cast<std::size_t>(s)];
        th.G[(L - 1) * cs.n + s] = z * z * gff_with_term(X, term, in.T(L), z, mem.GFFX(L, z), mem.GFFC(L, z));
      }
  }
  for (int L = 1; L <= NTZ; ++L) {
    const double *const G = th.G + (L - 1) * cs.n, *const W = th.ZW + (L - 1) * cs.n;
    double S = 0.0;
    for (int z = 0; z < cs.n; ++z) S += G[z] * W[z];
    KFF[L] = S * in.depthgrid.FFF(L) * TWO_HC / B3;
  }

  // Bound-free: Seaton's cross-section of every edge at or below nu. SB
  // and DB hold the LTE terms still to be multiplied by exp(-hc nu/kT);
  // the edges of cold gas enter SBE and DBE with that factor already in.
  std::array<double, NDMAX + 1> SBE{}, DBE{};
  for (int k = 1; k <= NE; ++k) {
    if (renew_sigmas) {
      const double y = nu / ed.EDFRQ(k);
      sigmas[k - 1] = ed.EDALF(k) * (ed.EDBET(k) * std::pow(y, -ed.EDS(k)) +
                                     (1.0 - ed.EDBET(k)) * std::pow(y, -1.0 - ed.EDS(k)));
    }
  }
  {
    // The edges' columns (depth first) through raw rows; the occupation
    // term, then the LTE term, each summed at every depth in edge order as
    // before. The depths are independent: their sums run side by side in
    // vector lanes, each by the operations it takes alone. An edge warm at
    // every depth takes the LTE term in one plain loop; its warmth is read
    // from the largest hc/kT, since a product with the edge's frequency
    // keeps the order of its factors.
    const double* const hckt = &in.HCKT(1);
    double hckt_max = 0.0;
    for (int L = 1; L <= NTZ; ++L) hckt_max = std::max(hckt_max, hckt[L - 1]);
    double *const sa = SA.data() + 1, *const da = DA.data() + 1, *const sb = SB.data() + 1, *const db = DB.data() + 1;
    numerics::vector_lanes([&]() CORVANE_LANES {
      for (int k = 1; k <= NE; ++k) {
        const double sigma = sigmas[k - 1];
        const double eng = ed.EDENG(k);
        const double* const occ = &ed.EDOCC(1, k);
        const double* const lte = &ed.EDLTE(1, k);
        const double frq = ed.EDFRQ(k);
#pragma omp simd
        for (int i = 0; i < NTZ; ++i) {
          const double a = occ[i] * sigma;
          sa[i] += a;
          da[i] -= a * eng;
        }
        if (!(hckt_max * frq > COLD_EXPONENT)) {
#pragma omp simd
          for (int i = 0; i < NTZ; ++i) {
            const double b = lte[i] * sigma;
            sb[i] += b;
            db[i] -= b * eng;
          }
          continue;
        }
        for (int L = 1; L <= NTZ; ++L) {
          if (hckt[L - 1] * frq > COLD_EXPONENT) {
            const double b = sigma * std::exp(ed.EDLNL(L, k) - hckt[L - 1] * nu);
            SBE[L] += b;
            DBE[L] -= b * eng;
            continue;
          }
          const double b = lte[L - 1] * sigma;
          SB[L] += b;
          DB[L] -= b * eng;
        }
      }
    });
  }

  if (heat) {
    const int NF = fg.NF;
    const double D = IFR == 1 ? fg.FREQ(2) - fg.FREQ(1)
                     : IFR == NF ? fg.FREQ(NF) - fg.FREQ(NF - 1)
                                 : fg.FREQ(IFR + 1) - fg.FREQ(IFR - 1);
    const double W = 4.0 * std::numbers::pi * CLIGHT * D / 2.0;
    for (int L = 1; L <= NTZ; ++L) {
      const double J = in.XJ2(IFR, L);
      const double x = in.HCKT(L) * nu;
      heat->HEAT(L, IFR) = W * KFF[L] * J;
      heat->COOL(L, IFR) = W * KFF[L] * E[L] * (B3 + J);
      heat->DHEAT(L, IFR) = -0.5 * W * KFF[L] * J / in.T(L);
      heat->DCOOL(L, IFR) = (x - 0.5) * W * KFF[L] * E[L] * (B3 + J) / in.T(L);
    }
  }

  for (int L = 1; L <= NTZ; ++L) {
    const double OPAES = in.depthgrid.OPAES(L);
    const double RKT2 = in.depcon.RKT2(L), T15 = in.depcon.T15(L);
    const double dA = RKT2 * (DA[L] - (E[L] * DB[L] + DBE[L])) - T15 * (SA[L] - (E[L] * SB[L] + SBE[L]));
    double dB = B3 * E[L] * (RKT2 * DB[L] - T15 * SB[L]) + B3 * (RKT2 * DBE[L] - T15 * SBE[L]);
    const double etabf = B3 * E[L] * SB[L] + B3 * SBE[L];
    const double ETAC = F * (KFF[L] * E[L] * B3 + etabf);
    const double CHIC = F * (KFF[L] + OPAES + SA[L]) - ETAC / B3;
    const double KAPC = KFF[L] + SA[L] - ETAC / (B3 * F);
    const double SCATC = F * OPAES / CHIC;
    dB += ETAC / F * DX[L];
    const double DSDT = dB / KAPC - (ETAC / F) * (dA - ETAC / (B3 * F) * DX[L]) / (KAPC * KAPC);
    const double DBDT = B3 * DX[L] * E[L] / (OM[L] * OM[L]);
    if (!std::isfinite(CHIC) || !std::isfinite(ETAC)) not_finite("EXTINCTION OR EMISSIVITY", IFR, L, nu, CHIC);
    if (!std::isfinite(SCATC)) not_finite("SCATTERING FRACTION", IFR, L, nu, SCATC);
    if (!std::isfinite(DSDT) || !std::isfinite(DBDT)) not_finite("TEMPERATURE DERIVATIVE", IFR, L, nu, KAPC);
    res.CHIC(L, IFR) = res.OPAF(L, IFR) = CHIC;
    res.ETAC(L, IFR) = res.ETAF(L, IFR) = ETAC;
    res.SCATC(L, IFR) = res.SCAF(L, IFR) = SCATC;
    res.KAPC(L, IFR) = KAPC;
    res.DSDT(L, IFR) = DSDT;
    res.DBDT(L, IFR) = DBDT;
  }
  if (ctl.modopt.OPTSN) res.SNRAT(IFR) = res.KAPC(1, IFR) / in.depthgrid.OPAES(1);
}

bool blocking_estimate_applies(int IFR, const OpacityInputs& in, const OpacityControl& ctl) {
  const double nu = in.freqgrid.FREQ(IFR);
  return ctl.flags.OPTBL1 && nu > in.freqgrid.FRQLIM(1) && 1e8 / nu < ctl.blksamp.WAVRED &&
         (ctl.NITC == 1 || (ctl.NITC == 2 && IFR <= in.comlb4.NSLAST) || ctl.flags.OPT6);
}

// The first-pass blocking factors in frequency order: a factor is computed
// where the continuum is scattering-dominated at every depth and not more
// than 30 points past the last computed one; elsewhere the last computed
// one (or the mean of the ten before it) is carried on. Marks the
// frequencies at which the estimate applies.
std::vector<char> blocking_factors(const OpacityInputs& in, const OpacityControl& ctl, OpacityMemory& mem,
                                   ContinuumOpacity& res, core::OutputChannel& out) {
  const int NF = in.freqgrid.NF;
  std::vector<char> applies(NF + 1, 0);
  for (int IFR = 1; IFR <= NF; ++IFR) {
    res.FIN(IFR) = 0.0;
    if (IFR == 1) mem.CNTBL = 1;
    if (!blocking_estimate_applies(IFR, in, ctl)) continue;
    applies[IFR] = 1;
    const double WLCM = res.WLCM(IFR);
    if (!ctl.EMINT)
      core::fatal({" OPACITY: THE BLOCKING ESTIMATE (OPTBL1) NEEDS THE INPUT FLUX (EMINT), WHICH IS NOT GIVEN"},
                  "OPACITY: INPUT FLUX MISSING");
    res.FIN(IFR) = ctl.EMINT(WLCM);
    if (IFR == NF && ctl.NITC == 1 && ctl.NIT == 2) out.print_list(" 2-FBL1= ", in.depthgrid.FBL1);
    bool thick = false;
    for (int L = 1; L <= ctl.NTZ; ++L) thick = thick || res.SCAF(L, IFR) < 0.1;
    const int C = mem.CNTBL;
    if (thick || (C > 1 && IFR > C + 30)) {
      if (IFR == C + 1) {
        mem.FBLOCK(IFR) = mem.FBLOCK(C);
        if (C > 10 && IFR > 10) {
          double sum = 0.0;
          for (int i = C - 9; i <= C; ++i) sum += mem.FBLOCK(i);
          mem.FBLOCK(IFR) = sum / 10.0;
        }
      } else {
        mem.FBLOCK(IFR) = mem.FBLOCK(C + 1);
      }
      continue;
    }
    mem.CNTBL = IFR;
    const bool at_core = (ctl.NIT == ctl.modopt.KILL4 && ctl.flags.OPT6) || (ctl.NIT == 1 && ctl.NITC == 1);
    const int Lstar = at_core ? 1 : ctl.LCONV;
    // A frequency at which the input flux is zero (far in the Wien tail of
    // the star, where the Planck function underflows) has nothing to block:
    // its factor is 0, and the Planck ratio, 0/0 there, is not formed.
    const double FIN = res.FIN(IFR);
    const double ratio = FIN > 0.0 ? EDDPLA(WLCM, in.T(Lstar)) / (FIN * in.depthgrid.FBL1) : 0.0;
    if (FIN < 0.0 || !(in.depthgrid.FBL1 > 0.0) || !std::isfinite(ratio))
      core::fatal({fortio::list_line(" OPACITY: INPUT FLUX", FIN, " AND FBL1", in.depthgrid.FBL1, " AT WAVELENGTH",
                                     WLCM, "CM")},
                  "OPACITY: NO BLOCKING ESTIMATE WITHOUT INPUT FLUX");
    mem.FBLOCK(IFR) = std::max(0.0, ratio - 1.0);
  }
  return applies;
}

// The blocking terms of frequency IFR: the estimated blocking as scattering
// with a thermal part, and the sampled line opacity and emissivity; then the
// frequency weight of the Planck derivative.
void blocking_terms_at(int IFR, bool estimate, const OpacityInputs& in, const OpacityControl& ctl,
                       const OpacityMemory& mem, ContinuumOpacity& res) {
  const double nu = in.freqgrid.FREQ(IFR);
  const double B3 = in.fgridout.BNU3(IFR);
  const double F = ctl.RSTAR;
  if (estimate) {
    for (int L = 1; L <= ctl.NTZ; ++L) {
      const double x = in.HCKT(L) * nu;
      const double E = std::exp(-x), OM = -std::expm1(-x);
      const double OPAES = in.depthgrid.OPAES(L);
      const double K = 1.55472e25 * OPAES / (std::sqrt(in.T(L)) * nu * nu * nu);
      const double R = OM * K / (1.0 + OM * K);
      const double Q = mem.FBLOCK(IFR) * OPAES * F;
      res.CHIC(L, IFR) += Q;
      res.ETAC(L, IFR) += Q * R * B3 * E / OM;
      res.SCATC(L, IFR) = (F * OPAES + Q * (1.0 - R)) / res.CHIC(L, IFR);
    }
  }
  const COMLB4& lb = in.comlb4;
  if (ctl.flags.BLKON && lb.NSFIRST <= IFR && IFR <= lb.NSLAST) {
    for (int L = 1; L <= ctl.NTZ; ++L) {
      res.CHIC(L, IFR) += F * lb.CHILB(L, IFR);
      res.ETAC(L, IFR) += F * lb.ETALB(L, IFR);
      res.SCATC(L, IFR) = F * in.depthgrid.OPAES(L) / res.CHIC(L, IFR);
    }
  }
  for (int L = 1; L <= ctl.NTZ; ++L) {
    res.DBDT(L, IFR) *= in.fgridout.WFREQ(IFR);
    if (!std::isfinite(res.SCATC(L, IFR))) not_finite("SCATTERING FRACTION", IFR, L, nu, res.SCATC(L, IFR));
  }
}

}  // namespace

double EDDPLA(double WL, double T) {
  return 3.9724e-16 / (WL * WL * WL * std::expm1(1.4387521282682698 / (WL * T)));
}

double GFF(double X, double T, double Z, double GFFX, const std::array<double, 8>& GFFC) {
  return gff_with_term(X, atomic::hummer_frequency_term(X), T, Z, GFFX, GFFC);
}

void gaunt_setup(const core::Array1<double>& T, int NTZ, OpacityMemory& mem) {
  for (int L = 1; L <= NTZ; ++L)
    for (int z = 1; z <= NZGAUNT; ++z) {
      const atomic::GauntFit f = atomic::GFFINIT(z, T(L));
      mem.GFFX(L, z) = f.Y0;
      if (atomic::inside_fit(f)) mem.GFFC(L, z) = f.GCOEF;
    }
}

void OPACITY(const OpacityInputs& in, const OpacityControl& ctl, OpacityMemory& mem, ContinuumOpacity& res,
             const RosselandSums& sums, const FreeFreeHeating& heat, core::OutputChannel& out) {
  const int NF = in.freqgrid.NF;
  const int NTZ = ctl.NTZ;
  const bool windows = ctl.modopt.IBSN == 2 || ctl.modopt.IBSN == 3;
  if (windows && !ctl.SNWIN)
    core::fatal({" OPACITY: THE SUPERNOVA BLOCKING WINDOWS (IBSN 2 OR 3) ARE NOT GIVEN"}, "OPACITY: SNWIN MISSING");
  if (renew_gaunt(ctl)) gaunt_setup(in.T, NTZ, mem);
  const ChargeSlots charges = charge_slots(charges_in_use(in.ff));
  OpacityMemory::ThermalFactors& thermal = mem.thermal;
  const bool renew_factors = renew_thermal(in, NTZ, mem, charges, thermal);
  const std::vector<double> zw = densities_per_charge(in.ff, charges, NTZ);

  // Every frequency writes its column of the heating rows at every depth
  // point: they need no clearing from sweep to sweep.
  HeatingRows* rows = nullptr;
  if (ctl.flags.TCCALL) {
    rows = &mem.heating;
    if (rows->HEAT.size() == 0)
      *rows = HeatingRows{core::Array2<double>(NDMAX, NFMAX), core::Array2<double>(NDMAX, NFMAX),
                          core::Array2<double>(NDMAX, NFMAX), core::Array2<double>(NDMAX, NFMAX)};
  }
  OpacityMemory::EdgeCrossSections& sig = mem.edge_sigma;
  const bool renew_sigmas = renew_edge_sigma(in, sig);
  // The blocking terms of a frequency outside the first-pass estimate read
  // nothing of the other frequencies: they are added in the frequency's own
  // item, and only the frequencies of the estimate, whose factors are
  // carried from frequency to frequency, wait for it in a second loop. A
  // stop of the early terms is kept and raised in that loop in frequency
  // order, after any stop of the estimate: the order of the steps.
  std::vector<std::exception_ptr> early_stop(static_cast<std::size_t>(NF) + 1);
  core::parallel_for(1, NF, out, [&](int IFR, core::OutputChannel&) {
    const std::size_t at = static_cast<std::size_t>(IFR - 1) * static_cast<std::size_t>(NTZ);
    const ThermalRow th{thermal.E.get() + at, thermal.OM.get() + at,
                        thermal.G.get() + at * static_cast<std::size_t>(charges.n), charges, renew_factors,
                        zw.data()};
    continuum_at(IFR, in, ctl, mem, th, res, rows, sig.sigma.data() + sig.start[IFR], renew_sigmas);
    if (ctl.opacity_ready) ctl.opacity_ready(IFR);
    if (blocking_estimate_applies(IFR, in, ctl)) return;
    try {
      blocking_terms_at(IFR, false, in, ctl, mem, res);
    } catch (...) {
      early_stop[static_cast<std::size_t>(IFR)] = std::current_exception();
    }
  });

  const std::vector<char> estimate = blocking_factors(in, ctl, mem, res, out);
  const bool later = std::any_of(estimate.begin(), estimate.end(), [](char e) { return e != 0; }) ||
                     std::any_of(early_stop.begin(), early_stop.end(), [](const auto& e) { return e != nullptr; });
  if (later)
    core::parallel_for(1, NF, out, [&](int IFR, core::OutputChannel&) {
      if (estimate[static_cast<std::size_t>(IFR)] != 0)
        blocking_terms_at(IFR, true, in, ctl, mem, res);
      else if (early_stop[static_cast<std::size_t>(IFR)])
        std::rethrow_exception(early_stop[static_cast<std::size_t>(IFR)]);
    });

  // The sums over the frequencies of every depth point are independent of
  // the other depth points: one item per block of eight neighbouring depth
  // points (a cache line of each frequency's column), each adding its own
  // sums in frequency order in registers and storing them once.
  constexpr int BLOCK = 8;
  core::parallel_for(1, (NTZ + BLOCK - 1) / BLOCK, out, [&](int blk, core::OutputChannel&) {
    const int L1 = BLOCK * (blk - 1) + 1, n = std::min(BLOCK, NTZ - L1 + 1);
    std::array<double, BLOCK> RSUMI{}, RSUMD{};
    for (int i = 0; i < n; ++i) {
      RSUMI[i] = sums.RSUMI(L1 + i);
      RSUMD[i] = sums.RSUMD(L1 + i);
    }
    for (int IFR = 1; IFR <= NF; ++IFR) {
      const double* const DBDT = &res.DBDT(L1, IFR);
      const double* const CHIC = &res.CHIC(L1, IFR);
      for (int i = 0; i < n; ++i) {
        RSUMI[i] += DBDT[i] / CHIC[i];
        RSUMD[i] += DBDT[i];
      }
    }
    for (int i = 0; i < n; ++i) {
      sums.RSUMI(L1 + i) = RSUMI[i];
      sums.RSUMD(L1 + i) = RSUMD[i];
    }
    if (!rows) return;
    std::array<double, BLOCK> H{}, C{}, DH{}, DC{};
    for (int i = 0; i < n; ++i) {
      H[i] = heat.HEATFF(L1 + i);
      C[i] = heat.COOLFF(L1 + i);
      DH[i] = heat.DHEATFF(L1 + i);
      DC[i] = heat.DCOOLFF(L1 + i);
    }
    for (int IFR = 1; IFR <= NF; ++IFR)
      for (int i = 0; i < n; ++i) {
        H[i] += rows->HEAT(L1 + i, IFR);
        C[i] += rows->COOL(L1 + i, IFR);
        DH[i] += rows->DHEAT(L1 + i, IFR);
        DC[i] += rows->DCOOL(L1 + i, IFR);
      }
    for (int i = 0; i < n; ++i) {
      heat.HEATFF(L1 + i) = H[i];
      heat.COOLFF(L1 + i) = C[i];
      heat.DHEATFF(L1 + i) = DH[i];
      heat.DCOOLFF(L1 + i) = DC[i];
    }
  });
  // The supernova window carries from frequency to frequency.
  if (windows)
    for (int IFR = 1; IFR <= NF; ++IFR) {
      const double v1 = res.DBDT(1, IFR);
      // Inside the window the innermost point counts with the Rosseland
      // mean opacity of the previous sweep; before there is one, with its
      // own opacity (a first sweep has no mean to put in).
      const bool in_window = ctl.SNWIN(IFR);
      sums.RSUMSN += in_window && ctl.OPASNR > 0.0 ? v1 / (ctl.OPASNR / ctl.modopt.SOPASN) : v1 / res.CHIC(1, IFR);
    }
}

}  // namespace nlte
