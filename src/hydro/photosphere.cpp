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

double target_depth(const PhotosphereParams& phot, const IntervalGrid& grid) {
  if (phot.OPTTAU) return phot.TAUPH;
  if (grid.OPTOB) return 25.0;
  if (grid.OPTWR) return 100.0;
  if (grid.OPTPN) return 5.0;
  return 1.0;
}

void PHOTPT(State& s, const core::Array1<double>& U, const core::Array1<double>& W, core::Array1<double>& RHO,
            core::Array1<double>& CHI, core::Array1<double>& B, core::Array1<double>& C, core::Array1<double>& D,
            int N, int M, int MSUM, double& UPHOT) {
  const double K = s.integ.XMDOT / (4.0 * PI * std::sqrt(2.0));
  const bool model_ne = s.run.OPTCFT || s.run.OPTNE;
  for (int i = 1; i <= N; ++i) {
    const double rw = 1.0 / std::sqrt(W(i));
    RHO(i) = U(i) * U(i) * K * rw;
    CHI(i) = model_ne ? (K * s.derived.SIGEREF / 1.2) * CHI(i) * rw : K * s.derived.SIGE * rw;
  }
  if (N >= 2) numerics::bounded::MONPCF(U.data(), CHI.data(), B.data(), C.data(), D.data(), N);
  UPHOT = PHOTPTS(s, U, CHI, B, C, D, N, M, MSUM);
}

double PHOTPTS(State& s, const core::Array1<double>& u, const core::Array1<double>& f, const core::Array1<double>& b,
               const core::Array1<double>& c, const core::Array1<double>& d, int N, int M, int MSUM) {
  const double RPHOT = s.star.RPHOT;
  const double TDEP = target_depth(s.phot, s.grid);
  const auto x_of = [RPHOT](double U) { return -1.0 / (U * RPHOT); };
  const double xc = x_of(s.crit.UC);

  // Optical depth at the points; the first interval that reaches TDEP.
  double tau_i = -u(1) * f(1);
  int I = 0;
  double tau_next = tau_i;
  for (int i = 1; i <= N - 1; ++i) {
    const double h = u(i + 1) - u(i);
    tau_next = tau_i - h * (f(i) + h * (b(i) / 2.0 + h * (c(i) / 3.0 + h * d(i) / 4.0)));
    if (tau_next >= TDEP) {
      I = i;
      break;
    }
    tau_i = tau_next;
  }
  if (I == 0) {
    if (!s.run.FIRSTIT && (MSUM > 20 || M > 2))
      fortio::print("(A,F9.3,A,I2,A,I2,A,E10.4,A,E10.4)", "  Given Optical Depth not yet reached - TAU= ", tau_next,
                    " MS= ", MSUM, " M= ", M, " RCRIT= ", xc, " RPHOT= ", x_of(u(N)));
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
  if (Delta < 0.0) Delta = 0.0;
  double U0;
  double R1 = 0.0, R2 = 0.0;
  if (sl == 0.0) {
    // A constant integrand: the depth is linear in u.
    U0 = u(i) + (tau_i - TDEP) / f(i);
    R1 = R2 = U0;
  } else {
    R1 = (-A + std::sqrt(Delta)) / sl;
    R2 = (-A - std::sqrt(Delta)) / sl;
    if (R1 >= u(i + 1) && (R1 <= u(i) || std::abs(u(i) / R1 - 1.0) <= 0.001)) {
      U0 = R1;
    } else if (std::abs(u(i + 1) / R1 - 1.0) <= 0.001) {
      U0 = R1;
    } else if (u(i + 1) <= R2 && R2 <= u(i)) {
      U0 = R2;
    } else {
      fortio::print_list("3 RPHOT-LIN");
      fortio::print_list(" S=", tau_i, " TDEP=", TDEP, " TL=", TL);
      fortio::print_list(" X(I)=", x_of(u(i)), " X(I+1)=", x_of(u(i + 1)));
      fortio::print_list(" U=", -std::sqrt(Delta) / sl, " BU=", -A / sl);
      fortio::print_list(" R1=", x_of(R1), " R2=", x_of(R2));
      core::fatal({fortio::list_record(fortio::out_items(" RCRIT=", xc))}, "RPHOT1");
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
    const double Unew = fU != 0.0 ? U + (TDEP - depth) / (-fU) : u(i) + 1.0;
    if (Unew >= u(i) || Unew <= u(i + 1)) {
      const double t0 = U0 - u(i);
      const double t1 = u(i + 1) - U0;
      fortio::print_list("1 RPHOT-MON");
      fortio::print_list(" TDEP=", TDEP, " T=", tau_next, " S=", tau_i, " KIT =", KIT);
      fortio::print_list(" SF-LAST=", depth);
      fortio::print_list(" X(I)=", x_of(u(i)), " X(I+1)=", x_of(u(i + 1)));
      fortio::print_list(" R1=", x_of(Unew), " R2-LAST=", x_of(U));
      fortio::print_list(" PHOTP.=", x_of(U0));
      fortio::print_list(" SF=", tau_i - (sl * t0 / 2.0 + f(i)) * t0);
      fortio::print_list(" TF=", TL + (f(i) + sl * t0 + sl * t1 / 2.0) * t1);
      fortio::print_list(" RCRIT=", xc);
      return U0;
    }
    UOLD = U;
    U = Unew;
    if (std::abs(1.0 / UOLD - 1.0 / U) <= 1e-7 * RPHOT) return U;
  }
  const double result = (u(i + 1) <= U && U <= u(i)) ? U : U0;
  fortio::print_list("3 RPHOT-MON");
  fortio::print_list(" TDEP=", TDEP, " T=", tau_next, " S=", tau_i);
  fortio::print_list(" SF-LAST=", depth);
  fortio::print_list("X(I)=", x_of(u(i)), "X(I+1)=", x_of(u(i + 1)));
  fortio::print_list(" PHOTP.=", x_of(result));
  fortio::print_list(" R1=", x_of(U), " R2=", x_of(UOLD));
  fortio::print_list(" RCRIT=", xc);
  return result;
}

}  // namespace hydro
