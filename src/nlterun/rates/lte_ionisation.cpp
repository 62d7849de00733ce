// \brief Partition functions and the LTE (or radiation-temperature)
// ionisation balance of the start model.
#include "nlterun/rates/lte_ionisation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"
#include "nlterun/rates/radiation_field.hpp"

namespace nlte {

namespace {

constexpr double C2 = 1.4387521282682698;          // hc/k (cm K)
constexpr double HC2HALF = 2.977666616996619e-06;  // hc^2/2 (cgs)
constexpr double SAHA = 2.0707e-16;                // h^3/(2 pi m k)^(3/2) (cgs)

// The stage ratios of cold gas span more than a double holds: at 1,600 K
// and 50 hydrogen atoms per cm^3 sodium's n(II)/n(III) and n(III)/n(IV) are
// about 1e124 and 1e202, and their product, part of N(K)/n(K, top),
// overflows (at 1,700 K it does while the electron density is still
// settling), which would leave the top stage and with it every stage at
// zero. Here the balance is summed in logarithms, relative to the most
// populated stage: ln(n_j/n_top) = sum of ln RNION(i), i = j..NS.
void balance_in_logarithms(int K, int NS, int L, const LteIonisationInput& in, double f, double sqT, double WNE,
                           LteIonisation& ion, core::Array3<double>& POPION, core::Array2<double>& FTOP) {
  constexpr double BIG = std::numeric_limits<double>::max();
  std::array<double, 10> lnP{};  // lnP[j] = ln(n_j / n_top), lnP[NS + 1] = 0
  lnP[NS + 1] = 0.0;
  for (int I = NS; I >= 1; --I) {
    const double Uup = (I == NS && NS >= in.iontab.NSTMAX(K)) ? in.JSTATWK(K) : ion.UPART(K, I + 1, L);
    const double lnR = std::log(WNE) + ion.LNPHISAH(K, I) + std::log(ion.UPART(K, I, L)) - std::log(sqT * Uup) +
                       std::log(f);
    ion.RNION(K, I) = std::min(std::exp(lnR), BIG);
    lnP[I] = lnP[I + 1] + lnR;
  }
  double M = lnP[NS + 1];
  for (int j = 1; j <= NS; ++j) M = std::max(M, lnP[j]);
  double s = 0.0;
  for (int j = 1; j <= NS + 1; ++j) s += std::exp(lnP[j] - M);
  const double lnTop = std::log(in.abu.ABUNR(K, L)) - M - std::log(s);
  ion.SUMPR(K) = std::min(std::exp(M + std::log(s)), BIG);
  FTOP(L, K) = std::exp(lnTop);
  for (int I = 1; I <= NS; ++I) POPION(L, K, I) = std::exp(lnP[I] + lnTop);
}

// A stage of an element present whose population is below the smallest
// normal double is held there: it is empty for every purpose, while the
// rate equations' LTE reference of the stage above the treated range, built
// from it, stays non-zero.
void hold_above_underflow(int K, int NS, int L, const LteIonisationInput& in, core::Array3<double>& POPION,
                          core::Array2<double>& FTOP) {
  if (!(in.abu.ABUNR(K, L) > 0.0)) return;
  constexpr double TINY = std::numeric_limits<double>::min();
  for (int I = 1; I <= NS; ++I) POPION(L, K, I) = std::max(POPION(L, K, I), TINY);
  FTOP(L, K) = std::max(FTOP(L, K), TINY);
}

}  // namespace

bool takes_part(const atomic::IONTAB& iontab, int K) { return iontab.NLEVEL(K, iontab.NSTMAX(K)) != 0; }

void PARTY(const LteIonisationInput& in, LteIonisation& ion, core::OutputChannel& out) {
  for (int K = 1; K <= 30; ++K) {
    if (!takes_part(in.iontab, K)) continue;
    for (int I = 1; I <= in.iontab.NSTMAX(K); ++I) {
      const int j = in.ioncat.IONNO(K, I);
      ion.ELEV1(K, I) = in.lev.XLEVEL(1, j);
      ion.GLEV1(K, I) = in.lev.GLEV(1, j);
    }
  }
  // The sums over the levels, one exponential each, are the work: every
  // depth point's are its own, so the depth points run side by side.
  core::parallel_for(1, in.NTZ, out, [&](int L, core::OutputChannel&) {
    for (int K = 1; K <= 30; ++K) {
      if (!takes_part(in.iontab, K)) continue;
      for (int I = 1; I <= in.iontab.NSTMAX(K); ++I) {
        const int j = in.ioncat.IONNO(K, I);
        const double E1 = ion.ELEV1(K, I);
        const bool R = in.OPT1C && in.pot.IONPOT(K, I) * C2 / in.TEFF < 10.0;
        if (R || in.OPT1B) {
          double sum = 0.0;
          for (int i = 1; i <= in.iontab.NLEVEL(K, I); ++i)
            sum += in.lev.GLEV(i, j) * std::exp((E1 - in.lev.XLEVEL(i, j)) * in.HCKT(L));
          ion.UPART(K, I, L) = sum;
        }
        if ((in.OPT1C && !R) || in.OPT1A) ion.UPART(K, I, L) = ion.GLEV1(K, I);
      }
    }
  });
  if (!in.OPTOUT) return;
  out.line("");
  out.line("  PARTITION FUNCTION(K,I) ");
  out.line("");
  for (int K = 1; K <= 30; ++K) {
    if (!takes_part(in.iontab, K)) continue;
    out.line("");
    std::string line = fortio::format("(I3, 3X)", K);
    for (int I = 1; I <= in.iontab.NSTMAX(K); ++I) line += fortio::format("(F9.2)", ion.UPART(K, I, 1));
    out.line(line + fortio::format("(F9.2)", in.JSTATWK(K)));
  }
}

void EQUION(int L, const LteIonisationInput& in, LteIonisation& ion, core::Array1<double>& WNE,
            core::Array1<double>& EDENH, core::Array3<double>& POPION, core::Array2<double>& FTOP,
            core::OutputChannel& out) {
  const double X = in.LOGG < 2.0 ? 200.0 : (in.OPTLTE ? 225.0 : 150.0);
  if (in.OPTLTE || L == 1) {
    const int i0 = first_flux_point(in.flux);
    if (i0 == 0) core::fatal({}, "ERROR IN FCN WAVE");
    for (int K = 1; K <= 30; ++K) {
      if (!takes_part(in.iontab, K)) continue;
      const int NMAX = in.iontab.NSTMAX(K);
      ion.NSION(K) = NMAX;
      for (int I = 1; I <= NMAX; ++I) {
        const double Enext = I < NMAX ? ion.ELEV1(K, I + 1) : 0.0;
        const double lambda = 1.0 / (in.pot.IONPOT(K, I) - ion.ELEV1(K, I) + Enext);
        const double lb = std::max(lambda, in.flux.WAVEKUR(i0));
        double TR = in.T(L);
        if (!in.OPTLTE) {
          const int i = flux_interval(in.flux, lb);
          if (i == 0) core::fatal({fortio::list_line("NO FLUX FOUND,GROUND1, AL=", lb)}, "NO FLUX FOUND: WAVEIP");
          const double H = in.flux.FLUXKUR1(i) + (lb - in.flux.WAVEKUR(i)) * in.flux.FLUXKUR2(i);
          TR = C2 / (lb * std::log(1.0 + HC2HALF / (std::pow(lb, 5) * H)));
        }
        // Stages whose Saha factor would overflow stay out; the lowest
        // temperature a stellar model reaches is TLOW TEFF, while the gas
        // beyond a nebula's ionisation front may be cooler still.
        if (I >= 4 && C2 / (lambda * std::min(in.TLOW * in.TEFF, TR)) > X) {
          ion.NSION(K) = I - 1;
          break;
        }
        ion.PHISAH(K, I) = SAHA * std::exp(C2 / (lambda * TR)) / TR;
        ion.LNPHISAH(K, I) = std::log(SAHA) + C2 / (lambda * TR) - std::log(TR);
      }
    }
  }
  const double f = in.OPTLTE ? in.WDIL(L) : 1.0;
  const double sqT = std::sqrt(in.T(L));
  double below = 0.0, above = 0.0;  // electron densities known to lie below and above the balance
  for (int pass = 1;; ++pass) {
    double EDEN = 0.0;
    for (int K = 1; K <= 30; ++K) {
      const int NS = ion.NSION(K);
      if (NS < 1 || in.iontab.NLEVEL(K, NS) == 0) continue;
      for (int I = 1; I <= NS; ++I) {
        const double Uup = (I == NS && NS >= in.iontab.NSTMAX(K)) ? in.JSTATWK(K) : ion.UPART(K, I + 1, L);
        ion.RNION(K, I) = WNE(L) * ion.PHISAH(K, I) * ion.UPART(K, I, L) / (sqT * Uup) * f;
      }
      double sum = 1.0, prod = 1.0;
      for (int j = NS; j >= 1; --j) {
        prod *= ion.RNION(K, j);
        sum += prod;
      }
      if (std::isfinite(sum)) {
        ion.SUMPR(K) = sum;
        FTOP(L, K) = in.abu.ABUNR(K, L) / sum;
        POPION(L, K, NS) = ion.RNION(K, NS) * FTOP(L, K);
        for (int I = NS - 1; I >= 1; --I) POPION(L, K, I) = ion.RNION(K, I) * POPION(L, K, I + 1);
      } else {
        balance_in_logarithms(K, NS, L, in, f, sqT, WNE(L), ion, POPION, FTOP);
      }
      hold_above_underflow(K, NS, L, in, POPION, FTOP);
      for (int I = 2; I <= NS; ++I) EDEN += (I - 1) * POPION(L, K, I);
      EDEN += NS * FTOP(L, K);
    }
    const double xold = WNE(L) * in.WDIL(L) / in.HYDN(L);
    const double DEVMAX = std::abs(xold - EDEN) / xold;
    // In weakly ionised gas the electrons found go nearly as 1/n_e of the
    // electrons assumed, and plain substitution swings between two values
    // whose gap closes by a factor ever closer to 1 (at 2500 K and 50 cm^-3,
    // 1 - 5e-5 per pass). The electrons found fall as the electrons assumed
    // rise, so the balance is bracketed by every pass: more found than
    // assumed puts it above. After 100 passes the next guess is the
    // geometric mean of the bracket (of assumed and found while one side is
    // open). Gas that plain substitution settles within 100 passes never
    // sees it.
    if (pass > 100 && std::isfinite(DEVMAX) && EDEN > 0.0) {
      (EDEN > xold ? below : above) = xold;
      EDEN = below > 0.0 && above > 0.0 ? std::sqrt(below * above) : std::sqrt(xold * EDEN);
    }
    EDENH(L) = EDEN;
    WNE(L) = EDEN * in.HYDN(L) / in.WDIL(L);
    if (!std::isfinite(DEVMAX) || !(EDEN > 0.0))
      core::fatal({fortio::list_line(" EQUION: L=", L, " N(E)/N(H)=", EDEN)}, "EQUION: NO FREE ELECTRONS");
    if (DEVMAX < 0.001) break;
    if (pass == 1000)
      core::fatal({fortio::list_line(" NO CONVERGENCY IN 1000 ITER.!!, DEVMAX= ", DEVMAX)},
                  "EQUION: NO CONVERGENCE OF THE ELECTRON DENSITY");
  }
  if (!in.OPTOUT) return;
  out.line("1");
  out.line("");
  out.print(
      "(5X, 'NT=', I3, 2X, 'N(E)/W=', E8.2, 3X, 'N(E)/N(H)=', E10.4, 5X, '(INPUT FOR H.D. PROGRAM)', 2X, "
      "'TEMP=', F8.0)",
      L, WNE(L), EDENH(L), in.T(L));
  out.line("");
  out.line("  (SUM)(PROD) OF L(K) // N(J,K)/N(H)");
  out.line("");
  for (int K = 1; K <= 30; ++K) {
    const int NS = ion.NSION(K);
    if (!takes_part(in.iontab, K) || NS < 1) continue;
    out.line("");
    std::string line = fortio::format("(I3, 3X, '/', E12.6, '/', 3X)", K, ion.SUMPR(K));
    for (int I = 1; I <= NS; ++I) line += fortio::format("(E9.3, 1X)", POPION(L, K, I));
    out.line(line + fortio::format("(E9.3, 1X)", FTOP(L, K)));
  }
}

}  // namespace nlte
