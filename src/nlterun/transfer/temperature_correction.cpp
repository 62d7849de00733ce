// \brief The temperature correction of the NLTE iteration.
#include "nlterun/transfer/temperature_correction.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// Sets a new temperature at the depth points from one of four laws and brings the factors that
// depend on it into line. TFIT saves the old temperatures, forms grey, Hopf and thermal-balance
// candidates from them, and lets ITEMP choose which go into the run's T. With the Hopf law it may
// then call update_hopf, whose new parameters shape T at the next active call. TemperatureMemory
// carries the call count and the zone start from call to call.
void hopf_message(core::OutputChannel& out, bool two_blanks, const char* text, double value) {
  const std::string bar = std::string(two_blanks ? 2 : 1, ' ') + std::string(47, '=');
  out.print_list(bar);
  out.print_list(text, value);
  out.print_list(bar);
}

// Step 9: the Hopf parameters steered by the flux ratio at the photosphere.
void update_hopf(const TfitInput& in, bool HOPFHI, int LIN, HopfState& h, const BLKSAMP& b,
                 core::OutputChannel& out) {
  const auto& s = in.scale;
  const auto& LL = in.LLCORE;
  double DA, DB, DQ;
  if (HOPFHI) {
    // DA and DB are positive where the luminosity ratio is below one. A ratio of 0.98 gives DA =
    // 0.0204, which this branch doubles to DQ = 0.0408 and the other would halve to 0.0102.
    DA = 1.0 / LL(s.NT23) - 1.0;
    DB = 1.0 / LL(s.NT75) - 1.0;
    DQ = std::abs(DA) > 0.01 ? 2.0 * DA : DA;
  } else {
    DA = 1.0 / LL(s.NT50) - 1.0;
    DB = 1.0 / LL(s.NT23) - 1.0;
    DQ = DA > 0.0 ? 0.5 * DA : DA;
  }
  if (!std::isfinite(DA) || !std::isfinite(DB))
    core::fatal({fortio::list_line(" TFIT: FLUX RATIO DEVIATIONS DA=", DA, " DB=", DB)}, "TFIT: NO FLUX RATIO");
  // With the doubled DQ a ratio of 2 or more brings 1 + DQ to zero or below (2.5 gives DQ = -1.2);
  // QINFH is then halved instead, so it keeps its sign.
  const double X = (1.0 + DQ) * h.QINFH > 0.0 ? (1.0 + DQ) * h.QINFH : 0.5 * h.QINFH;
  // With OPTBLOCK the stages allow one QINF update (0 to 1) and then one Q0 update (1 to 2), after
  // which TFIT stops calling. Without it HSTAGE stays as it is and the deviations decide.
  if (h.HSTAGE != 1) {
    if (DA > 0.01 || (DA > 0.0075 && std::abs(DB) < 0.15) || (h.HSTAGE == 0 && in.OPTBLOCK)) {
      h.QINFH = std::max(b.QINF0 / 2.5, std::min(2.0 * b.QINF0, X));
      if (in.OPTBLOCK) h.HSTAGE = 1;
      hopf_message(out, true, "  UPDATE OF HOPF-PARAM.  1-QINF: QINF= ", h.QINFH);
      return;
    }
    if (DA < -0.01 || (DA < -0.005 && std::abs(DB) < 0.02)) {
      const double TS = in.TAUROS(LIN);
      const double q = h.QINFH + (h.Q0H - h.QINFH) * std::exp(-h.GAMH * TS);
      // DQ is negative here. The two quotient tests require the wanted value q + DQ (q + TS) to
      // lie between Q0H and QINFH, since no positive GAMH reaches a value outside them.
      if (in.NITB <= 12 && (h.Q0H - q) / (q + TS) < DQ && h.GAMH > 0.5 && DA > -0.015 &&
          (h.QINFH - q) / (q + TS) > DQ) {
        // Solved for the exponential that scales TS + q at depth LIN by 1 + DQ while Q0H and QINFH
        // stay fixed.
        const double arg = (1.0 + DQ) * std::exp(-h.GAMH * TS) - (h.QINFH + TS) * DQ / (h.QINFH - h.Q0H);
        if (!(arg > 0.0))
          core::fatal({fortio::list_line(" TFIT: GAMMA UPDATE ARGUMENT=", arg)}, "TFIT: NO NEW HOPF GAMMA");
        h.GAMH = -std::log(arg) / TS;
        hopf_message(out, false, " UPDATE OF HOPF-PARAM.    GAM : GAM = ", h.GAMH);
      } else {
        h.QINFH = std::max(b.QINF0 / 3.0, std::min(3.0 * b.QINF0, X));
        hopf_message(out, false, " UPDATE OF HOPF-PARAM.  2-QINF: QINF= ", h.QINFH);
      }
      return;
    }
  }
  // After pass 10 a negative DB no longer triggers an update by itself. A DB of 0.02 raises Q0H by
  // 6 per cent.
  if ((h.HSTAGE == 1 && in.OPTBLOCK) || DB > 0.005 || (std::abs(DB) > 0.005 && in.NITB <= 10)) {
    if (in.OPTBLOCK) h.HSTAGE = 2;
    h.Q0H = h.Q0H * (1.0 + 3.0 * DB);
    hopf_message(out, true, "  UPDATE OF HOPF-PARAM.    Q0  : Q0  = ", h.Q0H);
  }
}

}  // namespace

HeatingCooling thermal_sums(int NTZ, const core::Array2<double>& accdepth, const core::Array3<double>& accelement) {
  using namespace thermal;
  HeatingCooling hc;
  for (int L = 1; L <= NTZ; ++L) {
    double heat = accdepth(L, HEATFF), cool = accdepth(L, COOLFF);
    for (int k = 1; k <= NELEM; ++k) {
      heat += accelement(k, L, HEATBF) + accelement(k, L, HEATBB) + accelement(k, L, HEATCI);
      cool += accelement(k, L, COOLBF) + accelement(k, L, COOLBB) + accelement(k, L, COOLCI);
    }
    hc.HEATSUM(L) = heat;
    hc.COOLSUM(L) = cool;
  }
  return hc;
}

ThermalBalance HCTEMP(int NTZ, double TEFF, const core::Array1<double>& T, const core::Array1<double>& HEATSUM,
                      const core::Array1<double>& COOLSUM) {
  ThermalBalance tb;
  for (int L = 1; L <= NTZ; ++L) {
    const double h = HEATSUM(L), c = COOLSUM(L);
    // Holds only when both rates are positive, so the division is defined and rel stays between -1
    // and 1. With heating 3 and cooling 1, rel is 0.5 and NETR is 50.
    if (std::abs(h - c) < h + c) {
      const double rel = (h - c) / (h + c);
      tb.NETR(L) = 100.0 * rel;
      tb.TRATE(L) = T(L) * (1.0 + (T(L) / TEFF) * (T(L) / TEFF) * rel);
    } else {
      // Outside the range of -100 to 100 that a real ratio can give, so the table shows that no
      // balance was formed; T stays as it was.
      tb.NETR(L) = 123.456789;
      tb.TRATE(L) = T(L);
    }
    // Limits one correction to half the old temperature either way, which matters where T exceeds
    // TEFF and the squared factor grows.
    tb.TRATE(L) = std::clamp(tb.TRATE(L), 0.5 * T(L), 1.5 * T(L));
  }
  return tb;
}

TfitResult TFIT(const TfitInput& in, const Options& opt, RunState& run, bool& TCONV, TemperatureMemory& mem, STARCON& starcon,
                DEPCON& depcon, core::OutputChannel& out) {
  const MODOPT& m = opt.modopt;
  const BLKSAMP& b = opt.blksamp;
  IterationFlags& flags = run.flags;
  HopfState& hopf = run.hopf;
  auto& T = run.T;
  const auto& s = in.scale;
  const int NTZ = in.NTZ;
  const bool HOPFOK = !m.OPTSN;
  const int LOUT = m.OPTSN ? std::max(s.NT50, 2) : s.NT75;
  const int LIN = m.OPTSN ? s.NT50 : s.NT23;
  const bool HOPFHI = in.RSTAR > 500.0 ? false : !(in.TEFF > 52000.0 && in.MDOT > 15.0);
  // An inactive call leaves T, TCONV and the call count untouched.
  if (!flags.TCCALL) {
    flags.TCHANGED = false;
    return {};
  }
  ++mem.TFCOUNT;
  flags.TCHANGED = true;
  core::Array1<double> TOLD(NDMAX), TGREY(NDMAX), THOPF(NDMAX);
  for (int L = 1; L <= NTZ; ++L) TOLD(L) = T(L);
  const double TEFF = in.TEFF;
  for (int L = 1; L <= NTZ; ++L) {
    const double tq = s.TAUQ(L), tr = in.TAUROS(L);
    TGREY(L) = TEFF * std::pow(0.75 * tq + in.WDIL(L), 0.25);
    const double q = hopf.QINFH + (hopf.Q0H - hopf.QINFH) * std::exp(-hopf.GAMH * tq);
    THOPF(L) = TEFF * std::pow(0.75 * (tq / tr) * (tr + q), 0.25);
  }
  // Must come before T is overwritten below, because the correction is relative to the old
  // temperature.
  const ThermalBalance tb = HCTEMP(NTZ, TEFF, T, in.HEATSUM, in.COOLSUM);
  const int zone_end = std::min(LOUT + 1, NTZ);
  // Pass 10 fixes the zone start for later passes: the first point from LIN + 1 (at least 3) whose
  // net heating exceeds 0.15 per cent, else LOUT + 1.
  if (in.NITB == 10) {
    mem.IDX10 = LOUT + 1;
    for (int k = std::max(LIN + 1, 3); k <= zone_end; ++k)
      if (tb.NETR(k) > 0.15) {
        mem.IDX10 = k;
        break;
      }
  }
  const int law = (opt.blkpar.OPTNEB || m.ITEMP == 3) ? 3 : m.ITEMP;
  if (law < 0 || law > 3) core::fatal(" TFIT: WRONG ITEMP HAS BEEN CHOSEN!");
  if (law == 0) {
    for (int L = 1; L <= NTZ; ++L) T(L) = std::max(m.TMCUT * TEFF, TGREY(L));
  } else if (law == 1) {
    // Taking THOPF(LOUT) into the minimum keeps the floor from lifting the Hopf temperature at
    // LOUT itself.
    const double TLIM = std::min({TEFF * std::pow(0.75 * hopf.Q0H, 0.25), m.TMCUT * TEFF, THOPF(LOUT)});
    for (int L = 1; L <= NTZ; ++L) T(L) = std::max(TLIM, THOPF(L));
    if (m.OPTTHCO && !(in.NITB == 1 && in.NIT == m.KILL4)) {
      int start = LOUT + 1;
      if (in.NITB > 10) {
        // Without a zone found in pass 10 the zone starts outside LOUT.
        if (mem.IDX10 < 1) mem.IDX10 = LOUT + 1;
        // A balance more than 10 per cent off the Hopf law at NT23 gives up the inner start; the
        // reset is stored, so it also holds for later calls.
        if (mem.IDX10 < LOUT + 1 && std::abs(tb.TRATE(s.NT23) - THOPF(s.NT23)) / tb.TRATE(s.NT23) > 0.1)
          mem.IDX10 = LOUT + 1;
        // LOUT can move after pass 10, so the stored index is capped by the present one.
        start = std::min(mem.IDX10, LOUT + 1);
      }
      for (int L = start; L <= NTZ; ++L) T(L) = std::max(m.TLOW * TEFF, tb.TRATE(L));
    }
    const bool eligible = (in.NITB > 5 && mem.TFCOUNT % 2 == 0) || (in.NITB >= 5 && in.NIT == in.LASTIT);
    if (HOPFOK && m.OPTUPQ0 && in.OPTLUM && (hopf.HSTAGE < 2 || !in.OPTBLOCK) && eligible) {
      // Restarts the parity: the next call counts 3 and the one after it 4, which leaves one
      // active call between regular updates.
      mem.TFCOUNT = 2;
      update_hopf(in, HOPFHI, LIN, hopf, b, out);
    }
  } else if (law == 2) {
    const double c = 1.0 - b.FLUXCT;
    for (int L = 1; L <= NTZ; ++L) {
      const double den = 1.0 - c * std::exp(-b.ACC * in.TAUROS(L));
      if (!(den != 0.0))
        core::fatal({fortio::list_line(" TFIT: FLUXCT=", b.FLUXCT, " ACC=", b.ACC, " TAUROS=", in.TAUROS(L))},
                    "TFIT: MODIFIED GREY LAW UNDEFINED");
      const double x = (0.75 * (1.0 - in.TALPHA / in.TAUROS(L)) * s.TAUQ(L) + in.WDIL(L)) / den;
      // The floor must stay the first argument: for a negative x pow gives NaN, and std::max then
      // returns the floor.
      T(L) = std::max(m.TMCUT * TEFF, TEFF * std::pow(x, 0.25));
    }
  } else {
    for (int L = 1; L <= NTZ; ++L) T(L) = tb.TRATE(L);
    // Convergence needs all depths within 0.1 per cent of the new value; the other laws leave
    // TCONV alone.
    TCONV = true;
    for (int L = 1; L <= NTZ; ++L) TCONV = TCONV && std::abs(tb.TRATE(L) - TOLD(L)) <= 0.001 * tb.TRATE(L);
  }
  // Checked before the factors below divide by T; the negated comparison also catches NaN.
  for (int L = 1; L <= NTZ; ++L)
    if (!(T(L) > 0.0) || !std::isfinite(T(L)))
      core::fatal({fortio::list_line(" TFIT: L=", L, " TNEW=", T(L))}, "TFIT: TEMPERATURE NOT POSITIVE");

  const double C2 = m.C2;
  for (int L = 1; L <= NTZ; ++L) {
    const double t = T(L), st = std::sqrt(t);
    starcon.HCKT(L) = C2 / t;
    depcon.HCKT2(L) = C2 / (t * t);
    depcon.T15(L) = 1.5 / t;
    depcon.RKT2(L) = 7.242702976750924e15 / (t * t);
    depcon.COLA(L) = in.HYDN(L) / std::pow(t, 1.5);
    depcon.COLB(L) = 1.55e13 * in.HYDN(L) * t / (C2 * st);
    depcon.COLC(L) = 8.631e-6 * in.HYDN(L) / st;
    depcon.COLD(L) = 0.2 * 7.975e-10 * in.IONPOT11 * in.IONPOT11 * in.HYDN(L) * st * C2 / t;
    // Rescaled in place, unlike the factors above, so TOLD must be the temperature VGTH was last
    // scaled to. A fall to a quarter of TOLD doubles it.
    for (int k = 1; k <= NELEM; ++k) depcon.VGTH(L, k) /= std::sqrt(t / TOLD(L));
  }

  out.print("(/, 'TFIT:   NITB, NITC, NIT= ', 3I4, ' ITEMP= ', I4, /, /, ' NT   TAUROS    TAUQ          TNEW"
            "        TOLD      L/Lcore', '   TGREY       THOPF       TRATE       %Neto-R ', /)",
            in.NITB, in.NITC, in.NIT, m.ITEMP);
  for (int L = 1; L <= NTZ; ++L) {
    const bool mark = L == s.NT75 || L == s.NT50 || L == s.NT23;
    const std::string fmt = mark ? "(I3, 2E10.3, '***', 2(1X, F11.4), 1X, F7.4, 3(1X, F11.4), 1X, F9.4)"
                                 : "(I3, 2E10.3, 3X, 2(1X, F11.4), 1X, F7.4, 3(1X, F11.4), 1X, F9.4)";
    out.print(fmt, L, in.TAUROS(L), s.TAUQ(L), T(L), TOLD(L), in.LLCORE(L), TGREY(L), THOPF(L), tb.TRATE(L),
              tb.NETR(L));
  }
  TfitResult r;
  r.flux_file = in.NIT >= in.LASTIT && (in.NITB == in.ITBLOCK || in.LASTBP || m.OPTHOUT);
  // An exact comparison, so even the smallest change asks for a new ionisation.
  for (int L = 1; L <= NTZ; ++L)
    if (T(L) != TOLD(L)) r.new_ionisation = true;
  return r;
}

}  // namespace nlte
