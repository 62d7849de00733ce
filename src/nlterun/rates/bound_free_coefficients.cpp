// \brief Bound-free rates of one transition at every depth point, on the
// path its edge and its ion call for.
#include "nlterun/rates/bound_free_coefficients.hpp"

#include <gsl/gsl_sf_gamma.h>

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "atomic/photoionisation.hpp"
#include "numerics/exponential_integrals.hpp"
#include "numerics/integration_weights.hpp"
#include "nlterun/rates/thermal_sums.hpp"

namespace nlte {

namespace {

constexpr double H_PLANCK = 6.6262e-27;
constexpr double C_LIGHT = 2.997925e10;
constexpr double PI4 = 12.566370614359172;
constexpr double C2 = 1.4387521282682698;
constexpr double RYDBERG_HZ = 3.2898e15;
constexpr int NXSPTS = atomic::TabulatedCrossSections::NXSPTS;

// E_m(x) e^x by the truncated continued fraction.
double continued_fraction(double x, double m) {
  return 1.0 / (x + m / (1.0 + 1.0 / (x + (m + 1.0) / (1.0 + 2.0 / (x + m + 2.0)))));
}

// E_(1/2)(x) e^x by its truncated continued fraction.
double continued_fraction_half(double x) {
  return 1.0 / (x + 0.5 / (1.0 + 1.0 / (x + 1.5 / (1.0 + 2.0 / (x + 2.5)))));
}

// The entry of the continuum-source list that holds stage J of element K
// at depth point 1 (the list's layout is fixed there), 0 when none does.
int operator_entry(int K, int J, const ALISEL& a) {
  const int first = a.ITHRK(K, 1);
  if (first < 1) return 0;
  for (int N = first; N < first + a.NSTSEL(K) && N <= NALI; ++N)
    if (a.ISTTHR(N) == J) return N;
  return 0;
}

// The departure coefficients of level I of entry N now and before the last
// solution, from the list's populations; false when some is not defined,
// also where an LTE population has overflowed (cold gas, where the level's
// departure coefficient is 0 to any precision and its change means nothing).
bool operator_departures(int I, int N, int NTZ, const ALISEL& a, core::Array1<double>& b, core::Array1<double>& b0) {
  auto defined = [](double lte) { return lte > 0.0 && std::isfinite(lte); };
  for (int L = 1; L <= NTZ; ++L) {
    if (!defined(a.OCCLG(I, N, L)) || !defined(a.OCCLOG(I, N, L))) return false;
    b(L) = a.OCCG(I, N, L) / a.OCCLG(I, N, L);
    b0(L) = a.OCCOG(I, N, L) / a.OCCLOG(I, N, L);
  }
  return true;
}

// The switches of BFWCONT on the grid path.
BoundFreeControl grid_control(const BoundFreeSwitches& sw, int NTZ) {
  BoundFreeControl c;
  c.NTZ = NTZ;
  c.NIT = sw.NIT;
  c.LASTIT = sw.LASTIT;
  c.caller = sw.NITC == 0 ? 0 : 2;
  c.large_blocks = sw.SW4;
  c.BLKON = sw.BLKON;
  c.OSHOCK = sw.OSHOCK;
  c.OPTNEB = sw.OPTNEB;
  c.TCCALL = sw.HCFLAG;
  return c;
}

// The departure coefficients of the operator correction into b and b0 and
// `level` viewing them, when the correction applies to the transition;
// null otherwise.
const AliLevel* operator_level(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const BoundFreeControl& c,
                               const BoundFreeLists& lists, const AliLevelCounts& counts, core::Array1<double>& b,
                               core::Array1<double>& b0, AliLevel& level) {
  const int N = operator_entry(t.K, t.IS, lists.alisel);
  AliSwitch a;
  a.OPTALI = sw.OPTALI;
  a.excluded = sw.EARLY;
  a.k = t.ITR;
  a.Lp = t.I;
  a.operator_levels = (sw.OPTALEX && sw.SW[3] && N != 0) ? counts.LEVELEX(N) + 1 : 1;
  a.caller = c.caller;
  a.NIT = sw.NIT;
  a.has_slot = N != 0 && t.I <= NALILEV;
  level = AliLevel{std::span<const double>(&b(1), static_cast<std::size_t>(c.NTZ)),
                   std::span<const double>(&b0(1), static_cast<std::size_t>(c.NTZ))};
  if (ali_correction_applies(a) && operator_departures(t.I, N, c.NTZ, lists.alisel, b, b0)) return &level;
  return nullptr;
}

// The radiative rates from the continuum field (BFWCONT) with the operator
// correction where it applies, or their values worked out ahead.
void grid_path(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const PhotoTransition& tr,
               const BoundFreeRadiation& rad, const BoundFreeDepth& d, const BoundFreeLists& lists,
               const AliLevelCounts& counts, BoundFreeWork& w, core::OutputChannel& out) {
  const BoundFreeControl c = grid_control(sw, d.NTZ);
  AliLevel level;
  const AliLevel* ali = operator_level(t, sw, c, lists, counts, w.b, w.b0, level);
  BoundFreeRates res{w.RIJ, w.RJI, w.heat, w.cool, w.dheat, w.dcool};
  const std::span<const double> LTE(&w.XLTE(1), static_cast<std::size_t>(d.NTZ));
  if (w.ahead != nullptr && w.ahead->take(t.K, t.IS, t.I, tr, c, ali, LTE, d.T, res, out)) return;
  BFWCONT(t.K, t.IS, t.I, tr, rad.field, c, ali, LTE, d.T, res, out);
}

void clear_radiative_heating(BoundFreeWork& w, int NTZ) {
  for (int L = 1; L <= NTZ; ++L) w.heat(L) = w.cool(L) = w.dheat(L) = w.dcool(L) = 0.0;
}

// The tabulated path: the ion's table at the running pointer must be the
// level's; it serves every depth point, and the pointer moves on to the
// next transition's table.
void tabulated_path(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const PhotoTransition& tr,
                    const BoundFreeAtoms& atoms, const BoundFreeRadiation& rad, const BoundFreeDepth& d,
                    IONWORK& ion, BoundFreeWork& w, core::OutputChannel& out) {
  const atomic::TabulatedCrossSections* xs = atoms.xs;
  if (xs == nullptr || ion.IXS < 1 || ion.IXS > xs->NXS || xs->XSLEV(ion.IXS) != t.I)
    core::fatal(" MISSING LEVEL - BFRCF");
  for (int L = 1; L <= d.NTZ; ++L) {
    const double FREL = cold_threshold(tr.BOLTZ[L - 1]) ? tr.FQKT : 0.0;
    const TabulatedSums s = RJIPHEX(*xs, ion.IXS, L, rad.field.fg, rad.field.XJ2, d.HCKT, FREL);
    w.RJI(L) = PI4 * s.S1 * w.XLTE(L);
    w.RIJ(L) = PI4 * s.S2;
  }
  ion.IXS = ion.IXS == std::min(ion.NXS, xs->NXS) ? 1 : ion.IXS + 1;
  if (sw.HCFLAG) {
    out.line("BFRCF: heating and cooling for exact cross sections not yet implemented");
    clear_radiative_heating(w, d.NTZ);
  }
}

}  // namespace

namespace {

// The statistical weight of the transition's upper level; a level outside
// the next ion's list or without a weight stops.
int upper_weight(const BoundFreeTransition& t, const PhotoTransition& tr, const BoundFreeAtoms& atoms) {
  const int K = t.K, IS = t.IS, I = t.I;
  if (tr.KUP < 1 || tr.KUP > atomic::LPHN)
    core::fatal({fortio::list_line(" RCJIFUN: K=", K, " IS=", IS, " I=", I, " UPPER LEVEL=", tr.KUP)},
                "RCJIFUN: UPPER LEVEL OUT OF RANGE");
  const int GUP = atoms.up.GUP(tr.KUP);
  if (GUP < 1)
    core::fatal({fortio::list_line(" RCJIFUN: K=", K, " IS=", IS, " I=", I, " GUP=", GUP)},
                "RCJIFUN: UPPER LEVEL WITHOUT A STATISTICAL WEIGHT");
  return GUP;
}

// The factor of the LTE ratio from the weights of the two levels.
double saha_factor(int gI, int GUP, double SAHA) { return gI * SAHA / GUP; }

// The LTE population ratio per depth from the weights' Saha factor m; where
// the threshold is cold, the Saha factor itself (the ratio times the
// threshold's Boltzmann factor, which may be 0 there).
void lte_ratio(const BoundFreeTransition& t, const PhotoTransition& tr, double m, const BoundFreeDepth& d,
               core::Array1<double>& XLTE) {
  for (int L = 1; L <= d.NTZ; ++L) {
    const double B0 = tr.BOLTZ[L - 1];
    XLTE(L) = cold_threshold(B0) ? m * d.SAHAEN(L) * d.EDENH(L) : m * d.SAHAEN(L) * d.EDENH(L) / B0;
    if (!std::isfinite(XLTE(L)))
      core::fatal({fortio::list_line(" RCJIFUN: K=", t.K, " IS=", t.IS, " I=", t.I, " L=", L, " FQKT=", tr.FQKT,
                                     " HCKT=", d.HCKT(L))},
                  "RCJIFUN: LTE RATIO NOT FINITE");
  }
}

// How BFRCF obtains the radiative rates of a transition.
enum class RatePath { none, tabulated, planck, grid };

RatePath rate_path(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const PhotoTransition& tr,
                   const FREQGRID& fg, bool OXS) {
  const int NF = fg.NF;
  const double nu0 = tr.FQKT;
  const bool outside = NF < 2 || nu0 < fg.FREQ(1) || nu0 >= fg.FREQ(NF - 1);  // no grid yet: outside
  if (t.K == 2 && sw.EARLY && t.I == 1) return RatePath::none;
  if (OXS) return RatePath::tabulated;
  if (sw.FORCETR || outside) return RatePath::planck;
  return RatePath::grid;
}

}  // namespace

int RCJIFUN(const BoundFreeTransition& t, const PhotoTransition& tr, bool LSW2, int NITC,
            const BoundFreeAtoms& atoms, const BoundFreeDepth& d, const IONWORK& ion, AliLevelCounts& counts,
            EDGEDAT& edge, core::Array1<double>& XLTE) {
  const int K = t.K, IS = t.IS, I = t.I;
  int NE = 0;
  if (LSW2) {
    NE = std::min(atoms.NLEVST(K, IS), NALILEV);
    if (I == 1) counts.LEVEXK(K, IS) = NE - 1;
  } else {
    NE = counts.LEVEXK(K, IS) + 1;
  }
  const int GUP = upper_weight(t, tr, atoms);
  const int gI = atoms.lev.GLEV(I, t.ion);
  const double m = saha_factor(gI, GUP, d.SAHA);
  if (t.ITR == 1 && NITC != 0 && I <= std::min(NE, NALILEV)) {
    const atomic::GroundEdge g = atomic::ground_edge(t.ion, atoms.ionpot.IONPOT(K, IS), atoms.lev.XLEVEL(I, t.ion),
                                                     atoms.up.EUP(1), gI, atoms.up.GUP(1), d.SAHA);
    edge.EDGEIP(I, IS) = g.frequency;
    edge.EDGEFQ(I, IS) = tr.FQKT;
    edge.EDGEA0(I, IS) = tr.SIG0;
    edge.EDGEBE(I, IS) = tr.BETA;
    edge.EDGESX(I, IS) = tr.S;
    edge.EDGESG(I, IS) = g.saha_weight;
    if (ion.OXS && atoms.xs != nullptr && ion.IXS >= 1 && ion.IXS <= ion.NXS && ion.IXS <= atoms.xs->NXS &&
        I == atoms.xs->XSLEV(ion.IXS))
      edge.EDGEXS(I, IS) = true;
  }
  lte_ratio(t, tr, m, d, XLTE);
  return GUP;
}

std::array<double, 2> power_law_integrals(double s, double nu0, double b, double expu) {
  const double u = nu0 * b;
  // nu0^(1-m) E_m(u) from E_m(u) e^u.
  auto from_scaled = [&](double m, double scaled) { return std::pow(nu0, 1.0 - m) * expu * scaled; };
  if (s < 2.5) return {from_scaled(s - 2.0, continued_fraction(u, s - 2.0)),
                       from_scaled(s - 1.0, continued_fraction(u, s - 1.0))};
  if (s == 2.5 || s == 3.5 || s == 4.5) {
    double I = expu * std::sqrt(u) * continued_fraction_half(u) / std::sqrt(b);  // I_(1/2)
    std::array<double, 4> chain{};  // I_(1/2), I_(3/2), I_(5/2), I_(7/2)
    chain[0] = I;
    const double pw[3] = {std::sqrt(nu0), std::pow(nu0, 1.5), std::pow(nu0, 2.5)};
    const double inv[3] = {2.0, 0.6666666667, 0.4};
    for (int n = 0; n < 3; ++n) chain[n + 1] = (expu / pw[n] - b * chain[n]) * inv[n];
    const int first = static_cast<int>(s - 2.5);
    return {chain[first], chain[first + 1]};
  }
  const int n = static_cast<int>(s - 2.0);
  if (n >= 1 && n <= 3 && s == std::trunc(s)) {
    const int n1 = static_cast<int>(s - 1.0);
    // Beyond the toolkit's range of E_n its continued fraction is exact to
    // rounding, and the integral is negligible there anyway.
    if (u > 1000.0) return {from_scaled(n, continued_fraction(u, n)), from_scaled(n1, continued_fraction(u, n1))};
    return {std::pow(nu0, 3.0 - s) * numerics::EXPINT(u, n), std::pow(nu0, 2.0 - s) * numerics::EXPINT(u, n1)};
  }
  // Any other exponent: E_m(u) = u^(m-1) Gamma(1-m, u).
  auto exact = [&](double m) {
    if (u > 600.0) return from_scaled(m, continued_fraction(u, m));
    return std::pow(nu0, 1.0 - m) * std::pow(u, m - 1.0) * gsl_sf_gamma_inc(1.0 - m, u);
  };
  return {exact(s - 2.0), exact(s - 1.0)};
}

std::array<double, 2> relative_power_law_integrals(double s, double nu0, double b) {
  const double u = nu0 * b;
  if (u <= 700.0) {
    const double e = std::exp(-u);
    const std::array<double, 2> I = power_law_integrals(s, nu0, b, e);
    return {I[0] / e, I[1] / e};
  }
  // Beyond, exp(-u) is no normal double; every branch but the continued
  // fractions underflows, and those are exact to rounding there.
  if (s < 2.5 || s == 2.5 || s == 3.5 || s == 4.5) return power_law_integrals(s, nu0, b, 1.0);
  return {std::pow(nu0, 3.0 - s) * continued_fraction(u, s - 2.0),
          std::pow(nu0, 2.0 - s) * continued_fraction(u, s - 1.0)};
}

void RJIWC(double alpha0, double beta, double s, double FQKT, double TRAD, const BoundFreeDepth& d,
           std::span<const double> EXPU, const core::Array1<double>& XLTE, core::Array1<double>& WINT,
           core::Array1<double>& RJI, core::Array1<double>& RIJ) {
  const double nu0 = FQKT;
  const double F = 2.0 * PI4 * alpha0 * C_LIGHT * std::pow(nu0, s);
  auto wint = [&](double b, double expu) {
    const std::array<double, 2> I = power_law_integrals(s, nu0, b, expu);
    return F * (beta * I[0] + (1.0 - beta) * nu0 * I[1]);
  };
  const double b0 = d.TEFF * (C2 / d.TEFF) / TRAD;
  WINT(1) = wint(b0, std::exp(-nu0 * b0));
  for (int L = 1; L <= d.NTZ; ++L) WINT(L + 1) = wint(d.HCKT(L), EXPU[L - 1]);
  for (int L = 1; L <= d.NTZ; ++L) {
    // Cold gas: the integral relative to the threshold's Boltzmann factor
    // times the Saha factor.
    if (cold_threshold(EXPU[L - 1])) {
      const std::array<double, 2> I = relative_power_law_integrals(s, nu0, d.HCKT(L));
      RJI(L) = F * (beta * I[0] + (1.0 - beta) * nu0 * I[1]) * XLTE(L);
    } else {
      RJI(L) = WINT(L + 1) * XLTE(L);
    }
    RIJ(L) = WINT(1) * d.WDIL(L);
  }
  const int ND = d.NTZ;
  if (RJI(ND) < 0.0 || RIJ(ND) < 0.0 || !std::isfinite(RJI(ND)) || !std::isfinite(RIJ(ND)))
    BFSTOP(1, RIJ(ND), RJI(ND), std::span<const double>(&WINT(1), 3));
}

TabulatedSums RJIPHEX(const atomic::TabulatedCrossSections& xs, int j, int L, const FREQGRID& fg,
                      const core::Array2<double>& XJ2, const core::Array1<double>& HCKT, double FREL) {
  std::array<double, NXSPTS> nu{}, W{};
  for (int k = 0; k < NXSPTS; ++k) nu[k] = xs.XSFREQ(k + 1, j) * RYDBERG_HZ;
  numerics::FREINT(&xs.XSSIG(1, j), W.data(), 0, 0, NXSPTS, nu.data(), 1, "NOI");
  TabulatedSums s;
  const double top = fg.FREQ(fg.NF);
  for (int k = 0; k < NXSPTS; ++k) {
    const double kayser = nu[k] / C_LIGHT;
    // The field is known on the grid only: points beyond it take no part.
    if (kayser >= top) continue;
    int K = 0;
    const double J = CJNUE(fg, XJ2, L, kayser, K);
    const double e = FREL > 0.0 ? std::exp(-(kayser - FREL) * HCKT(L)) : std::exp(-nu[k] * HCKT(L) / C_LIGHT);
    const double q = xs.XSSIG(k + 1, j) / (H_PLANCK * nu[k]);
    s.S1 += W[k] * q * (1.32524e-26 * nu[k] * nu[k] * nu[k] / 8.987554305625e20 + J) * e;
    s.S2 += W[k] * q * J;
  }
  return s;
}

void BFRCF(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const BoundFreeAtoms& atoms,
           const BoundFreeRadiation& rad, const BoundFreeDepth& d, const BoundFreeLists& lists, IONWORK& ion,
           AliLevelCounts& counts, EDGEDAT& edge, int& IDR, BoundFreeWork& w, core::OutputChannel& out) {
  const int NTZ = d.NTZ;
  const PhotoTransition tr = PHOTOCS1(t.I, t.ITR, NTZ, t.slot, atoms.photab);
  w.IUP = tr.KUP;
  const FREQGRID& fg = rad.field.fg;
  const int NF = fg.NF;
  const double nu0 = tr.FQKT;
  const bool outside = NF < 2 || nu0 < fg.FREQ(1) || nu0 >= fg.FREQ(NF - 1);  // no grid yet: outside
  if (sw.FORCETR || outside) {
    const double lambda = 1.0 / nu0;
    const double FLX = rad.photosphere.EMINT(lambda);
    w.TRAD = TRADFUN(FLX, 1.0, lambda);
    if (!sw.FORCETR && nu0 >= fg.FREQ(NF - 1))
      out.print("(' K=',I3,' IS=',I3,' I=',I3,' TRAD=',F10.2,' FQKT=',F12.2,' NIT=',I3,' NITC=',I3)", t.K, t.IS,
                t.I, w.TRAD, nu0, sw.NIT, sw.NITC);
  }

  w.GUP = RCJIFUN(t, tr, sw.SW[1], sw.NITC, atoms, d, ion, counts, edge, w.XLTE);

  switch (rate_path(t, sw, tr, fg, ion.OXS)) {
    case RatePath::none:
      for (int L = 1; L <= NTZ; ++L) w.RIJ(L) = w.RJI(L) = 0.0;
      if (sw.HCFLAG) clear_radiative_heating(w, NTZ);
      break;
    case RatePath::tabulated:
      tabulated_path(t, sw, tr, atoms, rad, d, ion, w, out);
      break;
    case RatePath::planck:
      RJIWC(tr.SIG0, tr.BETA, tr.S, nu0, w.TRAD, d, tr.BOLTZ, w.XLTE, w.WINT, w.RJI, w.RIJ);
      if (sw.HCFLAG) clear_radiative_heating(w, NTZ);
      break;
    case RatePath::grid:
      grid_path(t, sw, tr, rad, d, lists, counts, w, out);
      if (ion.NDRGRP != 0)
        RJIDR(t.I, t.slot, ion, atoms.atdr, {fg, rad.field.XJ2, rad.KDR}, d.HCKT, NTZ,
              std::span<const double>(&w.XLTE(1), static_cast<std::size_t>(NTZ)), nu0, tr.BOLTZ, w.RJI, w.RIJ,
              IDR);
      break;
  }

  CIJBF(t.IS, tr.SIG0, nu0, tr.BOLTZ, std::span<const double>(&w.XLTE(1), static_cast<std::size_t>(NTZ)),
        d.collisions(), w.RJI, w.RIJ, w.col, sw.HCFLAG);

  if (!sw.HCFLAG) return;
  const int gI = atoms.lev.GLEV(t.I, t.ion);
  for (int L = 1; L <= NTZ; ++L) {
    const double nlow = 1.2 * gI * lists.occ.OCC(t.LLOW, t.K, L) * d.HYDN(L);
    const double nup = 1.2 * w.GUP * lists.occ.OCC(t.LUPP, t.K, L) * d.HYDN(L);
    w.sums(L, 1) = nlow * w.heat(L);
    w.sums(L, 2) = nup * w.cool(L);
    w.sums(L, 3) = nlow * w.dheat(L);
    w.sums(L, 4) = nup * w.dcool(L);
    w.sums(L, 5) = nup * w.col.HREC(L);
    w.sums(L, 6) = nlow * w.col.HCOL(L);
    w.sums(L, 7) = nup * w.col.DHREC(L);
    w.sums(L, 8) = nlow * w.col.DHCOL(L);
  }
}

void BFRCF_ahead(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const PhotoDepth& renewal,
                 const BoundFreeAtoms& atoms, const BoundFreeRadiation& rad, const BoundFreeDepth& d,
                 const BoundFreeLists& lists, const AliLevelCounts& counts, BoundFreeWork& w, BoundFreeAhead& ahead) {
  const PhotoTransition tr = PHOTOCS1_renewed(t.I, t.ITR, t.slot, renewal, rad.field.fg, atoms.photab, w.BOLTZ);
  // The set-up of depth point 1 never takes the tabulated path.
  if (rate_path(t, sw, tr, rad.field.fg, false) != RatePath::grid) return;
  // What would stop the set-up leaves the transition to it.
  try {
    lte_ratio(t, tr, saha_factor(atoms.lev.GLEV(t.I, t.ion), upper_weight(t, tr, atoms), d.SAHA), d, w.XLTE);
  } catch (const core::Stop&) {
    return;
  }
  const BoundFreeControl c = grid_control(sw, d.NTZ);
  AliLevel level;
  const AliLevel* ali = operator_level(t, sw, c, lists, counts, w.b, w.b0, level);
  ahead.add(t.K, t.IS, t.I, tr, c, ali, std::span<const double>(&w.XLTE(1), static_cast<std::size_t>(d.NTZ)), d.T);
}

void store_rates(int k, int slot, int NTZ, const BoundFreeWork& w, BoundFreeRateTables& bf) {
  for (int L = 1; L <= NTZ; ++L) {
    bf.RBFIJ(k, L, slot) = w.RIJ(L);
    bf.RBFJI(k, L, slot) = w.RJI(L);
  }
}

void add_thermal_sums(int K, int NTZ, const BoundFreeWork& w, core::Array3<double>& element_sums) {
  using namespace thermal;
  static constexpr int target[8] = {HEATBF, COOLBF, DHEATBF, DCOOLBF, HEATCI, COOLCI, DHEATCI, DCOOLCI};
  for (int n = 0; n < 8; ++n)
    for (int L = 1; L <= NTZ; ++L) element_sums(K, L, target[n]) += w.sums(L, n + 1);
}

}  // namespace nlte
