// \brief The trial loop of the critical point: start values, integration and
// photospheric point per trial, outward moves while the photospheric depth
// is not reached, Aitken prediction of the point that puts the photosphere
// at the stellar radius, and the photospheric iteration of the last trial.
#include "hydro/trials.hpp"

#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "hydro/critical_point.hpp"
#include "hydro/integration.hpp"
#include "hydro/photosphere.hpp"

namespace hydro {

namespace {

constexpr double F15EM6 = static_cast<double>(1.5e-6f);
constexpr double F115 = static_cast<double>(1.15f);
constexpr double F11 = static_cast<double>(1.1f);
constexpr double F12 = static_cast<double>(1.2f);
constexpr double F13 = static_cast<double>(1.3f);

}  // namespace

double AITKEN(const double* XA, const double* YA, int N, double x0) {
  std::vector<double> xa, ya;
  for (int i = 0; i < N; ++i) {
    bool repeated = false;
    for (int j = i + 1; j < N; ++j) repeated = repeated || XA[j] == XA[i];
    if (repeated) continue;
    xa.push_back(XA[i]);
    ya.push_back(YA[i]);
  }
  const int n = static_cast<int>(xa.size());
  for (int p = 0; p < n - 1; ++p)
    for (int i = p + 1; i < n; ++i)
      ya[i] = ((xa[i] - x0) * ya[p] - (xa[p] - x0) * ya[i]) / (xa[i] - xa[p]);
  return ya[n - 1];
}

void CAKES(State& s, int& NP, int& NTRIAL, bool LTRUE, int IDX, double UIN) {
  const double RPHOT = s.star.RPHOT;
  const bool OPTCFT = s.run.OPTCFT;
  const bool OPTFMI = s.run.OPTFMI;
  const bool FIRSTIT = s.run.FIRSTIT;
  auto& SP = s.trials.SP;
  auto& PP = s.trials.PP;
  auto& c = s.crit;
  const auto x_of = [RPHOT](double U) { return -1.0 / (U * RPHOT); };
  const auto u_of = [RPHOT](double x) { return -1.0 / (RPHOT * x); };

  const int MT = OPTCFT ? 3 : 6;
  double UKF = 2.0;
  bool OPTPHIT = false;
  double UKRIF = 0.0, UKRIC = 0.0;
  core::Array1<double> B(ND1MAX), C(ND1MAX), D(ND1MAX);
  const auto line_2 = [&](int M, int MSUM) {
    fortio::print_list("2-UKRIT OR TDEPTH-STRANGE!");
    fortio::print("(A,I2,A,I2,A,E10.4,A,E10.4,A,E10.4,A,E10.4)", "  2- M= ", M, " MSUM= ", MSUM, " UKF= ", UKF,
                  " UKRIF= ", UKRIF, " UKRIC= ", UKRIC, " UKRIT= ", x_of(SP(M)));
  };

  for (int M = 1; M <= MT; ++M) {
    NTRIAL = M;
    int MSUM = 0;
    int NFAIL = 0;
    double UPHOT = 0.0;
    for (;;) {
      ++MSUM;
      c.UC = SP(M);
      double OKINIT = 1.0;
      if (OPTFMI) {
        INITPC(s, OPTCFT);
      } else {
        for (;;) {
          INITIAL(s, M, MSUM, OKINIT);
          if (OKINIT != 0.0) break;
          const double x = x_of(SP(M));
          const double q = RPHOT * SP(M);
          if (x > F115)
            SP(M) /= 1.05;
          else if (x > F11)
            SP(M) /= 1.02;
          else
            SP(M) /= 1.0 + 0.075 * std::pow(q, 8);
          c.UC = SP(M);
          ++NFAIL;
          if (NFAIL >= 90) {
            fortio::print_list("1I-UKRIT STRANGE!");
            core::fatal({fortio::list_record(fortio::out_items(" UKRIT= ", x_of(SP(M))))}, "1I-UKRIT STRANGE!");
          }
          OKINIT = 1.0;
        }
        NFAIL = 0;
      }
      DIFFEQS(s, NP, NTRIAL, MSUM, OPTPHIT, LTRUE, IDX, UIN);
      PHOTPT(s, s.hyd.UH, s.hyd.WH, s.wind.RHOH, s.hyd.NEH, B, C, D, NP, NTRIAL, MSUM, UPHOT);

      if (UPHOT == 0.0 && !OPTPHIT) {
        // The integration did not reach the photospheric depth: move the
        // critical point outward.
        const double q = RPHOT * SP(M);
        if (s.grid.OPTPN) {
          const double f = M <= 2 ? 0.1 : 0.025;
          SP(M) /= 1.0 - f * SP(M) * RPHOT;
        } else if (MSUM > 10 && M < MT) {
          UKRIC = x_of(SP(M));
          const int n = UKRIC > F13 ? 2 : UKRIC > F12 ? 4 : UKRIC > F11 ? 6 : 8;
          SP(M) /= 1.0 + 0.05 * std::pow(q, n);
        } else {
          const double cm = M == 1                               ? 0.03
                            : M == 2                             ? 0.035
                            : (MSUM > 7 && M < MT) || M == 3     ? 0.03
                            : MSUM > 5 || M == 4                 ? 0.01
                            : MSUM > 3 || M == 5                 ? 0.005
                                                                 : 0.001;
          SP(M) /= 1.0 + cm * std::pow(q, 8);
        }
        if (MSUM < 20) continue;
        if (M == MT) {
          UPHOT = u_of(1.0);
          fortio::print_list("1-UKRIT OR TDEPTH-STRANGE!");
          break;
        }
        fortio::print_list("1S-UKRIT OR TDEPTH-STRANGE!");
        core::fatal("1S-UKRIT OR TDEPTH-STRANGE!");
      }
      if (!OPTCFT || M < MT) break;
      // The photospheric iteration of the last trial.
      if (UPHOT == 0.0) {
        UKF *= 2.0;
        SP(M) = u_of(UKRIC - UKRIF / UKF);
        if (MSUM < 30) continue;
        UPHOT = u_of(1.0);
        if (!FIRSTIT) line_2(M, MSUM);
        break;
      }
      const double xp = x_of(UPHOT);
      if (std::abs(1.0 - xp) <= F15EM6) {
        if (OPTPHIT && !FIRSTIT)
          fortio::print("(A,I2,A,I2,A,E10.4,A,E10.4,A,E10.4)", "  3- M= ", M, " MSUM= ", MSUM, " UKF= ", UKF,
                        " UKRIF= ", UKRIF, " UKRIC= ", UKRIC);
        break;
      }
      const double NEW = xp - 1.0;
      const double OLD = OPTPHIT ? UKRIF : NEW;
      UKRIF = NEW;
      if (NEW / OLD < 0.0 || std::abs(NEW) > std::abs(OLD)) UKF *= 3.0;
      UKRIC = x_of(SP(M));
      SP(M) = u_of(UKRIC - UKRIF / UKF);
      OPTPHIT = true;
      if (MSUM < 20) continue;
      if (!FIRSTIT) line_2(M, MSUM);
      UPHOT = u_of(1.0);
      break;
    }

    PP(M) = UPHOT;
    if (OPTFMI) s.trials.INDEXUC(M) = c.INDC;
    if (M == 1) continue;
    if (((OPTFMI && M > 3) || (!OPTFMI && M >= 3)) && std::abs(RPHOT + 1.0 / UPHOT) <= F15EM6 * RPHOT) return;
    if (M == MT) return;
    SP(M + 1) = AITKEN(&PP(1), &SP(1), M, u_of(1.0));
    if (OPTCFT) {
      const double x = x_of(SP(M + 1));
      if (x > F115)
        SP(M + 1) /= 1.17;
      else if (x > F11)
        SP(M + 1) /= 1.15;
      else
        SP(M + 1) /= 1.0 + 0.125 * std::pow(RPHOT * SP(M + 1), 8);
    }
  }
}

}  // namespace hydro
