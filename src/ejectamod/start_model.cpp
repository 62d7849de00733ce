// \brief The supernova start model (STARTMODEL): density laws and tables on
// 250 points, the search of the inner radius of the desired Thomson depth,
// and the Thomson depth of a structure (TAUTHOMSON).
#include "ejectamod/start_model.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "ejectamod/masses.hpp"
#include "ejectamod/zones.hpp"
#include "fortio/format.hpp"
#include "hydro/smodel/aitken.hpp"
#include "numerics/bounded_interpolation.hpp"

namespace ejectamod {

using numerics::bounded::MONPCF;

namespace {

// Finds the supernova start model by trial: a density law or table is laid on NDSTART radii for
// one inner radius, its Thomson depth is integrated inward, and the radius is moved until the
// depth at the innermost point matches TAUMAX. STARTMODEL runs this loop on a single StartModel,
// which PassBuilder refills in every pass, and keeps a history of depths and radii from which
// AITKEN interpolates the next trial. During the loop the radii are in solar radii; after it they
// are divided by RMIN and the velocities are set. The printing and table helpers rely on that
// later state.
constexpr int NHIST = 100;  // entries of the history of the inner-radius search

// The density law of one pass: radii (solar radii) from RMAX to RMIN,
// density and mean mass per electron.
class PassBuilder {
 public:
  PassBuilder(const InputValues& in, const Envelope& env, StartModel& sm, core::OutputChannel& out)
      : in_(in), env_(env), sm_(sm), out_(out) {}

  // Overwrites R, RHO and XMUE completely, so nothing of an earlier trial radius survives. V is
  // left alone because it is set from the final radii after the search.
  void build(double RMIN, bool banner) {
    if (banner) print_banner();
    if (in_.NOPTDLAW == POWER_LAW || in_.NOPTDLAW == EXPONENTIAL)
      analytic_law(RMIN);
    else
      table_law(RMIN);
  }

 private:
  void print_banner() {
    const char* text = in_.NOPTDLAW == POWER_LAW     ? "*** Using power law density ***"
                       : in_.NOPTDLAW == EXPONENTIAL ? "*** Using exponential density law ***"
                                                     : "*** Using external density structure ***";
    const std::string stars(std::string(text).size(), '*');
    out_.print_list(stars);
    out_.print_list(text);
    out_.print_list(stars);
  }

  void radii(double RMAX, double RMIN) {
    auto& R = sm_.R;
    R(1) = RMAX;
    R(NDSTART) = RMIN;
    // Equal steps in radius, (RMAX - RMIN) / 249 for 250 points. The two ends are assigned
    // directly, so rounding cannot shift them.
    for (int i = 2; i < NDSTART; ++i) R(i) = RMAX - (i - 1) * (RMAX - RMIN) / (NDSTART - 1);
  }

  void analytic_law(double RMIN) {
    // RMAXIN is a multiple of the trial radius here, so the grid stretches with RMIN: RMIN = 100
    // and RMAXIN = 2.5 reach out to 250 solar radii, and RMAXIN of 1 or less gives 300. In
    // table_law the same input is a radius in solar radii.
    const double RMAX = in_.RMAXIN > 1.0 ? in_.RMAXIN * RMIN : 3.0 * RMIN;
    radii(RMAX, RMIN);
    const double mu1 = env_.MUEIN(1);
    // The depth from infinity is finite only for NPOW > 1. With NPOW = 7 the normalisation makes
    // it (RPHOT / r)^6, thus 1 at RPHOT and 64 at half of it.
    const double NPOW = in_.NPOW;
    // Scale length of the exponential law in cm: the distance that matter moving at VEXP covers in
    // TSEC.
    const double vt = in_.VEXP * in_.TSEC;
    // Normalised so that the Thomson depth from infinity is 1 at RPHOT.
    const double K = in_.NOPTDLAW == POWER_LAW ? (NPOW - 1.0) / SIGTH * XMH * mu1 * std::pow(in_.RPHOT, NPOW - 1.0)
                                               : std::exp(in_.RPHOT / vt) / SIGTH * XMH * mu1 / in_.VEXP / in_.TSEC;
    for (int i = 1; i <= NDSTART; ++i) {
      const double r = sm_.R(i) * RSUN;
      sm_.RHO(i) = in_.NOPTDLAW == POWER_LAW ? K * std::pow(r, -NPOW) : K * std::exp(-r / vt);
      sm_.XMUE(i) = mu1;
    }
  }

  void table_law(double RMIN) {
    const auto& RIN = env_.RIN;
    const int NZ = env_.NZ;
    // The first pass has RMIN = RSTAR, so there this warning comes just before one of the two
    // stops on RMIN below and shows the range the table covers.
    if (env_.RSTAR < RIN(1) || env_.RSTAR > RIN(NZ)) {
      out_.line("");
      out_.print_list("************  Warning!!!!!************");
      out_.print_list("      Rstar not within input grid!       ");
      out_.print("('Rmin: ',F10.3,' Ro  Rmax: ',F10.3,' Ro')", RIN(1), RIN(NZ));
      out_.print_list(std::string(38, '*'));
      out_.line("");
    }
    out_.print_list("rmin =", RMIN, "  rin(1) =", RIN(1));
    if (RMIN < RIN(1)) core::fatal({}, "STOP(STARTMODEL): RMIN too small!!!");
    if (RMIN > RIN(NZ)) core::fatal({}, "STOP(STARTMODEL): RMIN too large!!!");
    if (NZ < 2)
      core::fatal({fortio::list_line("STARTMODEL: a density table of", NZ, "point has no interval")},
                  "STOP(STARTMODEL): density table too short");
    core::Array1<double> BR(NZ), CR(NZ), DR(NZ), BM(NZ), CM(NZ), DM(NZ);
    MONPCF(RIN.data(), env_.RHOIN.data(), BR.data(), CR.data(), DR.data(), NZ);
    MONPCF(RIN.data(), env_.MUEIN.data(), BM.data(), CM.data(), DM.data(), NZ);
    // Evaluates density and mass per electron in the same interval K, with d measured from the
    // interval's lower radius, where the cubic's coefficients are defined.
    auto at = [&](double r, int& K, double& rho, double& mue) {
      FINDR(r, RIN.data(), NZ, K);
      const double d = r - RIN(K);
      rho = env_.RHOIN(K) + d * (BR(K) + d * (CR(K) + d * DR(K)));
      mue = env_.MUEIN(K) + d * (BM(K) + d * (CM(K) + d * DM(K)));
    };
    // An absolute outer radius, unlike the factor of the analytic laws; 1 or less selects the
    // outer end of the table.
    const double RMAX = in_.RMAXIN > 1.0 ? in_.RMAXIN : RIN(NZ);
    // Radii beyond the table have no interval to be interpolated on.
    if (RMAX > RIN(NZ) || RMAX <= RMIN)
      core::fatal({fortio::list_line("STARTMODEL: outer radius", RMAX, "Ro, inner radius", RMIN, "Ro, table from",
                                     RIN(1), "to", RIN(NZ), "Ro")},
                  "STOP(STARTMODEL): RMAX outside the density table");
    radii(RMAX, RMIN);
    sm_.RHO(1) = env_.RHOIN(NZ);
    sm_.XMUE(1) = env_.MUEIN(NZ);
    int K = 1;
    at(RMIN, K, sm_.RHO(NDSTART), sm_.XMUE(NDSTART));
    for (int i = 2; i < NDSTART; ++i) {
      // The radii decrease with i while FINDR searches upward from K. Without the reset the
      // bracket of a larger radius would be kept for a smaller one.
      K = 1;
      at(sm_.R(i), K, sm_.RHO(i), sm_.XMUE(i));
    }
  }

  const InputValues& in_;
  const Envelope& env_;
  StartModel& sm_;
  core::OutputChannel& out_;
};

// Thomson depth of the pass's model.
core::Array1<double> thomson_depth(const StartModel& sm) {
  core::Array1<double> r(NDSTART), ne(NDSTART);
  for (int i = 1; i <= NDSTART; ++i) {
    // TAUTHOMSON needs cm and electrons per cm^3, hence RSUN here and the division of the density
    // by the mass per electron, XMH * XMUE.
    r(i) = sm.R(i) * RSUN;
    ne(i) = sm.RHO(i) / (XMH * sm.XMUE(i));
  }
  return TAUTHOMSON(r, ne, NDSTART);
}

// The run stops when the converged inner radius is not the stellar radius
// of the input: the temperature, epoch and radius that would make it so.
void stop_inconsistent(const InputValues& in, const Envelope& env, double RMIN) {
  // Solves L = 4 pi R^2 sigma T^4 for T at the converged radius. T goes as R^(-1/2), so a radius 1
  // per cent smaller calls for a temperature about 0.5 per cent higher at the same luminosity.
  const double T = std::pow(std::pow(10.0, in.LOGL) * LSUN / (PI4 * SIGSB * std::pow(RMIN * RSUN, 2)), 0.25);
  const std::string stars = " " + std::string(70, '*');
  core::fatal({"", fortio::list_line(stars), fortio::list_line("  Model inconsistent!! To reach Tau_th=", in.TAUMAX),
               fortio::list_line("  and lg(L/Lo)=", in.LOGL, ", change BASIC PARAMETER line in input file to"),
               fortio::format("(2X,F12.6,' , ',F7.4,' , ',F12.6)", T, env.EPOCH, RMIN), fortio::list_line(stars), ""},
              "Stop in STARTMODEL");
}

void print_accepted(const StartModel& sm, double TAUSUM, core::OutputChannel& out) {
  const std::string eq(55, '=');
  out.print("(/,/,A)", eq);
  out.print("(2X,'Rmin:              ',F12.4,' Ro')", sm.RMIN);
  out.print("(2X,'Tau_Th.(max):      ',F12.8)", TAUSUM);
  out.print("(2X,'v at inner radius: ',F12.4,' km/s')", sm.V(NDSTART) / 1e5);
  out.print("(A)", eq);
}

std::string startmodel_table(const StartModel& sm) {
  std::string text;
  for (int i = 1; i <= NDSTART; ++i)
    text += fortio::format("(3E15.5)", sm.R(i) * sm.RMIN * RSUN, sm.V(i), sm.RHO(i)) + "\n";
  return text;
}

void print_mass_and_luminosity(const StartModel& sm, const Envelope& env, core::OutputChannel& out) {
  core::Array1<double> r(NDSTART), rho(NDSTART), v(NDSTART);
  for (int k = 1; k <= NDSTART; ++k) {
    // TOTALMASS is given the points innermost first, so k = 1 takes point NDSTART. The factor RMIN
    // * RSUN turns the scaled radii back into cm, which requires sm.RMIN to be set already.
    r(k) = sm.RMIN * RSUN * sm.R(NDSTART + 1 - k);
    rho(k) = sm.RHO(NDSTART + 1 - k);
    v(k) = sm.V(NDSTART + 1 - k);
  }
  const MassAndEnergy me = TOTALMASS(r.data(), rho.data(), v.data(), NDSTART);
  const double L = PI4 * std::pow(sm.RMIN * RSUN, 2) * SIGSB * std::pow(env.TEFF, 4);
  const double logL = std::log10(L / LSUN);
  // The magnitude is 4.8 at one solar luminosity; logL = 10 gives 4.8 - 25 = -20.2.
  const double Mbol = 4.8 - 2.5 * logL;
  const std::string eq(62, '=');
  out.line("");
  out.print_list(eq);
  out.print("(2X,'Mtot: ',F8.3,' Mo    Ekin: ',1PE9.3,' erg',/)", me.M / MSUN, me.E);
  out.print("(2X,'Luminosity: ',E10.4,' erg/s =  ',E10.4,' Lsun ')", L, L / LSUN);
  out.print("(2X,'Mbol ',F8.3)", Mbol);
  out.print("(2X,'log(L/Lo) = ',F8.5)", logL);
  out.print_list(eq);
  out.line("");
}

}  // namespace

core::Array1<double> TAUTHOMSON(const core::Array1<double>& R, const core::Array1<double>& NE, int N) {
  core::Array1<double> B(N), C(N), D(N), TAU(N);
  MONPCF(R.data(), NE.data(), B.data(), C.data(), D.data(), N);
  TAU(1) = SIGTH * NE(1) * R(1) / 6.0;
  for (int i = 1; i <= N - 1; ++i) {
    const double h = R(i + 1) - R(i);
    // Exact integral of the interval's cubic from R(i) to R(i + 1). The radii decrease, so h is
    // negative and the minus sign makes the depth grow inward.
    TAU(i + 1) = TAU(i) - SIGTH * h * (NE(i) + B(i) * h / 2.0 + C(i) * h * h / 3.0 + D(i) * h * h * h / 4.0);
  }
  return TAU;
}

StartModel STARTMODEL(const InputValues& in, Envelope& env, core::OutputChannel& out) {
  if (in.NOPTDLAW < POWER_LAW || in.NOPTDLAW > EXTERNAL_TABLE)
    core::fatal({fortio::list_line("STARTMODEL: noptdlaw = ", in.NOPTDLAW, " not valid!")}, "");
  StartModel sm;
  PassBuilder pass(in, env, sm, out);
  double RMIN = env.RSTAR;
  // ITER is the index of the newest history entry. It starts at 2 because the first full pass
  // supplies two seed points; it stays 2 when the radius is reduced, so that pass seeds the
  // history instead.
  int ITER = 2;
  bool reduced = false;
  double xhist[NHIST + 1] = {}, tauhist[NHIST + 1] = {};
  double TAUSUM = 0.0;
  for (;;) {
    pass.build(RMIN, ITER == 2);
    const core::Array1<double> TAU = thomson_depth(sm);
    TAUSUM = TAU(NDSTART);
    // A TAUMAX this small switches the search off: the first pass, built at RSTAR, is taken as it
    // is.
    if (in.TAUMAX < 0.001) {
      RMIN = env.RSTAR;
      break;
    }
    out.print_list("tausum= ", TAUSUM);
    // Leaves RMIN equal to the radius sm was built with. The scaling after the loop depends on
    // this, so a change of RMIN must be followed by another build.
    if (std::abs(in.TAUMAX - TAUSUM) <= 1e-7) break;
    tauhist[ITER] = TAUSUM;
    if (ITER == 2) {
      if (TAUSUM < in.TAUMAX) {
        if (reduced)
          core::fatal({fortio::list_line(" STARTMODEL: tau = ", TAUSUM)},
                      "  STARTMODEL: Can't reach desired tau! Giving up.");
        // One reduction is allowed, and a second depth below TAUMAX stops the run. For a power law
        // with NPOW = 7 the factor 0.8 raises the depth about 0.8^-6 = 3.8 times.
        RMIN = 0.8 * RMIN;
        out.print_list("  RSTAR too large - reduced rmin to ", RMIN);
        reduced = true;
        continue;
      }
      if (TAU(1) > in.TAUMAX) core::fatal({}, "STARTMODEL: Tau at outer radius too large!");
      // The search ends inside the grid because the innermost depth is at least TAUMAX here. J =
      // 120 selects points 118 and 119.
      int J = 1;
      while (TAU(J) < in.TAUMAX) ++J;
      // Two points of this model at or just outside the desired depth start
      // the history; near the outer boundary the first two points serve.
      const int i1 = std::max(1, J - 2);
      // The search variable is -1/r in cm: it rises with depth and is negative for any valid
      // radius.
      xhist[1] = -1.0 / (sm.R(i1) * RSUN);
      tauhist[1] = TAU(i1);
      xhist[2] = -1.0 / (sm.R(i1 + 1) * RSUN);
      tauhist[2] = TAU(i1 + 1);
    }
    // Keeps the write to xhist[ITER + 1] within entry NHIST.
    if (ITER + 1 > NHIST) core::fatal({}, "STARTMODEL: Couldn't find RMIN for desired Taumax");
    // Inverse interpolation: the depths are the abscissae and -1/r the ordinate, read off at
    // TAUMAX.
    const double xnew = hydro::AITKEN(&tauhist[1], &xhist[1], ITER, in.TAUMAX);
    // Written as a negated comparison so that NaN is refused too; zero or a positive value would
    // give no usable radius.
    if (!(xnew < 0.0) || !std::isfinite(xnew))
      core::fatal({fortio::list_line("STARTMODEL: the depths", TAUSUM, "give no inner radius for Taumax", in.TAUMAX)},
                  "STARTMODEL: Couldn't find RMIN for desired Taumax");
    xhist[ITER + 1] = xnew;
    RMIN = -1.0 / (xnew * RSUN);
    ++ITER;
  }

  for (int i = 1; i <= NDSTART; ++i) sm.R(i) = sm.R(i) / RMIN;
  // Changes the caller's zone radii from solar radii to units of RMIN, so env no longer suits
  // another table_law pass, which compares them with solar radii.
  for (int k = 1; k <= env.NZ; ++k) env.RIN(k) = env.RIN(k) / RMIN;
  // Homologous expansion, v = r / t: 1e15 cm after 1e6 s is 1e9 cm/s, or 10000 km/s.
  for (int i = 1; i <= NDSTART; ++i) sm.V(i) = sm.R(i) * RMIN * RSUN / in.TSEC;
  sm.RMIN = RMIN;
  if (std::abs(RMIN / env.RSTAR - 1.0) > 1e-5) stop_inconsistent(in, env, RMIN);
  print_accepted(sm, TAUSUM, out);
  sm.table = startmodel_table(sm);
  print_mass_and_luminosity(sm, env, out);
  return sm;
}

}  // namespace ejectamod
