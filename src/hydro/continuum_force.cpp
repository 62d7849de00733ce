// \brief Evaluation of the continuum tables at u = -1/r: location in the
// knots x = -1/(1 + 0.95 RPHOT u), the cubic inside, the end-slope line
// beyond the outer end, the inner rules below the first knot, the chain rule
// from x- to u-derivatives, and the Eddington check of the seven-point table.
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
    core::fatal({fortio::list_line(" ", entry, ": U=", u, " LIES AT R = 0.95 RSTAR")},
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
  int icase;  // -1 below the first knot, 0 inside, 1 beyond the last
  int i;      // interval: 1 below the first knot, n beyond the last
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
double outer_slope(const core::Array1<double>& X, const core::Array1<double>& B, const core::Array1<double>& D, int n) {
  const double h = X(n) - X(n - 1);
  return B(n - 1) - 3.0 * D(n - 1) * h * h;
}

// Value and first and second x-derivatives of a tabulated quantity. The two
// rules below run in the innermost loop of the integration, once or twice
// per family call: they are inlined there.
struct InX {
  double v = 0.0, x1 = 0.0, x2 = 0.0;
};

// A natural spline of A over the knots X, to the x-derivative `order`: the
// cubic inside, the end-slope line beyond the outer end, and below the first
// knot the line with the first slope.
[[gnu::always_inline]] inline InX spline_in_x(const core::Array1<double>& X, const core::Array1<double>& A, const core::Array1<double>& B,
                const core::Array1<double>& C, const core::Array1<double>& D, int n, const Location& loc, double x,
                int order) {
  if (loc.icase < 0) return {A(1) + (x - X(1)) * B(1), B(1), 0.0};
  if (loc.icase > 0) {
    const double s = outer_slope(X, B, D, n);
    return {A(n) + loc.t * s, s, 0.0};
  }
  InX r{cubic(A, B, C, D, loc.i, loc.t), 0.0, 0.0};
  if (order >= 1) r.x1 = cubic1(B, C, D, loc.i, loc.t);
  if (order >= 2) r.x2 = cubic2(C, D, loc.i, loc.t);
  return r;
}

// An electron-density table E over the knots X: as the spline, except below
// the first knot of a table that rises outward, where the parabola of
// element n (vertex D(n), curvature B(n), vertex value C(n)) runs down to
// 0.975 E(1) and stays there.
[[gnu::always_inline]] inline InX density_in_x(const core::Array1<double>& X, const core::Array1<double>& E, const core::Array1<double>& B,
                 const core::Array1<double>& C, const core::Array1<double>& D, int n, const Location& loc, double x,
                 int order) {
  if (loc.icase < 0 && B(1) > 0.0) {
    if (x < D(n)) return {0.975 * E(1), 0.0, 0.0};
    return {C(n) + B(n) * (x - D(n)) * (x - D(n)), 2.0 * B(n) * (x - D(n)), 2.0 * B(n)};
  }
  return spline_in_x(X, E, B, C, D, n, loc, x, order);
}

}  // namespace

SoundSpeed SFCFT(const ContinuumTables& T, const StarParams& star, double u, int order) {
  constexpr int n = NDMAX;
  const double RPHOT = star.RPHOT;
  const double x = x_of_u(RPHOT, u);
  const Location loc = locate(T.RG, n, x);
  const InX a2 = spline_in_x(T.RG, T.VS2G, T.BVS, T.CVS, T.DVS, n, loc, x, order);
  SoundSpeed s;
  s.S0 = a2.v;
  s.OPAROS = loc.icase < 0 ? T.OPAROSH(1) : spline_in_x(T.RG, T.OPAROSH, T.BROS, T.CROS, T.DROS, n, loc, x, 0).v;
  if (order < 1) return s;
  const double xu = dxdu("SFCFT1", RPHOT, u);
  s.S1 = a2.x1 * xu;
  if (order < 2) return s;
  const double xuu = d2xdu2("SFCFT2", RPHOT, u);
  s.S2 = a2.x2 * xu * xu + a2.x1 * xuu;
  if (order < 3) return s;
  const double a2xxx = loc.icase == 0 ? 6.0 * T.DVS(loc.i) : 0.0;
  const double xuuu = d3xdu3("SFCFT3", RPHOT, u);
  s.S3 = a2xxx * xu * xu * xu + 3.0 * a2.x2 * xuu * xu + a2.x1 * xuuu;
  return s;
}

ContinuumG GFCFT(const ContinuumTables& T, const StarParams& star, const DerivedParams& der, const SoundSpeed& S,
                 double u, int order) {
  constexpr int n = NDMAX;
  const double RPHOT = star.RPHOT;
  const double GM = der.GM;
  const double x = x_of_u(RPHOT, u);
  const Location loc = locate(T.RG, n, x);
  const InX ne = density_in_x(T.RG, T.EDENH, T.BNE, T.CNE, T.DNE, n, loc, x, order);
  // An interval without tabulated G takes G from the sound speed (beyond the
  // outer end always; inside the first knot only the derivatives).
  const int i = loc.i;
  const bool untabulated = T.BGF(i) == 0.0;
  const InX g = !untabulated || loc.icase < 0
                    ? spline_in_x(T.RG, T.OPAFLUX2, T.BGF, T.CGF, T.DGF, n, loc, x, untabulated ? 0 : order)
                    : InX{};
  ContinuumG r;
  r.NE = ne.v;
  if (loc.icase > 0 || (loc.icase == 0 && untabulated))
    r.G = T.OPAFLUX2(i) - 2.0 * S.S0 / (u * GM) - S.S1 / GM;
  else
    r.G = g.v;
  if (order < 1) return r;
  const double xu = dxdu("GFCFT1", RPHOT, u);
  r.NE1 = ne.x1 * xu;
  r.G1 = untabulated ? 2.0 * S.S0 / (u * u * GM) - 2.0 * S.S1 / (u * GM) : g.x1 * xu;
  if (order < 2) return r;
  if (loc.icase < 0) core::fatal({}, "THIS CASE WAS NOT CONSIDERED IN GFCFT2");
  const double xuu = d2xdu2("GFCFT2", RPHOT, u);
  r.NE2 = ne.x2 * xu * xu + xuu * ne.x1;
  r.G2 = untabulated ? 4.0 * S.S1 / (u * u * GM) - 4.0 * S.S0 / (u * u * u * GM) : g.x2 * xu * xu + xuu * g.x1;
  return r;
}

ElectronDensity EDEN(const ContinuumTables& T, const StarParams& star, double u, int order) {
  constexpr int n = NINT;
  const double RPHOT = star.RPHOT;
  const double x = x_of_u(RPHOT, u);
  const Location loc = locate(T.REDEN7, n, x);
  const InX ne = density_in_x(T.REDEN7, T.EDEN7, T.BED7, T.CED7, T.DED7, n, loc, x, order);
  ElectronDensity r;
  r.NE = ne.v;
  if (order < 1) return r;
  const double xu = dxdu("EDEN1", RPHOT, u);
  r.NE1 = ne.x1 * xu;
  if (order < 2) return r;
  const double xuu = d2xdu2("EDEN2", RPHOT, u);
  r.NE2 = ne.x2 * xu * xu + xuu * ne.x1;
  return r;
}

void check_eddington_limit(const DerivedParams& der, ContinuumTables& T, EvaluationMemory& memory,
                           core::OutputChannel& out) {
  if (memory.eddington_checked) return;
  memory.eddington_checked = true;
  if (!(T.BED7(1) < 0.0)) return;
  // A steep inward rise of the electron density must not carry the Thomson
  // Eddington factor near the limit just above the photosphere.
  const double ne = T.EDEN7(1) + (-20.4 - T.REDEN7(1)) * T.BED7(1);
  const double gam = der.GAMMA0 * ne / NE_REF;
  if (gam > GAMMA_LIMIT) {
    for (int j = 2; j <= NINT; ++j) T.EDEN7(j) = T.EDEN7(1);
    T.BED7.fill(0.0);
    T.CED7.fill(0.0);
    T.DED7.fill(0.0);
    out.print_list(" N(E)/N(H) IS SET CONSTANT, SINCE THE STAR IS VERY",
                   " CLOSE TO THE EDD. LIMIT GAMMA-EXTRAP(R=.999)=", gam);
  }
}

}  // namespace hydro
