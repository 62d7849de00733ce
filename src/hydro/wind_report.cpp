// \brief Final wind structure of a pass: conversion of (u, w, w') to radius,
// velocity and gradient, density from continuity, Eddington factor of line
// and continuum, Rosseland optical depth, the sonic and photospheric points
// by monotone cubic interpolation in windows of ten grid points, the table
// of the structure, and the PCF line-force reduction.
#include "hydro/wind_report.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"

namespace hydro {

using numerics::bounded::MONPCF;

namespace {

constexpr double F07 = static_cast<double>(0.7f);
constexpr double F1EM7 = 1.0000000116860974e-07;
constexpr double RHOCON = 3.965578e19;  // 4 pi 1e11 times a year of 3.1557067e7 s

const std::string RULE109(109, '=');

// A window of grid points and the monotone cubic of a quantity over it.
struct Window {
  std::vector<int> pts;  // grid indices in window order
  int m = 1;             // interval (1-based) that starts at the special point
};

// Increment of the cubic of Y over X on interval m at offset e.
double cubic_increment(const std::vector<double>& X, const std::vector<double>& Y, int m, double e) {
  const int n = static_cast<int>(X.size());
  std::vector<double> B(n), C(n), D(n);
  MONPCF(X.data(), Y.data(), B.data(), C.data(), D.data(), n);
  const int k = m - 1;
  return e * (B[k] + e * (C[k] + e * D[k]));
}

double slope_at(const std::vector<double>& X, const std::vector<double>& Y, int m) {
  const int n = static_cast<int>(X.size());
  std::vector<double> B(n), C(n), D(n);
  MONPCF(X.data(), Y.data(), B.data(), C.data(), D.data(), n);
  return B[m - 1];
}

std::vector<double> gather(const core::Array1<double>& A, const std::vector<int>& pts) {
  std::vector<double> v;
  v.reserve(pts.size());
  for (int p : pts) v.push_back(A(p));
  return v;
}

// Points top = min(i + 4, NP) down to max(i - 5, 1); the special point i
// starts interval top - i + 1 (the last interval when i is the window's end).
Window make_window(int i, int NP) {
  Window w;
  const int top = std::min(i + 4, NP);
  const int bot = std::max(i - 5, 1);
  for (int p = top; p >= bot; --p) w.pts.push_back(p);
  const int n = static_cast<int>(w.pts.size());
  w.m = std::min(top - i + 1, n - 1);
  return w;
}

void check_finite(const char* name, int i, double v) {
  if (std::isfinite(v)) return;
  core::fatal({fortio::list_record(fortio::out_items(" TRANSFM: ", name, " AT GRID POINT", i, " IS", v))},
              std::string("TRANSFM: ") + name + " CANNOT BE COMPUTED");
}

}  // namespace

ReducedWind FMCA(int ICRIT, double ASOUND2, double GAMMA, double GRAV, double RPHOT, const core::Array1<double>& UH,
                 const core::Array1<double>& WH, const core::Array1<double>& TH, const core::Array1<double>& FCH,
                 ReductionTable& red) {
  ReducedWind out;
  auto& TRED = red.TRED;
  auto& FRED = red.FRED;
  const double ts = TH(ICRIT);
  int NR = NRED;
  int kfirst = 0;
  for (int k = 1; k <= NRED; ++k) {
    if (TRED(k) < ts) {
      kfirst = k;
      break;
    }
  }
  if (kfirst > 0) {
    const core::Array1<double> T0 = TRED, F0 = FRED;
    TRED(1) = ts;
    for (int m = 0; m <= NRED - 1 - kfirst; ++m) {
      TRED(2 + m) = T0(kfirst + m);
      FRED(2 + m) = F0(kfirst + m);
    }
    NR = NRED + 1 - kfirst;
    if (NR < 2) {
      // Only the critical point's t would remain: the table runs from it to
      // the last entry, so that the factor still falls with t.
      TRED(2) = T0(NRED);
      FRED(2) = F0(NRED);
      NR = 2;
    }
  }
  core::Array1<double> B(NRED), C(NRED), D(NRED);
  MONPCF(TRED.data(), FRED.data(), B.data(), C.data(), D.data(), NR);

  int NNEW = ICRIT;
  while (NNEW > 1 && TH(NNEW) > TRED(1)) --NNEW;
  if (NNEW > 100)
    core::fatal({fortio::list_record(fortio::out_items(" FMCA: CRITICAL POINT AT GRID POINT", NNEW))},
                "FMCA: TOO MANY OUTER POINTS");
  out.NNEW = NNEW;
  auto& RNEW = out.RNEW;
  auto& VNEW = out.VNEW;
  auto& DVDRNEW = out.DVDRNEW;
  auto& GAMNEW = out.GAMNEW;

  int kk = 1;
  for (int j = NNEW; j >= 1; --j) {
    const double t = TH(j);
    bool found = false;
    for (; kk <= NR - 1; ++kk) {
      if (TRED(kk + 1) <= t && t <= TRED(kk)) {
        found = true;
        break;
      }
    }
    double F;
    if (found) {
      const double e = t - TRED(kk);
      F = FRED(kk) + e * (B(kk) + e * (C(kk) + e * D(kk)));
    } else {
      const double e = t - TRED(NR);
      const double h = TRED(NR) - TRED(NR - 1);
      F = FRED(NR) + e * (B(NR - 1) - 3.0 * D(NR - 1) * h * h);
    }
    const double G = GAMMA + (FCH(j) - GAMMA) * F - 1.0;
    GAMNEW(j) = G;
    const int jj = NNEW - j + 1;
    RNEW(jj) = UH(j);
    DVDRNEW(jj) = G * GRAV / (UH(j) * UH(j));
  }
  core::Array1<double> B2(100), C2(100), D2(100);
  MONPCF(RNEW.data(), DVDRNEW.data(), B2.data(), C2.data(), D2.data(), NNEW);
  VNEW(1) = 0.0;
  for (int jj = 2; jj <= NNEW; ++jj) {
    const double h = RNEW(jj) - RNEW(jj - 1);
    const int k = jj - 1;
    VNEW(jj) = VNEW(jj - 1) + h * (DVDRNEW(k) + h * (B2(k) / 2.0 + h * (C2(k) / 3.0 + h * D2(k) / 4.0)));
  }
  const double vc = WH(NNEW);
  for (int jj = 1; jj <= NNEW; ++jj) {
    const int j = NNEW - jj + 1;
    const double v2 = vc * vc + 2e-10 * RPHOT * VNEW(jj) + 4e-10 * ASOUND2 * std::log(RNEW(jj) / RNEW(1));
    if (!(v2 >= 0.0))
      core::fatal({fortio::list_record(fortio::out_items(" FMCA: THE REDUCED LINE FORCE STOPS THE WIND AT R=", RNEW(jj),
                                                          " V**2=", v2))},
                  "FMCA: NO VELOCITY");
    DVDRNEW(j) = std::sqrt(v2);
  }
  for (int j = 1; j <= NNEW; ++j) {
    const double v = DVDRNEW(j);
    const double G = GAMNEW(j);
    RNEW(j) = UH(j);
    VNEW(j) = v;
    GAMNEW(j) = G + 1.0;
    DVDRNEW(j) = (2.0 * ASOUND2 / (UH(j) * RPHOT) + G * GRAV / (UH(j) * UH(j))) / (1e5 * v);
  }
  return out;
}

void TRANSFM(State& s, int NP, int NTRIAL, const std::string& MODNAME, const std::string& OBJTYPE, bool& OPTLAST) {
  auto& h = s.hyd;
  auto& ws = s.wind;
  auto& m = s.model;
  const auto& der = s.derived;
  const double RPHOT = s.star.RPHOT;
  const double GRAV = s.star.GRAV;
  const bool FIRSTIT = s.run.FIRSTIT;
  const bool OPTCFT = s.run.OPTCFT;
  const bool OPTFMI = s.run.OPTFMI;
  double& XMDOT = s.integ.XMDOT;
  const int ICRIT = s.integ.ICRIT;
  auto& UH = h.UH;
  auto& WH = h.WH;
  auto& WPH = h.WPH;
  auto& FCH = h.FCH;
  auto& RHOH = ws.RHOH;

  const double MDOTG = XMDOT;
  XMDOT = XMDOT * 3.1558e7 * 1e6 / SUNM;
  const double CSOUND = std::sqrt(der.ASOUND2) * 1e-5;

  if (!FIRSTIT) {
    const double eff = XMDOT * 0.00049465 * std::sqrt(2.0 * WH(1)) / s.star.XLUM;
    fortio::print_list("");
    fortio::print("(2X,'STELLAR WIND MODEL FOR ',A10)", MODNAME);
    fortio::print("(23X,A)", std::string(12, '='));
    fortio::print("(2X,'SOUND SPEED KM/S = ',F7.2,'  GAMMA(THOMSON) =',F7.4,'   ESC. VEL. KM/S=',F8.2)", CSOUND,
                  der.GAMMA, der.VESC);
    fortio::print("(2X,'STAR MASS LOSS RATE IN UNITS OF E-6*SUNM PER YEAR ','= ',F8.3,'  WIND EFFICIENCY =',F7.4)",
                  XMDOT, eff);
    fortio::print("(2X,'STAR MASS LOSS RATE   (APPROXIMATED CALCULATION)  ','= ',F8.3)", der.AMDOT);
    fortio::print("(2X,'ITERATION VALUES OF S.P AND P.P. ')");
  }
  for (int i = 1; i <= NTRIAL; ++i) {
    s.trials.SP(i) = -1.0 / (RPHOT * s.trials.SP(i));
    s.trials.PP(i) = -1.0 / (RPHOT * s.trials.PP(i));
    if (FIRSTIT) continue;
    if (OPTFMI)
      fortio::print("(1X,5X,'S.P.=',F12.6,5X,'P.P.=',F12.6,5X,'INDEXUC=',I3)", s.trials.SP(i), s.trials.PP(i),
                    s.trials.INDEXUC(i));
    else
      fortio::print("(1X,5X,'S.P.=',F12.6,5X,'P.P.=',F12.6)", s.trials.SP(i), s.trials.PP(i));
  }

  // Rosseland optical depth along the grid.
  core::Array1<double> TAUROS(ND1MAX);
  if (OPTCFT) {
    for (int i = 1; i <= NP; ++i)
      h.OPARH(i) = MDOTG / (4.0 * PI * 1.4142135623730951) * h.OPARH(i) / std::sqrt(WH(i));
    core::Array1<double> B(ND1MAX), C(ND1MAX), D(ND1MAX);
    if (NP >= 2) MONPCF(UH.data(), h.OPARH.data(), B.data(), C.data(), D.data(), NP);
    TAUROS(1) = -UH(1) * h.OPARH(1);
    for (int k = 1; k <= NP - 1; ++k) {
      const double hh = UH(k + 1) - UH(k);
      TAUROS(k + 1) = TAUROS(k) - hh * (h.OPARH(k) + hh * (B(k) / 2.0 + hh * (C(k) / 3.0 + hh * D(k) / 4.0)));
    }
  }

  // The grid in physical units.
  const double PPL = s.trials.PP(NTRIAL);
  const double alpha = s.fm.ALPHA;
  const double delta = s.fm.DELTA;
  for (int i = 1; i <= NP; ++i) {
    const double wp = WPH(i);
    if (!OPTFMI) FCH(i) = wp > 0.0 ? FCH(i) * der.CAKFAC * UH(i) * UH(i) * std::pow(wp, alpha) * std::pow(WH(i), -delta / 2.0) : 0.0;
    WH(i) = std::sqrt(2.0 * WH(i)) * 1e-5;
    const double x = -1.0 / (UH(i) * RPHOT * PPL);
    UH(i) = x;
    FCH(i) = FCH(i) * x * x / GRAV + der.GAMMA;
    RHOH(i) = SUNM * XMDOT / (RHOCON * WH(i) * (x * RPHOT) * (x * RPHOT));
    WPH(i) = wp / (x * x * RPHOT * RPHOT * WH(i) * 1e5);
    check_finite("RADIUS", i, UH(i));
    check_finite("VELOCITY", i, WH(i));
    check_finite("VELOCITY GRADIENT", i, WPH(i));
    check_finite("DENSITY", i, RHOH(i));
    check_finite("EDDINGTON FACTOR", i, FCH(i));
  }

  const bool pcf = OBJTYPE == "PCF";
  ReducedWind reduced;
  if (pcf && OPTLAST)
    reduced = FMCA(ICRIT, der.ASOUND2, der.GAMMA, GRAV, RPHOT, UH, WH, h.TH, FCH, s.red);

  // The quantities interpolated at the sonic and photospheric points.
  std::vector<core::Array1<double>*> quantities = {&FCH, &h.TH, &h.WNEH, &h.FMH, &h.GEFH, &h.TEMPH};
  if (OPTCFT) quantities.push_back(&TAUROS);

  const auto table_walk = [&] {
    bool sonic_open = true, photo_open = true, old_open = true, new_open = true;
    if (!FIRSTIT) {
      fortio::print_list("");
      if (OPTCFT)
        fortio::print("(A,A)", "   N       RADIUS       VELOCITY       VELOCITYD    ",
                      "   DENSITY        GAMMA      (G-(C+P))/G    TEMP.  TAU-ROS.");
      else
        fortio::print("(A,A)", "   N       RADIUS        VELOCITY        VELOCITYD  ",
                      "      DENSITY         GAMMA           T-DEPTH      N(E)/W");
      fortio::print_list("");
    }
    if (OPTFMI) {
      for (int k = 1; k <= NINT; ++k) ws.V7NEW(k) = std::sqrt(2.0 * s.grid.WINT(k)) * 1e-5;
      const double V1 = WH(1);
      int j = 0;
      for (int k = 1; k <= NINT; ++k) {
        if (ws.V7NEW(k) > F07 * V1) {
          j = k;
          break;
        }
      }
      const auto set = [&](int from, std::initializer_list<double> f) {
        int k = from;
        for (double q : f) ws.V7NEW(k++) = V1 * q;
      };
      if (j <= 3)
        set(1, {0.05, 0.1, 0.2, 0.4, 0.65, 0.85});
      else if (j == 4)
        set(4, {0.75, 0.84, 0.885});
      else if (j == 5)
        set(5, {0.75, 0.85});
      else if (j == 6)
        set(6, {0.8});
      ws.V7NEW(7) = 0.95 * V1;
    }

    int next_row = 1;
    int K1 = NINT, K2 = NINT;
    for (int i = 1; i <= NP; ++i) {
      bool print_row = i == NP || i == next_row;
      bool closing = false;
      std::string mark = "   ";
      if (i == ICRIT) {
        if (!FIRSTIT) fortio::print("(3X,A,A)", RULE109, "  SINGULAR");
        print_row = closing = true;
      }
      if (sonic_open && WH(i) <= CSOUND) {
        if (!FIRSTIT) fortio::print("(3X,A,A)", RULE109, "  SONIC");
        const Window win = make_window(i, NP);
        if (win.pts.size() >= 2) {
          const std::vector<double> X = gather(WH, win.pts);
          const double e = CSOUND - WH(i);
          const std::vector<double> Yu = gather(UH, win.pts);
          const double B = slope_at(X, Yu, win.m);
          const double du = cubic_increment(X, Yu, win.m, e);
          for (auto* q : quantities) (*q)(i) += cubic_increment(X, gather(*q, win.pts), win.m, e);
          UH(i) += du;
          WPH(i) = 1e5 / (RPHOT * B);
        }
        WH(i) = CSOUND;
        RHOH(i) = SUNM * XMDOT / (RHOCON * CSOUND * (RPHOT * UH(i)) * (RPHOT * UH(i)));
        sonic_open = false;
        print_row = closing = true;
      }
      if (photo_open && UH(i) <= 1.0) {
        if (!FIRSTIT) fortio::print("(3X,A,A)", RULE109, "  PHOTOSPHERICAL");
        ws.IPHOT = i;
        const Window win = make_window(i, NP);
        double dv = 0.0;
        if (win.pts.size() >= 2) {
          const std::vector<double> X = gather(UH, win.pts);
          const std::vector<double> V = gather(WH, win.pts);
          const double e = 1.0 - UH(i);
          dv = cubic_increment(X, V, win.m, e);
          WPH(i) = slope_at(X, V, win.m) * 1e5 / RPHOT;
          for (auto* q : quantities) (*q)(i) += cubic_increment(V, gather(*q, win.pts), win.m, dv);
        }
        UH(i) = 1.0;
        WH(i) += dv;
        RHOH(i) = SUNM * XMDOT / (RHOCON * WH(i) * RPHOT * RPHOT);
        photo_open = false;
        print_row = closing = true;
      }
      while (old_open) {
        const bool match =
            OPTFMI ? std::abs(m.TD7(K1) - h.TH(i)) < F1EM7 : m.TD7(K1) == h.TH(i);
        if (!match) break;
        m.R7(K1) = UH(i);
        m.V7(K1) = WH(i);
        m.RHO7(K1) = RHOH(i);
        mark = "***";
        print_row = true;
        if (--K1 == 0) old_open = false;
      }
      if (OPTFMI && new_open && mark != "***" && WH(i) < ws.V7NEW(K2)) {
        ws.TD7NEW(K2) = h.TH(i);
        ws.WNE7NEW(K2) = h.WNEH(i);
        ws.R7NEW(K2) = UH(i);
        ws.V7NEW(K2) = WH(i);
        ws.RHO7NEW(K2) = RHOH(i);
        mark = "+++";
        print_row = true;
        if (--K2 == 0) new_open = false;
      }
      if (print_row) {
        next_row = i + 5;
        if (!FIRSTIT) {
          if (OPTCFT)
            fortio::print("(3X,I3,A3,E12.6,2X,E13.6,2X,E13.6,2X,E13.6,2X,E13.6,2X,E9.3,2X,E9.4,1X,E8.3)", i, mark,
                          UH(i), WH(i), WPH(i), RHOH(i), FCH(i), h.GEFH(i), h.TEMPH(i), TAUROS(i));
          else
            fortio::print("(3X,I3,A3,E12.6,3X,E13.6,3X,E13.6,3X,E13.6,3X,E13.6,5X,E8.3,5X,E8.3)", i, mark, UH(i),
                          WH(i), WPH(i), RHOH(i), FCH(i), h.TH(i), h.WNEH(i));
        }
      }
      if (closing && !FIRSTIT) fortio::print("(3X,A,A)", RULE109, "  POINT");
    }
  };

  table_walk();
  if (pcf && OPTLAST) {
    for (int j = 1; j <= reduced.NNEW; ++j) {
      const double vold = WH(j), gold = WPH(j);
      const double vnew = reduced.VNEW(j), gnew = reduced.DVDRNEW(j);
      FCH(j) = reduced.GAMNEW(j);
      WPH(j) = gnew;
      WH(j) = vnew;
      RHOH(j) *= vold / vnew;
      h.WNEH(j) *= vold / vnew;
      h.TH(j) *= (vold / vnew) * (gold / gnew);
      UH(j) = reduced.RNEW(j);
      check_finite("REDUCED GRADIENT", j, WPH(j));
      check_finite("REDUCED T", j, h.TH(j));
    }
    OPTLAST = false;
    table_walk();
  }
  ws.NPH = NP;
}

}  // namespace hydro
