// \brief The choice of the ionisation stages that the continuum treats.
#include "radtherm/stage_choice.hpp"

#include <algorithm>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace radtherm {

namespace {

// Elements left out of the continuum by the effective temperature.
constexpr int HOT_OFF[] = {13, 22, 23, 27, 29, 30};  // Al, Ti, V, Co, Cu, Zn
constexpr int COOL_OFF[] = {9, 11, 19};              // F, Na, K

void clear_levels(IONIS& ion, int K) {
  for (int J = 1; J <= KISN; ++J) ion.NLEV(K, J) = 0;
}

// The range of the element at one depth around its most populated stage.
void range_at_depth(const StageCall& at, IONIS& ion) {
  const int J = at.JPOPMX, IS = at.IS, L = at.L, K = at.K;
  if (J == IS) {
    ion.ILOW(L, K) = std::max(IS - 2, 1);
    ion.IMAX(L, K) = IS;
  } else if (J == 1) {
    ion.ILOW(L, K) = 1;
    ion.IMAX(L, K) = std::min(IS, 3);
  } else {
    ion.ILOW(L, K) = J - 1;
    ion.IMAX(L, K) = J + 1;
  }
}

// One range for all depths from the outer boundary, the point where T
// first reaches TEFF and the innermost point, cut to three stages.
void common_range(const StageCall& at, double TEFF, int LTEFF, int ISTAGE, IONIS& ion, core::OutputChannel& out) {
  const int K = at.K;
  int LO = std::min({ion.ILOW(NDMAX, K), ion.ILOW(LTEFF, K), ion.ILOW(1, K)});
  int HI = std::max({ion.IMAX(NDMAX, K), ion.IMAX(LTEFF, K), ion.IMAX(1, K)});
  if (HI - LO >= 3) {
    // A wide span keeps its lower end when the top is not computed or the
    // top stage holds only a negligible part of the element.
    const double limit = HI - LO > 3 ? 1e20 : 1e50;
    if (HI > at.IS || ion.SUMPR(K) >= limit) {
      HI = LO + 2;
    } else {
      LO = LO + 1;
      HI = LO + 2;
    }
  }
  if (K == 6 && HI > 4 && TEFF < 40000.0) {
    out.print_list(" C -- WAS REDUCED!");
    LO = 2;
    HI = 4;
  }
  if (ion.IMAX(1, K) == 0) return;
  if (ISTAGE == 1) out.print("(' ILOW=',I4,' IMAX=',I4,' K=',I4)", LO, HI, K);
  for (int L = 1; L <= NDMAX; ++L) {
    ion.ILOW(L, K) = LO;
    ion.IMAX(L, K) = HI;
  }
}

void number_selected_ions(const ELEMTAB& elem, const IONIS& ion, core::Array1<int>& ISLOT) {
  ISLOT.fill(0);
  int n = 0;
  for (int K = 1; K <= NELEM; ++K) {
    if (ion.NLEV(K, elem.IONMAX(K)) == 0) continue;
    for (int J = ion.ILOW(1, K); J <= ion.IMAX(1, K); ++J) {
      ++n;
      if (n > NSEL) core::fatal("BURST OF IELNO");
      if (elem.IONNO(K, J) == 0)
        core::fatal({fortio::list_line(" SETION: ELEMENT K=", K, " STAGE J=", J, " IS NOT IN THE ION CATALOGUE")},
                    "SETION: SELECTED STAGE WITHOUT AN ION");
      ISLOT(elem.IONNO(K, J)) = n;
    }
  }
}

}  // namespace

void SETION(const StageCall& at, double TEFF, const ELEMTAB& elem, int LTEFF, int ISTAGE, IONIS& ion,
            core::Array1<int>& ISLOT, core::OutputChannel& out) {
  const int K = at.K, L = at.L;
  if (TEFF > 70000.0 && L == 1 && K == elem.ICALC(1)) out.print_list(" IF OPTLTE=T > IONISSC WAS IGNORED!");
  range_at_depth(at, ion);

  if (elem.EPSEL(K) < elem.EPSEL(elem.ICALC(NCALC)) && elem.EPSEL(K) < 1.5e-8 * elem.EPSEL(elem.ICALC(1))) {
    ion.IMAX(L, K) = 0;
    if (L == NDMAX) clear_levels(ion, K);
  }
  if (L == NDMAX) common_range(at, TEFF, LTEFF, ISTAGE, ion, out);

  if (K != NELEM) return;
  const auto switch_off = [&](const auto& elements) {
    for (int Koff : elements) {
      ion.IMAX(L, Koff) = 0;
      if (L == NDMAX) clear_levels(ion, Koff);
    }
  };
  if (TEFF > 32000.0)
    switch_off(HOT_OFF);
  else
    switch_off(COOL_OFF);
  if (L == NDMAX) number_selected_ions(elem, ion, ISLOT);
}

}  // namespace radtherm
