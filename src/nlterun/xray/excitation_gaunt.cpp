// \brief Effective Gaunt factors of the excitation of the emission lines.
#include "nlterun/xray/excitation_gaunt.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {

namespace {

// The quantities every fit is built from.
struct Vars {
  // GAUNT fills these by position, and all are doubles, so a swapped order still compiles: T in K,
  // y = 11590 E/T (excitation energy over kT), f = fexp1(y), D = y - y^2 f, and t4 = T in units of
  // 1e4 K.
  double T, y, f, D, t4;
};

// One row of the eight-coefficient fit at charge X.
using Row8 = std::array<double, 8>;
// The coefficients come in pairs, a constant and a slope in X, and the pairs multiply 1, y f, D
// and f in that order. A row {0.44, 0, -0.01, 0, 0, 0, 0, 0} therefore gives 0.44 - 0.01 y f at
// any X. Callers pass Z as X, except sodium_like, which passes Z - 10. The result is not clamped.
double g8(const Row8& a, const Vars& v, double X) {
  return (a[0] + a[1] * X) + (a[2] + a[3] * X) * v.y * v.f + (a[4] + a[5] * X) * v.D + (a[6] + a[7] * X) * v.f;
}

// Value for a line slot that has no fit of its own in its sequence; the argon-like sequence uses
// it for all its lines.
constexpr double DEFAULT_G = 0.2;

// Slot 5 has its own fit, split between helium and the heavier elements. Slots 1 to 4 share the
// 0.276 f term and take a constant and a y f coefficient from the table, so slot 2 gives 0.08 +
// 0.16 y f + 0.276 f.
double hydrogen_like(const Vars& v, int Z, int j) {
  if (j == 5) {
    if (Z >= 3) return 0.212 - 0.203 * v.D - 0.25 * v.f;
    return 0.0328 * v.f + 0.1198 * v.y * v.f - 0.1194 * v.D;
  }
  static constexpr std::array<std::array<double, 2>, 4> c = {{{0, 0.22}, {0.08, 0.16}, {0.08, 0.19}, {0.08, 0.2}}};
  if (j >= 1 && j <= 4) {
    const auto& r = c[static_cast<std::size_t>(j - 1)];
    return r[0] + r[1] * v.y * v.f + 0.276 * v.f;
  }
  return DEFAULT_G;
}

double helium_like(const Vars& v, int Z, int j) {
  // A zero here removes the collisional term of the line in SINGLE, which leaves the dielectronic
  // term alone to feed it. The test precedes the split by Z, so it holds for helium as well.
  if (j == 6 || j == 9) return 0.0;
  // Neutral helium arrives here because the general neutral formula of GAUNT starts at Z = 3.
  // Several of its fits use the temperature directly: slots 2 and 3 take t4 = T/1e4, but slots 7
  // and 8 take T in K, so the two scales must not be mixed.
  if (Z == 2) {
    switch (j) {
      case 1: return std::min(0.3 * v.f, 0.00656 * std::pow(v.t4, 0.89));
      // The smaller of two power laws, which cross near t4 = 225. At t4 = 1 the second one applies
      // and gives 0.0283; above the crossing the steeper first one takes over.
      case 2: return std::min(0.359 * std::pow(v.t4, -0.569), 0.0283 * std::pow(v.t4, -0.1));
      case 3: return std::min(0.095 * std::pow(v.t4, -0.479), 0.0105 * std::pow(v.t4, 0.3));
      case 4:
      case 5: return 0.3 * v.f;
      case 7: return 4.08e-7 * std::pow(v.T, 0.941);
      case 8: return 2.46e-8 * std::pow(v.T, 1.22);
      default: return DEFAULT_G;
    }
  }
  static constexpr std::array<Row8, 3> rows = {{
      {0.03785, 0.0002038, 0.04214, -0.001901, -0.03263, 0.004462, 0.28, 0},
      {0.02327, -0.0007424, -0.06369, 0.001865, 0.07711, 5.8e-05, 0, 0},
      {-0.03168, 0.0008439, 0.182, -0.007289, -0.05873, 0.009605, 0, 0},
  }};
  // Shared shape of slots 4 and 5, which differ only in their correction for charge: at Z = 14
  // slot 4 multiplies it by 1 + 7/14 = 1.5, and at Z = 6 slot 5 multiplies it by 1 + 1.5/6 = 1.25.
  // Both factors approach 1 as Z grows.
  const double bethe = 0.053 + 0.022 * (v.y * v.y * v.y * v.f - v.y * v.y + v.y) + 0.276 * v.f;
  switch (j) {
    case 1:
    case 2:
    case 3: return g8(rows[static_cast<std::size_t>(j - 1)], v, Z);
    case 4: return (1.0 + 7.0 / Z) * bethe;
    case 5: return (1.0 + 1.5 / Z) * bethe;
    case 7: return 0.04 * v.D;
    case 8: return 0.02;
    default: return DEFAULT_G;
  }
}

double lithium_like(const Vars& v, int Z, int j) {
  // Needs Z > 3. The lightest element that gets here is carbon with w = 1/3, and w shrinks towards
  // 0 along the sequence, so the w terms are corrections for low charge.
  const double w = 1.0 / (Z - 3);
  const double y = v.y, f = v.f;
  switch (j) {
    case 1:
      return (0.68 + 0.02 * Z) *
             (0.7 + 0.35 * w + ((1.0 - 0.8 * w) * y + (0.5 - 0.5 * w) * y * y + 0.28) * f - (0.5 - 0.5 * w) * y);
    case 2: return 0.053 + 0.16 * f;
    case 3:
    case 4: return ((0.8 - 0.56 * w) * y + 0.2 * y * y + 0.28) * f - (0.16 + 0.32 * w) - 0.2 * y;
    case 5: return 0.19 + 0.25 * w + 0.079 * f;
    case 6: return 0.31 - 0.1 * y * f;
    case 7: return 0.096 + 0.32 * w;
    case 8: return 0.13;
    default: return DEFAULT_G;
  }
}

// Slots 2, 10 and 11 read FMET(1), so NQUIL must have run for the same element, temperature and
// density. With the metastable treatment off FMET(1) is 0: slot 2 vanishes, and slots 10 and 11 of
// C, N and O keep their ground-state part only.
double beryllium_like(const Vars& v, int Z, int j, const ELEMDAT& el) {
  static constexpr std::array<Row8, 5> rows = {{
      {0.7114, 0.00558, -0.9277, -0.00153, 0.2711, 0.00523, 0, 0},
      {0, 0, -0.044, 0.00735, 0.482, -0.01855, 0, 0},
      {0.44, 0, -0.01, 0, 0, 0, 0, 0},
      {0.077, 0.00666, 0, 0, 0, 0, 0, 0},
      {-0.2943, -0.00084, 0.2574, 0.01167, 0.04852, -0.00777, 0.2671, 0.00555},
  }};
  if (j == 1) {
    // Above neon the fit is linear in Z and f; up to neon it is a + b log10 T with a pair per
    // element. Oxygen at T = 1e5 K gives 0 + 0.117 * 5 = 0.585.
    if (Z > 10) return 0.54 + 0.0125 * Z + 0.135 * v.f;
    double a = 0, b = 0;
    switch (Z) {
      case 6: a = -0.0264; b = 0.0881; break;
      case 7: a = 0.03; b = 0.1; break;
      case 8: a = 0.0; b = 0.117; break;
      case 10: a = 0.2; b = 0.1; break;
      default: return DEFAULT_G;
    }
    return a + b * std::log10(v.T);
  }
  if (j == 2) {
    // Excitation from the metastable 2s2p 3P level, weighted by its fraction.
    struct PQR {
      // The fit is p / (q/y + 1) + r/T, with r in K. Where q is 0 the first term is just p: iron
      // at T = 1.56e7 K gives 0.032 + 0.01 = 0.042.
      int Z;
      double p, q, r;
    };
    static constexpr std::array<PQR, 10> t = {{{7, 0.064, 0.342, 0},      {8, 0.069, 0.39, 0},
                                               {10, 0.048, 0.192, 0},     {12, 0.035, 0.103, 55000},
                                               {14, 0.0303, 0.0836, 64000}, {16, 0.025, 0.063, 86000},
                                               {18, 0.02, 0.043, 97000},  {20, 0.02, 0.043, 108000},
                                               {26, 0.032, 0, 156000},    {28, 0.032, 0, 168000}}};
    // Stays 0 for a charge that has neither a row in the table nor the carbon formula, and the
    // line then gets no collisional excitation.
    double fit = 0.0;
    if (Z == 6) {
      // Carbon has no row in the table. Its fit halves at T = 2.5e5 K, where T^2 = 6.25e10, from
      // 0.046 to 0.023.
      fit = 0.046 / (1.0 + v.T * v.T / 6.25e10);
    } else {
      for (const PQR& r : t)
        if (r.Z == Z) fit = r.p / (r.q / v.y + 1.0) + r.r / v.T;
    }
    return el.FMET(1) * fit;
  }
  if (j >= 3 && j <= 7) return g8(rows[static_cast<std::size_t>(j - 3)], v, Z);
  if (j == 8) return 0.1261 + 0.2869 * v.y * v.f + 0.276 * v.f;
  if ((j == 10 || j == 11) && Z <= 8) {
    // c and d of lines 10 and 11 for C, N, O.
    static constexpr std::array<std::array<double, 4>, 3> cd = {{{0.00069, 0.122, 0.0059, 0.0063},
                                                                 {0.0016, 0.13, 0.0073, 0.0058},
                                                                 {0.0017, 0.127, 0.0087, 0.004}}};
    // Keeps the index Z - 6 below from going negative; the enclosing test already bounds it above
    // at oxygen.
    if (Z < 6) return DEFAULT_G;
    const auto& r = cd[static_cast<std::size_t>(Z - 6)];
    const double c = j == 10 ? r[0] : r[2];
    const double d = j == 10 ? r[1] : r[3];
    // Ground and metastable parts are weighted by 1 - FMET(1) and FMET(1). The ground part carries
    // an extra Boltzmann factor, with an energy of 1.86 Z - 4.67 eV (6.49 eV for carbon), on top
    // of the one for the line's own excitation energy that SINGLE applies.
    return (1.0 - el.FMET(1)) * c * std::exp((4.67 - 1.86 * Z) * 11590.0 / v.T) + el.FMET(1) * d;
  }
  return DEFAULT_G;
}

// Rows that several of the boron- to fluorine-like sequences share.
constexpr Row8 ROW_BCO4 = {-0.112, 0.0063, 0.05, 0.011, 0.0808, -0.005, 0.239, 0.0023};
// Shared by boron-like slot 6, carbon-like slot 5, nitrogen-like slot 4 and oxygen-like slot 4, so
// a change to a coefficient moves all four lines.
constexpr Row8 ROW_LATE = {0.128, -0.025, -0.46, 0.133, 0.138, -0.023, -0.7, 0.128};
// Four times ROW_LATE to within rounding (-0.46 becomes -1.84, -0.7 becomes -2.8). It serves
// nitrogen-like slot 3 and slot 5 of the oxygen- and fluorine-like sequences.
constexpr Row8 ROW_WIDE = {0.51, -0.1, -1.84, 0.53, 0.55, -0.091, -2.8, 0.51};

double boron_like(const Vars& v, int Z, int j, const ELEMDAT& el) {
  static constexpr std::array<Row8, 6> rows = {{
      {0.2392, 0.00543, 0.3723, 0.0335, 0.0321, -0.0253, 0.4591, -0.00232},
      {0.2317, 0.00654, -0.1479, 0.03186, 0.3038, -0.0213, 0.3904, -0.00302},
      {0.0811, 0.01318, -0.2523, 0.04591, 0.2122, -0.02192, 0.2304, 0.00639},
      ROW_BCO4,
      {0.126, 0, 0.287, 0, 0, 0, 0.28, 0},
      ROW_LATE,
  }};
  if (j >= 1 && j <= 6) return g8(rows[static_cast<std::size_t>(j - 1)], v, Z);
  // The metastable fraction itself is the Gaunt factor, with no fit in T or Z. It is 0 unless
  // NQUIL ran with METAON, and the line then has no collisional part.
  if (j == 9) return el.FMET(2);
  if (j == 12) return 0.0;
  return DEFAULT_G;
}

// Slots 1 to 5 use the rows, slots 7 and 8 are linear in Z without any temperature dependence
// (slot 7 gives 0.198 + 0.0552 = 0.2532 for oxygen), and slot 6 is weighted by FMET(3) from the
// balance.
double carbon_like(const Vars& v, int Z, int j, const ELEMDAT& el) {
  static constexpr std::array<Row8, 5> rows = {{
      {0.3539, 0.00039, 0.2314, 0.02314, 0.0358, -0.01534, 0.5449, -0.00858},
      {0.2005, 0.00395, -0.3012, 0.04332, -0.09599, 0.01606, 0.3727, -0.001517},
      {0.3229, -0.002883, 0.0212, 0.02481, 0.0783, -0.01326, 0.4671, -0.008106},
      ROW_BCO4,
      ROW_LATE,
  }};
  if (j >= 1 && j <= 5) return g8(rows[static_cast<std::size_t>(j - 1)], v, Z);
  switch (j) {
    case 6: return Z == 6 ? std::sqrt(v.T / 1e4) * el.FMET(3) : el.FMET(3);
    case 7: return 0.198 + 0.0069 * Z;
    case 8: return 0.22 + 0.0056 * Z;
    case 9: return 0.1261 + (0.28 + 0.2869 * v.y) * v.f;
    case 12: return 0.0;
    default: return DEFAULT_G;
  }
}

// The rows start at slot 2, hence the index j - 2, because slot 1 has a formula of its own that
// also needs the stage number.
double nitrogen_like(const Vars& v, int Z, int I, int j) {
  static constexpr std::array<Row8, 4> rows = {{
      {-0.01876, 0.0011, 0.0083, 0.00182, 0.0135, -0.00083, 0.04, 0.0004},
      ROW_WIDE,
      ROW_LATE,
      {-0.07504, 0.0042, 0.033, 0.00726, 0.054, -0.0033, 0.159, 0.0015},
  }};
  // The leading factor grows with the stage: 1.086 - 0.855 = 0.231 for oxygen at I = 2, and about
  // 1.0 for iron at I = 20. It would be negative at I = 1, but GAUNT handles neutral atoms before
  // it reaches this sequence.
  if (j == 1) return (1.086 - 1.71 / I) * (0.3642 + 0.9358 * v.y * v.f - 0.3758 * v.D + 0.3586 * v.f);
  if (j >= 2 && j <= 5) return g8(rows[static_cast<std::size_t>(j - 2)], v, Z);
  if (j == 8) return 0.22 + 0.0056 * Z;
  if (j == 9) return 0.1261 + 0.2869 * v.y * v.f + 0.276 * v.f;
  if (j == 12) return 0.0;
  return DEFAULT_G;
}

double oxygen_like(const Vars& v, int Z, int j) {
  // Differs from ROW_BCO4 only in the seventh coefficient, 0.2391 against 0.239, so replacing one
  // by the other would change the result slightly.
  static constexpr Row8 ROW_O23 = {-0.112, 0.0063, 0.05, 0.011, 0.0808, -0.005, 0.2391, 0.0023};
  static constexpr std::array<Row8, 8> rows = {{
      {0.69, 0, 0, 0, 0, 0, 0.46, 0},
      ROW_O23,
      ROW_O23,
      ROW_LATE,
      ROW_WIDE,
      {0.22, 0.0056, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0.1261, 0, 0.2869, 0, 0, 0, 0.28, 0},
  }};
  // Slots 1 to 8 map straight onto the rows. The all-zero row makes slot 7 exactly 0, which is not
  // the same as having no fit: slot 9 falls through to DEFAULT_G.
  if (j >= 1 && j <= 8) return g8(rows[static_cast<std::size_t>(j - 1)], v, Z);
  if (j == 10) return 0.16 + 0.0015 * Z;
  if (j == 15) return 0.0;
  return DEFAULT_G;
}

// Slots 2 to 4 have zero slopes and so do not depend on Z. Slot 7 is an all-zero row and has no
// collisional excitation, while slots above 9 get the default.
double fluorine_like(const Vars& v, int Z, int j) {
  static constexpr std::array<Row8, 8> rows = {{
      {0.2246, 0.0075, 0.3055, 0.0062, -0.0575, -0.0017, 0.4248, -0.0049},
      {-0.063, 0, 0.407, 0, -0.0238, 0, 0.478, 0},
      {-0.0157, 0, 0.188, 0, 0.0195, 0, 0.283, 0},
      {-0.001, 0, 0.134, 0, 0.123, 0, 0.158, 0},
      ROW_WIDE,
      {0.039, 0.0154, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0.22, 0.056, 0, 0, 0, 0, 0, 0},
  }};
  if (j >= 1 && j <= 8) return g8(rows[static_cast<std::size_t>(j - 1)], v, Z);
  if (j == 9) return 0.1261 + (0.28 + 0.2869 * v.y) * v.f;
  return DEFAULT_G;
}

// Depends on y and f alone, so each line has the same curve for every element. In each row the y^2
// f and y coefficients have opposite signs and nearly equal size, so shortening their digits can
// shift the small difference that remains.
double neon_like(const Vars& v, int j) {
  static constexpr std::array<std::array<double, 5>, 12> c = {{
      {-0.72117, 1.2406, 11.746, 8.2169, -7.7772},
      {1.0227, 0.70828, 4.54, 4.145, -3.8657},
      {-1.0429, 0.84411, 6.7031, 3.1927, -3.1693},
      {-0.039582, 0.26837, 0.25803, 0.086929, -0.086641},
      {-0.017323, 0.29514, 0.29301, 0.13223, -0.13071},
      {-0.071593, 0.15504, 0.12598, -0.000449, 0.000523},
      {0.040202, 0.25113, 0.14858, 0.03078, -0.030745},
      {0.45761, 0.38477, 0.52142, 0.92153, -0.91649},
      {-0.17862, 0.32249, 0.28172, 0.040677, -0.040639},
      {-0.06267, 0.14921, 1.5354, 1.0586, -1.0219},
      {-0.057871, 0.030701, 0.36471, 0.14784, -0.14293},
      {0.093106, -0.001108, -0.067652, -0.021663, 0.021657},
  }};
  if (j < 1 || j > 12) return DEFAULT_G;
  const auto& r = c[static_cast<std::size_t>(j - 1)];
  return r[0] + (r[1] + r[2] * v.y + r[3] * v.y * v.y) * v.f + r[4] * v.y;
}

double sodium_like(const Vars& v, int Z, int j) {
  const double y = v.y, f = v.f;
  // Magnesium has its own fits. The fixed table starts at slot 3, so slot 3 gives 68.3, slots 9 to
  // 11 give 0 and slot 12 gives 0.142; values far above 1 are passed on without a cap.
  if (Z == 12) {
    static constexpr std::array<double, 10> fixed = {68.3, 96, 96, 2.39, 5.99, 5.99, 0, 0, 0, 0.142};
    if (j == 1) return 0.112 + 0.0998 * y + (0.318 + 0.0269 * y - 0.0998 * y * y) * f;
    if (j == 2) return 141 + 671 * y + (0.858 + 59.3 * y - 671 * y * y) * f;
    if (j >= 3 && j <= 12) return fixed[static_cast<std::size_t>(j - 3)];
    return DEFAULT_G;
  }
  static constexpr std::array<Row8, 2> rows = {{
      {0.1586, 0.007375, 0.1866, 0.04156, 0.02403, -0.02416, 0.31, -0.00098},
      {-0.3245, 0, 0.5548, 0, -0.1562, 0, 0.266, 0},
  }};
  switch (j) {
    case 1: return g8(rows[0], v, Z - 10);
    case 2:
      // Silicon has its own fit for slot 2 and must be tested before the general row.
      if (Z == 14) return (0.3513 + 0.832 * y + 0.029 * y * y) * f - 0.0172 - 0.029 * y;
      return g8(rows[1], v, Z - 10);
    case 3: return 1.153 - 0.0333 * Z;
    case 4: return 0.001 + 0.0053 * Z + 0.058 * f;
    case 5: return 0.67 - 0.0133 * Z;
    case 6: return 0.276 * f + 0.8 * y * f - 0.16 - 0.2 * v.D;
    case 7: return 0.44 - 0.1 * y * f;
    case 8: return 0.15 - 0.05 * y * f;
    case 9:
    case 10: return 0.03;
    case 11: return 0.07;
    case 12: return 0.15;
    default: return DEFAULT_G;
  }
}

double magnesium_like(const Vars& v, int Z, int j, const ELEMDAT& el) {
  static constexpr std::array<Row8, 2> rows = {{
      {-0.1333, 0.0155, -0.6758, 0.0577, 0.5057, -0.0323, 0.314, 0},
      {-0.294, 0, 0.5043, 0, -0.1619, 0, 0.2606, 0},
  }};
  static constexpr std::array<double, 7> fixed = {0.25, 0.23, 0.23, 0.2, 0.2, 0.2, 0.14};
  if (j == 1 || j == 2) return g8(rows[static_cast<std::size_t>(j - 1)], v, Z);
  if (j >= 3 && j <= 9) return fixed[static_cast<std::size_t>(j - 3)];
  // Weighted by the metastable fraction FMET(4). Silicon adds a temperature factor that is 1 at T
  // = 2e4 K and falls to about 0.39 at 2e5 K.
  if (j == 10) return Z == 14 ? std::pow(2e4 / v.T, 0.406) * el.FMET(4) : el.FMET(4);
  return DEFAULT_G;
}

double aluminium_like(const Vars& v, int Z, int I, int j, double n) {
  static constexpr std::array<std::array<double, 3>, 9> abc = {{{0.625, 0.36, 0.1261},
                                                               {0.66, 0.432, 0.1261},
                                                               {0.24, 0.019, 0.477},
                                                               {0.061, 0.364, 0.162},
                                                               {0.256, 0.354, 0.0108},
                                                               {0.0368, 0.343, 0.138},
                                                               {0.271, 0.794, 0.0719},
                                                               {0.833, 0.404, 0.1261},
                                                               {0.696, 0.387, 0.1261}}};
  const double y = v.y, f = v.f;
  const double sT = std::sqrt(v.T);
  // Slots 4 to 8 use the table for every element, the other slots only above calcium. What passes
  // this test is slots 1 to 3 and 9 upwards, for silicon in the first block below and for S, Ar
  // and Ca after it.
  if (Z > 20 || (j >= 4 && j <= 8)) {
    // Collisions at high density quench this line: the factor is 1/2 at n = 6e17 cm^-3. Slot 1 can
    // get here only for Z > 20.
    if (j == 1) return (0.0121 + 0.0036 / (1.0 + 0.1261 / y)) * 6e17 / (n + 6e17);
    if (j >= 2 && j <= 10) {
      const auto& r = abc[static_cast<std::size_t>(j - 2)];
      // Runs from a + b at small y down to a at large y, with half of b left at y = c. Slot 2
      // falls from 0.985 through 0.805 at y = 0.1261 towards 0.625.
      return r[0] + r[1] * r[2] / (r[2] + y);
    }
    return DEFAULT_G;
  }
  if (Z <= 14) {
    switch (j) {
      case 1: {
        // Critical density of the line, proportional to the square root of T: at T = 1e4 K it is
        // 1.9e9 cm^-3, and at that density the Gaunt factor is half of 0.0139.
        const double N1 = 1.9e7 * sT;
        return 0.0139 * N1 / (N1 + n);
      }
      case 2: return 0.01 + 0.28 * f;
      case 3: return 0.06 + 0.28 * f;
      case 9: return 1.64;
      case 10: return 0.11 + 0.28 * f;
      default: return DEFAULT_G;
    }
  }
  // Critical density for S, Ar and Ca, ten times higher for every two stages. For sulphur, I = 4,
  // at T = 1e6 K it is 2.7 * 1e3 * 1e9 = 2.7e12 cm^-3. Only slot 1 uses it.
  const double Nc = 2.7 * sT * std::pow(10.0, 7.0 + 0.5 * I);
  switch (j) {
    case 1:
      return 0.069 * 1.8 * (0.128 + (0.3449 * y + 0.3544 * y * y) * f - 0.3544 * y) / (1.0 + 0.25 / y) * Nc /
             (Nc + n);
    case 2: return 0.0405 + (0.2311 + 0.2052 * y + 0.0328 * y * y) * f - 0.0328 * y;
    case 3: return 0.142 + 0.147 * f;
    case 9: return 0.133 + (0.1611 + 0.3833 * y + 0.0934 * y * y) * f - 0.0934 * y;
    case 10: return 0.1684 + (0.2638 + 0.2432 * y + 0.0484 * y * y) * f - 0.0484 * y;
    default: return DEFAULT_G;
  }
}

double third_row(const Vars& v, int NE, int j) {
  static constexpr std::array<std::array<double, 6>, 4> t = {{{0.453, 0.91, 0.13, 0.93, 0.2, 0.2},
                                                              {0.7, 0.98, 0.13, 0.93, 0, 0},
                                                              {0.59, 0.95, 0.13, 0.93, 0, 0},
                                                              {0.51, 0.95, 0.2, 0.29, 0, 0}}};
  if (j < 1 || j > 6) return DEFAULT_G;
  double g = t[static_cast<std::size_t>(NE - 14)][static_cast<std::size_t>(j - 1)];
  // Slot 3 loses up to 0.114 as y grows: at y = 0.138 it is 0.13 - 0.057 = 0.073, and at large y
  // it approaches 0.016, so it stays positive. The sequence with 17 electrons keeps its plain 0.2.
  if (j == 3 && NE <= 16) g -= 0.114 / (1.0 + 0.138 / v.y);
  return g;
}

// Constants per slot, independent of temperature. Calcium has its own table, and every other
// element of the sequence shares one.
double potassium_like(int Z, int j) {
  static constexpr std::array<double, 10> other = {0.35, 0.35, 1.1, 0.092, 0.91, 0.97, 1.1, 0, 0, 0};
  static constexpr std::array<double, 10> calcium = {0.35, 0.21, 43, 0.14, 0.12, 0.43, 37, 0.2, 0.11, 4};
  if (j < 1 || j > 10) return DEFAULT_G;
  return (Z == 20 ? calcium : other)[static_cast<std::size_t>(j - 1)];
}

}  // namespace

// Must follow NQUIL for the same element, T and DENE, since several sequences weight lines with
// the FMET it stores.
double GAUNT(double T, double E, int Z, int I, int j, double DENE, const ELEMDAT& el) {
  const double y = 11590.0 * E / T;
  const double f = fexp1(y);
  const Vars v{T, y, f, y - y * y * f, T / 1e4};
  // Neutral atoms from Z = 3 upwards share one formula whatever the line: about 0.1 y^-0.7,
  // limited by 0.28 f, and a constant 0.01 beyond y = 10. It returns before the switch, so the
  // sequence functions see ions and neutral helium only.
  if (I == 1 && Z >= 3) return y > 10.0 ? 0.01 : std::min(std::exp(-2.3 - 0.7 * std::log(y)), 0.28 * f);
  // Number of electrons left in stage I, which selects the sequence: iron at I = 17 has 26 - 17 +
  // 1 = 10 and is neon-like.
  const int NE = Z - I + 1;
  switch (NE) {
    case 1: return hydrogen_like(v, Z, j);
    case 2: return helium_like(v, Z, j);
    case 3: return lithium_like(v, Z, j);
    case 4: return beryllium_like(v, Z, j, el);
    case 5: return boron_like(v, Z, j, el);
    case 6: return carbon_like(v, Z, j, el);
    case 7: return nitrogen_like(v, Z, I, j);
    case 8: return oxygen_like(v, Z, j);
    case 9: return fluorine_like(v, Z, j);
    case 10: return neon_like(v, j);
    case 11: return sodium_like(v, Z, j);
    case 12: return magnesium_like(v, Z, j, el);
    case 13: return aluminium_like(v, Z, I, j, DENE);
    case 14:
    case 15:
    case 16:
    case 17: return third_row(v, NE, j);
    case 18: return DEFAULT_G;
    case 19: return potassium_like(Z, j);
    // With 20 or more electrons the first three lines follow a logarithmic fit that exceeds its
    // floor of 0.2 only below y of about 0.38; at y = 0.1 it gives 0.554.
    default: return j <= 3 ? std::max(0.2, -0.052 - 0.606 * std::log10(y)) : DEFAULT_G;
  }
}

}  // namespace nlte::xray
