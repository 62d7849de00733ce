// \brief Hydrogen density, dilution, partition functions and the LTE
// ionisation equilibrium of the grey-temperature program.
#include "radtherm/lte_ionisation.hpp"

#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "radtherm/stage_choice.hpp"

namespace radtherm {

namespace {

// An element takes part in the ionisation when its top stage has levels.
bool has_levels(const ELEMTAB& elem, const IONIS& ion, int K) { return ion.NLEV(K, elem.IONMAX(K)) != 0; }

constexpr int MAXPASS = 1000;  // passes of the electron-density iteration
constexpr double DEVOK = 0.001;

}  // namespace

void HYDTRAN(STARPAR& star, const DEPTHMOD& model, const ELEMTAB& elem, const core::Array1<double>& AWEIGHT,
             const CONSTS& cs, int ITER, GEOM& geom) {
  double SUMA = 0.0;
  for (int K = 1; K <= NELEM; ++K) SUMA += elem.EPSEL(K) * AWEIGHT(K);
  if (!(SUMA > 0.0) || !std::isfinite(SUMA))
    core::fatal({fortio::list_line(" HYDTRAN: SUM OF ABUNDANCE TIMES ATOMIC WEIGHT =", SUMA)},
                "HYDTRAN: THE ABUNDANCES CARRY NO MASS");
  if (ITER == 1) star.RSTAR *= cs.RSUN;
  for (int L = 1; L <= NDMAX; ++L) {
    const double r = model.R(L) * star.RSTAR;
    geom.XNH(L) = model.RHO(L) / (SUMA * cs.AMH);
    const double x = star.RSTAR / r;
    if (std::abs(x - 1.0) <= 1e-10) {
      geom.WDIL(L) = 0.5;
    } else if (x < 1.0 && x > 0.0) {
      geom.WDIL(L) = (1.0 - std::sqrt(1.0 - x * x)) / 2.0;
    } else {
      core::fatal({fortio::list_line(" HYDTRAN: DEPTH POINT", L, " R/R*=", model.R(L))},
                  "HYDTRAN: DEPTH POINT INSIDE THE STELLAR RADIUS");
    }
  }
}

void PARTY(const ELEMTAB& elem, const atomic::LEVDAT& lev, const core::Array1<int>& JSTATWK,
           const core::Array1<double>& HCKT, bool OPTOUT, IONIS& ion, core::OutputChannel& gtout) {
  for (int K = 1; K <= NELEM; ++K) {
    if (!has_levels(elem, ion, K)) continue;
    if (JSTATWK(K) <= 0)
      core::fatal({fortio::list_line(" PARTY: ELEMENT K=", K, " JSTATWK=", JSTATWK(K))},
                  "PARTY: NO STATISTICAL WEIGHT ABOVE THE HIGHEST STAGE");
    for (int J = 1; J <= elem.IONMAX(K); ++J) {
      const int M = elem.IONNO(K, J);
      const int n = ion.NLEV(K, J);
      ion.ELEV1(K, J) = lev.XLEVEL(1, M);
      ion.GSTAT1(K, J) = lev.GLEV(1, M);
      for (int L = 1; L <= NDMAX; ++L) {
        double U = 0.0;
        for (int I = 1; I <= n; ++I) U += lev.GLEV(I, M) * std::exp((lev.XLEVEL(1, M) - lev.XLEVEL(I, M)) * HCKT(L));
        if (!(U > 0.0) || !std::isfinite(U))
          core::fatal({fortio::list_line(" PARTY: ELEMENT K=", K, " STAGE J=", J, " DEPTH L=", L, " U=", U)},
                      "PARTY: PARTITION FUNCTION NOT POSITIVE");
        ion.PARTF(K, J, L) = U;
      }
    }
  }
  if (!OPTOUT) return;
  gtout.print("(A)", "  PARTITION FUNCTION(K,I) ");
  for (int K = 1; K <= NELEM; ++K) {
    if (!has_levels(elem, ion, K)) continue;
    std::vector<double> u;
    for (int J = 1; J <= elem.IONMAX(K); ++J) u.push_back(ion.PARTF(K, J, 39));
    u.push_back(JSTATWK(K));
    gtout.print("(/,I3,9F11.2,/,(3X,9F11.2))", K, u);
  }
}

double WAVE(double AL, const core::Array1<double>& WLFLUX, const core::Array1<double>& FLUX59A) {
  for (int I = 1; I <= atomic::NFLUXW; ++I)
    if (FLUX59A(I) != 0.0) return AL >= WLFLUX(I) ? AL : WLFLUX(I);
  core::fatal("ERROR IN FCN WAVE");
}

void EQUION(int L, const STARPAR& star, const CONSTS& cs, const ELEMTAB& elem, const core::Array1<int>& JSTATWK,
            const FLUX59& flux, const GEOM& geom, bool OPTOUT, DEPTHMOD& model, IONIS& ion,
            core::OutputChannel& gtout, core::OutputChannel& out) {
  const double EXPMAX = star.LOGG >= 1.0 ? 350.0 : 200.0;
  const double T = model.T(L);
  const double sqrtT = std::sqrt(T);

  // Saha factors: the exponentials once per stage, before the iteration.
  core::Array2<double> SAHF(NELEM, KISN);
  for (int K = 1; K <= NELEM; ++K) {
    const int NS = elem.IONMAX(K);
    ion.ITOP(K) = NS;
    if (!has_levels(elem, ion, K)) continue;
    for (int J = 1; J <= NS; ++J) {
      const double s = elem.ENERGY(K, J) - ion.ELEV1(K, J) + (J < NS ? ion.ELEV1(K, J + 1) : 0.0);
      const double AL = 1.0 / s;
      (void)WAVE(AL, flux.WLFLUX, flux.FLUX59A);
      const double x = cs.HCK / (AL * T);
      if (x > EXPMAX) {
        ion.ITOP(K) = J - 1;
        break;
      }
      SAHF(K, J) = cs.SAHAREC * std::exp(x) / T;
    }
  }

  const double W = geom.WDIL(L);
  core::Array2<double> RATIO(NELEM, KISN);
  double DEV = 0.0;
  for (int pass = 1; pass <= MAXPASS; ++pass) {
    const double w = model.WNE(L);
    const double ne = W * w;
    double ELNH = 0.0;
    for (int K = 1; K <= NELEM; ++K) {
      if (!has_levels(elem, ion, K)) continue;
      const int IT = ion.ITOP(K);
      for (int J = 1; J <= IT; ++J) {
        const double Uup = (J == elem.IONMAX(K)) ? JSTATWK(K) : ion.PARTF(K, J + 1, L);
        RATIO(K, J) = ne * SAHF(K, J) * ion.PARTF(K, J, L) / (sqrtT * Uup);
      }
      // N(total)/N(IT+1) = sum over JJ of the products of the ratios above JJ.
      double SUMPR = 1.0, prod = 1.0;
      for (int JJ = IT; JJ >= 1; --JJ) {
        prod *= RATIO(K, JJ);
        SUMPR += prod;
      }
      ion.SUMPR(K) = SUMPR;
      ion.FRTOP(L, K) = elem.EPSEL(K) / SUMPR;
      if (IT >= 1) {
        ion.FRION(L, K, IT) = RATIO(K, IT) * ion.FRTOP(L, K);
        for (int M = IT - 1; M >= 1; --M) ion.FRION(L, K, M) = RATIO(K, M) * ion.FRION(L, K, M + 1);
      }
      for (int J = 2; J <= IT; ++J) ELNH += (J - 1) * ion.FRION(L, K, J);
      ELNH += IT * ion.FRTOP(L, K);
    }
    ion.ELNH(L) = ELNH;
    const double B = ne / model.XNH0(L);
    if (!(B > 0.0))
      core::fatal({fortio::list_line(" EQUION: DEPTH POINT", L, " N(E)/W=", w, " N(E)/N(H)=", ELNH)},
                  "EQUION: NO FREE ELECTRONS");
    DEV = std::abs(B - ELNH) / B;
    model.WNE(L) = ELNH * model.XNH0(L) / W;
    if (DEV < DEVOK) break;
    if (pass == MAXPASS) {
      out.print_list(" NO CONVERGENCY IN 1000 ITER.!!, DEVMAX= ", DEV);
      core::fatal("EQUION: NO CONVERGENCE OF THE ELECTRON DENSITY");
    }
  }

  if (!OPTOUT) return;
  gtout.print("(A)", "1");
  gtout.print("(' NT=',I3,'  N(E)/W=',E8.2,'  N(E)/N(H)=',E10.4,'  (INPUT FOR H.D. PROGRAM)','  TEMP=',F8.0)", L,
              model.WNE(L), ion.ELNH(L), T);
  gtout.print("(A)", "  (SUM)(PROD) OF L(K) // N(J,K)/N(H)");
  for (int K = 1; K <= NELEM; ++K) {
    if (!has_levels(elem, ion, K)) continue;
    std::vector<double> pop;
    for (int J = 1; J <= ion.ITOP(K); ++J) pop.push_back(ion.FRION(L, K, J));
    pop.push_back(ion.FRTOP(L, K));
    gtout.print("(/,I3,' /',E12.6,'/',9E9.3,/,(19X,9E9.3))", K, ion.SUMPR(K), pop);
  }
}

void GROUND1(const STARPAR& star, const CONSTS& cs, ELEMTAB& elem, const atomic::LEVDAT& lev,
             const core::Array1<int>& JSTATWK, const FLUX59& flux, const GEOM& geom, const RUNCTL& run, int IONISSC,
             DEPTHMOD& model, IONIS& ion, core::OutputChannel& gtout, core::OutputChannel& out) {
  for (int K = 1; K <= NELEM; ++K)
    for (int J = 1; J <= KISN; ++J) ion.NLEV(K, J) = elem.NLEVIN(K, J);
  PARTY(elem, lev, JSTATWK, model.HCKT, run.OPTOUT, ion, gtout);
  for (int L = 1; L < NDMAX; ++L)
    if (model.T(L) >= star.TEFF) {
      ion.LTEFF = L;
      break;
    }
  if (run.ISTAGE == 1)
    out.print("(/,' IONISATION STAGES WERE FIXED AT DEPTH POINT NO. ',I3,' IONISSC = ',I3,/)", ion.LTEFF, IONISSC);

  for (int L = 1; L <= NDMAX; ++L) {
    EQUION(L, star, cs, elem, JSTATWK, flux, geom, run.OPTOUT, model, ion, gtout, out);
    for (int K = 1; K <= NELEM; ++K) {
      const int IS = ion.ITOP(K);
      if (ion.NLEV(K, IS >= 1 ? IS : 1) == 0) continue;
      int JPOPMX = 1;
      for (int J = 2; J <= IS; ++J)
        if (ion.FRION(L, K, J) > ion.FRION(L, K, JPOPMX)) JPOPMX = J;
      for (int J = 1; J <= IS; ++J) ion.FRION(L, K, J) /= 1.2 * ion.PARTF(K, J, L);
      if (IS < elem.IONMAX(K)) {
        ion.FRION(L, K, IS + 1) = ion.FRTOP(L, K) / (1.2 * ion.PARTF(K, IS + 1, L));
        ion.FRTOP(L, K) = 0.0;
      } else {
        ion.FRTOP(L, K) /= 1.2 * JSTATWK(K);
      }
      if (IS >= 1) {
        ion.JPOPMX = JPOPMX;
        SETION({K, IS, L, JPOPMX}, star.TEFF, elem, ion.LTEFF, run.ISTAGE, ion, elem.ISLOT, out);
      } else {
        ion.ILOW(L, K) = 1;
        ion.IMAX(L, K) = 0;
      }
      for (int J = IS + 2; J <= elem.IONMAX(K); ++J) ion.FRION(L, K, J) = 0.0;
    }
  }

  ion.NEWPHO = ion.NEWLEV = false;
  for (int I = 1; I <= IIN; ++I)
    if (elem.ISLOT(I) != elem.ISLOTOLD(I)) {
      ion.NEWPHO = ion.NEWLEV = true;
      break;
    }
  if (ion.NEWPHO)
    for (int I = 1; I <= IIN; ++I) elem.ISLOTOLD(I) = elem.ISLOT(I);
}

}  // namespace radtherm
