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

// The rule above and below a special row of the table.
std::string rule109() { return std::string(109, '='); }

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
  core::fatal({fortio::list_line(" TRANSFM: ", name, " AT GRID POINT", i, " IS", v)},
              std::string("TRANSFM: ") + name + " CANNOT BE COMPUTED");
}

}  // namespace

ReducedWind FMCA(int ICRIT, const StarParams& star, const DerivedParams& der, const core::Array1<double>& UH,
                 const core::Array1<double>& WH, const core::Array1<double>& TH, const core::Array1<double>& FCH,
                 ReductionTable& red) {
  const double ASOUND2 = der.ASOUND2, GAMMA = der.GAMMA;
  const double GRAV = star.GRAV, RPHOT = star.RPHOT;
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
    core::fatal({fortio::list_line(" FMCA: CRITICAL POINT AT GRID POINT", NNEW)}, "FMCA: TOO MANY OUTER POINTS");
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
      core::fatal({fortio::list_line(" FMCA: THE REDUCED LINE FORCE STOPS THE WIND AT R=", RNEW(jj), " V**2=", v2)},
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

namespace {

// What the report of a pass works on: the blocks as TRANSFM received them,
// the mass-loss rate in 1e-6 solar masses per year, the sound speed in km/s,
// the Rosseland depth along the grid, and the quantities interpolated at the
// sonic and photospheric points.
struct Report {
  const StarParams& star;
  const RunControl& run;
  const IntervalGrid& grid;
  const IntegrationState& integ;
  HydroGrid& h;
  WindStructure& ws;
  ModelPoints& m;
  core::OutputChannel& out;
  double XMDOT = 0.0;
  double CSOUND = 0.0;
  int NP = 0;
  core::Array1<double> TAUROS{ND1MAX};
  std::vector<core::Array1<double>*> quantities{};
};

// The head of the report: model name, sound speed, Eddington factor, escape
// velocity, mass-loss rate with the wind efficiency, and the analytic rate.
void print_report_head(const Report& r, const std::string& MODNAME, const DerivedParams& der) {
  auto& out = r.out;
  const double eff = r.XMDOT * 0.00049465 * std::sqrt(2.0 * r.h.WH(1)) / r.star.XLUM;
  out.print_list("");
  out.print("(2X,'STELLAR WIND MODEL FOR ',A10)", MODNAME);
  out.print("(23X,A)", std::string(12, '='));
  out.print("(2X,'SOUND SPEED KM/S = ',F7.2,'  GAMMA(THOMSON) =',F7.4,'   ESC. VEL. KM/S=',F8.2)", r.CSOUND, der.GAMMA,
            der.VESC);
  out.print("(2X,'STAR MASS LOSS RATE IN UNITS OF E-6*SUNM PER YEAR ','= ',F8.3,'  WIND EFFICIENCY =',F7.4)", r.XMDOT,
            eff);
  out.print("(2X,'STAR MASS LOSS RATE   (APPROXIMATED CALCULATION)  ','= ',F8.3)", der.AMDOT);
  out.print("(2X,'ITERATION VALUES OF S.P AND P.P. ')");
}

// The trial critical and photospheric points as radii in stellar radii,
// printed in later passes.
void trial_radii(const Report& r, int NTRIAL, TrialHistory& trials) {
  const double RPHOT = r.star.RPHOT;
  for (int i = 1; i <= NTRIAL; ++i) {
    trials.SP(i) = -1.0 / (RPHOT * trials.SP(i));
    trials.PP(i) = -1.0 / (RPHOT * trials.PP(i));
    if (r.run.FIRSTIT) continue;
    if (r.run.OPTFMI)
      r.out.print("(1X,5X,'S.P.=',F12.6,5X,'P.P.=',F12.6,5X,'INDEXUC=',I3)", trials.SP(i), trials.PP(i),
                  trials.INDEXUC(i));
    else
      r.out.print("(1X,5X,'S.P.=',F12.6,5X,'P.P.=',F12.6)", trials.SP(i), trials.PP(i));
  }
}

// Rosseland optical depth along the grid from the opacity of the earlier
// model times the density (mass-loss rate MDOTG in g/s).
void rosseland_depth(Report& r, double MDOTG) {
  auto& h = r.h;
  const int NP = r.NP;
  for (int i = 1; i <= NP; ++i) h.OPARH(i) = MDOTG / (4.0 * PI * 1.4142135623730951) * h.OPARH(i) / std::sqrt(h.WH(i));
  core::Array1<double> B(ND1MAX), C(ND1MAX), D(ND1MAX);
  if (NP >= 2) MONPCF(h.UH.data(), h.OPARH.data(), B.data(), C.data(), D.data(), NP);
  r.TAUROS(1) = -h.UH(1) * h.OPARH(1);
  for (int k = 1; k <= NP - 1; ++k) {
    const double hh = h.UH(k + 1) - h.UH(k);
    r.TAUROS(k + 1) = r.TAUROS(k) - hh * (h.OPARH(k) + hh * (B(k) / 2.0 + hh * (C(k) / 3.0 + hh * D(k) / 4.0)));
  }
  // Opacities of the earlier model so large that the depth overflows give
  // no Rosseland scale to report or to build on.
  for (int i = 1; i <= NP; ++i) {
    if (!std::isfinite(r.TAUROS(i)))
      core::fatal({fortio::list_line(" GRID POINT", i, " OF", NP, " OPACITY TERM=", h.OPARH(i))},
                  "TRANSFM: ROSSELAND DEPTH NOT FINITE - CHECK THE OPACITIES OF THE EARLIER MODEL (STWITROS)");
  }
}

// Radius in photospheric radii (the last trial's photosphere at 1), velocity
// in km/s, dv/dr, total Eddington factor and density on the grid.
void grid_to_physical_units(Report& r, const DerivedParams& der, const FmParams& fm, double PPL) {
  auto& h = r.h;
  const double RPHOT = r.star.RPHOT;
  const double GRAV = r.star.GRAV;
  const double alpha = fm.ALPHA;
  const double delta = fm.DELTA;
  for (int i = 1; i <= r.NP; ++i) {
    const double wp = h.WPH(i);
    if (!r.run.OPTFMI)
      h.FCH(i) = wp > 0.0
                     ? h.FCH(i) * der.CAKFAC * h.UH(i) * h.UH(i) * std::pow(wp, alpha) * std::pow(h.WH(i), -delta / 2.0)
                     : 0.0;
    h.WH(i) = std::sqrt(2.0 * h.WH(i)) * 1e-5;
    const double x = -1.0 / (h.UH(i) * RPHOT * PPL);
    h.UH(i) = x;
    h.FCH(i) = h.FCH(i) * x * x / GRAV + der.GAMMA;
    r.ws.RHOH(i) = SUNM * r.XMDOT / (RHOCON * h.WH(i) * (x * RPHOT) * (x * RPHOT));
    h.WPH(i) = wp / (x * x * RPHOT * RPHOT * h.WH(i) * 1e5);
    check_finite("RADIUS", i, h.UH(i));
    check_finite("VELOCITY", i, h.WH(i));
    check_finite("VELOCITY GRADIENT", i, h.WPH(i));
    check_finite("DENSITY", i, r.ws.RHOH(i));
    check_finite("EDDINGTON FACTOR", i, h.FCH(i));
  }
}

// The velocities of the seven new interval points of the interval-wise
// parameters: the old interval velocities, those from the first beyond 0.7
// of the outer velocity replaced by fixed fractions of it.
void new_interval_velocities(Report& r) {
  auto& V7NEW = r.ws.V7NEW;
  for (int k = 1; k <= NINT; ++k) V7NEW(k) = std::sqrt(2.0 * r.grid.WINT(k)) * 1e-5;
  const double V1 = r.h.WH(1);
  int j = 0;
  for (int k = 1; k <= NINT; ++k) {
    if (V7NEW(k) > F07 * V1) {
      j = k;
      break;
    }
  }
  const auto set = [&](int from, std::initializer_list<double> f) {
    int k = from;
    for (double q : f) V7NEW(k++) = V1 * q;
  };
  if (j <= 3)
    set(1, {0.05, 0.1, 0.2, 0.4, 0.65, 0.85});
  else if (j == 4)
    set(4, {0.75, 0.84, 0.885});
  else if (j == 5)
    set(5, {0.75, 0.85});
  else if (j == 6)
    set(6, {0.8});
  V7NEW(7) = 0.95 * V1;
}

// The sonic point at grid point i: the quantities moved to the velocity of
// sound by the monotone cubics over the window of the point.
void place_sonic_point(Report& r, int i) {
  auto& h = r.h;
  const double RPHOT = r.star.RPHOT;
  const Window win = make_window(i, r.NP);
  if (win.pts.size() >= 2) {
    const std::vector<double> X = gather(h.WH, win.pts);
    const double e = r.CSOUND - h.WH(i);
    const std::vector<double> Yu = gather(h.UH, win.pts);
    const double B = slope_at(X, Yu, win.m);
    const double du = cubic_increment(X, Yu, win.m, e);
    for (auto* q : r.quantities) (*q)(i) += cubic_increment(X, gather(*q, win.pts), win.m, e);
    h.UH(i) += du;
    h.WPH(i) = 1e5 / (RPHOT * B);
  }
  h.WH(i) = r.CSOUND;
  r.ws.RHOH(i) = SUNM * r.XMDOT / (RHOCON * r.CSOUND * (RPHOT * h.UH(i)) * (RPHOT * h.UH(i)));
}

// The photospheric point at grid point i: the quantities moved to radius 1.
void place_photospheric_point(Report& r, int i) {
  auto& h = r.h;
  const double RPHOT = r.star.RPHOT;
  r.ws.IPHOT = i;
  const Window win = make_window(i, r.NP);
  double dv = 0.0;
  if (win.pts.size() >= 2) {
    const std::vector<double> X = gather(h.UH, win.pts);
    const std::vector<double> V = gather(h.WH, win.pts);
    const double e = 1.0 - h.UH(i);
    dv = cubic_increment(X, V, win.m, e);
    h.WPH(i) = slope_at(X, V, win.m) * 1e5 / RPHOT;
    for (auto* q : r.quantities) (*q)(i) += cubic_increment(V, gather(*q, win.pts), win.m, dv);
  }
  h.UH(i) = 1.0;
  h.WH(i) += dv;
  r.ws.RHOH(i) = SUNM * r.XMDOT / (RHOCON * h.WH(i) * RPHOT * RPHOT);
}

void print_table_head(const Report& r) {
  auto& out = r.out;
  out.print_list("");
  if (r.run.OPTCFT)
    out.print("(A,A)", "   N       RADIUS       VELOCITY       VELOCITYD    ",
              "   DENSITY        GAMMA      (G-(C+P))/G    TEMP.  TAU-ROS.");
  else
    out.print("(A,A)", "   N       RADIUS        VELOCITY        VELOCITYD  ",
              "      DENSITY         GAMMA           T-DEPTH      N(E)/W");
  out.print_list("");
}

void print_row(const Report& r, int i, const std::string& mark) {
  const auto& h = r.h;
  if (r.run.OPTCFT)
    r.out.print("(3X,I3,A3,E12.6,2X,E13.6,2X,E13.6,2X,E13.6,2X,E13.6,2X,E9.3,2X,E9.4,1X,E8.3)", i, mark, h.UH(i),
                h.WH(i), h.WPH(i), r.ws.RHOH(i), h.FCH(i), h.GEFH(i), h.TEMPH(i), r.TAUROS(i));
  else
    r.out.print("(3X,I3,A3,E12.6,3X,E13.6,3X,E13.6,3X,E13.6,3X,E13.6,5X,E8.3,5X,E8.3)", i, mark, h.UH(i), h.WH(i),
                h.WPH(i), r.ws.RHOH(i), h.FCH(i), h.TH(i), h.WNEH(i));
}

// The walk down the grid: the critical, sonic and photospheric points, the
// old interval points (marked ***) and the new ones of the interval-wise
// parameters (+++), and every fifth row of the table, printed in later
// passes.
void walk_structure_table(Report& r) {
  auto& h = r.h;
  auto& ws = r.ws;
  auto& m = r.m;
  auto& out = r.out;
  const bool FIRSTIT = r.run.FIRSTIT;
  const bool OPTFMI = r.run.OPTFMI;
  const int ICRIT = r.integ.ICRIT;
  const std::string RULE = rule109();
  if (!FIRSTIT) print_table_head(r);
  if (OPTFMI) new_interval_velocities(r);

  bool sonic_open = true, photo_open = true, old_open = true, new_open = true;
  int next_row = 1;
  int K1 = NINT, K2 = NINT;
  for (int i = 1; i <= r.NP; ++i) {
    bool show = i == r.NP || i == next_row;
    bool closing = false;
    std::string mark = "   ";
    if (i == ICRIT) {
      if (!FIRSTIT) out.print("(3X,A,A)", RULE, "  SINGULAR");
      show = closing = true;
    }
    if (sonic_open && h.WH(i) <= r.CSOUND) {
      if (!FIRSTIT) out.print("(3X,A,A)", RULE, "  SONIC");
      place_sonic_point(r, i);
      sonic_open = false;
      show = closing = true;
    }
    if (photo_open && h.UH(i) <= 1.0) {
      if (!FIRSTIT) out.print("(3X,A,A)", RULE, "  PHOTOSPHERICAL");
      place_photospheric_point(r, i);
      photo_open = false;
      show = closing = true;
    }
    while (old_open) {
      const bool match = OPTFMI ? std::abs(m.TD7(K1) - h.TH(i)) < F1EM7 : m.TD7(K1) == h.TH(i);
      if (!match) break;
      m.R7(K1) = h.UH(i);
      m.V7(K1) = h.WH(i);
      m.RHO7(K1) = ws.RHOH(i);
      mark = "***";
      show = true;
      if (--K1 == 0) old_open = false;
    }
    if (OPTFMI && new_open && mark != "***" && h.WH(i) < ws.V7NEW(K2)) {
      ws.TD7NEW(K2) = h.TH(i);
      ws.WNE7NEW(K2) = h.WNEH(i);
      ws.R7NEW(K2) = h.UH(i);
      ws.V7NEW(K2) = h.WH(i);
      ws.RHO7NEW(K2) = ws.RHOH(i);
      mark = "+++";
      show = true;
      if (--K2 == 0) new_open = false;
    }
    if (show) {
      next_row = i + 5;
      if (!FIRSTIT) print_row(r, i, mark);
    }
    if (closing && !FIRSTIT) out.print("(3X,A,A)", RULE, "  POINT");
  }
}

// The outer wind of the reduced line force replaces the computed one.
void take_reduced_wind(Report& r, const ReducedWind& reduced) {
  auto& h = r.h;
  for (int j = 1; j <= reduced.NNEW; ++j) {
    const double vold = h.WH(j), gold = h.WPH(j);
    const double vnew = reduced.VNEW(j), gnew = reduced.DVDRNEW(j);
    h.FCH(j) = reduced.GAMNEW(j);
    h.WPH(j) = gnew;
    h.WH(j) = vnew;
    r.ws.RHOH(j) *= vold / vnew;
    h.WNEH(j) *= vold / vnew;
    h.TH(j) *= (vold / vnew) * (gold / gnew);
    h.UH(j) = reduced.RNEW(j);
    check_finite("REDUCED GRADIENT", j, h.WPH(j));
    check_finite("REDUCED T", j, h.TH(j));
  }
}

}  // namespace

void TRANSFM(const RunInput& input, const StarParams& star, const DerivedParams& der, const FmParams& fm,
             const IntervalGrid& grid, RunControl& run, IntegrationState& integ, HydroGrid& hyd, WindStructure& wind,
             ModelPoints& model, TrialHistory& trials, ReductionTable& red, core::OutputChannel& out) {
  Report r{star, run, grid, integ, hyd, wind, model, out};
  r.NP = run.NP;
  // The photospheric point of an earlier pass indexes another grid: a pass
  // whose wind does not reach radius 1 has none.
  wind.IPHOT = 0;
  const double MDOTG = integ.XMDOT;
  integ.XMDOT = integ.XMDOT * 3.1558e7 * 1e6 / SUNM;
  r.XMDOT = integ.XMDOT;
  r.CSOUND = std::sqrt(der.ASOUND2) * 1e-5;

  if (!run.FIRSTIT) print_report_head(r, input.MODNAME, der);
  trial_radii(r, run.NTRIAL, trials);
  if (run.OPTCFT) rosseland_depth(r, MDOTG);
  grid_to_physical_units(r, der, fm, trials.PP(run.NTRIAL));

  const bool pcf = input.OBJTYPE == "PCF";
  ReducedWind reduced;
  if (pcf && run.OPTLAST) reduced = FMCA(integ.ICRIT, star, der, hyd.UH, hyd.WH, hyd.TH, hyd.FCH, red);

  r.quantities = {&hyd.FCH, &hyd.TH, &hyd.WNEH, &hyd.FMH, &hyd.GEFH, &hyd.TEMPH};
  if (run.OPTCFT) r.quantities.push_back(&r.TAUROS);
  walk_structure_table(r);
  if (pcf && run.OPTLAST) {
    take_reduced_wind(r, reduced);
    run.OPTLAST = false;
    walk_structure_table(r);
  }
  wind.NPH = r.NP;
}

}  // namespace hydro
