// \brief Number ratios and mass fractions of the solar, scaled solar, given
// and depth-dependent compositions.
#include "mixcomp/abundance_table.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/elements.hpp"
#include "core/fatal.hpp"

namespace mixcomp {

namespace {

// Every ratio to hydrogen divides by the hydrogen mass fraction, and a
// negative mass fraction is no composition: both end the run before anything
// is printed or written.
void check_fractions(const core::Array1<double>& X, const std::string& routine, const std::string& where) {
  // Elements are tested in order, so the message names the first bad one. NaN needs the isfinite
  // test, because NaN < 0 is false.
  for (int i = 1; i <= NELEM; ++i)
    if (!std::isfinite(X(i)) || X(i) < 0.0)
      core::fatal({routine + ": the mass fraction of " + core::element_text(i) + where + " comes out as " +
                       fortio::number_text(X(i)) + ";",
                   "the elements set to a floor or to a multiple of their solar value take more than the "
                   "whole mass."},
                  routine + ": NEGATIVE MASS FRACTION");
  // Values that get here are finite and not negative, so this catches a hydrogen fraction of
  // exactly zero before it becomes a divisor.
  if (!(X(1) > 0.0))
    core::fatal({routine + ": the mass fraction of hydrogen" + where + " is " + fortio::number_text(X(1)) +
                 ", so no number ratio to hydrogen can be formed."},
                routine + ": NO HYDROGEN");
}

// n_1 = 1, n_i = (X_i / A_i) / (X_1 / A_1).
void ratios_from_mass_fractions(Composition& c, const core::Array1<double>& A) {
  // Needs X(1) > 0, which check_fractions has ensured. With the table weights, X(1) = 0.7 and X(2)
  // = 0.28 give n(2) of about 0.101.
  c.n(1) = 1.0;
  for (int i = 2; i <= NELEM; ++i) c.n(i) = (c.X(i) / A(i)) / (c.X(1) / A(1));
}

// Fractions that pass check_fractions can still fail here: a hydrogen fraction near 1e-310 makes
// the ratio of an abundant element overflow to infinity.
void check_ratios(const core::Array1<double>& n, const std::string& routine, const std::string& where) {
  for (int i = 1; i <= NELEM; ++i)
    if (!std::isfinite(n(i)) || n(i) < 0.0)
      core::fatal({routine + ": the number ratio of " + core::element_text(i) + where + " comes out as " +
                   fortio::number_text(n(i)) + "; it must be a finite number not below zero."},
                  routine + ": INVALID NUMBER RATIO");
}

}  // namespace

core::Array1<double> atomic_weights() {
  core::Array1<double> A(NELEM);
  for (int i = 1; i <= NELEM; ++i) A(i) = ATWEIGHT[i - 1];
  return A;
}

SolarTable solar_table() {
  SolarTable sun;
  sun.W = 1.008;
  for (int i = 2; i <= NELEM; ++i) {
    // Helium gets 10^(11 - 12) = 0.1 and so adds 0.4003 to the 1.008 that hydrogen contributes to
    // W.
    sun.n(i) = std::pow(10.0, SOLLOG[i - 1] - 12.0);
    sun.W += ATWEIGHT[i - 1] * sun.n(i);
  }
  sun.n(1) = 1.0;
  return sun;
}

void check_unity(const core::Array1<double>& X, const char* routine) {
  double sigma = 0.0;
  for (int i = 1; i <= NELEM; ++i) sigma += X(i);
  // The comparison is negated so that a NaN sum fails as well.
  if (!(std::abs(sigma - 1.0) <= 1e-6))
    core::fatal({"THERE HAS BEEN AN ERROR;  THE MASS FRACTIONS DO NOT SUM TO UNITY."},
                std::string(routine) + ": MASS FRACTIONS DO NOT SUM TO UNITY");
}

Composition solar_composition(const SolarTable& sun) {
  Composition c;
  for (int i = 1; i <= NELEM; ++i) {
    c.n(i) = sun.n(i);
    c.X(i) = ATWEIGHT[i - 1] * c.n(i) / sun.W;
  }
  check_unity(c.X);
  return c;
}

Composition scaled_composition(const SolarTable& sun, const core::Array1<double>& f) {
  for (int i = 1; i <= NELEM; ++i) {
    if (!std::isfinite(f(i)))
      core::fatal({"CHEMCOMP: the scale factor of " + core::element_text(i) + " is " + fortio::number_text(f(i)) +
                   "; a finite number is required."},
                  "CHEMCOMP: INVALID SCALE FACTOR");
    // A negative f(1) passes because no formula below reads it.
    if (i >= 2 && f(i) < 0.0)
      core::fatal({"CHEMCOMP: the scale factor of " + core::element_text(i) + " is " + fortio::number_text(f(i)) +
                   "; a negative factor gives a negative abundance."},
                  "CHEMCOMP: NEGATIVE SCALE FACTOR");
  }
  double S = 0.0;
  for (int i = 3; i <= NELEM; ++i) S += ATWEIGHT[i - 1] * sun.n(i) * f(i);
  // S / W is the metals' mass fraction. Solar metals carry about 0.0233 of W, so a common factor
  // of 61 passes and 62 stops. The test also keeps the divisor W - S positive.
  if (S >= sun.W)
    core::fatal({"", "", "",
                 "THE SUM OF THE NEW METAL MASS FRACTIONS IS GREATER THAN OR EQUAL TO 1.  THIS IS NOT ALLOWED."},
                "CHEMCOMP: METAL MASS FRACTION TOO LARGE");

  Composition c;
  c.n(1) = 1.0;
  c.n(2) = f(2) * sun.n(2);
  const double T = 1.008 + ATWEIGHT[1] * c.n(2);
  // Requiring C S / (T + C S) = S / W gives this C, so each metal's mass fraction is f(i) times
  // solar. Factors of 1 give C = 1; doubled metals with solar helium give about 1.017.
  const double C = T / (sun.W - S);
  for (int i = 3; i <= NELEM; ++i) c.n(i) = C * f(i) * sun.n(i);
  double M = T;
  for (int i = 3; i <= NELEM; ++i) M += ATWEIGHT[i - 1] * c.n(i);
  for (int i = 1; i <= NELEM; ++i) c.X(i) = ATWEIGHT[i - 1] * c.n(i) / M;
  check_unity(c.X);
  check_fractions(c.X, "CHEMCOMP", "");
  check_ratios(c.n, "CHEMCOMP", "");
  return c;
}

Composition given_mass_fractions(const SolarTable& sun, const core::Array1<double>& x, int IOPT) {
  for (int i = 1; i <= NELEM; ++i)
    if (!std::isfinite(x(i)))
      core::fatal({"CHEMCOMP: the mass fraction given for " + core::element_text(i) + " is " + fortio::number_text(x(i)) +
                   "; a finite number is required."},
                  "CHEMCOMP: INVALID MASS FRACTION");
  Composition c;
  double P = 0.0;  // sum of the given fractions
  double F = 0.0;  // sum of the fixed fractions
  std::vector<int> given;
  for (int i = 1; i <= NELEM; ++i) {
    if (x(i) > 0.0) {
      P += x(i);
      given.push_back(i);
    } else {
      // In option 5 a helium entry of -2 gives 2 * 0.4003 / 1.43156, about 0.559, and an entry of
      // zero gives a zero fraction.
      c.X(i) = IOPT == 4 ? FLOOR : std::abs(x(i)) * ATWEIGHT[i - 1] * sun.n(i) / sun.W;
      F += c.X(i);
    }
  }
  // The positive entries share what the fixed ones leave: option 4 with H 0.6, He 0.2 and zeros
  // elsewhere has F = 2.8e-6 and s about 1.25. With no positive entry nothing is rescaled, and the
  // fixed fractions must sum to one by themselves.
  if (P > 0.0) {
    const double s = (1.0 - F) / P;
    for (int i : given) c.X(i) = s * x(i);
  }
  check_unity(c.X);
  // Fixed fractions above one in total make s negative while the sum stays one, so check_unity
  // passes and this check has to catch it.
  check_fractions(c.X, "CHEMCOMP", "");
  ratios_from_mass_fractions(c, atomic_weights());
  check_ratios(c.n, "CHEMCOMP", "");
  return c;
}

Composition zone_composition(const core::Array1<double>& x, const core::Array1<double>& weights, int zone) {
  const std::string where = " in zone " + std::to_string(zone);
  for (int i = 1; i <= NELEM; ++i)
    if (!std::isfinite(x(i)))
      core::fatal({"DEPCOMP: the mass fraction of " + core::element_text(i) + where + " is " + fortio::number_text(x(i)) +
                   "; a finite number is required."},
                  "DEPCOMP: INVALID MASS FRACTION");
  Composition c;
  double P = 0.0;
  double F = 0.0;
  std::vector<int> given;
  for (int i = 1; i <= NELEM; ++i) {
    // Hydrogen at or below the floor is raised to it too. F is at most 30 * 1e-7 = 3e-6, so s
    // cannot turn negative here.
    if (x(i) > FLOOR) {
      P += x(i);
      given.push_back(i);
    } else {
      c.X(i) = FLOOR;
      F += FLOOR;
    }
  }
  // If no entry exceeds the floor, the sum stays at 3e-6 and check_unity stops the run.
  if (P > 0.0) {
    const double s = (1.0 - F) / P;
    for (int i : given) c.X(i) = s * x(i);
  }
  check_unity(c.X, "DEPCOMP");
  check_fractions(c.X, "DEPCOMP", where);
  ratios_from_mass_fractions(c, weights);
  check_ratios(c.n, "DEPCOMP", where);
  return c;
}

}  // namespace mixcomp
