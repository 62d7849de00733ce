// \brief The 41 depth points of the new model on the wind solution (velocity
// from the monotone cubic of (v r)^2/2, density from continuity, Thomson
// depth by the trapezoid and by the density cubic), and the records 1, 2 and
// 4 of "TMODEL" with t, n_e/W, temperature and force multiplier there.
#include "hydro/model_output.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "fortio/format.hpp"
#include "hydro/interval_grid.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

using numerics::FINTVL;
using numerics::bounded::MONPCF;

namespace {

constexpr double F1EM20 = static_cast<double>(1e-20f);
constexpr double FM13 = static_cast<double>(-1.3f);
constexpr double LOG60 = static_cast<double>(1.77815127f);
constexpr double F1EM10 = static_cast<double>(1e-10f);

}  // namespace

double VFUNC(double R, const core::Array1<double>& X, const core::Array1<double>& A, const core::Array1<double>& B,
             const core::Array1<double>& C, const core::Array1<double>& D, int N, int& I) {
  FINTVL(R, X.data(), N, I);
  const double t = R - X(I);
  const double P = A(I) + t * (B(I) + t * (C(I) + t * D(I)));
  return std::sqrt(2.0 * P) / R;
}

void VINDEX(core::Array1<double>& A1, core::Array1<double>& A2, core::Array1<double>& A3, int N, int M, int I) {
  if (I + M + 1 > N)
    core::fatal({fortio::list_record(fortio::out_items(" VINDEX: NO ROOM FOR POINT", I + M + 1, " OF", N))},
                "VINDEX: TOO MANY POINTS");
  for (int J = I + M; J >= I; --J) {
    A1(J + 1) = A1(J);
    A2(J + 1) = A2(J);
    A3(J + 1) = A3(J);
  }
}

DepthGridResult SMODEL(int ND, int NDIM, int ND1, int ND2, int ND3, int ND4, int ND5, core::Array1<double>& RH,
                       core::Array1<double>& VH, core::Array1<double>& BP, core::Array1<double>& CP,
                       core::Array1<double>& DP, core::Array1<double>& RMOD, core::Array1<double>& RHOMOD,
                       core::Array1<double>& VMOD, core::Array1<double>& TINV, core::Array1<double>& BR,
                       core::Array1<double>& CR, core::Array1<double>& DR, double XMLOSS, double RMAX_in,
                       const std::string& OBJTYPE, double RSTAR, double TEFF, double YHE, std::ostream& out) {
  if (NDIM < 2 || ND1 < 2 || ND1 + ND2 + ND3 + ND4 + ND5 != ND - 2)
    core::fatal({fortio::list_record(fortio::out_items(" SMODEL: NDIM=", NDIM, " ND=", ND, " GROUPS", ND1, ND2, ND3, ND4,
                                                        ND5))},
                "SMODEL: WRONG NUMBER OF POINTS");
  DepthGridResult res;
  const double HPL = 6.626176e-27, HK = 4.79927e-11, XMH = 1.67333e-24, PI4 = 12.56637061, SIGTH = 6.655e-25;
  double& TAUMAX = res.TAUMAX;
  double& TAUMIN = res.TAUMIN;
  double& RMAX = res.RMAX;
  TAUMAX = 200.0;
  fortio::print("('  TAUM=',F7.2)", TAUMAX);
  RMAX = RMAX_in;
  int IX = 1;
  const auto vfunc = [&](double r) { return VFUNC(r, RH, VH, BP, CP, DP, NDIM, IX); };

  fortio::write_list(out, " LAST POINT HYDROD. GRID : ", RH(NDIM));
  if (RH(1) < RMAX) RMAX = RH(1);
  for (int I = 1; I <= NDIM; ++I) {
    VH(I) = VH(I) * 1e5;
    RH(I) = RSTAR * RH(I) * 6.96e10;
    VH(I) = 0.5 * VH(I) * VH(I) * RH(I) * RH(I);
  }
  const double RPH = RH(NDIM);
  MONPCF(RH.data(), VH.data(), BP.data(), CP.data(), DP.data(), NDIM);
  res.VMAX = std::sqrt(2.0 * VH(1)) / RH(1);
  res.VMIN = std::sqrt(2.0 * VH(NDIM)) / RPH;
  const double VMAX = res.VMAX, VMIN = res.VMIN;
  const double CMASS = XMLOSS * 2e33 / (PI4 * 3.1558e7);
  res.CMASS = CMASS;
  res.RHOPHO = CMASS / (RPH * RPH) / VMIN;
  const double RHOPHO = res.RHOPHO;
  fortio::write_list(out, "XMLOSS IN E-6 SOLAR MASS/YEAR = ", XMLOSS * 1e6, "  = ", CMASS, "  G/S");
  fortio::write_list(out, "VMAX = ", VMAX / 1e5, "   VMIN = ", VMIN / 1e5, "    RHOPHO = ", RHOPHO);

  // The outer boundary: fast enough and not too thin.
  const double KAPPA = SIGTH * (1.0 + 2.0 * YHE) / ((1.0 + 4.0 * YHE) * XMH);
  for (int rep = 0;; ++rep) {
    if (rep > 200)
      core::fatal({fortio::list_record(fortio::out_items(" SMODEL: RMAX=", RMAX, " DOES NOT SETTLE"))},
                  "SMODEL: NO OUTER RADIUS");
    TAUMIN = CMASS * KAPPA / (VMAX * RMAX * RPH);
    RMOD(1) = RMAX * RPH;
    VMOD(1) = vfunc(RMOD(1));
    fortio::write_list(out, " FIRST POINTS: ");
    fortio::write_list(out, " R: ", RMOD(1), "  V: ", VMOD(1));
    if (VMOD(1) / VMAX < 0.8) {
      RMAX = 1.2 * RMAX;
      if (RMAX * RPH > RH(1)) RMAX = RH(1) / RPH;
      continue;
    }
    RHOMOD(1) = CMASS / (RMOD(1) * RMOD(1) * VMOD(1));
    if (RHOMOD(1) < F1EM20) {
      fortio::print_list("RMAX ALT =", RMAX);
      RMAX = 0.9 * RMAX;
      RMOD(1) = RMAX * RPH;
      fortio::print_list("RMAX NEU =", RMAX);
      continue;
    }
    break;
  }

  const double VSOUND = std::sqrt(HPL / HK * TEFF / (0.61 * XMH));
  FINTVL(4.5 * (VSOUND * RPH) * (VSOUND * RPH), VH.data(), NDIM, IX);
  const double RDAT = RH(IX) / RPH;
  fortio::write_list(out, " VORGEGEB. TAUMAX = ", TAUMAX, "/  TAUMIN = ", TAUMIN);
  fortio::write_list(out, " RMAX = ", RMAX, "/   RDAT = ", RDAT);
  fortio::write_list(out, " VSOUND( WITH TEFF ) = ", VSOUND / 1e5, " KM/S");
  fortio::write(out, "(1X,A)", std::string(50, '-'));
  fortio::write_list(out, " ND1( LOG TAUTH.) = ", ND1, " ND2( GRADV  ) = ", ND2);
  fortio::write_list(out, " ND3( RHO2/RHO1 ) = ", ND3, " ND4( R<RDAT ) = ", ND4);
  fortio::write(out, "(1X,A)", std::string(50, '-'));
  fortio::print("('  NDIM= ',I4,' R/R*(NDIM)= ',F7.3)", NDIM, RH(NDIM) / RPH);

  RMOD(ND1) = RPH;
  VMOD(ND1) = VMIN;
  RHOMOD(ND1) = RHOPHO;
  fortio::print("(2X,'ND1 = ',I4,' R/R*(ND1 )= ',F7.3,' RHO(ND1)= ',E10.3)", ND1, RMOD(ND1) / RPH, RHOPHO);
  fortio::write_list(out, " FIRST POINTS: ");
  fortio::write_list(out, " R: ", RPH, "  RHO: ", RHOPHO, "  V: ", VMIN);

  // ND1 points even in the logarithm of the Thomson depth.
  for (;;) {
    if (!(TAUMAX > TAUMIN))
      core::fatal({fortio::list_record(fortio::out_items(" SMODEL: TAUMAX=", TAUMAX, " NOT ABOVE TAUMIN=", TAUMIN))},
                  "SMODEL: NO OPTICAL-DEPTH SCALE");
    const double DLOGT = std::log10(TAUMAX / TAUMIN) / (ND1 - 1);
    const double F = 1.0 - std::pow(10.0, -DLOGT);
    IX = 1;
    bool restart = false;
    for (int K = 2; K <= ND1 - 1; ++K) {
      RMOD(K) = RMOD(K - 1) - TAUMIN * std::pow(10.0, (K - 1) * DLOGT) * F / (KAPPA * RHOMOD(K - 1));
      if (RMOD(K) < RPH) {
        TAUMAX = TAUMAX * 4.0 / 5.0;
        fortio::write_list(out, "");
        fortio::write(out, "(A)", "TAUMAX ZU GROSS GEWAEHLT");
        fortio::write(out, "(2X,'TAUMAX= ',1PE11.4)", TAUMAX);
        restart = true;
        break;
      }
      VMOD(K) = vfunc(RMOD(K));
      RHOMOD(K) = CMASS / (RMOD(K) * RMOD(K) * VMOD(K));
      fortio::write_list(out, " K: ", K, "  R: ", RMOD(K), "  RHO: ", RHOMOD(K), "  V: ", VMOD(K));
    }
    if (!restart) break;
  }
  int NCUR = ND1;

  const auto insert = [&](int I) {
    VINDEX(RMOD, VMOD, RHOMOD, ND, NCUR - I, I);
    RMOD(I) = (RMOD(I) + RMOD(I - 1)) / 2.0;
    IX = 1;
    VMOD(I) = vfunc(RMOD(I));
    RHOMOD(I) = CMASS / (RMOD(I) * RMOD(I) * VMOD(I));
    fortio::write_list(out, " K: ", I, "  R: ", RMOD(I), "  RHO: ", RHOMOD(I), "  V: ", VMOD(I));
    ++NCUR;
  };

  fortio::write_list(out, " **** ND2 **** ");
  const double VLIM = OBJTYPE == "OBO" ? VSOUND : 0.0;
  for (int n = 1; n <= ND2; ++n) {
    double GMAX = (VMOD(1) - VMOD(2)) / VMOD(1);
    int KINS = 2;
    for (int i = 2; i <= NCUR - 1; ++i) {
      const double X = (VMOD(i) - VMOD(i + 1)) / VMOD(i);
      if (X > GMAX && VMOD(i + 1) >= VLIM) {
        GMAX = X;
        KINS = i + 1;
      }
    }
    insert(KINS);
  }
  fortio::write_list(out, " *** ND3 *** ");
  for (int n = 1; n <= ND3; ++n) {
    double GMAX = RHOMOD(2) / RHOMOD(1);
    int KINS = 2;
    for (int i = 2; i <= NCUR - 1; ++i) {
      const double X = RHOMOD(i + 1) / RHOMOD(i);
      if (X > GMAX) {
        GMAX = X;
        KINS = i + 1;
      }
    }
    insert(KINS);
  }
  fortio::write_list(out, " *** ND4 *** ");
  {
    // The innermost point always lies inside RDAT; the first interval needs a
    // point before IDAT.
    int IDAT = NCUR;
    for (int K = 1; K <= NCUR; ++K) {
      if (RMOD(K) / RPH < RDAT) {
        IDAT = K;
        break;
      }
    }
    IDAT = std::max(IDAT, 2);
    for (int n = 1; n <= ND4; ++n) {
      double GMAX = RMOD(IDAT - 1) - RMOD(IDAT);
      int KINS = IDAT;
      for (int i = IDAT; i <= NCUR - 1; ++i) {
        const double X = RMOD(i) - RMOD(i + 1);
        if (X > GMAX) {
          GMAX = X;
          KINS = i + 1;
        }
      }
      insert(KINS);
    }
  }

  core::Array1<double> TAUTHOM(ND);
  double tau = 0.0;
  const auto thomson_depth = [&] {
    tau = TAUMIN;
    TAUTHOM(1) = std::log10(tau);
    for (int K = 1; K <= NCUR - 1; ++K) {
      tau += 0.5 * KAPPA * (RHOMOD(K) + RHOMOD(K + 1)) * (RMOD(K) - RMOD(K + 1));
      TAUTHOM(K + 1) = std::log10(tau);
    }
  };
  thomson_depth();

  if (OBJTYPE == "OBO" && ND5 > 0) {
    fortio::write_list(out, " **** ND5 **** ");
    int IG = NCUR - 1;
    for (int K = 2; K <= NCUR; ++K) {
      if (TAUTHOM(K) > FM13) {
        IG = RMOD(K) == RPH ? K - 1 : K;
        break;
      }
    }
    IG = std::max(IG, 2);
    const double DLT = LOG60 / (ND5 - 1);
    const double F5 = 1.0 - std::pow(10.0, -DLT);
    int KPOS = IG;
    double S = KAPPA * RHOMOD(IG - 1);
    double XJ = -1.0;
    for (int n = 1; n <= ND5; ++n) {
      const double dtau = std::pow(10.0, TAUTHOM(IG)) * std::pow(10.0, XJ * DLT) * F5;
      for (int i = IG + 1; i <= NCUR; ++i) {
        const double H5 = RMOD(i - 1) - RMOD(i);
        fortio::print_list(" k=", i, " h5=", H5, " delta=", dtau / S);
        if (H5 > dtau / S && i >= KPOS) {
          KPOS = i;
          fortio::print_list(" k=", i, " i=", i, " ig=", IG);
          break;
        }
        S = KAPPA * RHOMOD(i - 1);
      }
      VINDEX(RMOD, VMOD, RHOMOD, ND, NCUR - KPOS, KPOS);
      S = KAPPA * RHOMOD(KPOS - 1);
      RMOD(KPOS) = RMOD(KPOS - 1) - dtau / S;
      IX = 1;
      VMOD(KPOS) = vfunc(RMOD(KPOS));
      RHOMOD(KPOS) = CMASS / (RMOD(KPOS) * RMOD(KPOS) * VMOD(KPOS));
      fortio::print_list(" I: ", KPOS, "  R: ", RMOD(KPOS) / RPH, "  RHO: ", RHOMOD(KPOS), "  V: ", VMOD(KPOS) / 1e5);
      ++NCUR;
      thomson_depth();
      for (int K = 2; K <= NCUR; ++K)
        fortio::print_list("k=", K, "tauthom(k)=", TAUTHOM(K), " r(k)=", RMOD(K) / RPH);
      XJ += 1.0;
    }
    fortio::print_list("(1) opt1=", res.OPT1);
    fortio::write_list(out, "              MIT TRAPEZ: TAUMAX(THOMSON) = ", tau);
  }

  // The midpoint next to the innermost point.
  fortio::write_list(out, " PHOTOSPHERIC POINT :");
  if (NCUR != ND - 2)
    core::fatal({fortio::list_record(fortio::out_items(" SMODEL:", NCUR, " POINTS PLACED INSTEAD OF", ND - 2))},
                "SMODEL: WRONG NUMBER OF POINTS");
  VINDEX(RMOD, VMOD, RHOMOD, ND, 0, ND - 2);
  RMOD(ND - 2) = RMOD(ND - 1) + 0.5 * (RMOD(ND - 3) - RMOD(ND - 1));
  VMOD(ND - 2) = vfunc(RMOD(ND - 2));
  RHOMOD(ND - 2) = CMASS / (RMOD(ND - 2) * RMOD(ND - 2) * VMOD(ND - 2));
  fortio::write_list(out, " K: ", ND - 2, "  R: ", RMOD(ND - 2), "  RHO: ", RHOMOD(ND - 2), "  V: ", VMOD(ND - 2));

  // The point at 0.95 of the outer radius.
  fortio::write_list(out, " POINT AT 0.95*RMAX :");
  for (int K = ND - 1; K >= 2; --K) {
    RMOD(K + 1) = RMOD(K);
    VMOD(K + 1) = VMOD(K);
    RHOMOD(K + 1) = RHOMOD(K);
  }
  RMOD(2) = 0.95 * RMOD(1);
  if (RMOD(2) <= RMOD(3)) RMOD(2) = 0.5 * (RMOD(3) + RMOD(1));
  IX = 1;
  VMOD(2) = vfunc(RMOD(2));
  RHOMOD(2) = CMASS / (RMOD(2) * RMOD(2) * VMOD(2));
  fortio::write_list(out, " K: ", 2, "  R: ", RMOD(2), "  RHO: ", RHOMOD(2), "  V: ", VMOD(2));
  NCUR = ND;

  fortio::write_list(out, " ENDGUELTIGE SCHICHTUNG ");
  for (int K = 1; K <= ND; ++K)
    fortio::write_list(out, " K : ", K, "  R : ", RMOD(K) / RPH, "  RHO : ", RHOMOD(K), "  V : ", VMOD(K) / 1e5);

  // Points placed outside their interval (the log-depth group of OBO
  // beyond the depth of the model) would leave radii out of order.
  for (int K = 2; K <= ND; ++K) {
    if (RMOD(K) < RMOD(K - 1)) continue;
    core::fatal({fortio::list_record(fortio::out_items(" SMODEL: DEPTH POINT", K, " R/R*=", RMOD(K) / RPH,
                                                        " DOES NOT LIE INSIDE POINT", K - 1, " R/R*=",
                                                        RMOD(K - 1) / RPH))},
                "SMODEL: DEPTH POINTS OUT OF ORDER");
  }

  thomson_depth();
  fortio::write_list(out, "              MIT TRAPEZ: TAUMAX(THOMSON) = ", tau);
  MONPCF(RMOD.data(), RHOMOD.data(), BR.data(), CR.data(), DR.data(), ND);
  TAUMAX = TAUMIN;
  for (int K = 1; K <= ND - 1; ++K) {
    const double hh = RMOD(K + 1) - RMOD(K);
    TAUMAX -= KAPPA * hh * (RHOMOD(K) + hh * (BR(K) / 2.0 + hh * (CR(K) / 3.0 + hh * DR(K) / 4.0)));
  }
  fortio::write_list(out, "MIT SPLINE INTERPOLATION: TAUMAX(THOMSON) = ", TAUMAX);

  // dw/du = v r^2 dv/dr = dP/dr - v^2 r at the points.
  IX = 1;
  for (int K = 1; K <= ND; ++K) {
    FINTVL(RMOD(K), RH.data(), NDIM, IX);
    const double t = RMOD(K) - RH(IX);
    const double GRADV = BP(IX) + 2.0 * CP(IX) * t + 3.0 * DP(IX) * t * t - VMOD(K) * VMOD(K) * RMOD(K);
    if (GRADV == 0.0 || !std::isfinite(GRADV))
      core::fatal({fortio::list_record(fortio::out_items(" SMODEL: VELOCITY GRADIENT", GRADV, " AT R/R*=",
                                                          RMOD(K) / RPH))},
                  "SMODEL: NO VELOCITY GRADIENT");
    BR(K) = GRADV;
    TINV(K) = 1.0 / GRADV;
  }
  for (int I = 1; I <= NDIM; ++I) VH(I) = std::sqrt(2.0 * VH(I)) / RH(I);

  fortio::write_list(out, "");
  fortio::write(out, "(6X,A)", "R2,V2-SCHICHTUNG AUS D. HYDROD. LOESUNG");
  fortio::write_list(out, "");
  fortio::write(out, "(8X,'R2-GRID',9X,'V2-SCHICHTUNG IN KM/S')");
  fortio::write_list(out, "");
  for (int n = 0; n < (NDIM + 4) / 5; ++n) {
    const int I = 1 + 5 * n;
    fortio::write(out, "(2X,'R2(',I3,')= ',1PE11.4,3X,'V2(',I3,')= ',1PE11.4)", I, RH(I), I, VH(I) / 1e5);
  }
  fortio::write_list(out, "");
  fortio::write(out, "(2X,'RADIUS IN CM',10X,'R/RSTAR',6X,'RHO IN G/CM**3',11X,'V IN KM/S',12X,'V/VMAX',5X,'GRADV')");
  fortio::write_list(out, "");
  for (int K = 1; K <= ND; ++K)
    fortio::write(out, "(1X,'R(',I3,')= ',1PE11.4,2X,E11.4,2X,'RHO(',I3,')= ',E11.4,2X,'V(',I3,')= ',E11.4,2X,E10.4,2X,E11.4)",
                  K, RMOD(K), RMOD(K) / RPH, K, RHOMOD(K), K, VMOD(K) / 1e5, VMOD(K) / VMAX, BR(K));
  return res;
}

void TOPEN(State& s, double RMAX, const std::string& OBJTYPE, const std::string& RUNOPT,
           const std::filesystem::path& tmodel, const std::filesystem::path& outrub_path) {
  auto& h = s.hyd;
  auto& ws = s.wind;
  auto& m = s.model;
  auto& ig = s.integ;
  const double RPHOT = s.star.RPHOT;
  constexpr int ND = NDMAX;
  const int IPHOT = ws.IPHOT;
  if (IPHOT < 2)
    core::fatal({fortio::list_record(fortio::out_items(" TOPEN: THE PHOTOSPHERIC POINT IS GRID POINT", IPHOT))},
                "TOPEN: NO PHOTOSPHERE ON THE HYDRODYNAMIC GRID");

  ig.XMDOT *= 1e-6;
  const core::tmodel::TModelFile tm(tmodel);
  // Record 1 is written with records 2 and 4, once the depth points are
  // placed, so that a run that stops there leaves the model file as it was.
  core::tmodel::HydroGrid r1(IPHOT);
  r1.MDOT = ig.XMDOT;
  for (int i = 1; i <= IPHOT; ++i) {
    r1.R(i) = h.UH(i);
    r1.V(i) = h.WH(i);
  }

  int g[5];
  if (OBJTYPE == "OBG")
    g[0] = 10, g[1] = 10, g[2] = 14, g[3] = 5, g[4] = 0;
  else if (OBJTYPE == "OBO")
    g[0] = 7, g[1] = 6, g[2] = 13, g[3] = 0, g[4] = 13;
  else
    g[0] = 9, g[1] = 18, g[2] = 7, g[3] = 5, g[4] = 0;

  core::Array1<double> BP(ND1MAX), CP(ND1MAX), DP(ND1MAX);
  core::Array1<double> RMOD(ND), RHOMOD(ND), VMOD(ND), TINV(ND), BR(ND), CR(ND), DR(ND);
  {
    std::ofstream outrub(outrub_path, std::ios::trunc);
    if (!outrub)
      core::fatal({fortio::list_record(fortio::out_items(" TOPEN: CANNOT OPEN ", outrub_path.string()))},
                  "TOPEN: NO OUTRUB");
    SMODEL(ND, IPHOT, g[0], g[1], g[2], g[3], g[4], h.UH, h.WH, BP, CP, DP, RMOD, RHOMOD, VMOD, TINV, BR, CR, DR,
           ig.XMDOT, RMAX, OBJTYPE, s.star.RSTAR, s.star.TEFF, s.star.YHE, outrub);
  }

  core::Array1<double> TDMOD(ND), WNEMOD(ND), TEMPMOD(ND);
  int KLAST = 0;
  for (int K = 1; K <= ND; ++K) {
    TDMOD(K) = ig.TCON * TINV(K);
    if (TDMOD(K) >= 0.0) KLAST = K;
  }
  for (int K = 1; K <= ND; ++K) {
    const double r = RMOD(K), v = VMOD(K), u = -1.0 / r;
    double NEMOD = 1.0;
    if (s.run.OPTCFT)
      s.cforce.GFCFT0(u, NEMOD);
    else if (s.run.OPTNE)
      NEMOD = s.cforce.EDEN0(u);
    const double Y = ig.WNECON * NEMOD * std::sqrt(2.0) / (r * r * v);
    if (r > RPHOT) {
      const double x = (RPHOT / r) * (RPHOT / r);
      WNEMOD(K) = x >= F1EM10 ? Y / (x / (1.0 + std::sqrt(1.0 - x))) : 2.0 * Y / x;
    } else {
      WNEMOD(K) = Y;
    }
    TEMPMOD(K) = s.run.OPTCFT ? s.cforce.SFCFT0(u) / s.cont.RGASMU : s.star.TEFF;
  }

  // log10 force multiplier of the grid as a cubic in its density, at the
  // point's interval found by radius.
  {
    const int NPH = ws.NPH;
    core::Array1<double> B(ND1MAX), C(ND1MAX), D(ND1MAX);
    MONPCF(ws.RHOH.data(), h.FMH.data(), B.data(), C.data(), D.data(), NPH);
    for (int K = 1; K <= ND; ++K) {
      int I = 1;
      FINTVL(RMOD(K), h.UH.data(), NPH, I);
      const double t = RHOMOD(K) - ws.RHOH(I);
      m.FMLOG41(K) = h.FMH(I) + t * (B(I) + t * (C(I) + t * D(I)));
      if (!std::isfinite(m.FMLOG41(K))) m.FMLOG41(K) = h.FMH(I);
    }
    for (int K = KLAST + 1; K <= ND; ++K) m.FMLOG41(K) = 0.0;
  }

  TTRANS(false, RMOD, RHOMOD, VMOD, TEMPMOD, TDMOD, WNEMOD, m.FMLOG41, s.star.RSTAR, s.star.TEFF);

  {
    core::tmodel::DepthStructure r2;
    r2.TD = TDMOD;
    r2.WNE = WNEMOD;
    r2.RG = RMOD;
    r2.VG = VMOD;
    r2.RHO = RHOMOD;
    r2.T = TEMPMOD;
    core::tmodel::IntervalPoints r4;
    if (s.run.OPTFMI) {
      r4.TD = ws.TD7NEW;
      r4.WNE = ws.WNE7NEW;
      r4.RG = ws.R7NEW;
      r4.VG = ws.V7NEW;
      r4.RHO = ws.RHO7NEW;
    } else {
      r4.TD = m.TD7;
      r4.WNE = m.WNE7;
      r4.RG = m.R7;
      r4.VG = m.V7;
      r4.RHO = m.RHO7;
    }
    tm.write(r1);
    tm.write(r2);
    tm.write(r4);
  }

  if (RUNOPT != "NO" && RUNOPT != "TN") {
    fortio::print_list("");
    fortio::print("(5X,A,A,A,A,A,A)", "7 OLD ITERATION INTERVALS FOR VARIABLE F.M.COEF", "`", "S",
                  " (7 NEW ITERATION INTERVALS FOR VARIABLE F.M.COEF", "`", "S)");
    fortio::print_list("");
    for (int I = 1; I <= NINT; ++I) {
      fortio::print("(5X,'T(',I1,')=',E8.3,2X,'(N(E)/W)(',I1,')=',E8.3,2X,'M(T',I1,')=',F7.4,2X,'R/R*(',I1,')=',E8.3,"
                    "2X,'V(',I1,')=',E8.3,2X,'DENSITY(',I1,')=',E8.3)",
                    I, m.TD7(I), I, m.WNE7(I), I, ig.FMLOG7(I), I, m.R7(I), I, m.V7(I), I, m.RHO7(I));
      if (s.run.OPTFMI)
        fortio::print("(9X,'(',E8.3,')',12X,'(',E8.3,')',23X,'(',E8.3,')',5X,'(',E8.3,')',11X,'(',E8.3,')')",
                      ws.TD7NEW(I), ws.WNE7NEW(I), ws.R7NEW(I), ws.V7NEW(I), ws.RHO7NEW(I));
      fortio::print("(5X,A)", std::string(104, '-'));
    }
  }
  fortio::print_list("");
  fortio::print("(5X,A)", "41  ITERATION POINTS FOR F.M. CALCULATIONS");
  fortio::print("(1X,A)", std::string(125, '-'));
  for (int K = 1; K <= ND; ++K)
    fortio::print("(1X,'T(',I2,')=',E9.3,1X,'(N(E)/W)(',I2,')=',E8.3,1X,'M(T',I2,')=',F7.4,1X,'R/R*(',I2,')=',E9.4,"
                  "1X,'V(',I2,')=',E8.3,1X,'DENSITY(',I2,')=',E8.3,1X,'TEMP(',I2,')=',F7.0)",
                  K, TDMOD(K), K, WNEMOD(K), K, m.FMLOG41(K), K, RMOD(K), K, VMOD(K), K, RHOMOD(K), K, TEMPMOD(K));
  fortio::print("(1X,A)", std::string(125, '-'));
  if (s.run.OPTFMI) {
    fortio::print_list("");
    fortio::print_list("");
    fortio::print("(20X,A)", "USED T-DEPENDENT  CONSTANTS");
    fortio::print_list("");
    for (int I = 1; I <= NFMINT; ++I) {
      fortio::print_list("");
      fortio::print("(20X,'ALPHA(',I1,')=',F5.3,2X,'DELTA(',I1,')=',F5.3,2X,'K(',I1,')=',F5.3,2X,'KC(',I1,')=',F5.3)",
                    I, ig.ALPHAS(I), I, ig.DELTAS(I), I, s.fm.CKI(I), I, ig.CKS(I));
      fortio::print_list("");
      fortio::print("(20X,A)", std::string(55, '-'));
    }
  }
}

}  // namespace hydro
