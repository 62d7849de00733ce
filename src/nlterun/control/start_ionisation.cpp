// \brief The LTE start ionisation.
#include "nlterun/control/start_ionisation.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// The LTE factors of element K at depth L from the populations per 1.2 U:
// a level of weight g and energy E of stage J has the population g
// SAHAFAC 1.2 N(H) exp(hc (XIK - E)/kT), XIK the stage's ionisation energy.
// The stage above the treated range enters the rate equations by its ground
// level alone, whose factor is the population per weight itself; the
// ground weights are those the photoionisation data give that level (the
// next ion's level 1, or the weight above the highest listed stage).
void lte_factors(const StartModel& m, int L, int K, const StartIonisation& start, LteStartTables& t) {
  const int NSTMAX = m.iontab.NSTMAX(K);
  const int above = m.range.IMAX(L, K) + 1;
  for (int J = 1; J <= NSTMAX; ++J) {
    const int ion = m.ioncat.IONNO(K, J);
    t.XIK(K, J) = m.ionpot.IONPOT(K, J);
    t.GGRND(K, J) = ion != 0 && m.iontab.NLEVEL(K, J) > 0 ? m.lev.GLEV(1, ion) : m.basic.JSTATWK(K);
    const double p = start.POPION(L, K, J);
    t.SAHAFAC(L, K, J) = J == above ? p : p * std::exp(-m.HCKT(L) * t.XIK(K, J));
    t.POPGRD(L, K, J) = p;
  }
  t.GTOPK(K) = m.basic.JSTATWK(K);
  t.SAHATOP(L, K) = start.POPTOP(L, K);
}

}  // namespace

StartModel start_model(const Options& opt, const core::Array1<double>& T, const SetupBlocks& setup,
                       const AtomicData& atoms, const IONRANGE& range) {
  return {opt.depthctl.NTZ, setup.starcon.TEFF, setup.starpar.MDOT, T, atoms.iontab, atoms.basicdat,
          atoms.ioncat,     atoms.levdat,       atoms.ionpot,       setup.starcon.HCKT, range};
}

StartModel start_model(const State& s) { return start_model(s.opt, s.run.T, s.setup, s.atoms, s.rates.ionrange); }

int reference_depth(const StartModel& m) {
  const double TREF = m.MDOT >= 15.0 ? 0.8 * m.TEFF : m.TEFF;
  int LREF = 1;
  for (int L = 1; L <= m.NTZ; ++L)
    if (m.T(L) <= TREF) {
      LREF = L;
      break;
    }
  int hottest = LREF;
  for (int L = LREF + 1; L <= m.NTZ; ++L)
    if (m.T(L) > m.T(hottest)) hottest = L;
  return hottest;
}

void GROUND1(const StartModel& m, int IONISSC, bool OPTOUT, core::Array1<double>& WNE, core::Array1<double>& NE,
             StartIonisation& start, RateEquations& rates, core::OutputChannel& out) {
  core::Array1<double> G(NELEM);
  for (int K = 1; K <= NELEM; ++K) G(K) = m.basic.JSTATWK(K);
  core::Array3<double> U(NELEM, NSTAGE, NDMAX);
  rates.PARTY(G, U, OPTOUT);

  const int LREF = reference_depth(m);
  if (IONISSC != 100) {
    out.line("");
    out.print("(' IONISATION STAGES WERE FIXED AT DEPTH POINT NO. ',I3,' IONISSC = ',I3)", LREF, IONISSC);
    out.line("");
  }

  core::Array1<int> NS(NELEM);
  core::Array2<int> balanced(NDMAX, NELEM);  // 1 where the element's LTE factors are due
  auto& POPION = start.POPION;
  auto& POPTOP = start.POPTOP;
  for (int L = 1; L <= m.NTZ; ++L) {
    rates.EQUION(L, WNE, NE, start, NS, OPTOUT);
    for (int K = 1; K <= NELEM; ++K) {
      const int NSK = NS(K);
      if (NSK < 1) continue;  // no stage of the element in LTE
      const int NSTMAX = m.iontab.NSTMAX(K);
      if (NSK > NSTAGE)
        core::fatal({fortio::list_line(" GROUND1: ELEMENT", K, " DEPTH POINT", L, " EQUION TREATED", NSK, " STAGES")},
                    "GROUND1: MORE THAN EIGHT STAGES");
      if (m.iontab.NLEVEL(K, NSK) == 0) continue;
      int JMAX = 1;
      for (int J = 2; J <= NSK; ++J)
        if (POPION(L, K, J) > POPION(L, K, JMAX)) JMAX = J;
      for (int J = 1; J <= NSK; ++J) POPION(L, K, J) /= 1.2 * U(K, J, L);
      if (NSK < NSTMAX) {
        POPION(L, K, NSK + 1) = POPTOP(L, K) / (1.2 * U(K, NSK + 1, L));
        POPTOP(L, K) = 0.0;
      } else {
        POPTOP(L, K) /= 1.2 * G(K);
      }
      if (IONISSC != 100) rates.SETION(K, NSK, L, JMAX, IONISSC, LREF, NS);
      for (int J = NSK + 2; J <= NSTMAX; ++J) POPION(L, K, J) = 0.0;
      balanced(L, K) = 1;
    }
  }
  // The LTE factors refer to the stage range the rate equations use. The
  // stage choice settles it only at the last depth point, where it gives
  // every depth the range of the reference point; factors built with a
  // depth's provisional range would treat the wrong stage as the one above
  // the range and put the top stage's reference populations off by
  // exp(+-hc XIK/kT).
  for (int L = 1; L <= m.NTZ; ++L)
    for (int K = 1; K <= NELEM; ++K)
      if (balanced(L, K)) lte_factors(m, L, K, start, start.tables);
}

}  // namespace nlte
