// \brief Ionisation and recombination rate coefficients of the shock plasma.
#include "nlterun/xray/rate_coefficients.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte::xray {

namespace {

// kT in eV is T/11590 throughout the family.
constexpr double EV_K = 11590.0;

// The shock elements' position in a per-element table; a stop for any other.
int table_index(int Z, const char* routine) {
  // element_index counts from 1 and returns 0 for an element without data; the result here counts
  // from 0 to suit std::array.
  const int m = element_index(Z);
  if (m == 0) core::fatal({fortio::list_line(" ", routine, ": NO DATA FOR Z =", Z)}, routine);
  return m - 1;
}

}  // namespace

// Returns e^y E1(y), where E1 is the exponential integral. Below 1 it sums a series with the
// logarithm split off; from 1 up a rational fit has e^y already cancelled, so large y cannot
// overflow and the result tends to 1/y. Both forms give 0.5963 at y = 1. Zero, negative or NaN
// input stops the run.
double fexp1(double y) {
  if (!(y > 0.0)) core::fatal({fortio::list_line(" F(Y) = EXP(Y) E1(Y) NEEDS Y > 0, Y =", y)}, "FEXP1");
  if (y < 1.0) {
    const double E1 =
        -0.57721566490153 - std::log(y) +
        y * (0.9999999 +
             y * (-0.2500001 +
                  y * (0.05555682 +
                       y * (-0.01041576 +
                            y * (0.001664156 +
                                 y * (-0.0002335379 + y * (2.928433e-5 + y * (-1.766345e-6 + y * 7.122452e-7))))))));
    return std::exp(y) * E1;
  }
  return (y * y * y * y + 8.5733287401 * y * y * y + 18.059016973 * y * y + 8.6347608925 * y + 0.2677737343) /
         (y * y * y * y + 9.5733223454 * y * y * y + 25.6329561486 * y * y + 21.0996530827 * y + 3.9584969228) / y;
}

double CION(int Z, int I, double E, double T) {
  // No threshold, no ionisation: a stage the data give no energy for.
  if (!(E > 0.0)) return 0.0;
  const double y = T / (EV_K * E);
  // At this limit exp(-1/y) is about 1e-38, so the rate is taken as zero.
  if (y <= 0.0115) return 0.0;
  // Stage 1 is the neutral atom, so Z = 26, I = 2 has 25 electrons. The row index below is NE - 1.
  const int NE = Z - I + 1;
  if (NE < 1 || NE > 28) core::fatal({fortio::list_line(" CION: NO FIT FOR", NE, "ELECTRONS")}, "CION");
  struct Row {
    double a0, b0, c0, d0;
  };
  static constexpr std::array<Row, 28> R = {{{13.5, -4.81, 1.85, -10.9},     {27, -9.62, 3.69, -21.7},
                                             {9.07, -2.47, 1.34, -5.37},     {11.8, -3.28, 1.64, -7.58},
                                             {20.2, -5.96, 2.31, -12.66},    {28.6, -8.64, 2.984, -17.74},
                                             {37, -11.32, 3.656, -22.82},    {45.4, -14, 4.328, -27.9},
                                             {53.8, -16.68, 5, -32.98},      {62.2, -19.36, 5.672, -38.06},
                                             {11.7, -4.29, 1.061, -7.34},    {38.8, -16.7, 1.87, -28.8},
                                             {37.27, -14.58, 3.26, -24.87},  {46.7, -16.95, 5.07, -30.5},
                                             {57.4, -19.93, 6.67, -37.9},    {67, -23.05, 8.1, -45.3},
                                             {77.8, -26, 9.92, -53.8},       {90.1, -29.45, 11.79, -64.6},
                                             {106, -34.25, 7.953, -54.54},   {120.8, -38.92, 8.408, -61.7},
                                             {135.6, -43.59, 8.863, -68.86}, {150.4, -48.26, 9.318, -76.02},
                                             {165.2, -52.93, 9.773, -83.18}, {180, -57.6, 10.228, -90.34},
                                             {194.8, -62.27, 10.683, -97.5}, {209.6, -66.94, 11.138, -104.66},
                                             {224.4, -71.62, 11.593, -111.82}, {239.2, -76.29, 12.048, -118.98}}};
  // Stage dependence of the first three sequences: a1..a3, b1..b3, c1..c3, d1..d3.
  static constexpr std::array<std::array<double, 12>, 3> S = {{
      {-14.2, 40.6, -17.1, 9.77, -28.3, 11.4, 0, 0, 0, 8.9, -35.7, 16.5},
      {-60.1, 140, -89.8, 33.1, -82.5, 54.6, 4.32, -2.527, 0.262, 42.5, -131, 87.4},
      {4.3, 7.69, -7.53, -3.78, -3.59, 3.34, 0.343, -2.46, 1.38, -12.4, -8.09, 1.23},
  }};
  const Row& r = R[static_cast<std::size_t>(NE - 1)];
  double A = r.a0, B = r.b0, C = r.c0, D = r.d0;
  // The corrections are powers of 1/I and fade in highly charged ions. For hydrogen, I = 1, they
  // simply add up: A = 13.5 - 14.2 + 40.6 - 17.1 = 22.8.
  if (NE <= 3) {
    const auto& s = S[static_cast<std::size_t>(NE - 1)];
    const double i1 = 1.0 / I, i2 = i1 * i1, i3 = i2 * i1;
    A += s[0] * i1 + s[1] * i2 + s[2] * i3;
    B += s[3] * i1 + s[4] * i2 + s[5] * i3;
    C += s[6] * i1 + s[7] * i2 + s[8] * i3;
    D += s[9] * i1 + s[10] * i2 + s[11] * i3;
  }
  // Replaces the 25-electron row for this one ion. It must follow the table lookup, and D = 0
  // removes the F2 term.
  if (Z == 26 && I == 2) {
    A = -13.825;
    B = -11.0395;
    C = 21.07262;
    D = 0.0;
  }
  // The fitted functions see kT/E no lower than 0.1, so u stays at or below 10. The true y still
  // enters the square root and the exponential: at y = 0.05 the bracket uses u = 10 but the cutoff
  // is exp(-20).
  const double x = std::max(y, 0.1);
  const double u = 1.0 / x;
  // Approximates e^u E1(u) without calling fexp1: at x = 1 it gives 0.5964, the same as fexp1(1).
  const double F1 = (0.001193 + 0.9764 * x + 0.6604 * x * x + 0.0259 * x * x * x) /
                    (1.0 + 1.488 * x + 0.2972 * x * x + 0.004925 * x * x * x);
  const double F2 = (-0.0005725 + 0.01345 * x + 0.8691 * x * x + 0.03404 * x * x * x) /
                    (1.0 + 2.197 * x + 0.2457 * x * x + 0.002503 * x * x * x);
  const double S0 = 0.3 * u * ((u + 1.0) * B + A + (C - ((u + 2.0) * B + A) * u) * F1 + D * F2 * u);
  return 2.2e-6 * std::sqrt(y) * S0 * std::exp(-1.0 / y) / std::pow(E, 1.5);
}

// Weight of line j in the dielectronic rate of stage I, chosen by the number of electrons. ALPHADI
// multiplies by it and skips the line when it is zero or negative.
double DELT(int Z, int I, int j) {
  if (I == 1) return 0.0;
  const int NE = Z - I + 1;
  // These two tests come before the switch and shorten its ranges: with NE = 8, for example, j <=
  // 3 below means j = 2 or 3, because j = 1 has already returned 1.
  if (j == 12 && NE != 10) return 1.0;
  if (j == 1 && NE > 2 && NE != 13) return 1.0;
  // Rises with nuclear charge, so r and h grow along a sequence: for Z = 26, zf = 0.703 and
  // r(1.26, 0.35) = 0.268.
  const double zf = static_cast<double>(Z) / (Z + 11);
  auto r = [&](double a, double b) { return (a * zf - b) / 2.0; };
  auto h = [&](double a, double b) { return (a * zf - b) / 4.0; };
  switch (NE) {
    case 1:
      if (j == 1) return 1.0;
      if (j == 5) return 0.0;
      return 0.1;
    case 2:
      if (j == 9) return 1.0;
      if (j == 4 || j == 5) return 0.1;
      return 0.0;
    case 3:
      return j >= 2 && j <= 4 ? r(1.26, 0.35) : 0.0;
    case 4:
      // The floor is needed for light ions, where the linear form turns negative: Z = 6 gives
      // about -0.01 and the result is 0.05.
      return j == 7 ? std::max(r(1.5, 0.55), 0.05) : 0.0;
    case 5:
      if (j == 4 || j == 5) return r(2.2, 0.54);
      return j <= 6 ? 1.0 : 0.0;
    case 6:
      if (j == 4) return std::max(r(3.2, 1.28), 0.05);
      return j <= 5 ? 1.0 : 0.0;
    case 7:
      if (j == 4) return 1.0;
      if (j == 5) return std::max(r(3.4, 1.44), 0.05);
      if (j == 7) return std::max(h(3.4, 1.44), 0.025);
      return 0.0;
    case 8:
      if (j <= 3) return r(3.6, 1.6);
      if (j == 4 || j == 5 || j == 15) return 1.0;
      if (j == 7) return h(3.6, 1.6);
      return 0.0;
    case 9:
      if (j <= 3) return r(3.8, 1.75);
      if (j == 5) return 1.0;
      if (j == 6) return h(3.8, 1.75);
      return 0.0;
    case 10:
      if (j <= 2 || j == 14) return 1.0;
      if (j >= 3 && j <= 5) return r(4.0, 1.9);
      if (j == 6 || j == 7) return h(4.0, 1.9);
      return 0.0;
    case 11:
      return j == 2 || j == 3 || j == 6 ? 0.25 : 0.0;
    case 12:
      return j == 2 ? 0.25 : 0.0;
    case 13:
      if (j == 2 || j >= 9) return 1.0;
      if (j == 3 || j == 5) return 0.5;
      return j == 7 ? 0.25 : 0.0;
    case 14:
    case 15:
    case 16:
    case 17:
      if (j <= 2) return 1.0;
      return j == 3 || j == 4 ? 0.25 : 0.0;
    case 18:
      if (Z == 20) return j == 6 ? 0.05 : 0.0;
      return j <= 3 ? 1.0 : 0.25;
    // Covers 19 electrons and more for j from 2 up, apart from j = 12; those two lines returned 1
    // before the switch.
    default:
      return 0.25;
  }
}

// Dielectronic rate coefficient through one line. j is the line's number within the stage and
// picks the weight; K is its slot in the element-wide arrays and picks energy and oscillator
// strength, so the two must name the same line.
double ALPHADI(const ELEMDAT& el, int Z, int I, int j, int K, double T) {
  const double D = DELT(Z, I, j);
  if (D <= 0.0) return 0.0;
  const double E = el.ELIN(K);
  // An empty slot has no energy and gives no rate.
  if (!(E > 0.0)) return 0.0;
  // Charge of the capturing ion. It is at least 1 here, because DELT returns 0 for I = 1.
  const double z = I - 1;
  const double A = std::sqrt(z) * std::pow(z + 1.0, 2.5) / std::sqrt(z * z + 13.4);
  const double x = E / (13.6 * (z + 1.0));
  const double B = std::sqrt(x) / (1.0 + 0.105 * x + 0.015 * x * x);
  // Lowers the excitation energy in the exponent as the charge grows: at z = 10 the divisor is 1 +
  // 15/121, or about 1.12.
  const double Eb = E / (1.0 + 0.015 * z * z * z / ((z + 1.0) * (z + 1.0)));
  double s = 1.0;
  // Extra factor for the hydrogen-like stage; for Z = 12 the last term vanishes and s is 0.843.
  if (I == Z) {
    const double d = I - 12.0;
    s = 0.84 + 0.5 / (static_cast<double>(I) * I) + 0.03 * d / (1.0 + 4.5e-5 * d * d * d);
  }
  return 0.003 * std::pow(T, -1.5) * B * A * el.FOSC(K) * s * D * std::exp(-EV_K * Eb / T);
}

// Contributes for ions with 11 to 14 electrons, which for Z = 26 are stages 13 to 16. Energy and
// strength depend on Z alone, so those stages share one rate; an element absent from the table
// gets 0.
double AUTOIN(int Z, int I, double T) {
  const int NE = Z - I + 1;
  if (Z <= 10 || NE < 11 || NE > 14) return 0.0;
  struct Row {
    int Z;
    double Ea, S;
  };
  static constexpr std::array<Row, 7> R = {
      {{12, 55, 0.34}, {14, 115, 0.16}, {16, 190, 0.18}, {18, 280, 0.20}, {20, 375, 0.22}, {26, 802, 0.29}, {28, 1002, 0.30}}};
  for (const Row& r : R)
    if (r.Z == Z) return 8.63e-6 * r.S * std::exp(-EV_K * r.Ea / T) / std::sqrt(T);
  return 0.0;
}

// Extra recombination for carbon, nitrogen and oxygen between 2000 K (excluded) and 60000 K
// (included). Outside that range the result drops to 0, with no extrapolation of the fit.
double ALFLO(int Z, int I, double T) {
  const double t = T / 1e4;
  if (Z < 6 || Z > 8 || I < 2 || Z - I < 2 || !(t > 0.2) || t > 6.0) return 0.0;
  struct Row {
    double a, b, c, d, f;
  };
  // C I = 2..4, N I = 2..5, O I = 2..6.
  static constexpr std::array<Row, 3> C = {{{0.0108, -0.1075, 0.281, -0.0193, -0.1127},
                                            {1.8267, 4.1012, 4.8443, 0.2261, 0.596},
                                            {2.3196, 10.7328, 6.883, -0.1824, 0.4101}}};
  static constexpr std::array<Row, 4> N = {{{0.0, 0.631, 0.199, -0.0197, 0.4398},
                                            {0.032, -0.6624, 4.3191, 0.0003, 0.5946},
                                            {-0.8806, 11.2406, 30.7066, -1.1721, 0.6127},
                                            {0.4134, -4.6319, 25.9172, -2.229, 0.236}}};
  static constexpr std::array<Row, 5> O = {{{0.0, 0.0238, 0.0659, 0.0349, 0.5334},
                                            {-0.0036, 0.7519, 1.5252, -0.0838, 0.2769},
                                            {0.0, 21.879, 16.273, -0.702, 1.1899},
                                            {0.0061, 0.2269, 32.1419, 1.9939, -0.0646},
                                            {-2.8425, 0.2283, 40.407, -3.4956, 1.7558}}};
  const std::size_t k = static_cast<std::size_t>(I - 2);
  const Row& r = Z == 6 ? C[k] : (Z == 7 ? N[k] : O[k]);
  return 1e-12 * (r.a / t + r.b + r.c * t + r.d / (t * t)) * std::pow(t, -1.5) * std::exp(-r.f / t);
}

double DIMET(int Z, int I, double T, double A, double DS) {
  const int NE = Z - I + 1;
  const int s = NE == 12 ? 3 : NE - 3;
  if (s < 1 || s > 3) return 0.0;
  static constexpr std::array<std::array<double, 12>, 3> Em = {{
      {0, 10.55, 13.4, 16.3, 22.1, 27.9, 40.0, 40.5, 46.7, 52.8, 76.3, 86.2},
      {0, 12.28, 16.06, 19.8, 27.4, 35.0, 42.7, 51.0, 60.9, 73.5, 122.0, 145.0},
      {0, 0, 0, 0, 0, 4.46, 9.55, 14.5, 19.5, 24.5, 40.7, 51.0},
  }};
  static constexpr std::array<std::array<double, 12>, 3> Fm = {{
      {0, 0.26, 0.21, 0.18, 0.16, 0.12, 0.1, 0.091, 0.081, 0.075, 0.003, 0.002},
      {0, 0.16, 0.17, 0.14, 0.084, 0.076, 0.071, 0.067, 0.063, 0.059, 0.049, 0.046},
      {0, 0, 0, 0, 0, 0.61, 0.564, 0.458, 0.408, 0.366, 0.3, 0.25},
  }};
  // Looked up after the sequence test, so an element without data stops the run just for the
  // sequences handled here.
  const std::size_t m = static_cast<std::size_t>(table_index(Z, "DIMET"));
  const double E = Em[static_cast<std::size_t>(s - 1)][m];
  const double F = Fm[static_cast<std::size_t>(s - 1)][m];
  // A zero energy marks an element without an entry in this sequence.
  if (E <= 0.0) return 0.0;
  const double z = I - 1;
  const double x = E / (13.6 * I);
  const double B = std::sqrt(x) / (1.0 + 0.105 * x + 0.015 * x * x);
  const double Eb = E / (1.0 + 0.015 * z * z * z / (static_cast<double>(I) * I));
  return 0.003 * std::pow(T, -1.5) * B * A * F * std::exp(-EV_K * Eb / T) * DS;
}

namespace {

// Temperature in units of 1e4 K, held between 1e3 and 1e5 K, so rates built on it stay constant
// beyond those ends.
double clamped_t(double T) { return std::clamp(T / 1e4, 0.1, 10.0); }

}  // namespace

// Looks for a rate fitted to the particular ion and otherwise falls back on a general one that
// depends on the stage alone. Iron, nickel and the other elements from Z = 19 up never reach the
// fallback.
double CTHR(int Z, int I, double T) {
  if (I == 1) return 0.0;
  const double t = clamped_t(T);
  if (Z == 26) {
    if (I == 3) return 1e-9 * (1.25 + 0.25 * std::log10(t));
    if (I == 4) return 3.4e-9 * std::sqrt(t);
    return 0.0;
  }
  if (Z == 28) return I == 3 ? 1e-9 * (0.34 + 1.86 * t) : 0.0;
  if (Z >= 19) return 0.0;
  // A case that ends in break has no fit for this stage and drops to the general table: Z = 6, I =
  // 3 ends up with a = 1e-5. Cases 2, 7 and 8 answer for all their stages.
  if (I < 6) {
    switch (Z) {
      case 2:
        return I == 2 ? 1.9e-15 : (I == 3 ? 1.7e-13 : 0.0);
      case 6:
        if (I == 4) return 2.9e-9;
        if (I == 5) return 7.6e-10 * std::pow(t, 1.48);
        break;
      case 7:
        if (I == 2) return 1.1e-12 / (1.0 + 0.1 * t);
        if (I == 3) return 5.2e-10;
        if (I == 4) return 2.7e-9 * std::pow(t, 0.926);
        return 1.7e-10 * std::pow(t, 1.4);
      case 8:
        if (I == 2) return 4e-10;
        if (I == 3) return 7.7e-10 * std::sqrt(t);
        if (I == 4) return 2.1e-9;
        return 1.4e-10 * (t + 1.0);
      case 10:
        if (I == 4) return 3.8e-9 * std::sqrt(t);
        break;
      case 12:
        if (I == 4) return 4.4e-9 * (1.0 + 0.37 * t);
        break;
      case 14:
        if (I == 3) return 4e-9 * std::pow(t, 0.23);
        if (I == 4) return 4.1e-10;
        if (I == 5) return 2.2e-9 * (1.0 + 0.1 * t);
        break;
      case 16:
        if (I == 4) return 2.5e-9;
        if (I == 5) return 7e-9;
        break;
      case 18:
        if (I == 4) return 4.4e-8 * std::pow(t, 0.27);
        break;
      default:
        break;
    }
  }
  static constexpr std::array<double, 17> a = {0,    0,    1e-5, 0,    5.9,  6.2,  7.8,  9.4, 11.0,
                                               13.0, 14.0, 16.1, 17.6, 19.0, 20.4, 21.8, 23.3};
  static constexpr std::array<double, 11> b = {0, 0, 0, 0, 0.25, 0.18, 0.13, 0.1, 0.08, 0.05, 0.04};
  // Both tables start at stage 1, and a stage beyond the end of a counts as 0. For I = 6 at 1e4 K
  // the result is 6.2e-9 times 1.18, or 7.3e-9.
  const double ai = I <= 17 ? a[static_cast<std::size_t>(I - 1)] : 0.0;
  const double bi = I <= 11 ? b[static_cast<std::size_t>(I - 1)] : 0.0;
  return 1e-9 * ai * (1.0 + bi * t);
}

double CTHI(int Z, int I, double T) {
  const double t = clamped_t(T);
  if (I == 2) {
    if (Z == 12) return 2.6e-11 * std::exp(-6.0 / t);
    if (Z == 14) return 9.6e-10 * std::exp(-2.74 / t);
    // Same temperature term as CTHR for Z = 26, I = 3, times 1.666 and an exponential: the
    // opposite direction between stages 2 and 3. Keep the two fits in step.
    if (Z == 26) return 1.666e-9 * (1.25 + 0.25 * std::log10(t)) * std::exp(-3.005 / t);
  } else if (I == 1) {
    if (Z == 6) return 2.5e-15;
    if (Z == 7) return 3.3e-13 * std::pow(t, 0.12);
    if (Z == 8) return 3.3e-10;
    if (Z == 16) return 6.7e-10;
  }
  return 0.0;
}

double CTHER(int Z, int I, double T) {
  if (I <= 2 || Z > 18) return 0.0;
  const double t = clamped_t(T);
  // From stage 6 up the element no longer matters. The constant part wins at low temperature; for
  // I = 6 it is 2.3e-9, and the linear term overtakes it near 4.3e4 K.
  if (I >= 6) return std::max((0.4 * I - 0.1) * 1e-9, 5.4e-10 * t);
  if (I == 3) {
    if (Z == 7) return 3e-10 * (1.0 + 0.26 * t);
    if (Z == 8) return 3.3e-10 * std::pow(t, 0.7);
    if (Z == 18) return 1.3e-10;
    return 0.0;
  }
  // Only stages 4 and 5 get this far. The formulas here come before the table search and take
  // precedence over its constants.
  if (Z == 7) return I == 4 ? 1.1e-10 : 2e-9;
  if (I == 5 && Z == 18) return 1e-9 * std::pow(t, 0.91);
  if (I == 4) {
    if (Z == 6) return 5.1e-11 * std::pow(t, 1.46);
    if (Z == 14) return 9.6e-10 * std::pow(t, 0.55);
    if (Z == 16) return 1.1e-9 * std::pow(t, 0.63);
  }
  // c(4, Z) and c(5, Z).
  struct Row {
    int Z;
    double c4, c5;
  };
  static constexpr std::array<Row, 7> R = {
      {{6, 0.059, 1e-5}, {8, 1.1, 0.7}, {10, 1e-5, 1.7}, {12, 0.075, 2.2}, {14, 0.096, 1.2}, {16, 1.1, 0.0008}, {18, 1e-5, 1.0}}};
  for (const Row& r : R)
    if (r.Z == Z) return 1e-9 * (I == 4 ? r.c4 : r.c5);
  return 0.0;
}

double CTHEI(int Z, int I, double T) {
  // Unlike the other charge-transfer routines this one does not clamp the temperature, so the
  // exponentials go on falling towards zero in cold gas.
  const double t = T / 1e4;
  if (I == 3) {
    if (Z == 14) return 3.4e-9 * std::exp(-10.5 / t);
    if (Z == 16) return 4.8e-10 * std::exp(-15.7 / t);
    if (Z == 26) return 1.2e-9 * std::sqrt(t) * std::exp(-12.0 / t);
  } else if (I == 2) {
    if (Z == 6) return 5.3e-10 * std::exp(-13.2 / t);
    if (Z == 7) return 4.1e-10 * std::exp(-10.4 / t);
    if (Z == 14) return 2.9e-10 * std::exp(-8.7 / t);
    if (Z == 18) return 1.1e-10 * std::exp(-3.57 / t);
  }
  return 0.0;
}

// Rate coefficient for recombination to the ground state, found by integrating the photoionisation
// fit PA1 to PA4 over a Maxwellian. These are the coefficients that shape the ground-state edges
// in RECEMS.
double GREC(const ELEMDAT& el, int Z, int I, double E, double T) {
  const int k = Z - I;
  static constexpr std::array<double, 10> w = {2.0, 0.5, 2.0, 0.5, 6.0, 2.5, 2.22, 2.25, 0.67, 0.167};
  double wk = 0.0;
  if (k >= 0 && k <= 9) wk = w[static_cast<std::size_t>(k)];
  // Ions with 11 to 18 electrons reuse the weights of 3 to 10: k = 10 reads entry 2 and k = 17
  // reads entry 9. Any other k keeps 0 and returns before fexp1, which would stop on E = 0.
  if (k >= 10 && k <= 17) wk = w[static_cast<std::size_t>(k - 8)];
  if (wk == 0.0) return 0.0;
  const double y = EV_K * E / T;
  const double f = fexp1(y);
  const double y2 = y * y, y3 = y2 * y;
  // With z the photon energy over threshold, the terms are y^3 e^y times the integrals from 1 to
  // infinity of e^(-yz) times 1, 1/z, 1/z^2 and 1/z^3. These come to 1/y, f, 1 - y f and (1 - y +
  // y^2 f)/2, so one value of fexp1 serves all four.
  const double G = el.PA1(I) * y2 + el.PA2(I) * y3 * f + el.PA3(I) * (y3 - y3 * y * f) +
                   el.PA4(I) * (0.5 * (1.0 - y) * y3 + 0.5 * y3 * y2 * f);
  return 5.238e-23 * std::pow(T, 1.5) * wk * G;
}

// Sums x e^x E1(x) and two corrections in falling powers of x^(1/3) n^(2/3). HESEQ passes the
// shell's binding energy over kT as x and a non-integer effective quantum number as n. x must be
// positive, or fexp1 stops the run.
double SEATON(double x, double n) {
  const double F = x * fexp1(x);
  const double D = std::cbrt(x) * std::pow(n, 2.0 / 3.0);
  double g1 = 0.0, g2 = 0.0;
  auto poly = [x](const auto& c) {
    double p = 0.0;
    // Horner's rule from the highest coefficient down; the arrays list the constant term first.
    // The test decrements k before the body runs, so the unsigned index reaches 0 without
    // wrapping.
    for (std::size_t k = c.size(); k-- > 0;) p = p * x + c[k];
    return p;
  };
  // Five ranges: a series for small x, three polynomial fits, and an asymptotic series from x =
  // 20. The pieces join closely: at x = 20 the last polynomial gives g1 = -0.415 and the
  // asymptotic form -0.414.
  if (x <= 0.02) {
    const double x13 = std::cbrt(x);
    g1 = 0.4629 * x * (1.0 + 4.0 * x) - 1.0368 * x * x13 * (1.0 + 1.875 * x);
    g2 = 0.1488 * x * x13 * x13 * (1.0 + 1.8 * x) - 0.0672 * x * (1.0 + 3.0 * x);
  } else if (x <= 0.2) {
    static constexpr std::array<double, 6> c = {0.00087469604697013, 0.20406771231267, -2.1524482972354,
                                                12.663578339302,     -43.153566859883, 61.113098339262};
    static constexpr std::array<double, 5> e = {-0.00012007397521051, -0.055223640825293, 0.029171138841798,
                                                0.25091093604147, -0.94344532109356};
    g1 = poly(c);
    g2 = poly(e);
  } else if (x <= 2.0) {
    static constexpr std::array<double, 6> c = {0.011834608639468,  -0.0029889195903436, -0.10946027271945,
                                                0.097410292577482,  -0.039676727608179,  0.006231876819742};
    static constexpr std::array<double, 5> e = {-0.0012467753947278, -0.043871158058636, 0.013617064094285,
                                                -0.0052824884665512, 0.00089490487211065};
    g1 = poly(c);
    g2 = poly(e);
  } else if (x < 20.0) {
    static constexpr std::array<double, 6> c = {0.018985613015081,    -0.064707516794785, 0.0062172804659938,
                                                -0.00041777961107942, 1.5264422582645e-5, -2.2708774951499e-7};
    static constexpr std::array<double, 5> e = {-0.010963734653233, -0.02811992842805, 0.0011971209805431,
                                                -4.8739343472085e-5, 8.4274360230135e-7};
    g1 = poly(c);
    g2 = poly(e);
  } else {
    const double w = 3.0 * x;
    const double x13 = std::cbrt(x);
    g1 = -0.1728 * x13 * (1.0 - 8.0 / w + 70.0 / (w * w) - 800.0 / (w * w * w) + 11440.0 / (w * w * w * w));
    g2 = -0.0496 * x13 * x13 * (1.0 - 3.0 / w + 32.0 / (w * w) - 448.0 / (w * w * w));
  }
  return F + g1 / D + g2 / (D * D);
}

double GND(int k) {
  // Filled shells hold 2, 8 and 18 electrons, which puts the steps at 2, 10 and 28.
  if (k < 2) return 1.0;
  if (k < 10) return 2.0;
  if (k < 28) return 3.0;
  return 4.0;
}

double EFFNEW(int k, double T, double q, int Z) {
  // Temperature scaled by the square of the charge q, which must not be zero. The three screening
  // terms p, s and g depend on u alone.
  const double u = T / (1000.0 * q * q);
  double p = 0.0, s = 0.0, g = 0.0;
  if (u <= 1.0) {
    p = 0.266;
    s = 0.13;
    g = 0.13;
  } else if (u >= 1e5) {
    p = 0.8;
    s = 0.71;
    g = 0.07;
  } else {
    const double tp = std::log10(u);
    // 1.2566 is close to 2 pi/5, so the sine vanishes at both ends of the range, tp = 0 and 5.
    // That is what lets p and s meet the constants of the outer branches: p runs from 0.266 to
    // 0.8.
    const double sg = std::sin(1.2566 * tp);
    p = 0.266 + 0.1068 * tp - 0.074 * sg;
    s = 0.13 + 0.116 * tp - 0.074 * sg;
    g = 0.13 - 0.012 * tp + 0.05 * std::exp(-(tp - 2.0) * (tp - 2.0));
  }
  if (k == 2 || k == 3) return 8.0 * (1.0 - p);
  if (k == 10 || k == 11) return 18.0 * (1.0 - s);
  if (k >= 12 && k <= 17) return 18.0 * (1.0 - 3.0 * g - s);
  // The factor 18 of the previous case becomes 1.8 (28 - Z + q). For Z = 26 and q = 8, an ion with
  // 18 electrons, it is again 18, and it shrinks as q falls.
  if (k >= 18) return 1.8 * (28 - Z + q) * (1.0 - 3.0 * g - s);
  // Reached for k below 2 and for k from 4 to 9. No return follows, so the function depends on
  // core::fatal not coming back.
  core::fatal({fortio::list_line(" EFFNEW: NO VALENCE SHELL FOR K =", k)}, "EFFNEW");
}

}  // namespace nlte::xray
