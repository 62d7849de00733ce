// \brief Photospheric point of a trial wind: d(tau) = chi r^2 du integrated
// from the outer boundary inward over the monotone cubic of chi r^2, a start
// value from the linear integrand and Newton steps on the cubic.
#include "hydro/photosphere.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "numerics/matrix_vector.hpp"

namespace hydro {

// Finds the u = -1/r at which the optical depth of a trial wind reaches a target chosen by object
// type. photosphere_search bundles the target with the iteration state; PHOTPT builds density and
// integrand from the velocity solution, fits the cubic and hands it to PHOTPTS, which brackets the
// target, solves a linear approximation and refines that by Newton steps. Grids run inward, so u
// decreases with the index.
double target_depth(const PhotosphereParams& phot, const IntervalGrid& grid) {
  // The order decides when several flags are set: a given TAUPH beats the type values, and OPTOB
  // beats OPTWR and OPTPN.
  if (phot.OPTTAU) return phot.TAUPH;
  if (grid.OPTOB) return 25.0;
  if (grid.OPTWR) return 100.0;
  if (grid.OPTPN) return 5.0;
  return 1.0;
}

PhotosphereSearch photosphere_search(const StarParams& star, const PhotosphereParams& phot, const IntervalGrid& grid,
                                     const RunControl& run, const CriticalPoint& crit, int M, int MSUM) {
  return {target_depth(phot, grid), star.RPHOT, crit.UC, run.FIRSTIT, M, MSUM};
}

double PHOTPT(const PhotosphereSearch& ps, const RunControl& run, const DerivedParams& der,
              const IntegrationState& integ, const core::Array1<double>& U, const core::Array1<double>& W, int N,
              core::Array1<double>& RHO, core::Array1<double>& CHI, core::OutputChannel& out) {
  // W is v^2/2, so the sqrt(2) here makes U^2 K/sqrt(W) equal to XMDOT/(4 pi r^2 v).
  const double K = integ.XMDOT / (4.0 * PI * std::sqrt(2.0));
  const bool model_ne = run.OPTCFT || run.OPTNE;
  for (int i = 1; i <= N; ++i) {
    const double rw = 1.0 / std::sqrt(W(i));
    RHO(i) = U(i) * U(i) * K * rw;
    // The r^2 of the integrand cancels the U^2 of the density. With model_ne, CHI is both input
    // and output, so it must be refilled before another call.
    CHI(i) = model_ne ? (K * der.SIGEREF / 1.2) * CHI(i) * rw : K * der.SIGE * rw;
  }
  core::Array1<double> B(ND1MAX), C(ND1MAX), D(ND1MAX);
  if (N >= 2) numerics::bounded::MONPCF(U.data(), CHI.data(), B.data(), C.data(), D.data(), N);
  return PHOTPTS(ps, U, CHI, B, C, D, N, out);
}

double PHOTPTS(const PhotosphereSearch& ps, const core::Array1<double>& u, const core::Array1<double>& f,
               const core::Array1<double>& b, const core::Array1<double>& c, const core::Array1<double>& d, int N,
               core::OutputChannel& out) {
  const double RPHOT = ps.RPHOT;
  const double TDEP = ps.TDEP;
  const int M = ps.M, MSUM = ps.MSUM;
  const auto x_of = [RPHOT](double U) { return -1.0 / (U * RPHOT); };
  const double xc = x_of(ps.UC);

  // Optical depth at the points; the first interval that reaches TDEP.
  double tau_i = -u(1) * f(1);
  int I = 0;
  // The depth at the first point assumes an integrand constant from there out to u = 0.
  double tau_next = tau_i;
  for (int i = 1; i <= N - 1; ++i) {
    const double h = u(i + 1) - u(i);
    // Exact integral of the cubic. h is negative, so the minus sign makes the depth grow: a
    // constant f = 2 with h = -0.5 adds 1.
    tau_next = tau_i - h * (f(i) + h * (b(i) / 2.0 + h * (c(i) / 3.0 + h * d(i) / 4.0)));
    if (tau_next >= TDEP) {
      I = i;
      break;
    }
    // Skipped by the break, so tau_i stays the depth at the outer end of the interval found.
    tau_i = tau_next;
  }
  if (I == 0) {
    if (!ps.FIRSTIT && (MSUM > 20 || M > 2))
      out.print("(A,F9.3,A,I2,A,I2,A,E10.4,A,E10.4)", "  Given Optical Depth not yet reached - TAU= ", tau_next,
                " MS= ", MSUM, " M= ", M, " RCRIT= ", xc, " RPHOT= ", x_of(u(N)));
    // Zero means "not reached"; a finite radius has a negative u.
    return 0.0;
  }
  const int i = I;
  const double hI = u(i + 1) - u(i);

  // Start value from the integrand taken linear on the interval.
  double S[2] = {0.0, 0.0};
  numerics::LINEAR(&u(i), &f(i), S, 2);
  const double sl = S[0];
  const double A = f(i) - u(i) * sl;
  const double TL = tau_i - (f(i) + sl * hI / 2.0) * hI;
  double Delta = A * A + 2.0 * sl * ((f(i) - u(i) * sl / 2.0) * u(i) + tau_i - TDEP);
  // The line can fall short of TDEP where the cubic reaches it; zero then merges both roots at
  // -A/sl.
  if (Delta < 0.0) Delta = 0.0;
  double U0;
  double R1 = 0.0, R2 = 0.0;
  if (sl == 0.0) {
    // A constant integrand: the depth is linear in u.
    U0 = u(i) + (tau_i - TDEP) / f(i);
    R1 = R2 = U0;
  } else {
    // At R1 the linear integrand equals +sqrt(Delta), at R2 -sqrt(Delta), so R1 is tried first.
    // For u from -1 to -2, f from 2 to 1, tau_i = 0 and TDEP = 1: sl = 1, A = 3, Delta = 2 and R1
    // = -1.586.
    R1 = (-A + std::sqrt(Delta)) / sl;
    R2 = (-A - std::sqrt(Delta)) / sl;
    if (R1 >= u(i + 1) && (R1 <= u(i) || std::abs(u(i) / R1 - 1.0) <= 0.001)) {
      U0 = R1;
    } else if (std::abs(u(i + 1) / R1 - 1.0) <= 0.001) {
      U0 = R1;
    } else if (u(i + 1) <= R2 && R2 <= u(i)) {
      U0 = R2;
    } else {
      out.print_list("3 RPHOT-LIN");
      out.print_list(" S=", tau_i, " TDEP=", TDEP, " TL=", TL);
      out.print_list(" X(I)=", x_of(u(i)), " X(I+1)=", x_of(u(i + 1)));
      out.print_list(" U=", -std::sqrt(Delta) / sl, " BU=", -A / sl);
      out.print_list(" R1=", x_of(R1), " R2=", x_of(R2));
      core::fatal({fortio::list_line(" RCRIT=", xc)}, "RPHOT1");
    }
  }

  // Newton steps on the cubic.
  double U = U0, UOLD = U0;
  double depth = tau_i;
  for (int KIT = 1; KIT <= 200; ++KIT) {
    const double t = U - u(i);
    const double SF = f(i) + t * (b(i) / 2.0 + t * (c(i) / 3.0 + t * d(i) / 4.0));
    depth = tau_i - SF * t;
    const double fU = f(i) + t * (b(i) + t * (c(i) + t * d(i)));
    // The depth has slope -fU in u. A zero slope gives a point outside the interval on purpose,
    // which leads to the fallback below.
    const double Unew = fU != 0.0 ? U + (TDEP - depth) / (-fU) : u(i) + 1.0;
    // The cubic holds only inside this interval, so a step onto or past either end gives up and
    // returns the linear start value.
    if (Unew >= u(i) || Unew <= u(i + 1)) {
      const double t0 = U0 - u(i);
      const double t1 = u(i + 1) - U0;
      out.print_list("1 RPHOT-MON");
      out.print_list(" TDEP=", TDEP, " T=", tau_next, " S=", tau_i, " KIT =", KIT);
      out.print_list(" SF-LAST=", depth);
      out.print_list(" X(I)=", x_of(u(i)), " X(I+1)=", x_of(u(i + 1)));
      out.print_list(" R1=", x_of(Unew), " R2-LAST=", x_of(U));
      out.print_list(" PHOTP.=", x_of(U0));
      out.print_list(" SF=", tau_i - (sl * t0 / 2.0 + f(i)) * t0);
      out.print_list(" TF=", TL + (f(i) + sl * t0 + sl * t1 / 2.0) * t1);
      out.print_list(" RCRIT=", xc);
      return U0;
    }
    UOLD = U;
    U = Unew;
    // Convergence is measured in radius, not in u, relative to RPHOT.
    if (std::abs(1.0 / UOLD - 1.0 / U) <= 1e-7 * RPHOT) return U;
  }
  const double result = (u(i + 1) <= U && U <= u(i)) ? U : U0;
  out.print_list("3 RPHOT-MON");
  out.print_list(" TDEP=", TDEP, " T=", tau_next, " S=", tau_i);
  out.print_list(" SF-LAST=", depth);
  out.print_list("X(I)=", x_of(u(i)), "X(I+1)=", x_of(u(i + 1)));
  out.print_list(" PHOTP.=", x_of(result));
  out.print_list(" R1=", x_of(U), " R2=", x_of(UOLD));
  out.print_list(" RCRIT=", xc);
  return result;
}

}  // namespace hydro
