// \brief The escape-probability tables of every depth point and the
// interpolation of U and U2.
#include "nlterun/input/escape_tables.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>

#include "core/cputime.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// U at lg t = 2, 3, ..., 10 for beta = 1e-10, 1e-9, ..., 1e5 (U/beta for
// beta < 1), and U2 at the t of U2TGRD for beta = 1e-5, ..., 1e5.
constexpr double UTABA[16][9] = {
    {3.5423454246, 4.5823590358, 5.4453771625, 6.1990109948, 6.8748457252, 7.4949574245, 8.0691500698, 8.6046199558, 9.0704173716},  // beta = 1e-10
    {3.5423760996, 4.5823901203, 5.4454082534, 6.1990357669, 6.8748170372, 7.4944840043, 8.0648232906, 8.5692157021, 8.8801310912},  // beta = 1e-9
    {3.5423795292, 4.582393531, 5.4454033662, 6.1989656004, 6.8742205454, 7.4894818049, 8.0244160392, 8.3524388267, 8.4279115631},  // beta = 1e-8
    {3.5423796755, 4.5823818328, 5.4453084039, 6.1982267042, 6.8682717116, 7.443227547, 7.7838985145, 7.8616986898, 7.8703561162},  // beta = 1e-7
    {3.5423582447, 4.5822450112, 5.4443482621, 6.1908980697, 6.8136198136, 7.1724034943, 7.2502607609, 7.2590667327, 7.2599610125},  // beta = 1e-6
    {3.5421169482, 4.5808596753, 5.4348294103, 6.1239943192, 6.5018597665, 6.5811736679, 6.5899056138, 6.5908016303, 6.5909092771},  // beta = 1e-5
    {3.5397491618, 4.5672079511, 5.3486281254, 5.7526388649, 5.8326425433, 5.8414346529, 5.8423181115, 5.8424091734, 5.8424391813},  // beta = 1e-4
    {3.516392905, 4.4446078519, 4.8828875042, 4.9640485324, 4.9728382719, 4.9737295313, 4.973817882, 4.9738285657, 4.9738486197},  // beta = 1e-3
    {3.3099392078, 3.7989353716, 3.8814242359, 3.8902385381, 3.8911259777, 3.8912150945, 3.8912240558, 3.8912263787, 3.891241815},  // beta = 0.01
    {2.29687571, 2.3811964789, 2.3900357438, 2.3909233914, 2.3910121032, 2.3910210224, 2.3910220062, 2.3910229894, 2.3910331972},  // beta = 0.1
    {0.71334392609, 0.72222069025, 0.72310722701, 0.7231959719, 0.72320484275, 0.72320573748, 0.72320585974, 0.72320622594, 0.72321013466},  // beta = 1
    {0.9351431551, 0.94398319719, 0.94486930085, 0.94495803887, 0.94496690895, 0.94496780585, 0.94496794128, 0.94496860029, 0.94497518836},  // beta = 10
    {0.97080605839, 0.97963925021, 0.98052526682, 0.98061400392, 0.98062287616, 0.9806237721, 0.98062393224, 0.98062474931, 0.98063264356},  // beta = 100
    {0.97324919128, 0.98208141215, 0.98296741707, 0.98305615404, 0.98306502395, 0.9830659231, 0.98306609441, 0.98306701935, 0.98307320205},  // beta = 1e3
    {0.97348967076, 0.98232179311, 0.98320779712, 0.98329653445, 0.98330540363, 0.98330630124, 0.98330647246, 0.98330709988, 0.9833125528},  // beta = 1e4
    {0.97351368181, 0.98234579423, 0.98323179747, 0.98332053596, 0.98332940602, 0.98333030379, 0.98333046417, 0.98333092375, 0.98333984038},  // beta = 1e5
};

// Row r belongs to beta = 10^(r-6) and column n to t = U2TGRD[n-1]. For small beta a row climbs
// from 5e-4 to 1e299, which is why U2 interpolates along t in logarithms there; a linear mean
// would be ruled by the larger node alone.
constexpr double U2TAB[11][19] = {
    {0.00050016670539, 0.0015015010928, 0.003006008873, 0.0050167080264, 0.015151128171, 0.030609094355, 0.051709138922, 0.1661956075, 0.37019604407, 0.71827507345, 5.3616421016, 66.064637841, 2201.0780042, 355908491690.0, 1.8996095418e24, 2.6786089317e41, 6.3962130059e127, 6.1256349466e257, 1e299},  // beta = 1e-5
    {0.00050016666947, 0.0015015007692, 0.0030060075766, 0.0050167044179, 0.015151095368, 0.030608961149, 0.051708761365, 0.16619184405, 0.3701784265, 0.71821426506, 5.3598107119, 66.003226347, 2196.8657078, 353154810220.0, 1.8663191842e24, 2.5945575206e41, 5.7311204329e127, 4.8386451533e257, 1e299},  // beta = 1e-4
    {0.00050016631024, 0.0015014975329, 0.0030059946121, 0.0050166683333, 0.01515076734, 0.030607629137, 0.051704986039, 0.16615421674, 0.37000232062, 0.71760659992, 5.3415419602, 65.392746009, 2155.2207826, 326796204450.0, 1.56439746e24, 1.8878194831e41, 1.9229083547e127, 4.6704805301e256, 1e299},  // beta = 1e-3
    {0.00050016271799, 0.0015014651708, 0.0030058649716, 0.0050163075094, 0.015147487671, 0.030594314007, 0.051667256442, 0.16577866585, 0.36824822744, 0.71157158067, 5.1632826478, 59.635848899, 1782.8780051, 151960856410.0, 2.7667684741e23, 8.482498727e39, 5.7107479974e122, 1.5060827642e247, 1e299},  // beta = 0.01
    {0.0005001267977, 0.0015011416093, 0.0030045690502, 0.0050127015105, 0.015114752128, 0.030461660022, 0.051292314374, 0.1620942135, 0.35138125347, 0.65515741475, 3.7494871978, 25.579335241, 316.26799621, 170164833.45, 9.5007524535e16, 4.7138059195e28, 1.6186145193e87, 1.0456237354e175, 1.2125021525e292},  // beta = 0.1
    {0.00049976781759, 0.0014979120092, 0.0029916579556, 0.004976864315, 0.014793414747, 0.029183302071, 0.047766240434, 0.13134110659, 0.2327289814, 0.3352044507, 0.58055534093, 0.68836430767, 0.73153184616, 0.76252845178, 0.76662863955, 0.76741851017, 0.76781466016, 0.76785192097, 0.76785987267},  // beta = 1
    {0.00049620017401, 0.0014662080081, 0.002867209627, 0.0046396395314, 0.01209755504, 0.020016910212, 0.026768040325, 0.037903118797, 0.040635434697, 0.041374897638, 0.041790063954, 0.041828892037, 0.04183720293, 0.041841362196, 0.041841752258, 0.041841835475, 0.041841877083, 0.041841880984, 0.041841881816},  // beta = 10
    {0.00046262697725, 0.0012000921586, 0.0019731717802, 0.0026217790426, 0.0036594294188, 0.0039037379876, 0.0039686306396, 0.0040048113892, 0.0040081767981, 0.0040088969218, 0.004009257275, 0.0040092910681, 0.0040092982775, 0.0040093018823, 0.0040093022202, 0.0040093022923, 0.0040093023285, 0.0040093023319, 0.0040093023325},  // beta = 100
    {0.00026163814739, 0.00036468151723, 0.00038884582064, 0.00039525312931, 0.00039882328325, 0.00039915520334, 0.00039922622462, 0.00039926176365, 0.00039926509641, 0.00039926580742, 0.00039926616293, 0.00039926619626, 0.00039926620337, 0.00039926620693, 0.00039926620728, 0.00039926620738, 0.00039926620754, 0.00039926620764, 0.00039926620759},  // beta = 1e3
    {3.9509288504e-5, 3.9865829649e-5, 3.989897595e-5, 3.9906068274e-5, 3.9909617268e-5, 3.9909950083e-5, 3.9910021086e-5, 3.9910056588e-5, 3.9910059916e-5, 3.9910060626e-5, 3.9910060982e-5, 3.9910061017e-5, 3.9910061025e-5, 3.9910061034e-5, 3.9910061047e-5, 3.9910061039e-5, 3.9910061118e-5, 3.9910061206e-5, 3.9910061038e-5},  // beta = 1e4
    {3.9904413656e-6, 3.990796216e-6, 3.9908294929e-6, 3.9908365922e-6, 3.9908401419e-6, 3.9908404746e-6, 3.9908405457e-6, 3.9908405812e-6, 3.9908405847e-6, 3.9908405858e-6, 3.9908405867e-6, 3.9908405879e-6, 3.9908405888e-6, 3.9908405911e-6, 3.9908406021e-6, 3.9908406066e-6, 3.9908406876e-6, 3.9908407659e-6, 3.9908409659e-6},  // beta = 1e5
};

constexpr double U2TGRD[19] = {0.001, 0.003, 0.006, 0.01, 0.03, 0.06, 0.1, 0.3, 0.6, 1.0,
                               3.0,   6.0,   10.0,  30.0, 60.0, 100.0, 300.0, 600.0, 1000.0};
constexpr int NU2T = 16;  // t nodes up to 100; the three beyond are never used

// The first beta row of U2TAB at or below beta_K (U2ROW).
int u2row(int K) { return K <= 31 ? 1 : 2 + (K - 32) / 5; }

// The beta of row r of U2TAB: r = 1 gives 1e-5, r = 6 gives 1 and r = 11 gives 1e5.
double U2DEC(int r) { return std::pow(10.0, r - 6); }

// Power of ten and multiplier of beta_K = mult x 10^e, K = 1..75.
constexpr double BETA_MULT[5] = {1.0, 2.8, 4.6, 6.4, 8.2};

// Three spacings of lg tau: steps of 0.5 from -10 to -3 (I = 1..15), of 0.2 from -2.8 to 5 (I =
// 16..55), and of 0.5 from 5.5 to 10 (I = 56..65). I = 30 gives (-28 + 28)/10 = 0, so tau = 1.
double lg_tau_node(int I) {
  if (I <= 15) return -10.0 + 0.5 * (I - 1);
  if (I <= 55) return (-28 + 2 * (I - 16)) / 10.0;
  return 5.5 + 0.5 * (I - 56);
}

// Runs from -1000 towards zero with ever finer steps: tens down to -100 (J = 23), fives to -10 (J
// = 41), ones to -1 (J = 50), tenths to -0.1 and hundredths to -0.01 (J = 68), then three single
// values. Zero itself is not a node, as the escape probability divides by t.
double negative_tau_node(int J) {
  if (J <= 3) return J == 1 ? -1000.0 : J == 2 ? -600.0 : -300.0;
  if (J <= 23) return -290.0 + 10.0 * (J - 4);
  if (J <= 41) return -95.0 + 5.0 * (J - 24);
  if (J <= 50) return -9.0 + (J - 42);
  if (J <= 59) return (-9 + (J - 51)) / 10.0;
  if (J <= 68) return (-9 + (J - 60)) / 100.0;
  return J == 69 ? -0.006 : J == 70 ? -0.003 : -0.001;
}

// Five nodes per decade from 1e-10, closed by 1e5 at K = NBETA. K = 33 has remainder 2 and decade
// 6, so beta = 4.6e-4. K = 51 is beta = 1, the border that the tests on K = 50 and K = 51 below
// refer to.
double beta_node(int K) {
  if (K == NBETA) return 1e5;
  return BETA_MULT[(K - 1) % 5] * std::pow(10.0, -10 + (K - 1) / 5);
}

// A grid of N nodes (1..N) as a table, read for every line at every depth.
template <int N>
std::array<double, N + 1> node_table(double (*node)(int)) {
  // Slot 0 stays unused so that the nodes keep their numbering from 1.
  std::array<double, N + 1> t{};
  for (int i = 1; i <= N; ++i) t[static_cast<std::size_t>(i)] = node(i);
  return t;
}

template <std::size_t M>
double node_of(const std::array<double, M>& grid, int i, const char* name) {
  // Slot 0 exists in the array but is no node, so it is refused like an index beyond the end.
  if (i < 1 || static_cast<std::size_t>(i) >= M) core::fatal(std::string(name) + ": NODE OUTSIDE THE GRID");
  return grid[static_cast<std::size_t>(i)];
}

}  // namespace

double TAUGRD(int I) {
  // A function-local static is filled once, at the first call, and the language guards that
  // against concurrent first calls; the depth loops may therefore reach these grids from several
  // threads.
  static const std::array<double, NTAUGRD + 1> grid = node_table<NTAUGRD>(lg_tau_node);
  return node_of(grid, I, "TAUGRD");
}

double TAUNEG(int J) {
  static const std::array<double, NTAUNEG + 1> grid = node_table<NTAUNEG>(negative_tau_node);
  return node_of(grid, J, "TAUNEG");
}

double TAUVAL(int I) {
  static const std::array<double, NTAUGRD + 1> grid =
      node_table<NTAUGRD>([](int i) { return std::pow(10.0, lg_tau_node(i)); });
  return node_of(grid, I, "TAUVAL");
}

double TAUSEL(int K) {
  static const std::array<double, NBETA + 1> grid = node_table<NBETA>(beta_node);
  return node_of(grid, K, "TAUSEL");
}

// Carries out the interpolation in beta once for each beta_K, so that U and U2 have only the one
// in t left to do. The two tables are combined differently: UTABA linearly in lg beta, U2TAB with
// a weight linear in beta itself.
SobolevU::SobolevU() : UROW_(NBETA, 9), U2ROW_(NBETA, NU2T) {
  for (int K = 1; K <= NBETA; ++K) {
    // Rows g and g+1 of UTABA bracket beta_K; linear in lg beta.
    const int g = K == NBETA ? 16 : (K - 1) / 5 + 1;
    // The weight is the lg of the multiplier within its decade: K = 33 (4.6e-4) has g = 7, the row
    // of 1e-4, and f = 0.66. At K = NBETA g is the last row, and f = 0 makes the line below take
    // lo alone, so that no row beyond the table is read.
    const double f = K == NBETA ? 0.0 : std::log10(BETA_MULT[(K - 1) % 5]);
    for (int c = 1; c <= 9; ++c) {
      const double lo = UTABA[g - 1][c - 1];
      UROW_(K, c) = f == 0.0 ? lo : (1.0 - f) * lo + f * UTABA[g][c - 1];
    }
    const int r = u2row(K);
    // For K = 33, r = 2 and v = (4.6e-4 - 1e-4)/(1e-3 - 1e-4) = 0.4. From K = 31 on, a beta that
    // is a full power of ten is met as the upper end of its interval, with v = 1; this keeps r + 1
    // inside the table at K = NBETA too.
    const double v = (TAUSEL(K) - U2DEC(r)) / (U2DEC(r + 1) - U2DEC(r));
    for (int n = 1; n <= NU2T; ++n) {
      const double a = U2TAB[r - 1][n - 1], b = U2TAB[r][n - 1];
      // Up to K = 25 beta lies below the table's smallest, 1e-5, and its first row is taken
      // unchanged. Up to K = 50 the two rows are averaged directly, from K = 51 (beta = 1) on
      // through their logarithms; v is the same linear weight in both cases.
      if (K <= 25)
        U2ROW_(K, n) = U2TAB[0][n - 1];
      else if (K <= 50)
        U2ROW_(K, n) = (1.0 - v) * a + v * b;
      else
        U2ROW_(K, n) = std::exp((1.0 - v) * std::log(a) + v * std::log(b));
    }
  }
}

// Works in pieces of lg t: closed forms below -2, the table UTABB_DATA up to 2, the rows prepared
// by the constructor up to 10, and a constant beyond. t must be positive because its logarithm
// picks the piece.
double SobolevU::U(double t, int K) const {
  const double beta = TAUSEL(K);
  // For beta < 1 the tables hold U/beta, so each value read from them is multiplied by beta; the
  // closed forms below -2 contain beta already and return without it.
  const double scale = K <= 50 ? beta : 1.0;
  const double lgt = std::log10(t);
  if (lgt < -2.0) {
    // For small t and beta up to 1 (K = 51) U is quadratic in t. For larger beta the product t
    // beta decides, because it can be large although t is small.
    if (K <= 51) return 0.398942 * beta * t * t;
    const double r = t * beta;
    if (r < 10.0) {
      // The polynomial in s is the standard rational approximation of e^(x^2) erfc(x) with x = r /
      // sqrt 2. At r = 0 its terms cancel to zero; for large r it tends to 0.79788/r, which gives
      // the 0.39894/beta of the last return in this branch.
      const double s = 1.0 / (1.0 + 0.47047 * r / 1.4142135623730951);
      return (t / 2.0) * (1.0 - 0.3480242 * s + 0.0958798 * s * s - 0.7478556 * s * s * s);
    }
    return t / 2.0 - 0.39894 / beta;
  }
  if (lgt < 2.0) {
    // The nodes lie 0.2 apart from lg t = -2. For lg t = 0.5, 2.5/0.2 = 12.5 gives n = 13, whose
    // node is 0.4, and x = 0.5. The upper limit keeps node n + 1 inside the table if rounding
    // lifts the quotient just below lg t = 2.
    const int n = std::min(static_cast<int>((lgt + 2.0) / 0.2) + 1, NUTABB - 1);
    const double a = UTABB_DATA[K - 1][n - 1], b = UTABB_DATA[K - 1][n];
    const double x = (lgt - (-2.0 + 0.2 * (n - 1))) / 0.2;
    // This table holds lg U, so the interpolation is linear in both logarithms and the result is
    // raised back before scaling; the rows used from lg t = 2 on hold plain values.
    return std::pow(10.0, a + (b - a) * x) * scale;
  }
  if (lgt == 2.0) return std::pow(10.0, UTABB_DATA[K - 1][NUTABB - 1]) * scale;
  if (lgt < 10.0) {
    // Column c stands for lg t = c + 1: for lg t = 4.3, c = 3 and the weight between columns 3 and
    // 4 is 0.3.
    const int c = static_cast<int>(lgt) - 1;
    const double a = UROW_(K, c), b = UROW_(K, c + 1);
    return (a + (b - a) * (lgt - (c + 1))) * scale;
  }
  return UROW_(K, 9) * scale;
}

// Takes the magnitude of a negative optical depth. Below t = 0.001 it uses the same erfc
// approximation as U, with the limits t/2 for small t beta and 0.39894/beta for large; up to 100
// it interpolates in the prepared row.
double SobolevU::U2(double t, int K) const {
  const double beta = TAUSEL(K);
  if (t < 0.001) {
    const double r = t * beta;
    if (r < 0.01) return t / 2.0;
    if (r > 100.0) return 0.39894 / beta;
    const double s = 1.0 / (1.0 + 0.3326725 * r);
    return (t / 2.0) * (0.3480242 * s - 0.0958798 * s * s + 0.7478556 * s * s * s);
  }
  // Beyond t = 100 the result no longer depends on t: one fixed number for beta < 1, the entry at
  // t = 100 otherwise. MUEINT passes values up to 200, so this branch is in regular use.
  if (t > 100.0) return K <= 50 ? 2.688117e41 : U2ROW_(K, NU2T);
  // The nodes come about three to a decade, so 3 lg t + 10 lands on the right node or one below,
  // and the comparison settles which; n is the upper end of the interval. For t = 2, i = 10 (node
  // 1.0), and as t exceeds it n = 11, the interval 1 to 3 with w = 0.5. Values at the lower edge
  // are put into the first interval.
  const int i = static_cast<int>(3.0 * std::log10(t) + 10.0);
  const int n = i <= 1 ? 2 : t > U2TGRD[i - 1] ? i + 1 : i;
  const double w = (t - U2TGRD[n - 2]) / (U2TGRD[n - 1] - U2TGRD[n - 2]);
  const double a = U2ROW_(K, n - 1), b = U2ROW_(K, n);
  // The weight is linear in t in both returns; for beta < 1 it is applied to the logarithms,
  // because neighbouring entries can differ by many powers of ten.
  if (K <= 50) return std::exp((1.0 - w) * std::log(a) + w * std::log(b));
  return (1.0 - w) * a + w * b;
}

// t must not be 0, which would give 0/0. Beyond 100 e^-t is far below the precision of 1, so
// dropping it changes nothing.
double escape_probability(double t) { return t > 100.0 ? 1.0 / t : (1.0 - std::exp(-t)) / t; }

// Evaluates q on two or three separate sets of nine nodes, so that the limb mustar, where the core
// ends, is an interval end and not a point inside a Boole panel. WBOOLE holds weights for unit
// step: if they sum to 8, q = 1 gives all = 1 and core = (1 - mustar)/2.
DirectionAverages direction_averages(double tau, double sigma, double mustar, const core::Array1<double>& WBOOLE,
                                     bool outside, const std::function<double(double)>& q) {
  DirectionAverages a;
  // sigma must be above -1, or the denominator reaches zero within 0 <= mu <= 1; MUEINT checks
  // this before its loops.
  auto t_at = [&](double mu) { return tau / (1.0 + sigma * mu * mu); };
  const double hcore = (1.0 - mustar) / 8.0, hout = mustar / 8.0;
  for (int j = 0; j <= 8; ++j) {
    const double wb = WBOOLE(j + 1);
    a.all += wb * q(t_at(j / 8.0)) / 8.0;
    const double mc = mustar + j * hcore;
    const double qc = q(t_at(mc));
    a.core += 0.5 * hcore * wb * qc;
    if (outside) {
      const double mo = j * hout;
      const double qo = q(t_at(mo));
      a.outside += 0.5 * hout * wb * qo;
      a.outside_mu += 0.5 * hout * wb * mo * qo;
      a.core_mu += 0.5 * hcore * wb * mc * qc;
    }
  }
  return a;
}

DirectionAverages thin_averages(double W) {
  const double h = 0.5 - W;
  return {1.0, W, h, h * h, 0.25 - h * h};
}

// With q = 1/t = (1 + sigma mu^2)/tau the integrands are polynomials in mu and are integrated
// exactly. In the two core averages the common factor (1 - mustar)/2 is written as W, so the small
// difference 1 - mustar need not be formed when the core looks small. W and mustar must therefore
// belong to the same point.
DirectionAverages thick_averages(double tau, double sigma, double mustar, double W) {
  const double m = mustar, m2 = m * m, m3 = m2 * m;
  return {(1.0 + sigma / 3.0) / tau, W * (1.0 + sigma * (1.0 + m + m2) / 3.0) / tau,
          (m + sigma * m3 / 3.0) / (2.0 * tau), (m2 + sigma * m2 * m2 / 2.0) / (4.0 * tau),
          W * ((1.0 + m) + sigma * (1.0 + m + m2 + m3) / 2.0) / (2.0 * tau)};
}

namespace {

void progress(const char* label, core::OutputChannel& out) {
  out.line("");
  out.line(label);
  core::CPUTIME(out);
  out.line("");
}

void store(const DirectionAverages& a, int L, int I, core::Array2<double>& E1, core::Array2<double>& E2,
           core::Array2<double>& E3, core::Array2<double>& E4, core::Array2<double>& E5) {
  E1(L, I) = a.all;
  E2(L, I) = a.core;
  E3(L, I) = a.outside;
  E4(L, I) = a.outside_mu;
  E5(L, I) = a.core_mu;
}

}  // namespace

void MUEINT(int NTZ, const DEPTHSTR& depth, const OPTSEL& optsel, const core::Array1<double>& WBOOLE,
            MUETAB& muetab, core::OutputChannel& out) {
  // Checked for all depth points before any table is touched. The negated comparison also catches
  // NaN, and the second test an infinite value.
  for (int L = 1; L <= NTZ; ++L)
    if (!(depth.SIGSOB(L) > -1.0) || !std::isfinite(depth.SIGSOB(L)))
      core::fatal({fortio::list_line(" MUEINT: DEPTH POINT", L, " SIGSOB=", depth.SIGSOB(L))},
                  "MUEINT: THE VELOCITY DOES NOT RISE OUTWARD");
  progress(" MUEINT- NEW", out);
  // Built once before the loops; U and U2 are const and only read it, so the depth points can
  // share it.
  const SobolevU su;
  const bool self = optsel.OPTSELF;
  MUETAB& m = muetab;
  m.key = 0;  // contents on the way: none to be kept meanwhile

  core::parallel_for(1, NTZ, out, [&](int L, core::OutputChannel&) {
    const double sigma = depth.SIGSOB(L), mustar = depth.MUSTAR(L), W = depth.WDIL(L);
    for (int I = 1; I <= NTAUGRD; ++I) {
      const double tau = TAUVAL(I);
      DirectionAverages a;
      // The quadrature is left to the nodes between the two limits. Below them the exponential
      // form would lose digits in 1 - e^-t; above them 1/t holds and has an exact integral.
      if (tau <= 1e-5)
        a = thin_averages(W);
      else if (tau >= 1e5)
        a = thick_averages(tau, sigma, mustar, W);
      else
        a = direction_averages(tau, sigma, mustar, WBOOLE, self, escape_probability);
      store(a, L, I, m.ESCT1, m.ESCT2, m.ESCT3, m.ESCT4, m.ESCT5);
      // Clears the sums for the additions below and, without OPTSELF, leaves zeros in place of
      // values from an earlier call.
      for (int K = 1; K <= NBETA; ++K) m.ESCSELF(L, I, K) = 0.0;
      if (!self) continue;
      // The same nine directions as in the average over all directions. t depends on mu but not on
      // beta, so it is formed once per direction and used for every K.
      for (int j = 0; j <= 8; ++j) {
        const double mu = j / 8.0;
        const double t = tau / (1.0 + sigma * mu * mu);
        for (int K = 1; K <= NBETA; ++K) m.ESCSELF(L, I, K) += WBOOLE(j + 1) * su.U(t, K) / 8.0;
      }
    }
  });
  progress(" MUEINT-u 1a", out);

  // A population inversion: t < 0, floored at -200 so that e^-t stays finite.
  auto q_negative = [](double t) {
    // Without the floor, tau = -1000 at sigma = 0 would overflow the exponential; with it t = -200
    // and the result is about 3.6e84.
    const double tf = std::max(t, -200.0);
    return (1.0 - std::exp(-tf)) / tf;
  };
  core::parallel_for(1, NTZ, out, [&](int L, core::OutputChannel&) {
    const double sigma = depth.SIGSOB(L), mustar = depth.MUSTAR(L);
    for (int J = 1; J <= NTAUNEG; ++J) {
      const double tau = TAUNEG(J);
      store(direction_averages(tau, sigma, mustar, WBOOLE, self, q_negative), L, J, m.ESCN1, m.ESCN2, m.ESCN3,
            m.ESCN4, m.ESCN5);
      for (int K = 1; K <= NBETA; ++K) m.ESCNSELF(L, J, K) = 0.0;
      if (!self) continue;
      for (int j = 0; j <= 8; ++j) {
        const double mu = j / 8.0;
        // The floor comes before the absolute value, so U2 receives at most 200: tau = -600 with
        // sigma mu^2 = 0.5 gives -400, then -200, then 200.
        const double t = std::abs(std::max(tau / (1.0 + sigma * mu * mu), -200.0));
        for (int K = 1; K <= NBETA; ++K) m.ESCNSELF(L, J, K) += WBOOLE(j + 1) * su.U2(t, K) / 8.0;
      }
    }
  });
  progress(" MUEINT-u2 1a", out);
  // Taken only after both loops are done, so a nonzero key set here stands for a complete set of
  // tables.
  m.key = new_escape_table_key();
}

std::uint64_t new_escape_table_key() {
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the value before the addition, hence the + 1: the first key is 1, and 0
  // stays free as the mark for tables without a key. Relaxed order is enough, since only the
  // uniqueness of the number matters.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace nlte
