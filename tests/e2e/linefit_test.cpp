// \brief Linefit run as a process on model files in a temporary data folder:
// recovery of known force-multiplier laws, the least-squares answer for a
// noisy line force, the records written back, and every stop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using namespace testsupport;
using core::Array1;
using core::tmodel::ForceMultiplierParams;
using core::tmodel::IntervalPoints;
using core::tmodel::LineForceTable;
using core::tmodel::TModelFile;

namespace {

// Each depth j is paired with itself and its direct neighbours, so the line-force table holds 3 *
// 41 - 2 = 121 observations. That count appears as a literal below and has to change along with
// this constant.
constexpr int ND = 41;

// Falls strictly outward, from t = 100 at j = 1 to 1e-4 at j = 41, by 0.15 in the logarithm per
// depth. Interval points are found by t, so the strict order matters.
double t_of(int j) { return std::pow(10.0, 2.0 - 0.15 * (j - 1)); }
// The quadratic term bends log n_e/W against log t, so the two regressors do not run as parallel
// straight lines over depth. In units of 1e11 the logarithm goes from 3 at j = 1 to 3 - 4 - 3.2 =
// -4.2 at j = 41.
double wne_of(int j) { return 1e11 * std::pow(10.0, 3.0 - 0.1 * (j - 1) - 0.002 * (j - 1) * (j - 1)); }
// The two regressors of the fit. The second is scaled by 1e-11, so a density of 1e11 gives x2 = 0
// and leaves k unchanged.
double x1_of(int j) { return std::log10(t_of(j)); }
double x2_of(int j) { return std::log10(1e-11 * wne_of(j)); }

// One observation: its running number n from 1, the depth j that supplies t, and the depth m that
// supplies n_e/W.
struct Obs {
  int n, j, m;
};

// The order in which XFM is stored: by j, then m = j-1, j, j+1, cut off at both ends. It starts
// (1,1), (1,2), (2,1), (2,2), (2,3), so the entry with m = j has n = 3j - 2, for example n = 4 for
// j = 2 and n = 121 for j = 41.
std::vector<Obs> table_order() {
  std::vector<Obs> o;
  int n = 0;
  for (int j = 1; j <= ND; ++j)
    for (int m = std::max(1, j - 1); m <= std::min(ND, j + 1); ++m) o.push_back({++n, j, m});
  return o;
}

// Record 6 with the law log10 M = log10 k - alpha x1(j) + delta x2(m) plus
// noise(n).
template <class Noise>
LineForceTable law_table(double k, double alpha, double delta, Noise noise, double edenh = 1.2) {
  // The constructor arguments are the number of depths and the number of observations; the stop
  // cases below expect a table whose two counts do not fit each other to be refused.
  LineForceTable t(ND, 121);
  t.IXFM = 1;
  for (int j = 1; j <= ND; ++j) {
    t.TD(j) = t_of(j);
    t.WNE(j) = wne_of(j);
    t.RG(j) = 1.0 + 0.01 * (j - 1) * (j - 1);
    t.VG(j) = 10.0 + 50.0 * (j - 1);
    t.RHO(j) = 1e-11 * std::pow(10.0, -0.1 * (j - 1));
    t.T(j) = 40000.0 - 300.0 * j;
    t.EDENH(j) = edenh;
  }
  // XFM is a decimal logarithm. For k = 0.12, alpha = 0.62, delta = 0.07 the first entry is
  // log10(0.12) - 0.62 * 2 + 0.07 * 3 = -1.951. The values 0 and 1 have a role of their own in the
  // tests below, where they stand for a table without a line force and for the initial one.
  for (const Obs& o : table_order())
    t.XFM(o.n) = std::log10(k) - alpha * x1_of(o.j) + delta * x2_of(o.m) + noise(o.n);
  return t;
}

LineForceTable law_table(double k, double alpha, double delta) {
  return law_table(k, alpha, delta, [](int) { return 0.0; });
}

// The previous run's interval points at the depths 5, 10, ..., 35.
IntervalPoints old_points() {
  // Only t is realistic here. The other items are 1.0, unlike the table's values at these depths,
  // so a run that kept the old record instead of refilling it from the table would fail
  // expect_interval_record.
  IntervalPoints p;
  for (int k = 1; k <= 7; ++k) {
    p.TD(k) = t_of(5 * k);
    p.WNE(k) = 1.0;
    p.RG(k) = 1.0;
    p.VG(k) = 1.0;
    p.RHO(k) = 1.0;
  }
  return p;
}

Array1<double> solar_abundances() {
  const double sollog[30] = {12.0, 11.0, 1.1,  1.4,  2.55, 8.52, 7.92, 8.83, 4.56, 8.08,
                             6.33, 7.58, 6.47, 7.55, 5.45, 7.33, 5.5,  6.4,  5.12, 6.36,
                             3.17, 5.02, 4.0,  5.67, 5.39, 7.5,  4.92, 6.25, 4.21, 4.6};
  Array1<double> a(30);
  for (int i = 1; i <= 30; ++i) a(i) = std::pow(10.0, sollog[i - 1] - 12.0);
  return a;
}

// Overwrites the 4-byte word `word` (from 1) of record `record` of a file of
// 3296-byte records.
void patch_word(const fs::path& file, int record, int word, std::int32_t value) {
  // Opening for both reading and writing keeps the rest of the file; output alone would truncate
  // it. The file must therefore exist already, so setup has to run first.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  // Records and words count from 1: word 4 of record 6 starts at byte 5 * 3296 + 12 = 16492.
  f.seekp(static_cast<std::streamoff>(record - 1) * 3296 + 4 * (word - 1));
  f.write(reinterpret_cast<const char*>(&value), 4);
}

std::string record_bytes(const fs::path& file, int record) {
  const std::string all = slurp(file);
  // A file that ends before the record is complete yields an empty string, which the check for an
  // unwritten record accepts just like a record of zero bytes.
  if (all.size() < static_cast<std::size_t>(record) * 3296) return "";
  return all.substr(static_cast<std::size_t>(record - 1) * 3296, 3296);
}

// A model directory holding records 4 and 6 of the model file and a
// uniform solar "ABUNDAN".
class LinefitDir : public ModelDir {
 public:
  LinefitDir() : ModelDir("e2e-linefit") {}
  fs::path tmodel() const { return data() / "TMODEL"; }

  // Record 5 is deliberately not written, because it is the program's result; the stop test relies
  // on finding it still empty.
  void setup(const LineForceTable& table, const IntervalPoints& old = old_points()) const {
    const TModelFile f(tmodel());
    f.write(table);
    f.write(old);
    core::abundan::write_uniform(solar_abundances(), {}, data() / "ABUNDAN");
  }
};

// The numbers of the printed line that begins with `label`.
std::vector<double> numbers_after(const std::string& out, const std::string& label) {
  for (const std::string& l : lines_of(out)) {
    if (l.rfind(label, 0) != 0) continue;
    std::string s = l.substr(label.size());
    // The names between the numbers would end the extraction early, so they are blanked first: "
    // K= 0.120 ALPHA= 0.620 DELTA= 0.070" gives 0.12, 0.62, 0.07.
    for (const char* word : {"ALPHA=", "DELTA="})
      for (std::size_t p; (p = s.find(word)) != std::string::npos;) s.replace(p, std::strlen(word), " ");
    std::istringstream in(s);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  }
  ADD_FAILURE() << "no line \"" << label << "\" in\n" << out;
  // Three zeros keep the callers' size checks and indexing valid after the failure has been
  // recorded.
  return {0, 0, 0};
}

// Least squares through the normal equations: b and the standard errors
// sqrt(RSS / (N - 3) [(A^T A)^-1]_kk) for y = b0 + b1 x1 + b2 x2.
struct Fit {
  double b[3], se[3];
};

// A reference solution worked out separately from the program under test. It needs more than three
// observations for the error estimate and three linearly independent columns, since a zero pivot
// is not caught.
Fit normal_equations(const std::vector<Obs>& set, const LineForceTable& t) {
  // M collects A^T A and r collects A^T y, where a row of A is (1, x1, x2).
  double M[3][3] = {}, r[3] = {};
  for (const Obs& o : set) {
    const double a[3] = {1.0, x1_of(o.j), x2_of(o.m)};
    for (int p = 0; p < 3; ++p) {
      r[p] += a[p] * t.XFM(o.n);
      for (int q = 0; q < 3; ++q) M[p][q] += a[p] * a[q];
    }
  }
  // Gauss-Jordan on [M | I | r].
  double A[3][7];
  for (int p = 0; p < 3; ++p) {
    for (int q = 0; q < 3; ++q) {
      A[p][q] = M[p][q];
      // The identity block turns into the inverse of M during the elimination; its diagonal is
      // needed for the standard errors.
      A[p][3 + q] = p == q ? 1.0 : 0.0;
    }
    A[p][6] = r[p];
  }
  for (int c = 0; c < 3; ++c) {
    // Partial pivoting: the row with the largest entry in this column is moved up, which limits
    // rounding errors and avoids dividing by a small pivot.
    int piv = c;
    for (int p = c + 1; p < 3; ++p)
      if (std::abs(A[p][c]) > std::abs(A[piv][c])) piv = p;
    std::swap(A[c], A[piv]);
    // The pivot is copied because the division overwrites A[c][c] itself; the factor f below is
    // copied for the same reason.
    const double d = A[c][c];
    for (double& v : A[c]) v /= d;
    for (int p = 0; p < 3; ++p)
      if (p != c) {
        const double f = A[p][c];
        for (int q = 0; q < 7; ++q) A[p][q] -= f * A[c][q];
      }
  }
  Fit fit{};
  for (int p = 0; p < 3; ++p) fit.b[p] = A[p][6];
  double rss = 0.0;
  for (const Obs& o : set) {
    const double e = t.XFM(o.n) - fit.b[0] - fit.b[1] * x1_of(o.j) - fit.b[2] * x2_of(o.m);
    rss += e * e;
  }
  // N - 3 are the degrees of freedom left after three coefficients. The cast comes before the
  // subtraction so that it is not done in unsigned arithmetic.
  for (int p = 0; p < 3; ++p) fit.se[p] = std::sqrt(rss / (static_cast<double>(set.size()) - 3) * A[p][3 + p]);
  return fit;
}

// The comparison is exact because the items must be copied from the table, not computed. The list
// of depths counts from 0, the record from 1.
void expect_interval_record(const LinefitDir& dir, const LineForceTable& t, const std::vector<int>& depths) {
  const IntervalPoints p = TModelFile(dir.tmodel()).read_interval_points();
  for (int k = 1; k <= 7; ++k) {
    const int d = depths[k - 1];
    EXPECT_EQ(p.TD(k), t.TD(d)) << k;
    EXPECT_EQ(p.WNE(k), t.WNE(d)) << k;
    EXPECT_EQ(p.RG(k), t.RG(d)) << k;
    EXPECT_EQ(p.VG(k), t.VG(d)) << k;
    EXPECT_EQ(p.RHO(k), t.RHO(d)) << k;
  }
}

// The depths the program should pick for old_points(), whose t values equal those of the table at
// exactly these depths.
const std::vector<int> kPoints = {5, 10, 15, 20, 25, 30, 35};

}  // namespace

TEST(LinefitProcess, recovers_a_known_law_with_every_method) {
  // Without noise every subset of the table obeys the same law, so all three methods must return
  // the same parameters whichever observations they use.
  const double k = 0.12, alpha = 0.62, delta = 0.07;
  LinefitDir dir;
  const LineForceTable table = law_table(k, alpha, delta);
  dir.setup(table);
  const ProgramRun r = run_program(dir, "Linefit");
  ASSERT_EQ(r.status, 0) << r.out;

  const ForceMultiplierParams p = TModelFile(dir.tmodel()).read_force_multiplier_params();
  EXPECT_NEAR(p.CK, k, 1e-10 * k);
  EXPECT_NEAR(p.ALPHA, alpha, 1e-10);
  EXPECT_NEAR(p.DELTA, delta, 1e-10);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NEAR(p.CKI(i), k, 1e-10 * k) << i;
    EXPECT_NEAR(p.ALPHAI(i), alpha, 1e-10) << i;
    EXPECT_NEAR(p.DELTAI(i), delta, 1e-10) << i;
    EXPECT_NEAR(p.RPARX(i, 1), k, 1e-10 * k) << i;
    EXPECT_NEAR(p.RPARX(i, 2), alpha, 1e-10) << i;
    EXPECT_NEAR(p.RPARX(i, 3), delta, 1e-10) << i;
  }
  // Solar abundances and 1.2 electrons per hydrogen atom: mu = 0.6184.
  EXPECT_NEAR(p.UE, 0.6184, 5e-5);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(p.EDEN7(i), 1.2);
    EXPECT_EQ(p.REDEN7(i), table.RG(kPoints[i - 1]));
  }
  expect_interval_record(dir, table, kPoints);

  // Printed: the law, zero standard errors, the tables and mu.
  EXPECT_TRUE(has_line(r.out, "F.M. COEFFICIENTS;CALCULATED WITH METHOD 1.")) << r.out;
  // The run prints three decimals, and these parameters need no more, so the parsed values equal
  // the literals exactly. With vanishing residuals the upper and lower bounds coincide with the
  // fit as well.
  const std::vector<double> fit = numbers_after(r.out, " K=");
  ASSERT_EQ(fit.size(), 3u);
  EXPECT_EQ(fit[0], 0.120);
  EXPECT_EQ(fit[1], 0.620);
  EXPECT_EQ(fit[2], 0.070);
  EXPECT_TRUE(has_line(r.out, " ST-ERROR"));
  EXPECT_EQ(numbers_after(r.out, " U.B."), fit);
  EXPECT_EQ(numbers_after(r.out, " L.B."), fit);
  EXPECT_TRUE(has_line(r.out, "F.M. COEFFICIENTS WITH METHOD 2 AND 3."));
  EXPECT_TRUE(has_line(r.out, "CHECK VALUES FOR THE F.M."));
  EXPECT_TRUE(has_line(r.out, "MEAN MOLECULAR WEIGHT=  0.6184"));
  const auto lines = lines_of(r.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(91, '-')), 7);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(63, '-')), 1 + ND);
  // Of the 121 observations 41 have m = j, which leaves 121 - 41 = 80.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(63, ' ')), 121 - ND);
  // The observations (m = j) at the seven points are marked.
  for (int k2 = 1; k2 <= 7; ++k2)
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(std::to_string(k2) + "**", 0) == 0; }),
              1)
        << k2;
}

TEST(LinefitProcess, steep_density_dependence_limits_method_three_only) {
  LinefitDir dir;
  // A delta of 0.16 lies above the 0.1 at which method 3 is expected to stop; the mean fit and
  // method 2 must still return 0.16.
  dir.setup(law_table(0.3, 0.5, 0.16));
  const ProgramRun r = run_program(dir, "Linefit");
  ASSERT_EQ(r.status, 0) << r.out;
  const ForceMultiplierParams p = TModelFile(dir.tmodel()).read_force_multiplier_params();
  EXPECT_NEAR(p.DELTA, 0.16, 1e-10);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NEAR(p.DELTAI(i), 0.16, 1e-10);
    EXPECT_EQ(p.RPARX(i, 3), 0.1);
  }
}

TEST(LinefitProcess, noisy_line_force_gives_the_least_squares_answer) {
  LinefitDir dir;
  // The noise is a fixed function of n with amplitude 0.02, so it scatters like random errors but
  // repeats in every run, which allows tolerances of 1e-9.
  const LineForceTable t = law_table(0.15, 0.6, 0.05, [](int n) { return 0.02 * std::sin(1.7 * n * n); });
  dir.setup(t);
  const ProgramRun r = run_program(dir, "Linefit");
  ASSERT_EQ(r.status, 0) << r.out;

  // The three sets, chosen here by their rules: set 1 up to the fifth point
  // (depth 25) and on while the line force at the depth itself grows, set 2
  // the depths up to the fourth point (20), set 3 those from it on.
  const std::vector<Obs> all = table_order();
  // The last observation of depth 25 has n = 3 * 25 - 1 = 74. Beyond it only entries with m = j
  // are candidates, each compared with the one accepted last. In this table the law rises by about
  // 0.08 per depth, more than the noise can take away (0.04), so N1 ends at 121 and set 1 is the
  // whole table.
  int N1 = 0;
  for (const Obs& o : all)
    if (o.j <= 25) N1 = o.n;
  for (const Obs& o : all)
    if (o.j > 25 && o.m == o.j && t.XFM(o.n) > t.XFM(N1)) N1 = o.n;
  const std::vector<Obs> set1(all.begin(), all.begin() + N1);
  // Depth 20 belongs to both sets: set 2 holds n = 1 to 59, set 3 n = 57 to 121.
  std::vector<Obs> set2, set3;
  for (const Obs& o : all) {
    if (o.j <= 20) set2.push_back(o);
    if (o.j >= 20) set3.push_back(o);
  }
  const Fit f1 = normal_equations(set1, t), f2 = normal_equations(set2, t), f3 = normal_equations(set3, t);

  const ForceMultiplierParams p = TModelFile(dir.tmodel()).read_force_multiplier_params();
  EXPECT_NEAR(std::log10(p.CK), f1.b[0], 1e-9);
  EXPECT_NEAR(p.ALPHA, -f1.b[1], 1e-9);
  EXPECT_NEAR(p.DELTA, f1.b[2], 1e-9);
  for (int i = 1; i <= 6; ++i) {
    // Intervals 1 to 3 lie between points 1 and 4 and take set 2; intervals 4 to 6 take set 3.
    const Fit& f = i <= 3 ? f2 : f3;
    EXPECT_NEAR(std::log10(p.CKI(i)), f.b[0], 1e-9) << i;
    EXPECT_NEAR(p.ALPHAI(i), -f.b[1], 1e-9) << i;
    EXPECT_NEAR(p.DELTAI(i), f.b[2], 1e-9) << i;
  }

  // The bounds printed from the standard errors, to the printed digits.
  const std::vector<double> ub = numbers_after(r.out, " U.B."), lb = numbers_after(r.out, " L.B.");
  ASSERT_EQ(ub.size(), 3u);
  ASSERT_EQ(lb.size(), 3u);
  // The error belongs to log10 k, so the bounds of k are factors around it, not equal distances.
  // The tolerance is relative, 0.5 percent, which is the rounding of three significant digits at
  // worst.
  const double kub = std::pow(10.0, f1.b[0] + f1.se[0]), klb = std::pow(10.0, f1.b[0] - f1.se[0]);
  EXPECT_NEAR(ub[0], kub, 0.0005001 * kub * 10);
  EXPECT_NEAR(lb[0], klb, 0.0005001 * klb * 10);
  // The bounds are those of the slope b1 = -alpha, so the line of upper bounds carries the smaller
  // alpha.
  EXPECT_NEAR(ub[1], -(f1.b[1] + f1.se[1]), 0.0005001);
  EXPECT_NEAR(lb[1], -(f1.b[1] - f1.se[1]), 0.0005001);
  EXPECT_NEAR(ub[2], f1.b[2] + f1.se[2], 0.0005001);
  EXPECT_NEAR(lb[2], f1.b[2] - f1.se[2], 0.0005001);
  EXPECT_GT(f1.se[1], 1e-4);  // the noise shows in the errors
  EXPECT_NE(ub[1], lb[1]);
}

TEST(LinefitProcess, initial_line_force_writes_zero_parameters_and_ends_normally) {
  LinefitDir dir;
  LineForceTable t = law_table(0.1, 0.6, 0.05, [](int) { return 0.0; }, 0.0);
  // A table of ones throughout marks the initial line force, for which no fit is made.
  t.XFM.fill(1.0);
  dir.setup(t);
  const ProgramRun r = run_program(dir, "Linefit");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "No FM required\n");
  const ForceMultiplierParams p = TModelFile(dir.tmodel()).read_force_multiplier_params();
  EXPECT_EQ(p.CK, 0.0);
  EXPECT_EQ(p.ALPHA, 0.0);
  EXPECT_EQ(p.DELTA, 0.0);
  // Solar abundances without electrons: mu = 1.2923.
  EXPECT_NEAR(p.UE, 1.2923, 5e-5);
  // Although the fit is skipped, the interval points are still chosen and stored, and the mean
  // molecular weight is still computed.
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(p.REDEN7(i), t.RG(kPoints[i - 1]));
  expect_interval_record(dir, t, kPoints);
}

TEST(LinefitProcess, every_stop_ends_with_status_one_and_its_message) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*prepare)(const LinefitDir&);
    std::vector<std::string> lines;  // printed, in this order
  };
  const std::vector<Case> cases = {
      {"wrong check word of the line-force record",
       [](const LinefitDir& d) {
         d.setup(law_table(0.1, 0.6, 0.05));
         // The patch comes after setup, so the record is valid except for this one word.
         patch_word(d.tmodel(), 6, 4, 411);
       },
       {"WRONG DIMENSION IN STWMIT"}},
      {"wrong words of the interval record",
       [](const LinefitDir& d) {
         d.setup(law_table(0.1, 0.6, 0.05));
         patch_word(d.tmodel(), 4, 2, 36);
       },
       {"WRONG DIMENSION IN STWITHD"}},
      {"too few interval points",
       [](const LinefitDir& d) {
         IntervalPoints old = old_points();
         // 1e-30 lies far below the smallest t of the table, 1e-4, so the old points find no
         // matching depths.
         old.TD.fill(1e-30);
         d.setup(law_table(0.1, 0.6, 0.05), old);
       },
       {"STWITHD !"}},
      {"no line force stored",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         t.XFM(1) = 0.0;
         d.setup(t);
       },
       {"", "FMPARA:", "LESEFEHLER! FILE STWIT WAHRSCHEINLICH NICHT VORHANDEN!", "LESEFEHLER IN FMPARA!"}},
      {"line-force count not matching the depths",
       [](const LinefitDir& d) {
         const LineForceTable t = law_table(0.1, 0.6, 0.05);
         // One observation fewer than the 121 that 41 depths require; the rest is filled plausibly
         // so that only the count is at fault.
         LineForceTable s(ND, 120);
         s.IXFM = 1;
         s.TD = t.TD;
         s.WNE = t.WNE;
         s.RG = t.RG;
         s.XFM.fill(0.5);
         d.setup(s);
       },
       {"WRONG DIMENSION IN STWMIT"}},
      {"first depth of the table zero",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         t.IXFM = 0;
         d.setup(t);
       },
       {"WRONG DIMENSION IN STWMIT"}},
      {"electron density without variation",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         // x2 is then 2 in every row, a multiple of the constant column, so the normal equations
         // are singular.
         t.WNE.fill(1e13);
         d.setup(t);
       },
       {"REGRESSION FAILED: SET 1 (METHOD 1)"}},
      {"equal optical depths at neighbours",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         t.TD(13) = t.TD(12);
         d.setup(t);
       },
       {"FMPARA: EQUAL OPTICAL DEPTHS AT DEPTHS 12 AND 13"}},
      {"negative optical depth",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         t.TD(41) = -1.0;
         d.setup(t);
       },
       {"FMPARA: NON-POSITIVE T OR N(E)/W IN STWMIT"}},
      {"missing abundance file",
       [](const LinefitDir& d) {
         d.setup(law_table(0.1, 0.6, 0.05));
         fs::remove(d.data() / "ABUNDAN");
       },
       {"ERROR IN ABUNDAN"}},
      {"missing model file", [](const LinefitDir&) {}, {"CANNOT READ RECORD 6 (STWMIT) OF TMODEL"}},
      {"one t of the table out of order becomes an interval point",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         // The regular value at depth 26 is 10^-1.75 = 0.0178. As point 5 it would have to lie
         // below 0.141254, the t of point 4 at depth 20, and 10 does not.
         t.TD(26) = 10.0;  // among neighbours of about 0.02
         d.setup(t);
       },
       {"FMPARA: TMODEL record 6 (STWMIT), depth 26: t = 10 would be interval point 5;",
        "it does not lie below t = 0.141254 of point 4 at depth 20: t must fall strictly outward.",
        "FMPARA: INTERVAL POINTS NOT MONOTONE IN STWMIT"}},
      {"the same on the initial line force, which ends without a fit",
       [](const LinefitDir& d) {
         LineForceTable t = law_table(0.1, 0.6, 0.05);
         // Ones alone would end with status 0, so this case shows that the order of the points is
         // checked on that path too.
         t.XFM.fill(1.0);
         t.TD(26) = 10.0;
         d.setup(t);
       },
       {"FMPARA: INTERVAL POINTS NOT MONOTONE IN STWMIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps damaged files from reaching the next one.
    LinefitDir dir;
    c.prepare(dir);
    const std::string record4 = record_bytes(dir.tmodel(), 4);
    const ProgramRun r = run_program(dir, "Linefit");
    EXPECT_EQ(r.status, 1) << r.out;
    const auto lines = lines_of(r.out);
    auto at = lines.begin();
    for (const std::string& l : c.lines) {
      // Searching on from the previous match enforces the order while allowing other output in
      // between; once a line is missing, the following ones fail too.
      at = std::find(at, lines.end(), l);
      EXPECT_NE(at, lines.end()) << "missing line \"" << l << "\" in\n" << r.out;
    }
    EXPECT_EQ(lines.back(), c.lines.back());
    // A stop writes nothing: record 4 stays as it was, record 5 unwritten.
    EXPECT_EQ(record_bytes(dir.tmodel(), 5).find_first_not_of('\0'), std::string::npos);
    // Compared as raw bytes with the copy taken before the run, so the damaged record of the
    // second case is covered as well.
    EXPECT_EQ(record_bytes(dir.tmodel(), 4), record4);
    if (std::string(c.name) == "too few interval points") {
      // This stop also has to print the t values it compared, beginning with the very first
      // characters of the output.
      EXPECT_EQ(r.out.rfind(" TD=", 0), 0u);
      EXPECT_NE(r.out.find("\n TDO="), std::string::npos);
    }
  }
}
