// \brief Evaluation of the continuum tables at u = -1/r: location in the
// knots x = -1/(1 + 0.95 RPHOT u), the cubic inside, the end-slope line
// beyond the outer end, the inner rules below the first knot, and the chain
// rule from x- to u-derivatives.
#include "hydro/continuum_force.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace hydro {

namespace {

// Constants of the Eddington check, compared as single-precision literals.
constexpr double NE_REF = static_cast<double>(1.2f);
constexpr double GAMMA_LIMIT = static_cast<double>(0.96f);

struct Abscissa {
  double p;  // 0.95 RPHOT
  double q;  // 1 + p u
};

Abscissa abscissa_parts(double RPHOT, double u) {
  const double p = 0.95 * RPHOT;
  return {p, 1.0 + p * u};
}

// x(u); a radius at or below 0.95 stellar radii maps far inside the inner end.
double x_of_u(double RPHOT, double u) {
  const auto a = abscissa_parts(RPHOT, u);
  if (a.q <= 0.0) return -250.0;
  return -1.0 / a.q;
}

Abscissa derivative_parts(const char* entry, double RPHOT, double u) {
  const auto a = abscissa_parts(RPHOT, u);
  if (a.q == 0.0)
    core::fatal({fortio::list_record(fortio::out_items(" ", entry, ": U=", u, " LIES AT R = 0.95 RSTAR"))},
                std::string(entry) + ": DX/DU UNDEFINED");
  return a;
}

double dxdu(const char* entry, double RPHOT, double u) {
  const auto a = derivative_parts(entry, RPHOT, u);
  return a.p / (a.q * a.q);
}
double d2xdu2(const char* entry, double RPHOT, double u) {
  const auto a = derivative_parts(entry, RPHOT, u);
  return -2.0 * a.p * a.p / (a.q * a.q * a.q);
}
double d3xdu3(const char* entry, double RPHOT, double u) {
  const auto a = derivative_parts(entry, RPHOT, u);
  return 6.0 * a.p * a.p * a.p / (a.q * a.q * a.q * a.q);
}

struct Location {
  int icase;  // -1 below the first knot (the caller refines it), 0 inside, 1 beyond
  int i;      // interval
  double t;   // x - X(i)
};

Location locate(const core::Array1<double>& X, int n, double x) {
  if (x < X(1)) return {-1, 1, 0.0};
  for (int k = 2; k <= n; ++k)
    if (X(k) > x) return {0, k - 1, x - X(k - 1)};
  return {1, n, x - X(n)};
}

double cubic(const core::Array1<double>& A, const core::Array1<double>& B, const core::Array1<double>& C,
             const core::Array1<double>& D, int i, double t) {
  return A(i) + t * (B(i) + t * (C(i) + t * D(i)));
}
double cubic1(const core::Array1<double>& B, const core::Array1<double>& C, const core::Array1<double>& D, int i,
              double t) {
  return B(i) + t * (2.0 * C(i) + 3.0 * t * D(i));
}
double cubic2(const core::Array1<double>& C, const core::Array1<double>& D, int i, double t) {
  return 2.0 * C(i) + 6.0 * t * D(i);
}

// Slope at the last knot of a natural spline, continued beyond it.
double outer_slope(const core::Array1<double>& X, const core::Array1<double>& B, const core::Array1<double>& D,
                   int n) {
  const double h = X(n) - X(n - 1);
  return B(n - 1) - 3.0 * D(n - 1) * h * h;
}

}  // namespace

// ---- G and the 41-point electron density ----

double ContinuumForce::GFCFT0(double u, double& NE) {
  const auto& T = tab_;
  constexpr int n = NDMAX;
  const double x = x_of_u(star_.RPHOT, u);
  XUG = x;
  const double GM = der_.GM;
  const Location loc = locate(T.RG, n, x);
  double G;
  if (loc.icase < 0) {
    IINTG = 1;
    if (T.BNE(1) > 0.0) {
      if (x < T.DNE(n)) {
        NE = 0.975 * T.EDENH(1);
        ICASEG = -1;
      } else {
        NE = T.CNE(n) + T.BNE(n) * (x - T.DNE(n)) * (x - T.DNE(n));
        ICASEG = -2;
      }
    } else {
      NE = T.EDENH(1) + (x - T.RG(1)) * T.BNE(1);
      ICASEG = -3;
    }
    G = T.OPAFLUX2(1) + (x - T.RG(1)) * T.BGF(1);
  } else if (loc.icase == 0) {
    ICASEG = 0;
    IINTG = loc.i;
    DXG = loc.t;
    NE = cubic(T.EDENH, T.BNE, T.CNE, T.DNE, loc.i, loc.t);
    if (T.BGF(loc.i) != 0.0)
      G = cubic(T.OPAFLUX2, T.BGF, T.CGF, T.DGF, loc.i, loc.t);
    else
      G = T.OPAFLUX2(loc.i) - 2.0 * crit_.S0 / (u * GM) - crit_.S1 / GM;
  } else {
    ICASEG = 1;
    IINTG = n;
    DXG = loc.t;
    NE = T.EDENH(n) + loc.t * outer_slope(T.RG, T.BNE, T.DNE, n);
    G = T.OPAFLUX2(n) - 2.0 * crit_.S0 / (u * GM) - crit_.S1 / GM;
  }
  return G;
}

double ContinuumForce::GFCFT1(double u, double& NE1) {
  const auto& T = tab_;
  constexpr int n = NDMAX;
  double dG, dNE;
  switch (ICASEG) {
    case -1:
      dG = T.BGF(1);
      dNE = 0.0;
      break;
    case -2:
      dG = T.BGF(1);
      dNE = 2.0 * T.BNE(n) * (XUG - T.DNE(n));
      break;
    case -3:
      dG = T.BGF(1);
      dNE = T.BNE(1);
      break;
    case 0:
      dG = cubic1(T.BGF, T.CGF, T.DGF, IINTG, DXG);
      dNE = cubic1(T.BNE, T.CNE, T.DNE, IINTG, DXG);
      break;
    case 1:
      dG = outer_slope(T.RG, T.BGF, T.DGF, n);
      dNE = outer_slope(T.RG, T.BNE, T.DNE, n);
      break;
    default:
      core::fatal({}, "ERROR IN GFCFT1");
  }
  DXDUG = dxdu("GFCFT1", star_.RPHOT, u);
  DNEDXG = dNE;
  DGDX = dG;
  NE1 = dNE * DXDUG;
  double result = dG * DXDUG;
  const double GM = der_.GM;
  if (T.BGF(IINTG) == 0.0) result = 2.0 * crit_.S0 / (u * u * GM) - 2.0 * crit_.S1 / (u * GM);
  return result;
}

double ContinuumForce::GFCFT2(double u, double& NE2) {
  const auto& T = tab_;
  double Gxx, NExx;
  if (ICASEG < 0) core::fatal({}, "THIS CASE WAS NOT CONSIDERED IN GFCFT2");
  if (ICASEG == 0) {
    Gxx = cubic2(T.CGF, T.DGF, IINTG, DXG);
    NExx = cubic2(T.CNE, T.DNE, IINTG, DXG);
  } else if (ICASEG == 1) {
    Gxx = NExx = 0.0;
  } else {
    core::fatal({}, "ERROR IN GFCFT2");
  }
  const double xuu = d2xdu2("GFCFT2", star_.RPHOT, u);
  NE2 = NExx * DXDUG * DXDUG + xuu * DNEDXG;
  double result = Gxx * DXDUG * DXDUG + xuu * DGDX;
  const double GM = der_.GM;
  if (T.BGF(IINTG) == 0.0) result = 4.0 * crit_.S1 / (u * u * GM) - 4.0 * crit_.S0 / (u * u * u * GM);
  return result;
}

// ---- sound speed squared ----

double ContinuumForce::SFCFT0(double u) {
  const auto& T = tab_;
  constexpr int n = NDMAX;
  const double x = x_of_u(star_.RPHOT, u);
  XUS = x;
  const Location loc = locate(T.RG, n, x);
  if (loc.icase < 0) {
    ICASES = -3;
    IINTS = 1;
    OPAROS = T.OPAROSH(1);
    return T.VS2G(1) + (x - T.RG(1)) * T.BVS(1);
  }
  DXS = loc.t;
  IINTS = loc.i;
  if (loc.icase == 0) {
    ICASES = 0;
    OPAROS = cubic(T.OPAROSH, T.BROS, T.CROS, T.DROS, loc.i, loc.t);
    return cubic(T.VS2G, T.BVS, T.CVS, T.DVS, loc.i, loc.t);
  }
  ICASES = 1;
  OPAROS = T.OPAROSH(n) + loc.t * outer_slope(T.RG, T.BROS, T.DROS, n);
  return T.VS2G(n) + loc.t * outer_slope(T.RG, T.BVS, T.DVS, n);
}

double ContinuumForce::SFCFT1(double u) {
  const auto& T = tab_;
  double f;
  switch (ICASES) {
    case -3: f = T.BVS(1); break;
    case 0: f = cubic1(T.BVS, T.CVS, T.DVS, IINTS, DXS); break;
    case 1: f = outer_slope(T.RG, T.BVS, T.DVS, NDMAX); break;
    default: core::fatal({}, "ERROR IN SFCFT1");
  }
  DXDUS = dxdu("SFCFT1", star_.RPHOT, u);
  DVSDX = f;
  return f * DXDUS;
}

double ContinuumForce::SFCFT2(double u) {
  if (ICASES > 1) core::fatal({}, "ERROR IN SFCFT2");
  const double fxx = ICASES == 0 ? cubic2(tab_.CVS, tab_.DVS, IINTS, DXS) : 0.0;
  D2XDU2S = d2xdu2("SFCFT2", star_.RPHOT, u);
  D2VSDX = fxx;
  return fxx * DXDUS * DXDUS + DVSDX * D2XDU2S;
}

double ContinuumForce::SFCFT3(double u) {
  if (ICASES > 1) core::fatal({}, "ERROR IN SFCFT3");
  const double fxxx = ICASES == 0 ? 6.0 * tab_.DVS(IINTS) : 0.0;
  const double xuuu = d3xdu3("SFCFT3", star_.RPHOT, u);
  return fxxx * DXDUS * DXDUS * DXDUS + 3.0 * D2VSDX * D2XDU2S * DXDUS + DVSDX * xuuu;
}

// ---- seven-point electron density ----

double ContinuumForce::EDEN0(double u) {
  auto& T = tab_;
  constexpr int n = NINT;
  if (XUE == 10.0 && T.BED7(1) < 0.0) {
    // A steep inward rise of the electron density must not carry the
    // Thomson Eddington factor near the limit just above the photosphere.
    const double ne = T.EDEN7(1) + (-20.4 - T.REDEN7(1)) * T.BED7(1);
    const double gam = der_.GAMMA0 * ne / NE_REF;
    if (gam > GAMMA_LIMIT) {
      for (int j = 2; j <= n; ++j) T.EDEN7(j) = T.EDEN7(1);
      T.BED7.fill(0.0);
      T.CED7.fill(0.0);
      T.DED7.fill(0.0);
      fortio::print_list(" N(E)/N(H) IS SET CONSTANT, SINCE THE STAR IS VERY",
                         " CLOSE TO THE EDD. LIMIT GAMMA-EXTRAP(R=.999)=", gam);
    }
  }
  const double x = x_of_u(star_.RPHOT, u);
  XUE = x;
  const Location loc = locate(T.REDEN7, n, x);
  if (loc.icase < 0) {
    IINTE = 1;
    if (T.BED7(1) > 0.0) {
      if (x < T.DED7(n)) {
        ICASEE = -1;
        return 0.975 * T.EDEN7(1);
      }
      ICASEE = -2;
      return T.CED7(n) + T.BED7(n) * (x - T.DED7(n)) * (x - T.DED7(n));
    }
    ICASEE = -3;
    return T.EDEN7(1) + (x - T.REDEN7(1)) * T.BED7(1);
  }
  DXE = loc.t;
  IINTE = loc.i;
  if (loc.icase == 0) {
    ICASEE = 0;
    return cubic(T.EDEN7, T.BED7, T.CED7, T.DED7, loc.i, loc.t);
  }
  ICASEE = 1;
  return T.EDEN7(n) + loc.t * outer_slope(T.REDEN7, T.BED7, T.DED7, n);
}

double ContinuumForce::EDEN1(double u) {
  const auto& T = tab_;
  constexpr int n = NINT;
  double f;
  switch (ICASEE) {
    case -1: f = 0.0; break;
    case -2: f = 2.0 * T.BED7(n) * (XUE - T.DED7(n)); break;
    case -3: f = T.BED7(1); break;
    case 0: f = cubic1(T.BED7, T.CED7, T.DED7, IINTE, DXE); break;
    case 1: f = outer_slope(T.REDEN7, T.BED7, T.DED7, n); break;
    default: core::fatal({}, "ERROR IN EDEN1");
  }
  DXDUE = dxdu("EDEN1", star_.RPHOT, u);
  DNEDXE = f;
  return f * DXDUE;
}

double ContinuumForce::EDEN2(double u) {
  const auto& T = tab_;
  double fxx;
  switch (ICASEE) {
    case -2: fxx = 2.0 * T.BED7(NINT); break;
    case -1:
    case -3:
    case 1: fxx = 0.0; break;
    case 0: fxx = cubic2(T.CED7, T.DED7, IINTE, DXE); break;
    default: core::fatal({}, "ERROR IN EDEN2");
  }
  const double xuu = d2xdu2("EDEN2", star_.RPHOT, u);
  return fxx * DXDUE * DXDUE + xuu * DNEDXE;
}

}  // namespace hydro
