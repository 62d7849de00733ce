// \brief The rate equations as the control calls them.
#include "nlterun/control/rate_equations.hpp"

#include "nlterun/rates/stage_choice.hpp"

namespace nlte {

NlteRateEquations::NlteRateEquations(State& s, core::OutputChannel& out) : s_(s), out_(out), JSTATWK_(NELEM) {}

LteIonisationInput NlteRateEquations::lte_input(bool OPTOUT) const {
  const MODOPT& m = s_.opt.modopt;
  const DEPTHSTR& d = s_.setup.depthstr;
  const AtomicData& a = s_.atoms;
  LteIonisationInput in{a.iontab, a.ioncat, a.levdat, a.ionpot, a.elemabu, a.fluxtab, JSTATWK_,
                        s_.opt.tdepth.T, s_.setup.starcon.HCKT, d.WDIL, d.HYDN};
  in.NTZ = s_.opt.depthctl.NTZ;
  in.TEFF = s_.setup.starcon.TEFF;
  in.LOGG = s_.setup.starpar.LOGG;
  in.OPTLTE = m.OPTLTE;
  in.TLOW = m.TLOW;
  in.OPTOUT = OPTOUT;
  in.OPT1A = m.OPT1A;
  in.OPT1B = m.OPT1B;
  in.OPT1C = m.OPT1C;
  return in;
}

void NlteRateEquations::PARTY(const core::Array1<double>& G, core::Array3<double>& U, bool OPTOUT) {
  for (int K = 1; K <= NELEM; ++K) JSTATWK_(K) = G(K);
  nlte::PARTY(lte_input(OPTOUT), *lte_, out_);
  for (int K = 1; K <= NELEM; ++K)
    for (int J = 1; J <= NSTAGE; ++J)
      for (int L = 1; L <= NDMAX; ++L) U(K, J, L) = lte_->UPART(K, J, L);
}

void NlteRateEquations::EQUION(int L, core::Array1<double>& WNE, core::Array1<double>& NE, StartIonisation& start,
                               core::Array1<int>& NS, bool OPTOUT) {
  nlte::EQUION(L, lte_input(OPTOUT), *lte_, WNE, NE, start.POPION, start.POPTOP, out_);
  for (int K = 1; K <= NELEM; ++K) NS(K) = lte_->NSION(K);
}

void NlteRateEquations::SETION(int K, int NSK, int L, int JMAX, int IONISSC, int LREF,
                               const core::Array1<int>& NS) {
  StageChoiceInput in{s_.opt.tdepth.ICALC, s_.opt.tdepth.T, s_.atoms.elemabu};
  in.TEFF = s_.setup.starcon.TEFF;
  in.NTZ = s_.opt.depthctl.NTZ;
  in.OPTLTE = s_.opt.modopt.OPTLTE;
  in.OPTNEB = s_.opt.blkpar.OPTNEB;
  StageChoiceTables tab{s_.atoms.iontab, s_.atoms.ioncat};
  int IS = JMAX;
  nlte::SETION(K, NSK, L, IS, IONISSC, lte_->SUMPR, LREF, NS, in, tab, s_.rates.ionrange, out_);
}

bool NlteRateEquations::included(int K) const { return s_.rates.ionrange.ICMAX(1, K, 1) != 0; }

}  // namespace nlte
