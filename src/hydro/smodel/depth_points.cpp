// \brief The depth points of a new model on a finer structure (velocity
// from the monotone cubic of (v r)^2/2, density from continuity or from the
// structure's electron densities, Thomson depth by the trapezoid and by the
// density cubic) and their report.
#include "hydro/smodel/depth_points.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

using numerics::FINTVL;
using numerics::bounded::MONPCF;

namespace {

constexpr double F1EM20 = static_cast<double>(1e-20f);
constexpr double FM13 = static_cast<double>(-1.3f);
constexpr double LOG60 = static_cast<double>(1.77815127f);

// Constants of the depth-point choice (cgs).
constexpr double HPL = 6.626176e-27;
constexpr double HK = 4.79927e-11;
constexpr double XMH = 1.67333e-24;
constexpr double PI4 = 12.56637061;
constexpr double SIGTH = 6.655e-25;
// The envelope's sound speed takes Boltzmann's constant as printed; the
// wind's takes it as h / (h/k).
constexpr double BOLTZ_ENVELOPE = 1.3806633e-16;

// The choice of the depth points, step by step: the grid of the wind and
// what the steps share (the interval hint of the velocity law, the points
// placed so far, the Thomson depths).
class DepthChoice {
 public:
  DepthChoice(const DepthGroups& g, int NDIM, core::Array1<double>& RH, core::Array1<double>& VH,
              const DensitySource& density, const DepthChoiceParams& params, std::ostream& outrub,
              core::OutputChannel& out)
      : g_(g),
        ND_(g.ND),
        NDIM_(NDIM),
        RH_(RH),
        VH_(VH),
        BP_(NDIM),
        CP_(NDIM),
        DP_(NDIM),
        XMLOSS_(density.XMLOSS),
        YHE_(density.YHE),
        envelope_(density.kind == DensitySource::Kind::envelope),
        NEIN_(density.NE),
        OBJTYPE_(params.OBJTYPE),
        params_(params),
        outrub_(outrub),
        out_(out),
        BR_(g.ND),
        CR_(g.ND),
        DR_(g.ND),
        TAUTHOM_(g.ND),
        BN_(envelope_ ? NDIM : 1),
        CN_(envelope_ ? NDIM : 1),
        DN_(envelope_ ? NDIM : 1) {
    res_.RMOD = core::Array1<double>(ND_);
    res_.RHOMOD = core::Array1<double>(ND_);
    res_.VMOD = core::Array1<double>(ND_);
    res_.TINV = core::Array1<double>(ND_);
    res_.TAUMAX = 200.0;
    out_.print("('  TAUM=',F7.2)", res_.TAUMAX);
    res_.RMAX = params.RMAX;
  }

  void wind_in_cgs();
  void outer_boundary();
  void report_scales();
  void log_depth_points();
  void insert_by_velocity_change();
  void insert_by_density_ratio();
  void insert_inside_rdat();
  void thomson_depths();
  void log_depth_points_beyond_005();
  void innermost_midpoint();
  void point_near_outer_radius();
  void report_final_points();
  void final_thomson_depth();
  void velocity_gradients();
  void report_tables();

  bool obo_group() const { return OBJTYPE_ == "OBO" && g_.ND5 > 0; }
  const DepthGrid& result() const { return res_; }

 private:
  double vfunc(double r);
  double electron_density(double r) const;
  void fill_point(int K);
  void insert(int I);
  template <class Gap, class Eligible>
  void insert_at_largest(int count, int first, Gap gap, Eligible eligible);

  const DepthGroups& g_;
  const int ND_;
  const int NDIM_;
  core::Array1<double>& RH_;
  core::Array1<double>& VH_;
  core::Array1<double> BP_, CP_, DP_;  // cubic of P = (v r)^2/2 over RH
  const double XMLOSS_;
  const double YHE_;
  const bool envelope_;                   // density from the electron densities NEIN_
  const core::Array1<double>* NEIN_;
  const std::string OBJTYPE_;
  const DepthChoiceParams& params_;
  std::ostream& outrub_;
  core::OutputChannel& out_;
  core::Array1<double> BR_, CR_, DR_;  // cubic of the density; BR_ holds dw/du for the report
  core::Array1<double> TAUTHOM_;       // log10 Thomson depth at the points
  core::Array1<double> BN_, CN_, DN_;  // cubic of the electron density over RH (envelope)
  DepthGrid res_;
  double RPH_ = 0.0, KAPPA_ = 0.0, RDAT_ = 0.0, VSOUND_ = 0.0;
  double tau_ = 0.0;  // Thomson depth of the innermost point by the trapezoid
  int IX_ = 1;        // interval hint of the velocity law
  int NCUR_ = 0;      // points placed
};

// Velocity at radius r; in the envelope a cubic of (v r)^2/2 that is not
// positive there has no velocity.
double DepthChoice::vfunc(double r) {
  if (!envelope_) return VFUNC(r, RH_, VH_, BP_, CP_, DP_, NDIM_, IX_);
  FINTVL(r, RH_.data(), NDIM_, IX_);
  const double t = r - RH_(IX_);
  const double W = VH_(IX_) + t * (BP_(IX_) + t * (CP_(IX_) + t * DP_(IX_)));
  if (!(W > 0.0))
    core::fatal({fortio::list_line("VFUNC: value = ", W, " <0!", IX_, std::sqrt(2.0 * VH_(IX_)) / RH_(IX_))},
                "*** Stop in vfunc: Illegal value!!! ***");
  return std::sqrt(2.0 * W) / r;
}

// Electron density of the envelope at radius r, on the interval searched
// from the outermost point.
double DepthChoice::electron_density(double r) const {
  int I = 1;
  FINTVL(r, RH_.data(), NDIM_, I);
  const double t = r - RH_(I);
  return (*NEIN_)(I) + t * (BN_(I) + t * (CN_(I) + t * DN_(I)));
}

// Velocity and density of point K at its radius.
void DepthChoice::fill_point(int K) {
  auto& RMOD = res_.RMOD;
  res_.VMOD(K) = vfunc(RMOD(K));
  res_.RHOMOD(K) = envelope_ ? electron_density(RMOD(K)) : res_.CMASS / (RMOD(K) * RMOD(K) * res_.VMOD(K));
}

// A new point I halfway between points I-1 and I, the points from I on
// moving one place inward.
void DepthChoice::insert(int I) {
  auto& RMOD = res_.RMOD;
  VINDEX(RMOD, res_.VMOD, res_.RHOMOD, ND_, NCUR_ - I, I);
  RMOD(I) = (RMOD(I) + RMOD(I - 1)) / 2.0;
  IX_ = 1;
  fill_point(I);
  fortio::write_list(outrub_, " K: ", I, "  R: ", RMOD(I), "  RHO: ", res_.RHOMOD(I), "  V: ", res_.VMOD(I));
  ++NCUR_;
}

// The grid in cm with P = (v r)^2/2, its monotone cubic, the end velocities,
// Mdot/(4 pi) and the density at the last grid point.
void DepthChoice::wind_in_cgs() {
  auto& RH = RH_;
  auto& VH = VH_;
  fortio::write_list(outrub_, " LAST POINT HYDROD. GRID : ", RH(NDIM_));
  if (RH(1) < res_.RMAX) res_.RMAX = RH(1);
  for (int I = 1; I <= NDIM_; ++I) {
    VH(I) = VH(I) * 1e5;
    RH(I) = params_.RSTAR * RH(I) * 6.96e10;
    VH(I) = 0.5 * VH(I) * VH(I) * RH(I) * RH(I);
  }
  RPH_ = RH(NDIM_);
  MONPCF(RH.data(), VH.data(), BP_.data(), CP_.data(), DP_.data(), NDIM_);
  res_.VMAX = std::sqrt(2.0 * VH(1)) / RH(1);
  res_.VMIN = std::sqrt(2.0 * VH(NDIM_)) / RPH_;
  res_.CMASS = XMLOSS_ * 2e33 / (PI4 * 3.1558e7);
  if (envelope_) {
    MONPCF(RH.data(), NEIN_->data(), BN_.data(), CN_.data(), DN_.data(), NDIM_);
    res_.RHOPHO = (*NEIN_)(NDIM_);
  } else {
    res_.RHOPHO = res_.CMASS / (RPH_ * RPH_) / res_.VMIN;
  }
  fortio::write_list(outrub_, "XMLOSS IN E-6 SOLAR MASS/YEAR = ", XMLOSS_ * 1e6, "  = ", res_.CMASS, "  G/S");
  fortio::write_list(outrub_, "VMAX = ", res_.VMAX / 1e5, "   VMIN = ", res_.VMIN / 1e5, "    RHOPHO = ", res_.RHOPHO);
  KAPPA_ = envelope_ ? SIGTH : SIGTH * (1.0 + 2.0 * YHE_) / ((1.0 + 4.0 * YHE_) * XMH);
}

// The outer boundary: fast enough and not too thin.
void DepthChoice::outer_boundary() {
  auto& RMOD = res_.RMOD;
  double& RMAX = res_.RMAX;
  for (int rep = 0;; ++rep) {
    if (rep > 200)
      core::fatal({fortio::list_line(" SMODEL: RMAX=", RMAX, " DOES NOT SETTLE")}, "SMODEL: NO OUTER RADIUS");
    RMOD(1) = RMAX * RPH_;
    // The envelope continues beyond its outer point as r^-7.
    res_.TAUMIN = envelope_ ? SIGTH * (*NEIN_)(1) * RMOD(1) / 6.0 : res_.CMASS * KAPPA_ / (res_.VMAX * RMAX * RPH_);
    res_.VMOD(1) = vfunc(RMOD(1));
    fortio::write_list(outrub_, " FIRST POINTS: ");
    fortio::write_list(outrub_, " R: ", RMOD(1), "  V: ", res_.VMOD(1));
    if (res_.VMOD(1) / res_.VMAX < 0.8) {
      RMAX = 1.2 * RMAX;
      if (RMAX * RPH_ > RH_(1)) RMAX = RH_(1) / RPH_;
      continue;
    }
    res_.RHOMOD(1) = envelope_ ? electron_density(RMOD(1)) : res_.CMASS / (RMOD(1) * RMOD(1) * res_.VMOD(1));
    if (res_.RHOMOD(1) < F1EM20) {
      out_.print_list("RMAX ALT =", RMAX);
      RMAX = 0.9 * RMAX;
      RMOD(1) = RMAX * RPH_;
      out_.print_list("RMAX NEU =", RMAX);
      continue;
    }
    return;
  }
}

// RDAT, the radius where the wind reaches 4.5 sound speeds of TEFF, the
// scales of the choice, and the photospheric point ND1.
void DepthChoice::report_scales() {
  VSOUND_ = std::sqrt((envelope_ ? BOLTZ_ENVELOPE : HPL / HK) * params_.TEFF / (0.61 * XMH));
  FINTVL(4.5 * (VSOUND_ * RPH_) * (VSOUND_ * RPH_), VH_.data(), NDIM_, IX_);
  RDAT_ = RH_(IX_) / RPH_;
  fortio::write_list(outrub_, " VORGEGEB. TAUMAX = ", res_.TAUMAX, "/  TAUMIN = ", res_.TAUMIN);
  fortio::write_list(outrub_, " RMAX = ", res_.RMAX, "/   RDAT = ", RDAT_);
  fortio::write_list(outrub_, " VSOUND( WITH TEFF ) = ", VSOUND_ / 1e5, " KM/S");
  fortio::write(outrub_, "(1X,A)", std::string(50, '-'));
  fortio::write_list(outrub_, " ND1( LOG TAUTH.) = ", g_.ND1, " ND2( GRADV  ) = ", g_.ND2);
  fortio::write_list(outrub_, " ND3( RHO2/RHO1 ) = ", g_.ND3, " ND4( R<RDAT ) = ", g_.ND4);
  fortio::write(outrub_, "(1X,A)", std::string(50, '-'));
  out_.print("('  NDIM= ',I4,' R/R*(NDIM)= ',F7.3)", NDIM_, RH_(NDIM_) / RPH_);

  const int ND1 = g_.ND1;
  res_.RMOD(ND1) = RPH_;
  res_.VMOD(ND1) = res_.VMIN;
  res_.RHOMOD(ND1) = res_.RHOPHO;
  out_.print("(2X,'ND1 = ',I4,' R/R*(ND1 )= ',F7.3,' RHO(ND1)= ',E10.3)", ND1, res_.RMOD(ND1) / RPH_, res_.RHOPHO);
  fortio::write_list(outrub_, " FIRST POINTS: ");
  fortio::write_list(outrub_, " R: ", RPH_, "  RHO: ", res_.RHOPHO, "  V: ", res_.VMIN);
}

// ND1 points even in the logarithm of the Thomson depth; a depth scale that
// runs below the photosphere is shrunk and the group placed again.
void DepthChoice::log_depth_points() {
  auto& RMOD = res_.RMOD;
  double& TAUMAX = res_.TAUMAX;
  const int ND1 = g_.ND1;
  for (;;) {
    if (!(TAUMAX > res_.TAUMIN))
      core::fatal({fortio::list_line(" SMODEL: TAUMAX=", TAUMAX, " NOT ABOVE TAUMIN=", res_.TAUMIN)},
                  envelope_ ? "STOP in SMODEL: Taumin > Taumax!!!" : "SMODEL: NO OPTICAL-DEPTH SCALE");
    const double DLOGT = std::log10(TAUMAX / res_.TAUMIN) / (ND1 - 1);
    const double F = 1.0 - std::pow(10.0, -DLOGT);
    IX_ = 1;
    bool restart = false;
    for (int K = 2; K <= ND1 - 1; ++K) {
      RMOD(K) = RMOD(K - 1) - res_.TAUMIN * std::pow(10.0, (K - 1) * DLOGT) * F / (KAPPA_ * res_.RHOMOD(K - 1));
      if (RMOD(K) < RPH_) {
        TAUMAX = TAUMAX * 4.0 / 5.0;
        fortio::write_list(outrub_, "");
        fortio::write(outrub_, "(A)", "TAUMAX ZU GROSS GEWAEHLT");
        fortio::write(outrub_, "(2X,'TAUMAX= ',1PE11.4)", TAUMAX);
        restart = true;
        break;
      }
      fill_point(K);
      fortio::write_list(outrub_, " K: ", K, "  R: ", RMOD(K), "  RHO: ", res_.RHOMOD(K), "  V: ", res_.VMOD(K));
    }
    if (!restart) break;
  }
  NCUR_ = ND1;
}

// `count` points, each halfway into the interval (i, i+1), i >= first - 1,
// where gap(i) is largest; an interval after the first candidate counts only
// when `eligible`.
template <class Gap, class Eligible>
void DepthChoice::insert_at_largest(int count, int first, Gap gap, Eligible eligible) {
  for (int n = 1; n <= count; ++n) {
    double GMAX = gap(first - 1);
    int KINS = first;
    for (int i = first; i <= NCUR_ - 1; ++i) {
      const double X = gap(i);
      if (X > GMAX && eligible(i)) {
        GMAX = X;
        KINS = i + 1;
      }
    }
    insert(KINS);
  }
}

// ND2 points where the velocity changes most from one point to the next
// (for OBO only where the wind is faster than the sound speed of TEFF).
void DepthChoice::insert_by_velocity_change() {
  const auto& VMOD = res_.VMOD;
  fortio::write_list(outrub_, " **** ND2 **** ");
  const double VLIM = OBJTYPE_ == "OBO" ? VSOUND_ : 0.0;
  insert_at_largest(
      g_.ND2, 2, [&](int i) { return (VMOD(i) - VMOD(i + 1)) / VMOD(i); },
      [&](int i) { return VMOD(i + 1) >= VLIM; });
}

// ND3 points where the density rises most from one point to the next.
void DepthChoice::insert_by_density_ratio() {
  const auto& RHOMOD = res_.RHOMOD;
  fortio::write_list(outrub_, " *** ND3 *** ");
  insert_at_largest(
      g_.ND3, 2, [&](int i) { return RHOMOD(i + 1) / RHOMOD(i); }, [](int) { return true; });
}

// ND4 points in the widest radial gaps inside RDAT.
void DepthChoice::insert_inside_rdat() {
  const auto& RMOD = res_.RMOD;
  fortio::write_list(outrub_, " *** ND4 *** ");
  // The innermost point always lies inside RDAT; the first interval needs a
  // point before IDAT.
  int IDAT = NCUR_;
  for (int K = 1; K <= NCUR_; ++K) {
    if (RMOD(K) / RPH_ < RDAT_) {
      IDAT = K;
      break;
    }
  }
  IDAT = std::max(IDAT, 2);
  insert_at_largest(
      g_.ND4, IDAT, [&](int i) { return RMOD(i) - RMOD(i + 1); }, [](int) { return true; });
}

// log10 Thomson depth at the points by the trapezoid from TAUMIN.
void DepthChoice::thomson_depths() {
  const auto& RMOD = res_.RMOD;
  const auto& RHOMOD = res_.RHOMOD;
  tau_ = res_.TAUMIN;
  TAUTHOM_(1) = std::log10(tau_);
  for (int K = 1; K <= NCUR_ - 1; ++K) {
    tau_ += 0.5 * KAPPA_ * (RHOMOD(K) + RHOMOD(K + 1)) * (RMOD(K) - RMOD(K + 1));
    TAUTHOM_(K + 1) = std::log10(tau_);
  }
}

// OBO: ND5 points even in log Thomson depth over 60 in depth from the first
// point beyond a depth of 0.05.
void DepthChoice::log_depth_points_beyond_005() {
  auto& RMOD = res_.RMOD;
  const auto& RHOMOD = res_.RHOMOD;
  const int ND5 = g_.ND5;
  fortio::write_list(outrub_, " **** ND5 **** ");
  int IG = NCUR_ - 1;
  for (int K = 2; K <= NCUR_; ++K) {
    if (TAUTHOM_(K) > FM13) {
      IG = RMOD(K) == RPH_ ? K - 1 : K;
      break;
    }
  }
  IG = std::max(IG, 2);
  const double DLT = LOG60 / (ND5 - 1);
  const double F5 = 1.0 - std::pow(10.0, -DLT);
  int KPOS = IG;
  double S = KAPPA_ * RHOMOD(IG - 1);
  double XJ = -1.0;
  for (int n = 1; n <= ND5; ++n) {
    const double dtau = std::pow(10.0, TAUTHOM_(IG)) * std::pow(10.0, XJ * DLT) * F5;
    for (int i = IG + 1; i <= NCUR_; ++i) {
      const double H5 = RMOD(i - 1) - RMOD(i);
      out_.print_list(" k=", i, " h5=", H5, " delta=", dtau / S);
      if (H5 > dtau / S && i >= KPOS) {
        KPOS = i;
        out_.print_list(" k=", i, " i=", i, " ig=", IG);
        break;
      }
      S = KAPPA_ * RHOMOD(i - 1);
    }
    VINDEX(RMOD, res_.VMOD, res_.RHOMOD, ND_, NCUR_ - KPOS, KPOS);
    S = KAPPA_ * RHOMOD(KPOS - 1);
    RMOD(KPOS) = RMOD(KPOS - 1) - dtau / S;
    IX_ = 1;
    fill_point(KPOS);
    out_.print_list(" I: ", KPOS, "  R: ", RMOD(KPOS) / RPH_, "  RHO: ", RHOMOD(KPOS), "  V: ", res_.VMOD(KPOS) / 1e5);
    ++NCUR_;
    thomson_depths();
    for (int K = 2; K <= NCUR_; ++K) out_.print_list("k=", K, "tauthom(k)=", TAUTHOM_(K), " r(k)=", RMOD(K) / RPH_);
    XJ += 1.0;
  }
  out_.print_list("(1) opt1=", res_.OPT1);
  fortio::write_list(outrub_, "              MIT TRAPEZ: TAUMAX(THOMSON) = ", tau_);
}

// The midpoint next to the innermost point.
void DepthChoice::innermost_midpoint() {
  auto& RMOD = res_.RMOD;
  const int ND = ND_;
  fortio::write_list(outrub_, " PHOTOSPHERIC POINT :");
  if (NCUR_ != ND - 2)
    core::fatal({fortio::list_line(" SMODEL:", NCUR_, " POINTS PLACED INSTEAD OF", ND - 2)},
                "SMODEL: WRONG NUMBER OF POINTS");
  VINDEX(RMOD, res_.VMOD, res_.RHOMOD, ND, 0, ND - 2);
  RMOD(ND - 2) = RMOD(ND - 1) + 0.5 * (RMOD(ND - 3) - RMOD(ND - 1));
  fill_point(ND - 2);
  fortio::write_list(outrub_, " K: ", ND - 2, "  R: ", RMOD(ND - 2), "  RHO: ", res_.RHOMOD(ND - 2),
                     "  V: ", res_.VMOD(ND - 2));
}

// The point at 0.95 of the outer radius (or halfway to the next point).
void DepthChoice::point_near_outer_radius() {
  auto& RMOD = res_.RMOD;
  auto& VMOD = res_.VMOD;
  auto& RHOMOD = res_.RHOMOD;
  fortio::write_list(outrub_, " POINT AT 0.95*RMAX :");
  for (int K = ND_ - 1; K >= 2; --K) {
    RMOD(K + 1) = RMOD(K);
    VMOD(K + 1) = VMOD(K);
    RHOMOD(K + 1) = RHOMOD(K);
  }
  RMOD(2) = 0.95 * RMOD(1);
  if (RMOD(2) <= RMOD(3)) RMOD(2) = 0.5 * (RMOD(3) + RMOD(1));
  IX_ = 1;
  fill_point(2);
  fortio::write_list(outrub_, " K: ", 2, "  R: ", RMOD(2), "  RHO: ", RHOMOD(2), "  V: ", VMOD(2));
  NCUR_ = ND_;
}

// The final points; points placed outside their interval (the log-depth
// group of OBO beyond the depth of the model) would leave radii out of
// order.
void DepthChoice::report_final_points() {
  const auto& RMOD = res_.RMOD;
  fortio::write_list(outrub_, " ENDGUELTIGE SCHICHTUNG ");
  for (int K = 1; K <= ND_; ++K)
    fortio::write_list(outrub_, " K : ", K, "  R : ", RMOD(K) / RPH_, "  RHO : ", res_.RHOMOD(K),
                       "  V : ", res_.VMOD(K) / 1e5);
  // A point without a radius is named, not printed.
  for (int K = 1; K <= ND_; ++K) {
    if (std::isfinite(RMOD(K))) continue;
    core::fatal({fortio::list_line(" SMODEL: DEPTH POINT", K, " GETS NO RADIUS (RMAX=", res_.RMAX, ")")},
                "SMODEL: DEPTH POINTS OUT OF ORDER");
  }
  for (int K = 2; K <= ND_; ++K) {
    if (RMOD(K) < RMOD(K - 1)) continue;
    core::fatal({fortio::list_line(" SMODEL: DEPTH POINT", K, " R/R*=", RMOD(K) / RPH_, " DOES NOT LIE INSIDE POINT",
                                   K - 1, " R/R*=", RMOD(K - 1) / RPH_)},
                "SMODEL: DEPTH POINTS OUT OF ORDER");
  }
}

// Thomson depth of the model by the trapezoid and over the density cubic.
void DepthChoice::final_thomson_depth() {
  const auto& RMOD = res_.RMOD;
  const auto& RHOMOD = res_.RHOMOD;
  thomson_depths();
  fortio::write_list(outrub_, "              MIT TRAPEZ: TAUMAX(THOMSON) = ", tau_);
  MONPCF(RMOD.data(), RHOMOD.data(), BR_.data(), CR_.data(), DR_.data(), ND_);
  double& TAUMAX = res_.TAUMAX;
  TAUMAX = res_.TAUMIN;
  for (int K = 1; K <= ND_ - 1; ++K) {
    const double hh = RMOD(K + 1) - RMOD(K);
    TAUMAX -= KAPPA_ * hh * (RHOMOD(K) + hh * (BR_(K) / 2.0 + hh * (CR_(K) / 3.0 + hh * DR_(K) / 4.0)));
  }
  fortio::write_list(outrub_, "MIT SPLINE INTERPOLATION: TAUMAX(THOMSON) = ", TAUMAX);
}

// dw/du = v r^2 dv/dr = dP/dr - v^2 r at the points; the grid back to
// velocities in cm/s.
void DepthChoice::velocity_gradients() {
  const auto& RMOD = res_.RMOD;
  const auto& VMOD = res_.VMOD;
  IX_ = 1;
  for (int K = 1; K <= ND_; ++K) {
    FINTVL(RMOD(K), RH_.data(), NDIM_, IX_);
    const double t = RMOD(K) - RH_(IX_);
    const double GRADV = BP_(IX_) + 2.0 * CP_(IX_) * t + 3.0 * DP_(IX_) * t * t - VMOD(K) * VMOD(K) * RMOD(K);
    if (GRADV == 0.0 || !std::isfinite(GRADV))
      core::fatal({fortio::list_line(" SMODEL: VELOCITY GRADIENT", GRADV, " AT R/R*=", RMOD(K) / RPH_)},
                  "SMODEL: NO VELOCITY GRADIENT");
    BR_(K) = GRADV;
    res_.TINV(K) = 1.0 / GRADV;
  }
  for (int I = 1; I <= NDIM_; ++I) VH_(I) = std::sqrt(2.0 * VH_(I)) / RH_(I);
}

// The grid of the wind and the depth points with their gradients.
void DepthChoice::report_tables() {
  const auto& RMOD = res_.RMOD;
  fortio::write_list(outrub_, "");
  fortio::write(outrub_, "(6X,A)", "R2,V2-SCHICHTUNG AUS D. HYDROD. LOESUNG");
  fortio::write_list(outrub_, "");
  fortio::write(outrub_, "(8X,'R2-GRID',9X,'V2-SCHICHTUNG IN KM/S')");
  fortio::write_list(outrub_, "");
  for (int n = 0; n < (NDIM_ + 4) / 5; ++n) {
    const int I = 1 + 5 * n;
    fortio::write(outrub_, "(2X,'R2(',I3,')= ',1PE11.4,3X,'V2(',I3,')= ',1PE11.4)", I, RH_(I), I, VH_(I) / 1e5);
  }
  fortio::write_list(outrub_, "");
  if (envelope_)
    fortio::write(outrub_,
                  "(2X,'RADIUS IN CM',10X,'R/RSTAR',6X,'NE IN 1/CM**3',12X,'V IN KM/S',12X,'V/VMAX',5X,'GRADV')");
  else
    fortio::write(outrub_,
                  "(2X,'RADIUS IN CM',10X,'R/RSTAR',6X,'RHO IN G/CM**3',11X,'V IN KM/S',12X,'V/VMAX',5X,'GRADV')");
  fortio::write_list(outrub_, "");
  for (int K = 1; K <= ND_; ++K)
    fortio::write(outrub_,
                  "(1X,'R(',I3,')= ',1PE11.4,2X,E11.4,2X,'RHO(',I3,')= ',E11.4,2X,'V(',I3,')= ',E11.4,2X,E10.4,2X,"
                  "E11.4)",
                  K, RMOD(K), RMOD(K) / RPH_, K, res_.RHOMOD(K), K, res_.VMOD(K) / 1e5, res_.VMOD(K) / res_.VMAX,
                  BR_(K));
}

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
    core::fatal({fortio::list_line(" VINDEX: NO ROOM FOR POINT", I + M + 1, " OF", N)}, "VINDEX: TOO MANY POINTS");
  for (int J = I + M; J >= I; --J) {
    A1(J + 1) = A1(J);
    A2(J + 1) = A2(J);
    A3(J + 1) = A3(J);
  }
}

DepthGrid SMODEL(const DepthGroups& g, int NDIM, core::Array1<double>& RH, core::Array1<double>& VH,
                 const DensitySource& density, const DepthChoiceParams& params, std::ostream& outrub,
                 core::OutputChannel& out) {
  if (NDIM < 2 || g.ND1 < 2 || g.ND1 + g.ND2 + g.ND3 + g.ND4 + g.ND5 != g.ND - 2)
    core::fatal({fortio::list_line(" SMODEL: NDIM=", NDIM, " ND=", g.ND, " GROUPS", g.ND1, g.ND2, g.ND3, g.ND4, g.ND5)},
                "SMODEL: WRONG NUMBER OF POINTS");
  if (density.kind == DensitySource::Kind::envelope && (density.NE == nullptr || density.NE->extent(1) < NDIM))
    core::fatal({fortio::list_line(" SMODEL: NO ELECTRON DENSITIES FOR THE", NDIM, " POINTS OF THE STRUCTURE")},
                "SMODEL: WRONG NUMBER OF POINTS");
  DepthChoice c(g, NDIM, RH, VH, density, params, outrub, out);
  c.wind_in_cgs();
  c.outer_boundary();
  c.report_scales();
  c.log_depth_points();
  c.insert_by_velocity_change();
  c.insert_by_density_ratio();
  c.insert_inside_rdat();
  c.thomson_depths();
  if (c.obo_group()) c.log_depth_points_beyond_005();
  c.innermost_midpoint();
  c.point_near_outer_radius();
  c.report_final_points();
  c.final_thomson_depth();
  c.velocity_gradients();
  c.report_tables();
  return c.result();
}

}  // namespace hydro
