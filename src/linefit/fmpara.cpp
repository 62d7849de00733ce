// \brief The force-multiplier fit: interval points, the three fitting
// methods, the printed tables and the model-file records 4 and 5.
#include "linefit/fmpara.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/elements.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace linefit {

namespace {

using core::tmodel::ForceMultiplierParams;
using core::tmodel::IntervalPoints;
using core::tmodel::LineForceTable;
using core::tmodel::TModelFile;

// The regression's tolerance for the rank of the variables.
constexpr double TOL = 1e-5;

// Hands the value back unchanged, so it can wrap an expression in place. Its main use is after
// 10**x, which overflows a double once x passes about 308; NaN is caught as well.
double require_finite(double v, const std::string& what) {
  if (!std::isfinite(v))
    core::fatal({"FMPARA: " + what + " = " + fortio::number_text(v) + " is not a finite number."},
                "FMPARA: NON-FINITE RESULT");
  return v;
}

// The number of observations of depth j in a table of ND depths.
int observations_of_depth(int j, int ND) { return (j == 1 || j == ND) ? 2 : 3; }

// Relies on the column order of fit_observations: B(1) is the intercept, B(2) the factor of x1,
// B(3) that of x2. The law carries -alpha, so the sign of B(2) is turned: B(2) = -0.6 gives ALPHA
// = 0.6.
FMCoefficients from_fit(const RegressionResult& r, const std::string& what) {
  FMCoefficients c;
  c.logK = r.B(1);
  c.K = require_finite(std::pow(10.0, r.B(1)), "k of " + what);
  c.ALPHA = -r.B(2);
  c.DELTA = r.B(3);
  return c;
}

// `which` holds observation numbers counted from 1, while grid.obs is a vector counted from 0.
// Observation n therefore has to sit at obs[n - 1], which the running number in observation_order
// ensures.
RegressionResult fit_observations(const LineForceGrid& grid, const std::vector<int>& which, const char* what) {
  const int N = static_cast<int>(which.size());
  core::Array2<double> X(N, 2);
  core::Array1<double> y(N);
  for (int i = 1; i <= N; ++i) {
    const Observation& o = grid.obs[which[i - 1] - 1];
    // t comes from the depth j itself but n_e/W from the neighbour m. This lets the fit tell the t
    // dependence from the density dependence.
    X(i, 1) = grid.x1(o.j);
    X(i, 2) = grid.x2(o.m);
    y(i) = grid.y(o.n);
  }
  return regress_with_intercept(X, y, TOL, what);
}

[[noreturn]] void degenerate_neighbours(const char* quantity, const char* symbol, int j1, int j2, double v) {
  core::fatal({std::string("FMPARA: ") + symbol + "(" + std::to_string(j1) + ") = " + symbol + "(" +
               std::to_string(j2) + ") = " + fortio::number_text(v) + ": the local slopes between the depths " +
               std::to_string(j1) + " and " + std::to_string(j2) + " are undefined."},
              std::string("FMPARA: EQUAL ") + quantity + " AT DEPTHS " + std::to_string(j1) + " AND " +
                  std::to_string(j2));
}

// Differences of x1 and x2 between two depths, which divide in method 3.
double dx1(const LineForceGrid& g, int a, int b) {
  const double d = g.x1(a) - g.x1(b);
  // Only an exact zero stops here. The power undoes the logarithm so that the message shows t
  // itself, and min/max name the inner depth first whichever way round the caller passed them.
  if (d == 0.0) degenerate_neighbours("OPTICAL DEPTHS", "t", std::min(a, b), std::max(a, b), std::pow(10.0, g.x1(a)));
  return d;
}

double dx2(const LineForceGrid& g, int a, int b) {
  const double d = g.x2(a) - g.x2(b);
  if (d == 0.0)
    degenerate_neighbours("ELECTRON DENSITIES", "n_e/W", std::min(a, b), std::max(a, b),
                          std::pow(10.0, g.x2(a)) * 1e11);
  return d;
}

// ------------------------------------------------------------------ output

void print_method1(core::OutputChannel& out, const Method1& m) {
  out.print("(/,A)", "F.M. COEFFICIENTS;CALCULATED WITH METHOD 1.");
  out.print("(1X,'K=',4X,E11.3,2X,'ALPHA=',F8.3,2X,'DELTA=',F8.3)", m.coef.K, m.coef.ALPHA, m.coef.DELTA);
  out.print("(7X,11('='),8X,8('='),8X,8('='))");
  out.print("(1X,'ST-ERROR')");
  out.print("(1X,'U.B.',2X,E11.3,8X,F8.3,8X,F8.3)", m.upper.K, m.upper.ALPHA, m.upper.DELTA);
  out.print("(1X,'L.B.',2X,E11.3,8X,F8.3,8X,F8.3)", m.lower.K, m.lower.ALPHA, m.lower.DELTA);
}

void print_methods23(core::OutputChannel& out, const IntervalCoefficients& m2, const IntervalCoefficients& m3) {
  const std::string dashes(91, '-');
  out.print("(/,A)", "F.M. COEFFICIENTS WITH METHOD 2 AND 3.");
  out.print("(/,25X,'2.METHOD',35X,'3.METHOD')");
  out.print("(4X,'N',2(16X,'K',8X,'ALPHA',8X,'DELTA'))");
  out.print("(A)", dashes);
  for (int i = 1; i < NINT; ++i) {
    out.print("(I5,2(5X,E12.4,2(3X,F10.4)))", i, m2[i].K, m2[i].ALPHA, m2[i].DELTA, m3[i].K, m3[i].ALPHA,
                  m3[i].DELTA);
    out.print("(A)", dashes);
  }
}

void print_check_values(core::OutputChannel& out, const std::vector<CheckValue>& cv, const LineForceGrid& grid,
                        const LineForceTable& table, const IntervalIndex& P) {
  const std::string dashes(63, '-');
  const std::string blanks(63, ' ');
  out.print("(/,A)", "CHECK VALUES FOR THE F.M.");
  out.print("(5X,'N',1X,'NT',4X,'T',4X,'NTW',3X,'N(E)/W',4X,'M(T)',4X,'M(T)1',3X,'M(T)2',3X,'M(T)3')");
  out.print("(A)", dashes);
  for (const CheckValue& c : cv) {
    const Observation& o = c.o;
    // Stays 0 unless the observation belongs to an interval point and is taken at that depth's own
    // density (m = j). Such rows carry the point number and the ** marks.
    int point = 0;
    if (o.m == o.j)
      for (int k = 1; k <= NINT; ++k)
        if (P[k] == o.j) point = k;
    const double t = table.TD(o.j);
    const double wne = table.WNE(o.m);
    const double y = grid.y(o.n);
    if (point > 0)
      out.print("(I1,'**',I3,I3,E9.2,I3,E9.2,F8.4,'/',3F8.4,'**')", point, o.n, o.j, t, o.m, wne, y, c.M1,
                    c.M2, c.M3);
    else
      out.print("(3X,I3,I3,E9.2,I3,E9.2,F8.4,'/',3F8.4)", o.n, o.j, t, o.m, wne, y, c.M1, c.M2, c.M3);
    out.print("(A)", o.m == o.j ? dashes : blanks);
  }
}

// Records 4 and 5 as one change of the model file.
void write_fit(const core::tmodel::TModelFile& file, const core::tmodel::IntervalPoints& points,
               const core::tmodel::ForceMultiplierParams& rec5) {
  core::tmodel::TModelUpdate update(file);
  update.file().write(points);
  update.file().write(rec5);
  update.commit();
}

}  // namespace

// ------------------------------------------------------------------ steps

IntervalSelection select_interval_points(const LineForceTable& table, const IntervalPoints& old, core::OutputChannel& out) {
  const int ND = table.ND();
  int I3 = table.IXFM;
  // A first depth outside the table is not an error here: it becomes 0 and the walk starts at
  // depth 1. line_force_grid is stricter and stops on it, but is not reached for the initial model
  // file.
  if (I3 < 0 || I3 > ND) I3 = 0;
  IntervalSelection sel;
  // A working copy: each slot is overwritten with the new t once its point is found. On failure
  // the printed TDO thus shows new values for the points found and the previous run's for the
  // rest.
  core::Array1<double> TDO = old.TD;
  int k = 1;
  // The first candidate point is depth I3, and never a depth below 1.
  for (int j = std::max(I3 + 1, 2); j <= ND && k <= NINT; ++j) {
    // With an old t of 10 for the point and t = 20, 12, 9 at depths 1 to 3, the test first holds
    // at j = 3 and depth 2 (t = 12) is taken. At j = ND depth ND - 1 is taken without the test, so
    // depth ND itself is never an interval point. Each j gives at most one point, which keeps P
    // strictly increasing.
    if (j == ND || table.TD(j) < TDO(k)) {
      const int d = j - 1;
      sel.P[k] = d;
      TDO(k) = table.TD(d);
      sel.points.TD(k) = table.TD(d);
      sel.points.WNE(k) = table.WNE(d);
      sel.points.RG(k) = table.RG(d);
      sel.points.VG(k) = table.VG(d);
      sel.points.RHO(k) = table.RHO(d);
      sel.EDEN7(k) = table.EDENH(d);
      sel.REDEN7(k) = table.RG(d);
      ++k;
    }
  }
  // k is the number of the next point still wanted, so it ends at 8 when all seven are found, and
  // k - 1 is the count in the message.
  if (k <= NINT) {
    out.print_list("TD=", table.TD);
    out.print_list("TDO=", TDO);
    core::fatal({"FMPARA: only " + std::to_string(k - 1) + " of the 7 interval points found on the " +
                 std::to_string(ND) + " depths from " + std::to_string(std::max(I3, 1)) + " on."},
                "STWITHD !");
  }
  // The next hydrodynamics run integrates between these points outward, so
  // their t must fall strictly from one to the next; a t out of order in the
  // table would otherwise become a model whose radii turn back.
  for (int k = 1; k <= NINT; ++k) {
    const double t = sel.points.TD(k);
    // The test on k comes first because point 1 has no predecessor and TD(0) does not exist. Equal
    // values fail too, since method 3 divides by differences of log t.
    const bool below_previous = k == 1 || t < sel.points.TD(k - 1);
    if (std::isfinite(t) && t > 0.0 && below_previous) continue;
    std::vector<std::string> lines{"FMPARA: TMODEL record 6 (STWMIT), depth " + std::to_string(sel.P[k]) +
                                   ": t = " + fortio::number_text(t) + " would be interval point " +
                                   std::to_string(k) + ";"};
    if (k > 1 && !below_previous)
      lines.push_back("it does not lie below t = " + fortio::number_text(sel.points.TD(k - 1)) + " of point " +
                      std::to_string(k - 1) + " at depth " + std::to_string(sel.P[k - 1]) +
                      ": t must fall strictly outward.");
    else
      lines.push_back("t must be positive and finite.");
    core::fatal(std::move(lines), "FMPARA: INTERVAL POINTS NOT MONOTONE IN STWMIT");
  }
  return sel;
}

// ABU counts atoms per hydrogen atom, and the electron number is a plain average over the depths,
// each with the same weight. Pure hydrogen (abundance 1, mass about 1) with one electron per atom
// gives about 1 / (1 + 1) = 0.5.
double mean_molecular_weight(const core::Array1<double>& ABU, const core::Array1<double>& EDENH) {
  double mass = 0.0, particles = 0.0;
  for (int i = 1; i <= core::NELEM; ++i) {
    mass += core::ATMASS[i - 1] * ABU(i);
    particles += ABU(i);
  }
  const int ND = EDENH.extent(1);
  double electrons = 0.0;
  for (int l = 1; l <= ND; ++l) electrons += EDENH(l);
  if (ND > 0) electrons /= ND;
  // Written as a negated comparison so that a NaN sum stops here too; `<= 0.0` would let it
  // through.
  if (!(particles + electrons > 0.0))
    core::fatal({"FMPARA: the abundances and electron numbers give " + fortio::number_text(particles + electrons) +
                 " particles per hydrogen atom; the mean molecular weight needs a positive number."},
                "FMPARA: NO MEAN MOLECULAR WEIGHT");
  return require_finite(mass / (particles + electrons), "the mean molecular weight");
}

// For I3 = 1 and ND = 3 the pairs (j, m) are (1,1), (1,2), (2,1), (2,2), (2,3), (3,2), (3,3),
// numbered 1 to 7. The numbers index the table's values directly, so changing this order would
// pair every value with the wrong t and density.
std::vector<Observation> observation_order(int I3, int ND) {
  std::vector<Observation> obs;
  int n = 0;
  for (int j = I3; j <= ND; ++j) {
    const int mlo = std::max(1, j - 1);
    const int mhi = std::min(ND, j + 1);
    for (int m = mlo; m <= mhi; ++m) obs.push_back({++n, j, m});
  }
  return obs;
}

LineForceGrid line_force_grid(const LineForceTable& table) {
  const int ND = table.ND();
  const int I3 = table.IXFM;
  const std::string label = "TMODEL record 6 (STWMIT)";
  if (I3 < 1 || I3 > ND)
    core::fatal({"FMPARA: " + label + ": the line-force table begins at depth I3 = " + std::to_string(I3) +
                 ", outside the depths 1 to " + std::to_string(ND) + "."},
                "WRONG DIMENSION IN STWMIT");
  // The values are matched to depths by position alone, so the count is the check that table and
  // order agree. For I3 = 1 and ND = 41 it is 2 + 39 * 3 + 2 = 121; for I3 = 5 it is 36 * 3 + 2 =
  // 110.
  int expected = 0;
  for (int j = I3; j <= ND; ++j) expected += observations_of_depth(j, ND);
  if (table.NX() != expected)
    core::fatal({"FMPARA: " + label + " holds NX = " + std::to_string(table.NX()) + " line-force values; the depths " +
                 std::to_string(I3) + " to " + std::to_string(ND) + " need " + std::to_string(expected) + "."},
                "WRONG DIMENSION IN STWMIT");

  LineForceGrid g;
  g.I3 = I3;
  g.ND = ND;
  // Starts one depth before I3 because the first observation of depth I3 uses the density of depth
  // I3 - 1.
  for (int j = std::max(1, I3 - 1); j <= ND; ++j) {
    if (!(table.TD(j) > 0.0) || !(table.WNE(j) > 0.0))
      core::fatal({"FMPARA: " + label + ", depth " + std::to_string(j) + ": t = " + fortio::number_text(table.TD(j)) +
                   ", n_e/W = " + fortio::number_text(table.WNE(j)) + "; both must be positive for their logarithms."},
                  "FMPARA: NON-POSITIVE T OR N(E)/W IN STWMIT");
    g.x1(j) = std::log10(table.TD(j));
    g.x2(j) = std::log10(1e-11 * table.WNE(j));
  }
  // The table's values are taken over without a logarithm, unlike t and n_e/W above.
  g.y = table.XFM;
  g.obs = observation_order(I3, ND);
  // Only the diagonal of G and its direct neighbours are filled. Code reading G must keep to |j -
  // m| <= 1, as local_slopes and method3 do.
  for (const Observation& o : g.obs) g.G(o.j, o.m) = g.y(o.n);
  return g;
}

// The first loop leaves N1 at the last observation of depth P[5]. The second moves it out to each
// later diagonal value (m = j) that exceeds the one at the current N1: from 0.50, diagonal values
// 0.55, 0.52, 0.58 move it to the first and then to the third. The set is all observations 1 to
// N1, so those passed over are included.
int set1_count(const LineForceGrid& grid, const IntervalIndex& P) {
  int N1 = 0;
  for (const Observation& o : grid.obs)
    if (o.j <= P[5]) N1 = o.n;
  for (const Observation& o : grid.obs)
    if (o.j > P[5] && o.m == o.j && grid.y(o.n) > grid.y(N1)) N1 = o.n;
  return N1;
}

Method1 method1(const LineForceGrid& grid, const IntervalIndex& P) {
  Method1 m;
  m.N1 = set1_count(grid, P);
  std::vector<int> set;
  for (int n = 1; n <= m.N1; ++n) set.push_back(n);
  m.fit = fit_observations(grid, set, "SET 1 (METHOD 1)");
  const RegressionResult& r = m.fit;
  m.coef = from_fit(r, "method 1");
  // The standard error belongs to log10 k, so the limits of k are not symmetric: logK = -1 with an
  // error of 0.1 gives k = 0.1 between 0.079 and 0.126.
  m.upper.logK = r.B(1) + r.SE(1);
  m.upper.K = require_finite(std::pow(10.0, m.upper.logK), "the upper k of method 1");
  // The error is added to the regression coefficient before the sign is turned, so the upper set
  // holds the smaller alpha: B(2) = -0.6 with an error of 0.02 gives 0.58 here and 0.62 in the
  // lower set.
  m.upper.ALPHA = -(r.B(2) + r.SE(2));
  m.upper.DELTA = r.B(3) + r.SE(3);
  m.lower.logK = r.B(1) - r.SE(1);
  m.lower.K = require_finite(std::pow(10.0, m.lower.logK), "the lower k of method 1");
  m.lower.ALPHA = -(r.B(2) - r.SE(2));
  m.lower.DELTA = r.B(3) - r.SE(3);
  return m;
}

Method2 method2(const LineForceGrid& grid, const IntervalIndex& P) {
  std::vector<int> inner, outer;
  for (const Observation& o : grid.obs) {
    // Depth P[4] enters both sets, so both fits include the boundary. They are still independent
    // regressions, and the two laws need not agree there.
    if (o.j <= P[4]) inner.push_back(o.n);
    if (o.j >= P[4]) outer.push_back(o.n);
  }
  Method2 m;
  m.inner = fit_observations(grid, inner, "SET 2 (METHOD 2, INTERVALS 1-3)");
  m.outer = fit_observations(grid, outer, "SET 3 (METHOD 2, INTERVALS 4-6)");
  const FMCoefficients a = from_fit(m.inner, "method 2, intervals 1-3");
  const FMCoefficients b = from_fit(m.outer, "method 2, intervals 4-6");
  for (int i = 1; i < NINT; ++i) m.coef[i] = i <= 3 ? a : b;
  return m;
}

LocalSlopes local_slopes(const LineForceGrid& g) {
  LocalSlopes s;
  const auto& G = g.G;
  for (int j = g.I3; j <= g.ND - 1; ++j) {
    const int jp = j + 1;
    // Slope of log10 M with density at fixed t. The minus sign turns dx2(j, jp), which is inner
    // minus outer, into outer minus inner, matching the numerator.
    const double D = (G(j, jp) - G(j, j)) / -dx2(g, j, jp);
    // S1 is alpha at the density of depth j, S2 alpha at that of depth j + 1. With x1 falling from
    // -1 to -2, G(j, j) = 0.5 and G(jp, j) = 1.1 give S1 = 0.6.
    const double S1 = (G(j, j) - G(jp, j)) / -dx1(g, j, jp);
    const double S2 = (G(j, jp) - G(jp, jp)) / -dx1(g, j, jp);
    s.ALPHA(j) = D > 0.0 ? std::min(S1, S2) : std::max(S1, S2);
    // Solves the law for delta so that it meets both diagonal values. With G(j, j) = 0.5, G(jp,
    // jp) = 1.2, alpha = 0.6, dx1 = 1 and dx2 = -0.5, delta = (0.5 - 1.2 + 0.6) / -0.5 = 0.2.
    s.DELTA(j) = (G(j, j) - G(jp, jp) + s.ALPHA(j) * dx1(g, j, jp)) / dx2(g, j, jp);
  }
  return s;
}

IntervalCoefficients method3(const LineForceGrid& g, const IntervalIndex& P) {
  const LocalSlopes s = local_slopes(g);
  const auto& G = g.G;
  IntervalCoefficients c;
  for (int i = 1; i < NINT; ++i) {
    const int lo = P[i], hi = P[i + 1];
    // The start values also bound the result: `largest` cannot fall below 0, even if all local
    // alphas are negative, and `smallest` cannot exceed 100.
    double largest = 0.0, smallest = 100.0, sum = 0.0;
    // Stops at hi - 1 because slope d spans depths d to d + 1; slope hi already belongs to the
    // next interval. P increases strictly, so there is at least one slope.
    for (int d = lo; d <= hi - 1; ++d) {
      largest = std::max(largest, s.ALPHA(d));
      smallest = std::min(smallest, s.ALPHA(d));
      sum += s.DELTA(d);
    }
    double alpha = sum > 0.0 ? smallest : largest;
    double delta = (G(lo, lo) - G(hi, hi) + alpha * dx1(g, lo, hi)) / dx2(g, lo, hi);
    // A steeper density dependence is not trusted: delta is limited to
    // +-0.1 and alpha then keeps both end values of the interval exact.
    if (delta > 0.1) {
      delta = 0.1;
      // The same end-value equation solved for alpha with delta fixed. For a rise of 0.7 in G, dx1
      // = 1 and dx2 = -0.5, a delta of 0.2 is cut to 0.1 and alpha becomes 0.7 - 0.05 = 0.65.
      alpha = (G(hi, hi) - G(lo, lo) + 0.1 * dx2(g, lo, hi)) / dx1(g, lo, hi);
    } else if (delta < -0.1) {
      delta = -0.1;
      alpha = (G(hi, hi) - G(lo, lo) - 0.1 * dx2(g, lo, hi)) / dx1(g, lo, hi);
    }
    c[i].ALPHA = alpha;
    c[i].DELTA = delta;
  }

  // log10 k per interval, continuous at the shared interval points, from the
  // fourth point outward in both directions.
  auto carry = [&](int a, int b, int p) {
    // Sets the laws of intervals a and b equal at interval point p and solves for log10 k of a.
    // Interval b must already have its logK, and p must be the point the two share.
    c[a].logK = c[b].logK + (c[a].ALPHA - c[b].ALPHA) * g.x1(p) - (c[a].DELTA - c[b].DELTA) * g.x2(p);
  };
  // The anchor: interval 3 is made to meet the table's value at its outer end, P[4]. The calls
  // below depend on their order, 3 to 2 to 1 inward and 3 to 4 to 5 to 6 outward.
  c[3].logK = c[3].ALPHA * g.x1(P[4]) + G(P[4], P[4]) - c[3].DELTA * g.x2(P[4]);
  carry(2, 3, P[3]);
  carry(1, 2, P[2]);
  carry(4, 3, P[4]);
  carry(5, 4, P[5]);
  carry(6, 5, P[6]);
  for (int i = 1; i < NINT; ++i) {
    const std::string what = "method 3, interval " + std::to_string(i);
    require_finite(c[i].ALPHA, "alpha of " + what);
    require_finite(c[i].DELTA, "delta of " + what);
    // The logarithm is checked before the power is taken, so a bad log10 k is reported as such and
    // only an overflow is reported as k.
    c[i].K = require_finite(std::pow(10.0, require_finite(c[i].logK, "log10 k of " + what)), "k of " + what);
  }
  return c;
}

std::vector<CheckValue> check_values(const LineForceGrid& g, const IntervalIndex& P, const Method1& m1,
                                     const IntervalCoefficients& m2, const IntervalCoefficients& m3) {
  auto predict = [&](const FMCoefficients& c, const Observation& o) {
    return c.DELTA * g.x2(o.m) + c.logK - c.ALPHA * g.x1(o.j);
  };
  std::vector<CheckValue> cv;
  cv.reserve(g.obs.size());
  int i = 1;
  for (const Observation& o : g.obs) {
    // Moves on at the first depth beyond the end of interval i, so an interval point is still
    // evaluated with its inner interval: with P[2] = 12, depth 12 uses interval 1 and depth 13
    // interval 2. P increases strictly, so i rises at most once per depth. Depths beyond P[7] stay
    // with interval 6.
    if (i < NINT - 1 && o.j - 1 == P[i + 1]) ++i;
    CheckValue c;
    c.o = o;
    c.interval = i;
    c.M1 = predict(m1.coef, o);
    c.M2 = predict(m2[i], o);
    c.M3 = predict(m3[i], o);
    cv.push_back(c);
  }
  return cv;
}

// ------------------------------------------------------------------ program

void FMPARA(core::OutputChannel& out, const std::filesystem::path& tmodel, const std::filesystem::path& abundan) {
  const TModelFile file(tmodel);
  const LineForceTable table = file.read_line_force_table();
  // Record 4 is both input and output: the previous points are read here, before write_fit
  // replaces them with the new selection.
  const IntervalPoints old = file.read_interval_points();

  const IntervalSelection sel = select_interval_points(table, old, out);
  const core::Array1<double> ABU = core::abundan::read_uniform(abundan);
  const double UE = mean_molecular_weight(ABU, table.EDENH);

  // Records 4 and 5 are written together at the end, once everything is
  // computed and checked: a run that stops leaves the earlier model whole.
  ForceMultiplierParams rec5;
  rec5.UE = UE;
  rec5.EDEN7 = sel.EDEN7;
  rec5.REDEN7 = sel.REDEN7;

  const int NX = table.NX();
  if (NX > 0) {
    const auto [ymin, ymax] = std::minmax_element(table.XFM.begin(), table.XFM.end());
    // An exact comparison, meant for a table filled with 1.0 throughout. One differing value sends
    // the run to the fits.
    if (*ymin == 1.0 && *ymax == 1.0) {
      // The initial model file: no line force computed yet, the next
      // hydrodynamics run keeps its own force multipliers.
      core::check_listing(out);
      // Only UE, EDEN7 and REDEN7 have been set in record 5 at this point; the fit coefficients
      // keep the defaults of ForceMultiplierParams.
      write_fit(file, sel.points, rec5);
      out.print("(A)", "No FM required");
      return;
    }
  }
  // NX is tested first because an empty table has no XFM(1).
  if (NX == 0 || table.XFM(1) == 0.0)
    core::fatal({"", "FMPARA:", "LESEFEHLER! FILE STWIT WAHRSCHEINLICH NICHT VORHANDEN!"}, "LESEFEHLER IN FMPARA!");

  const LineForceGrid grid = line_force_grid(table);
  const IntervalIndex& P = sel.P;

  const Method1 m1 = method1(grid, P);
  // Printed before methods 2 and 3 run, so the listing already holds this result if one of them
  // stops the run.
  print_method1(out, m1);
  const Method2 m2 = method2(grid, P);
  const IntervalCoefficients m3 = method3(grid, P);
  const std::vector<CheckValue> cv = check_values(grid, P, m1, m2.coef, m3);

  print_methods23(out, m2.coef, m3);
  print_check_values(out, cv, grid, table, P);
  out.print("(/,A,F8.4)", "MEAN MOLECULAR WEIGHT=", UE);

  // Record 5 keeps the methods apart: method 1 in the scalars, method 2 in CKI, ALPHAI and DELTAI,
  // method 3 in the columns of RPARX in the order k, alpha, delta.
  rec5.CK = m1.coef.K;
  rec5.ALPHA = m1.coef.ALPHA;
  rec5.DELTA = m1.coef.DELTA;
  for (int i = 1; i < NINT; ++i) {
    rec5.CKI(i) = m2.coef[i].K;
    rec5.ALPHAI(i) = m2.coef[i].ALPHA;
    rec5.DELTAI(i) = m2.coef[i].DELTA;
    rec5.RPARX(i, 1) = m3[i].K;
    rec5.RPARX(i, 2) = m3[i].ALPHA;
    rec5.RPARX(i, 3) = m3[i].DELTA;
  }
  core::check_listing(out);
  write_fit(file, sel.points, rec5);
}

}  // namespace linefit
