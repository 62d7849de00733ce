// \brief Element and ion tables, constants, mean abundances and the
// continuum elements of the grey-temperature program.
#include "radtherm/element_setup.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/sorting.hpp"

namespace radtherm {

// Catalogue data become per-element tables, TEFF yields the derived constants, and abundances are
// averaged by mass and ranked to pick the continuum elements. The routines share no hidden state
// and pass results through ELEMTAB, CONSTS or returned arrays. INDATR ranks whatever EPSEL it is
// given, so depth-dependent abundances must go through MEANABUND first. Inconsistent level data or
// a model without positive mass stops the run before later steps can divide by zero.
void element_tables(const atomic::IONCAT& ioncat, const atomic::IONTAB& iontab, const atomic::IONPOT& ionpot,
                    ELEMTAB& elem) {
  for (int K = 1; K <= NELEM; ++K) {
    elem.IONMAX(K) = iontab.NSTMAX(K);
    for (int J = 1; J <= KISN; ++J) {
      elem.IONNO(K, J) = ioncat.IONNO(K, J);
      // An ion number of 0 means the catalogue has no such ion. The test keeps it from being used
      // as an index, as ions count from 1.
      elem.NLEVIN(K, J) = ioncat.IONNO(K, J) != 0 ? ioncat.NLEVI(ioncat.IONNO(K, J)) : 0;
      elem.ENERGY(K, J) = ionpot.IONPOT(K, J);
    }
  }
  for (int I = 1; I <= IIN; ++I) {
    elem.ISLOT(I) = ioncat.IONSLOT(I);
    elem.ISLOTOLD(I) = ioncat.IONSLOT(I);
    elem.NTAB(I) = 0;
  }
  // The ionisation treats an element whose top stage has levels; its Saha
  // ratios divide by the partition function of every stage up to there.
  for (int K = 1; K <= NELEM; ++K) {
    // An element without levels in its top stage is exempt from the check below, whatever its
    // lower stages hold.
    if (elem.NLEVIN(K, elem.IONMAX(K)) == 0) continue;
    for (int J = 1; J < elem.IONMAX(K); ++J)
      if (elem.NLEVIN(K, J) == 0)
        core::fatal({fortio::list_line(" GREYTEMP: ELEMENT K=", K, " STAGE J=", J,
                                       " HAS NO LEVEL DATA BELOW ITS HIGHEST STAGE", elem.IONMAX(K))},
                    "GREYTEMP: MIDDLE IONISATION STAGE WITHOUT LEVEL DATA");
  }
}

CONSTS SETCONS(double TEFF, bool OPTOUT, core::OutputChannel& gtout) {
  constexpr double PI = 3.141592653589793;
  constexpr double SIGBOL_PI4 = 4.512740778997497e-06;
  CONSTS c;
  c.CLIGHT = 2.997925e10;
  c.RSUN = 6.96e10;
  c.AMH = 1.6726e-24;
  c.PI4 = 12.566370614359172;
  c.HCK = 1.4387521282682698;
  c.HCKTEFF = c.HCK / TEFF;
  c.VTH = std::sqrt(165096257.32392684 * TEFF);
  // The flux grows with the fourth power of TEFF: 10000 K gives 4.5127e-6 * 1e16 = 4.5127e10.
  c.HFLUX = SIGBOL_PI4 * TEFF * TEFF * TEFF * TEFF;
  c.HCC2 = 2.977666616996619e-06;
  c.SAHAREC = 2.0707006857354118e-16;
  if (OPTOUT) {
    gtout.print_list("CONSTANTS :");
    gtout.print_list("PI=", PI, " PI4=", c.PI4, " HCK=", c.HCK, " (VTH**2)/TEFF=", c.VTH * c.VTH / TEFF);
    gtout.print_list("HFLUX/TEFF**4=", c.HFLUX / (TEFF * TEFF * TEFF * TEFF), " SAHAREC=", c.SAHAREC, " HCC2=",
                     c.HCC2, " SIGBOL/PI4 = ", SIGBOL_PI4);
  }
  return c;
}

core::Array1<double> MEANABUND(const core::Array2<double>& EPSDEP, const core::Array1<double>& RCM,
                               const core::Array1<double>& RHOF) {
  constexpr double FOURPI3 = 4.1887902053333335;
  core::Array1<double> rmid(NDMAX);
  // The shell boundary is the geometric mean of neighbouring radii, so 1e12 and 4e12 cm give 2e12.
  // The logarithms need positive radii.
  for (int L = 1; L < NDMAX; ++L) rmid(L) = std::pow(10.0, (std::log10(RCM(L)) + std::log10(RCM(L + 1))) / 2.0);
  // The outermost point has no outer neighbour, so its shell ends at its own radius.
  rmid(NDMAX) = std::pow(10.0, std::log10(RCM(NDMAX)));
  core::Array1<double> DM(NDMAX);
  DM(1) = FOURPI3 * rmid(1) * rmid(1) * rmid(1) * RHOF(1);
  // Each shell spans two successive boundaries at the density of its own point. Radii must
  // increase with L, or the mass turns negative.
  for (int L = 2; L <= NDMAX; ++L)
    DM(L) = FOURPI3 * (rmid(L) * rmid(L) * rmid(L) - rmid(L - 1) * rmid(L - 1) * rmid(L - 1)) * RHOF(L);
  double MTOT = 0.0;
  for (int L = 1; L <= NDMAX; ++L) MTOT += DM(L);
  // The negated test also catches NaN, and isfinite catches an infinite sum, so the division by
  // MTOT below is well defined.
  if (!(MTOT > 0.0) || !std::isfinite(MTOT))
    core::fatal({fortio::list_line(" MEANABUND: TOTAL MASS OF THE SHELLS =", MTOT)},
                "MEANABUND: THE MODEL HAS NO POSITIVE MASS");
  core::Array1<double> EPSEL(NELEM);
  for (int K = 1; K <= NELEM; ++K) {
    double sum = 0.0;
    for (int L = 1; L <= NDMAX; ++L) sum += EPSDEP(K, L) * DM(L);
    EPSEL(K) = sum / MTOT;
  }
  return EPSEL;
}

core::Array1<int> INDATR(const core::Array1<double>& EPSEL, const core::Array1<std::string>& STRING1,
                         core::OutputChannel& gtout, core::OutputChannel& out) {
  double A[NELEM], B[NELEM];
  for (int K = 1; K <= NELEM; ++K) {
    A[K - 1] = EPSEL(K);
    // The element number travels with its abundance through the sort. It is held as a double
    // because SORTH2 reorders two arrays of that type, and lround restores the integer afterwards.
    B[K - 1] = K;
  }
  // The sort works on copies, so EPSEL keeps its order by element number.
  numerics::SORTH2(NELEM, A, B, false);
  core::Array1<int> ICALC(NCALC);
  for (int i = 1; i <= NCALC; ++i) ICALC(i) = static_cast<int>(std::lround(B[i - 1]));
  for (core::OutputChannel* ch : {&gtout, &out}) {
    ch->print_list("ELEMENTS USED IN CONTINUUM (=ICALC) :");
    // Format and argument list are both written out for nine names, so a change of NCALC must be
    // carried into each.
    ch->print("(/,9(3X,A2),/)", STRING1(ICALC(1)), STRING1(ICALC(2)), STRING1(ICALC(3)), STRING1(ICALC(4)),
              STRING1(ICALC(5)), STRING1(ICALC(6)), STRING1(ICALC(7)), STRING1(ICALC(8)), STRING1(ICALC(9)));
  }
  return ICALC;
}

}  // namespace radtherm
