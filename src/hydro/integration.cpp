// \brief Integration driver of one trial wind: Bulirsch-Stoer steps in w'
// from the critical point outward and inward, the stored quantities of every
// grid point, the steps that land on the force-multiplier interval points,
// the step schedule toward the photosphere and the hydrostatic single
// equation d(ln w)/du below it.
#include "hydro/integration.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "hydro/bulirsch_stoer.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/line_force.hpp"
#include "hydro/wind_equation.hpp"

namespace hydro {

namespace {

// Comparison constants that are single-precision literals.
constexpr double F1EM7 = static_cast<double>(1e-7f);
constexpr double F1EM10 = static_cast<double>(1e-10f);
constexpr double F02 = static_cast<double>(0.2f);
constexpr double F001 = static_cast<double>(0.01f);
constexpr double F101 = static_cast<double>(1.01f);
constexpr double F00025 = static_cast<double>(0.0025f);
constexpr double F5EM7 = static_cast<double>(5e-7f);
constexpr double F5EM5 = static_cast<double>(5e-5f);
constexpr double F0001 = static_cast<double>(0.001f);

constexpr int MEXT = 6;    // largest extrapolation order of a step
constexpr int JROWS = 11;  // rows of an attempt

void reverse_range(core::Array1<double>& A, int lo, int hi) {
  for (; lo < hi; ++lo, --hi) std::swap(A(lo), A(hi));
}

// (2 pi/DENFAC)^delta (SIGEREF VTHERM/(4 pi))^alpha / (2^(-delta/2) GLFAC):
// the mass-loss factor of the interval-wise parameters.
double cakcon_of(const DerivedParams& der, double alpha, double delta) {
  return std::pow(2.0 * PI / der.DENFAC, delta) * std::pow(der.SIGEREF * der.VTHERM / (4.0 * PI), alpha) /
         (std::pow(2.0, -delta / 2.0) * der.GLFAC);
}

// The wind equation as the Bulirsch-Stoer step evaluates it: with w' as the
// abscissa (FCN), or with u for the outward continuation where w' approaches
// its limit (FCN_RADIUS).
using WindRhs = bool (*)(const WindInputs&, numerics::IntervalSearch&, WindIntegration&, double, const double*, double*,
                         core::OutputChannel&);
template <WindRhs Rhs>
class WindOdeOf final : public OdeSystem {
 public:
  WindOdeOf(const WindInputs& in, numerics::IntervalSearch& search, WindIntegration& wi, core::OutputChannel& out)
      : in_(in), search_(search), wi_(wi), out_(out) {}
  bool FCN(int /*N*/, double X, const double* Y, double* YPRIME) override {
    return Rhs(in_, search_, wi_, X, Y, YPRIME, out_);
  }

 private:
  WindInputs in_;
  numerics::IntervalSearch& search_;
  WindIntegration& wi_;
  core::OutputChannel& out_;
};
using WindOde = WindOdeOf<hydro::FCN>;
using WindOdeRadius = WindOdeOf<hydro::FCN_RADIUS>;

// One integration: its trial, its blocks, the state of the wind equation,
// the integrator with the point it advances, and whether the outward pass
// ended on a derivative taken from memory.
struct Integration {
  Integration(const TrialIntegration& t, const IntegrationBlocks& bl, core::OutputChannel& o)
      : trial(t),
        b(bl),
        out(o),
        in{bl.star, bl.der, bl.fm, bl.run, bl.grid, bl.crit, bl.integ, bl.cont, bl.fmtab},
        ode(in, bl.search, wi, o),
        ode_r(in, bl.search, wi, o) {}
  // The wind equation's adaptor refers to this integration's own state.
  Integration(const Integration&) = delete;
  Integration& operator=(const Integration&) = delete;

  const TrialIntegration& trial;
  const IntegrationBlocks& b;
  core::OutputChannel& out;
  const WindInputs in;
  WindIntegration wi;
  BulirschStoer bs;
  OdePoint pt;
  WindOde ode;
  WindOdeRadius ode_r;
  bool marked = false;

  double RPHOT() const { return b.star.RPHOT; }
  // The radius of the trial critical point in stellar radii.
  double x_crit() const { return -1.0 / (b.crit.UC * b.star.RPHOT); }
};

// What one direction keeps from step to step.
struct Direction {
  int IDIR = 1;
  double H = 0.0, HMIN = 0.0, EPS = 0.0;  // step, minimum step, tolerance
  int kwatch = 0;                         // interval point watched; 0 none
  int kR7 = 0;                            // interval radius approached inward with finer steps; 0 none
  bool r7_tight = false;
  double u = 0.0, w = 0.0, wp = 0.0;
  bool spacing_control = true;
  bool schedule_report = true;
  bool first_rescue = true;
  int rescues = 3;
  int krecord = 0;  // the last step ended on this interval point; 0 none
  int K = 1;        // point of the direction
  // Outward steps in u with (w', w) once steps in w' no longer advance in
  // radius; gave_up: the last step in u was taken unconverged at its minimum
  // length.
  bool radius_steps = false;
  bool gave_up = false;
};

// ---- set-up ----

// The mass-loss rate of the trial and the factors of t and n_e/W.
void start_integration(const IntegrationBlocks& b) {
  auto& ig = b.integ;
  const auto& c = b.crit;
  const auto& der = b.der;
  if (!b.run.OPTFMI) {
    ig.ALPHACUR = b.fm.ALPHA;
    ig.CKCUR = b.fm.CK;
    ig.XMDOT = std::pow(der.CAKCON * der.CAKFAC, 1.0 / (c.DELTACUR - b.fm.ALPHA));
  }
  if (!(ig.XMDOT > 0.0) || !std::isfinite(ig.XMDOT))
    core::fatal({fortio::list_line(" DIFFEQS: MASS-LOSS RATE", ig.XMDOT, " AT R-CRIT=", -1.0 / (c.UC * b.star.RPHOT),
                                   " CAKFAC=", der.CAKFAC)},
                "DIFFEQS: NO MASS-LOSS RATE");
  ig.TCON = der.SIGEREF * der.VTHERM * ig.XMDOT / (4.0 * PI);
  ig.WNECON = der.DENFAC * 1e11 * ig.XMDOT / (2.0 * std::sqrt(2.0) * PI);
  ig.ICRIT = 100;
}

// The first interval point inside the critical point (by t with the
// interval-wise parameters, else by radius); 0 for none.
int first_interval_point_inside(const IntegrationBlocks& b) {
  const auto& c = b.crit;
  for (int k = NINT; k >= 1; --k) {
    const bool inside = b.run.OPTFMI ? b.integ.TCON / c.WPC < b.model.TD7(k) : c.UC > b.grid.UINT(k);
    if (inside) {
      if (k == NINT) core::fatal("The critical point is outside the expected range - use the mean values");
      return k;
    }
  }
  return 0;
}

// Steps and tolerances of a direction, the interval points it watches, and
// the interval-wise parameters of the critical point's interval.
Direction start_direction(Integration& I, int IDIR, int kfirst) {
  const auto& b = I.b;
  const auto& run = b.run;
  auto& c = b.crit;
  auto& ig = b.integ;
  Direction d;
  d.IDIR = IDIR;
  if (IDIR == 1) {
    d.H = (run.OPTFMI ? 0.001 : 0.04) * c.WPC;
    d.HMIN = 0.02 * c.WPC;
    if (run.FIRSTIT) {
      d.EPS = 1e-11;
      if (run.OPTFMI) d.EPS = 1e-10;
      if (run.OPTCFT) d.EPS = 5e-10;
    } else {
      d.EPS = 5e-9;
      if (run.OPTCFT) d.EPS = 1e-9;
      if (run.OPTFMI) d.EPS = 1e-8;
    }
  } else {
    d.H = -0.008 * c.WPC;
    d.HMIN = 1e-4 * c.WPC;
    if (run.FIRSTIT) {
      d.EPS = 1e-11;
      if (run.OPTCFT || run.OPTNE) d.EPS = 5e-9;
    } else {
      d.EPS = 5e-11;
      if (run.OPTCFT || run.OPTNE) d.EPS = 1e-8;
      if (run.OPTFMI) d.EPS = 1e-10;
    }
  }
  d.kwatch = IDIR == 1 ? kfirst + 1 : kfirst;

  // Interval-wise parameters of later passes: the radii of the interval
  // points inward of the critical point are approached with finer steps.
  if (run.OPTFMI && !run.FIRSTIT && IDIR == 2) {
    for (int k = NINT; k >= 1; --k) {
      if (-1.0 / (I.RPHOT() * b.model.R7(k)) < c.UC) {
        d.kR7 = k;
        break;
      }
    }
  }
  if (run.OPTFMI) {
    const int i = c.INDC;
    ig.ALPHACUR = b.fm.ALPHAI(i);
    c.DELTACUR = b.fm.DELTAI(i);
    ig.CKCUR = b.fm.CKI(i);
    ig.ALPHAS(i) = ig.ALPHACUR;
    ig.DELTAS(i) = c.DELTACUR;
    ig.CKS(i) = ig.CKCUR;
    b.der.CAKCON = cakcon_of(b.der, ig.ALPHACUR, c.DELTACUR);
    b.der.CAKFAC = std::pow(ig.XMDOT, c.DELTACUR - ig.ALPHACUR) / b.der.CAKCON;
  }

  d.u = c.UC;
  d.w = c.WC;
  d.wp = c.WPC;
  I.pt.N = 2;
  I.pt.X = d.wp;
  I.pt.Y = {d.u, d.w};
  I.pt.YMAX = {c.UC, c.WC};
  I.pt.ERR = {};
  I.wi.IDIR = IDIR;
  I.wi.LHOSP = true;
  return d;
}

// ---- one grid point ----

// The quantities of grid point i at (u, w, w') with the alpha and delta in
// use.
void store_grid_point(Integration& I, const Direction& d, int i, double alpha, double delta) {
  const auto& b = I.b;
  const auto& run = b.run;
  const auto& ig = b.integ;
  auto& h = b.hyd;
  const double u = d.u, w = d.w, wp = d.wp;
  h.WPH(i) = wp;
  h.UH(i) = u;
  h.WH(i) = w;
  double NE = 1.0;
  if (run.OPTCFT) {
    const SoundSpeed S = SFCFT(b.cont, b.star, u, 1);
    const ContinuumG G = GFCFT(b.cont, b.star, b.der, S, u, 0);
    NE = G.NE;
    h.TEMPH(i) = S.S0 / b.cont.RGASMU;
    h.GEFH(i) = -G.G;
    h.OPARH(i) = S.OPAROS;
    h.NEH(i) = NE;
  } else if (run.OPTNE) {
    h.NEH(i) = EDEN(b.cont, b.star, u, 0).NE;
    NE = h.NEH(i);
  }
  // A new grid point moves the start knots of the table search.
  const LineFactor F = line_force_factor(I.in, b.search, delta, d.IDIR, true, u, 0, I.out);
  I.wi.IFMWARN = I.wi.IFMWARN || F.deep_inside;
  const double F0 = F.f;
  h.FCH(i) = F0;
  if (run.OPTCFT || run.OPTNE) h.FCH(i) = F0 * std::pow(NE, delta);
  if (run.OPTFMI)
    h.FCH(i) =
        b.der.CAKFAC * ig.CKCUR * F0 * std::pow(NE, delta) * u * u * std::pow(wp, alpha) * std::pow(w, -delta / 2.0);
  h.TH(i) = ig.TCON / wp;
  const double RPHOT = I.RPHOT();
  const double xr = (RPHOT * u) * (RPHOT * u);
  if (-1.0 / u <= RPHOT)
    h.WNEH(i) = ig.WNECON * NE * u * u / std::sqrt(w);
  else if (xr < F1EM10)
    h.WNEH(i) = ig.WNECON * NE * u * u / (0.5 * std::sqrt(w) * xr);
  else
    h.WNEH(i) = ig.WNECON * NE * u * u / (std::sqrt(w) * (xr / (1.0 + std::sqrt(1.0 - xr))));
  h.FMH(i) = I.wi.OPTSUB ? 0.0 : std::log10(ig.CKCUR * std::pow(h.TH(i), -alpha) * std::pow(h.WNEH(i) * 1e-11, delta));
}

// Interval-wise parameters: at interval point k the next interval's
// parameters take over, with k scaled so that the force multiplier stays
// continuous there; outward, a change that leaves the wind equation without
// a derivative is taken back (the interval index stays).
void switch_interval(Integration& I, const Direction& d, int i, int next) {
  const auto& b = I.b;
  const auto& fm = b.fm;
  const auto& h = b.hyd;
  auto& ig = b.integ;
  auto& c = b.crit;
  auto& der = b.der;
  const double old_alpha = ig.ALPHACUR, old_delta = c.DELTACUR, old_ck = ig.CKCUR;
  const double old_cakcon = der.CAKCON, old_cakfac = der.CAKFAC;
  c.INDC = next;
  ig.CKCUR = ig.CKCUR * std::pow(h.TH(i), fm.ALPHAI(next) - old_alpha) *
             std::pow(h.WNEH(i) * 1e-11, old_delta - fm.DELTAI(next));
  ig.ALPHACUR = fm.ALPHAI(next);
  c.DELTACUR = fm.DELTAI(next);
  der.CAKCON = cakcon_of(der, ig.ALPHACUR, c.DELTACUR);
  der.CAKFAC = std::pow(ig.XMDOT, c.DELTACUR - ig.ALPHACUR) / der.CAKCON;
  if (d.IDIR == 1) {
    const double Yt[2] = {d.u, d.w};
    double dy[2];
    if (!FCN(I.in, b.search, I.wi, d.wp, Yt, dy, I.out)) {
      ig.ALPHACUR = old_alpha;
      c.DELTACUR = old_delta;
      ig.CKCUR = old_ck;
      der.CAKCON = old_cakcon;
      der.CAKFAC = old_cakfac;
    } else {
      I.pt.YMAX[0] = d.u;
      I.pt.YMAX[1] = d.w;
    }
  }
  I.pt.FCNOK = true;
  ig.ALPHAS(c.INDC) = ig.ALPHACUR;
  ig.DELTAS(c.INDC) = c.DELTACUR;
  ig.CKS(c.INDC) = ig.CKCUR;
}

// The previous step ended on interval point d.krecord, now grid point i:
// its t, n_e/W and force multiplier; the interval-wise parameters move on
// to the next interval.
void record_interval_point(Integration& I, Direction& d, int i, double alpha, double delta) {
  const auto& b = I.b;
  auto& m = b.model;
  const int k = d.krecord;
  d.krecord = 0;
  m.WNE7(k) = b.hyd.WNEH(i);
  if (!b.run.OPTFMI) m.TD7(k) = b.hyd.TH(i);
  b.integ.FMLOG7(k) = std::log10(b.integ.CKCUR * std::pow(m.TD7(k), -alpha) * std::pow(m.WNE7(k) * 1e-11, delta));
  if (!b.run.OPTFMI) return;
  const int INDC = b.crit.INDC;
  int next = 0;
  if (d.IDIR == 1 && INDC < NFMINT && INDC == k - 1) next = INDC + 1;
  if (d.IDIR == 2 && INDC > b.fm.IFMINT) next = INDC - 1;
  if (next > 0) switch_interval(I, d, i, next);
}

// ---- step control ----

// Outward, radial gaps of more than a quarter (a fifth in later passes)
// stellar radius shorten the steps; inward, the radius of an interval point
// of the interval-wise parameters is approached with finer steps.
void control_spacing(const Integration& I, Direction& d, int i) {
  const auto& b = I.b;
  const auto& h = b.hyd;
  const double RPHOT = I.RPHOT();
  if (d.IDIR == 1 && d.K >= 2 && d.spacing_control) {
    const double dr = std::abs(1.0 / h.UH(i) - 1.0 / h.UH(i - 1)) / RPHOT;
    const double r = -1.0 / (d.u * RPHOT);
    if (b.run.FIRSTIT) {
      if (dr > 0.25) {
        if (r > 5.0) {
          d.spacing_control = false;
        } else {
          d.H /= 3.0;
          if (b.grid.OPTPN && (b.run.OPTCFT || b.run.OPTNE) && r > 2.0 && r < 3.5) d.H /= 3.0;
        }
      }
    } else if (dr > F02) {
      if (r > 3.5) {
        d.spacing_control = false;
        d.EPS = 5e-9;
      } else if (r > 2.0) {
        d.H /= 3.0;
        d.EPS = b.run.OPTFMI ? 1e-10 : 7.5e-12;
      }
    }
  }
  if (d.kR7 > 0 && d.K >= 2) {
    const double uk = -1.0 / (RPHOT * b.model.R7(d.kR7));
    const double du = h.UH(i) - h.UH(i - 1);
    if (!d.r7_tight && h.UH(i) + du < uk) {
      d.EPS /= 10.0;
      d.H /= 4.0;
      d.r7_tight = true;
    }
    if (d.r7_tight && h.UH(i) < uk + du) {
      d.EPS *= 10.0;
      --d.kR7;
      d.r7_tight = false;
    }
  }
}

// Inward with the continuum force of the earlier model, the hydrostatic
// single equation takes over below UIN or at a velocity far below the
// sound speed.
void switch_to_single_equation(Integration& I, Direction& d) {
  const auto& t = I.trial;
  if (!(d.IDIR == 2 && I.b.run.OPTCFT && !I.wi.OPTSUB)) return;
  const bool slow = d.w < F1EM7 * I.b.der.ASOUND2 && (t.LSUB || t.J == 6 || (t.MS > 5 && t.J >= 3));
  if (!(d.u < t.UIN || slow)) return;
  I.wi.OPTSUB = true;
  d.H = 0.006 * d.u;
  d.HMIN = std::abs(0.002 * d.u);
  I.pt.N = 1;
  I.pt.YMAX[0] = std::log(d.w);
}

// One Bulirsch-Stoer step from the integrator's point in the direction's
// abscissa, u with (w', w) once the outward steps go in radius, else w'
// with (u, w), and the direction's state after it. A step in u given up
// unconverged at its minimum length is marked, so that it is not taken.
void bulsto_step(Integration& I, Direction& d, bool landing) {
  const OdePoint& pt = I.pt;
  const StepControl p{d.H, d.HMIN, d.EPS, MEXT, JROWS, landing};
  if (d.radius_steps) {
    const StepResult r = I.bs.BULSTO(I.ode_r, I.pt, p);
    d.H = r.H;
    d.gave_up = r.KFLAG < 0;
    d.u = pt.X;
    d.wp = pt.Y[0];
    d.w = pt.Y[1];
  } else {
    d.H = I.bs.BULSTO(I.ode, I.pt, p).H;
    d.gave_up = false;
    d.wp = pt.X;
    d.u = pt.Y[0];
    d.w = pt.Y[1];
  }
}

// One step: in w' with (u, w), in u with (w', w) (outward, far out), or in
// u with ln w (inward, deep in).
void take_step(Integration& I, Direction& d) {
  auto& pt = I.pt;
  if (I.wi.OPTSUB) {
    pt.X = d.u;
    pt.Y[0] = std::log(d.w);
    d.H = I.bs.BULSTO(I.ode, pt, {d.H, d.HMIN, 5e-11, MEXT, JROWS, false}).H;
    double dy[1];
    FCN(I.in, I.b.search, I.wi, pt.X, pt.Y.data(), dy, I.out);
    d.w = std::exp(pt.Y[0]);
    d.u = pt.X;
    d.wp = d.w * dy[0];
  } else if (d.radius_steps) {
    pt.X = d.u;
    pt.Y[0] = d.wp;
    pt.Y[1] = d.w;
    // At most a doubling of the radius per step, so that u stays negative.
    d.H = std::min(d.H, -0.5 * d.u);
    d.HMIN = 1e-4 * std::abs(d.u);
    bulsto_step(I, d, false);
  } else {
    pt.X = d.wp;
    pt.Y[0] = d.u;
    pt.Y[1] = d.w;
    bulsto_step(I, d, false);
  }
}

// The first outward step starts on the critical point, the singular point
// of the wind equation, where the extrapolation of a step converges only
// on short steps. Given up unconverged at the outward minimum step
// (0.02 w'_c), it leaves the critical solution by up to 1e-3 in u and w:
// the kink that this puts into the finite-cone table of the next pass
// dominates the table's curvature at the critical point, which enters the
// L'Hospital slope there with the factor 1/(1 - alpha), and for alpha near
// 1 turns that slope negative. The step may therefore halve down to the
// minimum step of the inward start (1e-4 w'_c); the outward minimum holds
// again from the next step on.
void take_step_off_critical_point(Integration& I, Direction& d) {
  const double HMIN_outward = d.HMIN;
  d.HMIN = 1e-4 * I.b.crit.WPC;
  take_step(I, d);
  d.HMIN = HMIN_outward;
}

// Whether a step from u_last moved on in its direction: outward to larger
// u that is still a radius (u < 0), inward to smaller u. Near the limit of
// w' a step in w' given up at its minimum length can return its start
// values, land on the other branch of u(w'), back behind the last point, or
// pass u = 0; the grid, which must stay monotone in radius for every
// interpolation over it, does not take such a step. A step in u given up
// unconverged is not taken either.
bool advances(const Direction& d, double u_last) {
  if (d.gave_up) return false;
  return d.IDIR == 1 ? d.u > u_last && d.u < 0.0 : d.u < u_last;
}

// Outward, steps in w' that no longer advance in radius (w' within the
// minimum step of its limit, where du/dw' grows without bound) give way to
// steps in u from grid point i, the last stored; the first of them is
// taken here. False when the direction cannot continue so.
bool continue_in_radius(Integration& I, Direction& d, int i) {
  if (d.IDIR != 1 || d.radius_steps || I.wi.OPTSUB) return false;
  const auto& h = I.b.hyd;
  d.radius_steps = true;
  d.u = h.UH(i);
  d.w = h.WH(i);
  d.wp = h.WPH(i);
  // The first step in u: a tenth of the radius, or the last spacing when
  // that is wider. The spacing of the stalled steps in w' has shrunk to a
  // thousandth of the radius there, and steps that grow by at most half
  // their length per step would spend the direction's points before the
  // outer boundary; a step too long for the tolerance is halved.
  d.H = 0.1 * std::abs(d.u);
  if (d.K >= 2) d.H = std::max(d.H, h.UH(i) - h.UH(i - 1));
  I.pt.YMAX = {d.wp, d.w};
  I.pt.FCNOK = true;
  take_step(I, d);
  return true;
}

// Whether the direction goes on in radius from grid point i with a first
// step that advances.
bool continues_in_radius(Integration& I, Direction& d, int i) {
  return continue_in_radius(I, d, i) && advances(d, I.b.hyd.UH(i));
}

// A step without progress in radius: the direction ends there.
void report_equal_radius(Integration& I, const Direction& d) {
  I.out.print_list(" EQUAL RADIUS POINTS R-CRIT=", I.x_crit(), " R=", -1.0 / (I.RPHOT() * d.u),
                   " CURRENT VELOCITY=", std::sqrt(2.0 * d.w) * 1e-5, " (KM/S)");
}

enum class Landing { none, skip_rest, end_direction, stalled };

// A step that crossed the watched interval point is repeated with the step
// that lands on it (w' from t with the interval-wise parameters, else the
// linear estimate in u outward or in w inward); the point is recorded with
// the next grid point. A step exactly on the point moves the point instead.
Landing land_on_interval_point(Integration& I, Direction& d, int i) {
  if (!(d.kwatch > 0 && !I.wi.OPTSUB)) return Landing::none;
  const auto& b = I.b;
  const auto& h = b.hyd;
  auto& m = b.model;
  auto& grid = b.grid;
  const bool OPTFMI = b.run.OPTFMI;
  const int IDIR = d.IDIR;
  const int k = d.kwatch;
  const bool in_u = d.radius_steps;
  const double X2 = in_u ? d.u : d.wp;
  const double XI = in_u ? h.UH(i) : h.WPH(i);
  const double t = b.integ.TCON / d.wp;
  bool crossed, on_boundary = false;
  if (IDIR == 1) {
    crossed = OPTFMI ? t < m.TD7(k) : d.u > grid.UINT(k);
    if (!OPTFMI) on_boundary = d.u == grid.UINT(k);
  } else {
    crossed = OPTFMI ? t > m.TD7(k) : d.w < grid.WINT(k);
    if (!OPTFMI) on_boundary = d.w == grid.WINT(k);
  }
  if (!crossed) {
    if (on_boundary) {
      if (IDIR == 1)
        grid.UINT(k) *= 1.01;
      else
        grid.WINT(k) *= 0.99;
    }
    return Landing::none;
  }
  double Hn;
  if (OPTFMI && !in_u) {
    Hn = b.integ.TCON / m.TD7(k) - h.WPH(i);
  } else {
    // Linear in the quantity that meets the point: u (w' from t with the
    // interval-wise parameters) outward, w inward.
    const double q = IDIR == 1 ? (OPTFMI ? d.wp : d.u) : d.w;
    const double qI = IDIR == 1 ? (OPTFMI ? h.WPH(i) : h.UH(i)) : h.WH(i);
    const double B = IDIR == 1 ? (OPTFMI ? b.integ.TCON / m.TD7(k) : grid.UINT(k)) : grid.WINT(k);
    const double Hlin = (XI - X2) * (B - qI) / (qI - q);
    if (std::abs(Hlin) < F02 * std::abs(d.H))
      Hn = 0.2 * d.H;
    else if (std::abs(Hlin) <= std::abs(d.H))
      Hn = Hlin;
    else
      Hn = d.H;
  }
  const auto advance = [&] { d.kwatch = IDIR == 1 ? (k < NINT ? k + 1 : 0) : (k > 1 ? k - 1 : 0); };
  if (IDIR == 2 && OPTFMI && std::abs(Hn) < 1e-7 * std::abs(X2)) {
    // Already at the point: it is recorded here, the next step is tiny.
    m.TD7(k) = t;
    d.H = std::copysign(std::abs(1e-6 * X2), Hn);
    d.HMIN = d.H;
    d.krecord = k;
    advance();
    return Landing::skip_rest;
  }
  if (IDIR == 2 && !OPTFMI && grid.WINT(k) >= h.WH(i)) {
    grid.WINT(k) = 0.9 * d.w;
    return Landing::none;
  }
  const int kwatch_before = d.kwatch;
  d.krecord = k;
  advance();
  const double HMIN_saved = d.HMIN;
  d.H = Hn;
  d.HMIN = d.H;
  if (!I.pt.FCNOK) d.H *= 2.5;
  bulsto_step(I, d, true);
  d.HMIN = HMIN_saved;
  if (!std::isfinite(d.u) || !std::isfinite(d.w) || !std::isfinite(d.wp))
    core::fatal({fortio::list_line(" DIFFEQS: NO FINITE SOLUTION ON INTERVAL POINT", k, " R-CRIT=", I.x_crit())},
                "DIFFEQS: INTEGRATION FAILED");
  if (d.w < 0.0) return Landing::end_direction;
  // A repeated step given up at its minimum length may return its start
  // values: stored, that point would repeat the last radius of the grid,
  // which no interpolation over the radii can take. Outward in w' the
  // caller goes on in u from the last point, which watches the interval
  // point again; otherwise, as for any step without progress, the direction
  // ends at the last point.
  if (!advances(d, h.UH(i))) {
    if (IDIR == 1 && !in_u && !I.wi.OPTSUB) {
      d.krecord = 0;
      d.kwatch = kwatch_before;
      return Landing::stalled;
    }
    report_equal_radius(I, d);
    return Landing::end_direction;
  }
  return Landing::none;
}

// Inward, the steps toward and below the photosphere follow a schedule in
// w'; a step that has collapsed against w' is widened again.
void schedule_inward_steps(Integration& I, Direction& d, int i) {
  const auto& b = I.b;
  const double RPHOT = I.RPHOT();
  const double a2 = b.der.ASOUND2;
  const int J = I.trial.J;
  const double u = d.u, w = d.w;
  const double r = -1.0 / (RPHOT * u);
  const double X = d.wp;
  const double last_dr = std::abs(1.0 / u - 1.0 / b.hyd.UH(i)) / RPHOT;
  if (X + d.H <= 0.0 || (r < F101 && (X + 3.0 * d.H <= 0.0 || last_dr > F00025))) {
    if (b.der.AMDOT < F001 && X + 3.0 * d.H <= 0.0) {
      d.H = -0.36 * X;
      d.HMIN = 0.12 * X;
    } else if (b.grid.OPTPN && (b.der.AMDOT >= F001 || X + 3.0 * d.H > 0.0)) {
      d.H = -0.1 * X;
      d.HMIN = 0.025 * X;
    } else {
      if (d.K == b.integ.ICRIT + 99 && r < 1.0 && J == 6 && d.schedule_report)
        I.out.print_list("H   -4A-CHANGED  ", d.K, d.H, d.HMIN, X);
      if (r < F101) {
        d.H = -0.175 * X;
        d.HMIN = 0.045 * X;
      } else if (w < F5EM7 * a2) {
        d.H = -0.4 * X;
        d.HMIN = 0.1 * X;
      } else if (w < F5EM5 * a2) {
        d.H = -0.2 * X;
        d.HMIN = 0.05 * X;
      } else {
        d.H = -0.15 * X;
        d.HMIN = 0.045 * X;
      }
    }
    if (d.K > 30) d.schedule_report = false;
  }
  if (d.K > 10 && d.rescues > 0 && std::abs(d.H / X) < F0001) {
    if (J == 6 && d.first_rescue) I.out.print_list("H   -3-CHANGED  ", d.K, d.H, d.HMIN, X, -1.0 / (RPHOT * u));
    d.first_rescue = false;
    d.EPS *= 10.0;
    if (0.1 * std::sqrt(a2) >= std::sqrt(2.0 * w)) {
      d.H = std::copysign(std::abs(0.001 * X), d.H);
      d.EPS = std::min(d.EPS, 1e-9);
    } else {
      d.H = std::copysign(std::abs(0.01 * X), d.H);
      d.EPS = std::min(d.EPS, 1e-8);
      --d.rescues;
    }
    d.HMIN = 0.25 * std::abs(d.H);
  }
}

// Below the photosphere a step whose error estimate approaches a
// twenty-fifth of the solution ends the direction.
bool ends_below_photosphere(const Integration& I, const Direction& d) {
  if (!(-1.0 / d.u < I.RPHOT())) return false;
  const double v = I.wi.OPTSUB ? d.w : d.u;
  return std::abs((std::abs(v) - 25.0 * std::abs(I.pt.ERR[0])) / v) <= 0.5;
}

// The outward points, stored from the critical grid index on, move to the
// front in outward-first order; the critical point becomes grid point K.
void reverse_outward_points(const IntegrationBlocks& b, int K) {
  auto& h = b.hyd;
  const int lo = b.integ.ICRIT, hi = b.integ.ICRIT + K - 1;
  const auto move = [&](core::Array1<double>& A) {
    reverse_range(A, lo, hi);
    for (int i = 1; i <= K; ++i) A(i) = A(lo + i - 1);
  };
  for (core::Array1<double>* A : {&h.WPH, &h.UH, &h.WH, &h.FCH, &h.TH, &h.WNEH, &h.FMH}) move(*A);
  if (b.run.OPTCFT || b.run.OPTNE) move(h.NEH);
  if (b.run.OPTCFT)
    for (core::Array1<double>* A : {&h.OPARH, &h.GEFH, &h.TEMPH}) move(*A);
  b.integ.ICRIT = K;
}

// ---- one direction ----

void integrate_direction(Integration& I, Direction& d) {
  const auto& b = I.b;
  const double RPHOT = I.RPHOT();
  for (;;) {
    const int i = b.integ.ICRIT + d.K - 1;
    const double alpha = b.integ.ALPHACUR;
    const double delta = b.crit.DELTACUR;
    store_grid_point(I, d, i, alpha, delta);
    if (d.krecord > 0) record_interval_point(I, d, i, alpha, delta);
    control_spacing(I, d, i);

    if (d.K == 100) return;
    switch_to_single_equation(I, d);
    if (d.IDIR == 1 && d.K == 1)
      take_step_off_critical_point(I, d);
    else
      take_step(I, d);

    if (!std::isfinite(d.u) || !std::isfinite(d.w) || !std::isfinite(d.wp))
      core::fatal({fortio::list_line(" DIFFEQS: NO FINITE SOLUTION AFTER R=", -1.0 / (RPHOT * b.hyd.UH(i)),
                                     " R-CRIT=", I.x_crit(), " DIRECTION", d.IDIR)},
                  "DIFFEQS: INTEGRATION FAILED");
    if (d.IDIR == 1 && d.K == 99 && !I.pt.FCNOK) I.marked = true;
    if (d.w < 0.0) return;
    const bool report_memory = (d.IDIR == 1 && d.K == 99) || (d.IDIR == 2 && d.K == b.integ.ICRIT + 99);
    if (report_memory && !I.pt.FCNOK)
      I.out.print_list(" OPTINT=.FALSE. R-CRIT=", I.x_crit(), " R=", -1.0 / (RPHOT * d.u),
                       " CURRENT VELOCITY=", std::sqrt(2.0 * d.w) * 1e-5, " (KM/S)", "J=", d.K, "M=", I.trial.J,
                       "MS=", I.trial.MS);
    if (!advances(d, b.hyd.UH(i)) && !continues_in_radius(I, d, i)) {
      report_equal_radius(I, d);
      return;
    }
    if (I.wi.IFMWARN) return;

    Landing landing = land_on_interval_point(I, d, i);
    if (landing == Landing::stalled) {
      if (!continues_in_radius(I, d, i)) {
        report_equal_radius(I, d);
        return;
      }
      landing = land_on_interval_point(I, d, i);
    }
    if (landing == Landing::end_direction || landing == Landing::stalled) return;
    if (landing != Landing::skip_rest) {
      if (d.IDIR == 2 && !I.wi.OPTSUB) schedule_inward_steps(I, d, i);
      if (ends_below_photosphere(I, d)) return;
    }
    ++d.K;
  }
}

}  // namespace

int DIFFEQS(const TrialIntegration& trial, const IntegrationBlocks& b, core::OutputChannel& out) {
  start_integration(b);
  Integration I(trial, b, out);
  I.wi.JTRIAL = trial.J + (trial.LSUB ? 1 : 0);
  const int kfirst = first_interval_point_inside(b);
  int K = 1;
  for (int IDIR = 1; IDIR <= 2; ++IDIR) {
    Direction d = start_direction(I, IDIR, kfirst);
    integrate_direction(I, d);
    K = d.K;
    if (IDIR == 1) reverse_outward_points(b, K);
  }
  if (!b.run.FIRSTIT && I.marked && trial.J > 2) FMPCOR(b.hyd, b.star, b.fmtab, out);
  return b.integ.ICRIT + K - 1;
}

}  // namespace hydro
