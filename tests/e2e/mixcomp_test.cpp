// \brief Mixcomp run as a process in a temporary data folder: the printed
// tables and the abundance files of every option, and its stops.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/binary_files.hpp"
#include "support/gfortran_oracle.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// The solar table (atomic weights, log10(N/N_H) + 12), transcribed here
// independently of the program.
const double kWeight[30] = {1.008,  4.003,  6.941,  9.012,  10.811, 12.011, 14.007, 16.0,   18.998, 20.18,
                            22.99,  24.305, 26.982, 28.085, 30.974, 32.066, 35.453, 39.948, 39.098, 40.078,
                            44.956, 47.88,  50.941, 51.996, 54.938, 55.847, 58.933, 58.69,  63.546, 65.39};
// Both tables are indexed from 0, so element number i sits at i - 1: iron, element 26, is index 25
// with weight 55.847 and logarithm 7.5.
const double kSolLog[30] = {12.0, 11.0, 1.1,  1.4,  2.55, 8.52, 7.92, 8.83, 4.56, 8.08,
                            6.33, 7.58, 6.47, 7.55, 5.45, 7.33, 5.5,  6.4,  5.12, 6.36,
                            3.17, 5.02, 4.0,  5.67, 5.39, 7.5,  4.92, 6.25, 4.21, 4.6};

using Vec = std::vector<double>;

// Hydrogen's logarithm is 12, so its ratio comes out as 10^0 = 1; helium's 11 gives 10^-1 = 0.1,
// the solar ratio that options 2 and 3 scale below.
Vec solar_ratios() {
  Vec n(30);
  for (int i = 0; i < 30; ++i) n[i] = std::pow(10.0, kSolLog[i] - 12.0);
  return n;
}

// The sum is the mass per hydrogen atom in units of atomic weight. It turns a number ratio into a
// mass fraction as kWeight[i] * n[i] / W.
double mass_of(const Vec& n) {
  double W = 0.0;
  for (int i = 0; i < 30; ++i) W += kWeight[i] * n[i];
  return W;
}

// Ratios to hydrogen of given mass fractions.
Vec ratios_of_mass_fractions(const Vec& X) {
  // The hydrogen fraction must not be zero, since it divides every entry. Element 1 divides a
  // quotient by itself and so gives exactly 1, which the file check relies on.
  Vec n(30);
  for (int i = 0; i < 30; ++i) n[i] = (X[i] / kWeight[i]) / (X[0] / kWeight[0]);
  return n;
}

// Dividing by the total mass makes the result sum to one whatever the scale of n. For fractions
// that already sum to one this undoes ratios_of_mass_fractions.
Vec mass_fractions_of_ratios(const Vec& n) {
  const double W = mass_of(n);
  Vec X(30);
  for (int i = 0; i < 30; ++i) X[i] = kWeight[i] * n[i] / W;
  return X;
}

// The 30 values printed under a title: three lines of ten pairs
// (I3, E10.2), each after a blank line.
Vec printed_table(const std::string& out, const std::string& title) {
  // The first line equal to the title decides. With the title at line k the rows are at k + 2, k +
  // 4 and k + 6, with the blank lines between them. A listing that ends too early makes at()
  // throw, which fails the test.
  const std::vector<std::string> lines = lines_of(out);
  Vec v;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != title) continue;
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(lines.at(k + 1 + 2 * row), "");
      const std::string& l = lines.at(k + 2 + 2 * row);
      // Ten pairs of 3 + 10 characters make 130. The check does not end the function, because
      // gtest's ASSERT macros need a void return type.
      EXPECT_EQ(l.size(), 130u) << l;
      for (int p = 0; p < 10; ++p) {
        // The number printed before each value must be the element's own: row 2, pair 4 has to
        // read 25. A shifted or swapped column is thus caught even if the values look plausible.
        EXPECT_EQ(std::stoi(l.substr(13 * p, 3)), 10 * row + p + 1);
        v.push_back(std::stod(l.substr(13 * p + 3, 10)));
      }
    }
    return v;
  }
  // The test is marked as failed here, but 30 zeros are still returned so that callers can index
  // the table without running past its end.
  ADD_FAILURE() << "no table \"" << title << "\" in\n" << out;
  return Vec(30, 0.0);
}

// The value as E10.2 prints it: two significant digits.
double two_digits(double v) {
  // One digit before the point and one after give the same value as Fortran's 0.dd form: 0.016249
  // becomes 1.6e-02, and E10.2 prints 0.16E-01. Both texts parse to the same double, so the tables
  // can be compared with EXPECT_EQ.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1e", v);
  return std::stod(buf);
}

// Checks the uniform layout: one record of 30 ratios, framed by 240.
void expect_uniform_file(const fs::path& file, const Vec& n) {
  const RawBytes b = raw(file);
  // The size is 4 + 30 * 8 + 4 = 248 bytes. A wrong size must end the check here, since the reads
  // below use fixed offsets up to byte 247.
  ASSERT_EQ(b.size(), 248u);
  EXPECT_EQ(int_at(b, 0), 240);
  EXPECT_EQ(int_at(b, 244), 240);
  // Hydrogen must be exactly 1. The other ratios get a relative tolerance, because the expected
  // values may be computed in a different order of operations and differ in the last bits.
  EXPECT_EQ(double_at(b, 4), 1.0);
  for (int i = 1; i < 30; ++i) EXPECT_NEAR(double_at(b, 4 + 8 * i), n[i], 1e-13 * n[i]) << "element " << i + 1;
}

// n and X must describe the same composition, as number ratios and as mass fractions; each is
// rounded to the printed digits before it is compared.
void expect_printed(const ProgramRun& r, const Vec& n, const Vec& X) {
  const Vec pn = printed_table(r.out, "THE NUMBER RATIOS OF THE ELEMENTS");
  const Vec pX = printed_table(r.out, "THE MASS FRACTIONS OF THE ELEMENTS");
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(pn[i], two_digits(n[i])) << "ratio of element " << i + 1;
    EXPECT_EQ(pX[i], two_digits(X[i])) << "mass fraction of element " << i + 1;
  }
}

const char* kBanner = "\n==========\nABUNDANCES\n==========\n\n";
const char* kUnity = "THERE HAS BEEN AN ERROR;  THE MASS FRACTIONS DO NOT SUM TO UNITY.";

// The callback receives the element number from 1 to 30, not an index, so callers that read from a
// Vec subtract 1. The values are split into three lines of ten.
std::string thirty(const std::function<std::string(int)>& value) {
  std::string s;
  for (int i = 1; i <= 30; ++i) s += value(i) + (i % 10 == 0 ? "\n" : " ");
  return s;
}

}  // namespace

TEST(MixcompProcess, solar_option_prints_solar_mass_fractions_and_writes_one_record) {
  ModelDir dir{"e2e-mixcomp"};
  const ProgramRun r = run_program(dir, "Mixcomp", "1\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // output begins with the banner.
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;

  const Vec n = solar_ratios();
  const Vec X = mass_fractions_of_ratios(n);
  expect_printed(r, n, X);
  const Vec pX = printed_table(r.out, "THE MASS FRACTIONS OF THE ELEMENTS");
  // X, Y and Z of the sun to the printed digits: 0.70, 0.28 and 0.016.
  EXPECT_EQ(pX[0], 0.70);
  EXPECT_EQ(pX[1], 0.28);
  double Z = 0.0, Zprinted = 0.0;
  for (int i = 2; i < 30; ++i) {
    Z += X[i];
    Zprinted += pX[i];
  }
  EXPECT_NEAR(Z, 0.016249, 5e-7);
  // The printed sum adds 28 values that were each rounded to two digits, so it can only agree with
  // Z roughly; the tolerance covers the accumulated rounding.
  EXPECT_NEAR(Zprinted, Z, 5e-5);
  expect_uniform_file(dir.data() / "ABUNDAN", n);
  EXPECT_FALSE(fs::exists(dir.data() / "ABUNDAN.dat"));
  // Nothing else is left in the data folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.data()), fs::directory_iterator()), 1);
}

TEST(MixcompProcess, scaled_and_given_options_write_their_ratios) {
  const Vec sun = solar_ratios();
  const double W = mass_of(sun);
  struct Case {
    const char* name;
    std::string input;
    Vec n;  // expected ratios, worked out here from the rules of the option
  };
  std::vector<Case> cases;
  {  // option 2: every metal 0.5 of solar, helium 1.5 of solar
    // Hydrogen's factor of 3.0 is given on purpose with a value that would show: the expected
    // fractions below do not use it, so the test fails if the program lets it count.
    Vec f(30, 0.5);
    f[0] = 3.0;
    f[1] = 1.5;
    Vec X(30);
    double metals = 0.0;
    // The inner assignment stores the metal's mass fraction and the outer one adds it to the sum.
    // Hydrogen and helium are left out, as they get the remainder afterwards.
    for (int i = 2; i < 30; ++i) metals += X[i] = 0.5 * kWeight[i] * sun[i] / W;
    // H and He share 1 - metals with N_He/N_H = 1.5 * 0.1.
    const double mH = 1.008, mHe = 4.003 * 0.15;
    // The remainder is shared by mass per hydrogen atom: 1.008 for hydrogen and 4.003 * 0.15 =
    // 0.60045 for helium, so hydrogen takes about 0.627 of it.
    X[0] = (1.0 - metals) * mH / (mH + mHe);
    X[1] = (1.0 - metals) * mHe / (mH + mHe);
    cases.push_back({"option 2", "2\n" + thirty([&](int i) { return std::to_string(f[i - 1]); }),
                     ratios_of_mass_fractions(X)});
  }
  {  // option 3 with 1, 2, 1: helium doubled by number, metals solar by mass
    Vec X(30);
    double metals = 0.0;
    for (int i = 2; i < 30; ++i) metals += X[i] = kWeight[i] * sun[i] / W;
    // The doubled helium number ratio is 2 * 0.1 = 0.2. The metals have factor 1 and keep their
    // solar mass fractions, so only the split of the remainder changes.
    const double mH = 1.008, mHe = 4.003 * 0.2;
    X[0] = (1.0 - metals) * mH / (mH + mHe);
    X[1] = (1.0 - metals) * mHe / (mH + mHe);
    cases.push_back({"option 3", "3\n1, 2, 1\n", ratios_of_mass_fractions(X)});
  }
  {  // option 4: zero entries at 1e-7, the given ones rescaled
    Vec x(30, 0.0);
    x[0] = 0.72;
    x[1] = 0.27;
    x[5] = 0.004;
    x[7] = 0.006;
    // The 26 elements at the floor take 26e-7 of the mass. The four given values sum to 1, so s is
    // 0.9999974 and hydrogen ends at about 0.719998 instead of 0.72.
    const double s = (1.0 - 26e-7) / (0.72 + 0.27 + 0.004 + 0.006);
    Vec X(30, 1e-7);
    for (int i : {0, 1, 5, 7}) X[i] = s * x[i];
    cases.push_back({"option 4", "4\n" + thirty([&](int i) { return std::to_string(x[i - 1]); }),
                     ratios_of_mass_fractions(X)});
  }
  {  // option 5: -2 doubles iron's solar mass fraction, -1 keeps it solar
    Vec x(30, -1.0);
    x[0] = 0.6;
    x[1] = 0.38;
    x[25] = -2.0;
    Vec X(30);
    double fixed = 0.0;
    // A negative entry is a multiple of the solar mass fraction with its sign turned: iron's -2
    // contributes twice its solar value, and -1 contributes it once.
    for (int i = 2; i < 30; ++i) fixed += X[i] = -x[i] * kWeight[i] * sun[i] / W;
    // Hydrogen and helium keep their given proportion of 0.6 to 0.38 and are scaled together, by
    // their sum 0.98, to fill what the fixed metals leave.
    X[0] = 0.6 * (1.0 - fixed) / 0.98;
    X[1] = 0.38 * (1.0 - fixed) / 0.98;
    cases.push_back({"option 5", "5\n" + thirty([&](int i) { return std::to_string(x[i - 1]); }),
                     ratios_of_mass_fractions(X)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so an ABUNDAN written by the previous option cannot satisfy
    // the check of this one.
    ModelDir dir{"e2e-mixcomp"};
    const ProgramRun r = run_program(dir, "Mixcomp", c.input);
    ASSERT_EQ(r.status, 0) << r.out;
    expect_printed(r, c.n, mass_fractions_of_ratios(c.n));
    expect_uniform_file(dir.data() / "ABUNDAN", c.n);
  }
}

TEST(MixcompProcess, depth_dependent_option_writes_the_zoned_layout_and_its_table) {
  ModelDir dir{"e2e-mixcomp"};
  const std::string fixture = slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/mixcomp/abundances.dat");
  ASSERT_FALSE(fixture.empty());
  put_text(dir.root() / "abundances.dat", fixture);
  const ProgramRun r = run_program(dir, "Mixcomp", "0\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // The file name has 17 characters and is padded with blanks to 250. The whole output is
  // compared, so this option must print neither of the two tables.
  EXPECT_EQ(r.out, std::string(kBanner) + "\nUsing depth dependend abundances.\nFile: ../abundances.dat" +
                       std::string(250 - 17, ' ') + "\n\n");

  // The zones of the fixture, worked out by the floor-and-rescale rule.
  std::vector<Vec> zones(3, Vec(30, 0.0));
  for (auto [i, v] : {std::pair{0, 0.7}, {1, 0.28}, {5, 0.003}, {6, 0.001}, {7, 0.01}, {25, 0.0013}})
    zones[0][i] = v;
  // Carbon is given as exactly 1e-7 here. The rule tests for strictly greater, so it counts as a
  // floor value and is not rescaled.
  for (auto [i, v] : {std::pair{0, 0.5}, {1, 0.48}, {5, 1e-7}, {7, 0.02}, {9, 0.002}}) zones[1][i] = v;
  for (auto [i, v] : {std::pair{0, 0.1}, {1, 0.85}, {5, 0.02}, {7, 0.03}}) zones[2][i] = v;
  std::vector<Vec> ratios;
  for (const Vec& x : zones) {
    double P = 0.0, F = 0.0;
    // P collects the values above the floor and F the floor itself for all others. In the second
    // zone P = 1.002 and F = 26e-7, so its given values are scaled by about 0.998.
    for (double v : x) (v > 1e-7 ? P : F) += v > 1e-7 ? v : 1e-7;
    Vec X(30);
    for (int i = 0; i < 30; ++i) X[i] = x[i] > 1e-7 ? x[i] * (1.0 - F) / P : 1e-7;
    ratios.push_back(ratios_of_mass_fractions(X));
  }

  const RawBytes b = raw(dir.data() / "ABUNDAN");
  // The leading 12 bytes are a record holding one integer, the number of zones, between two byte
  // counts of 4. One record of 248 bytes per zone follows.
  ASSERT_EQ(b.size(), 12u + 3 * 248u);
  EXPECT_EQ(int_at(b, 0), 4);
  EXPECT_EQ(int_at(b, 4), 3);
  EXPECT_EQ(int_at(b, 8), 4);
  for (int k = 0; k < 3; ++k) {
    const std::size_t at = 12 + 248 * k;
    EXPECT_EQ(int_at(b, at), 240);
    EXPECT_EQ(int_at(b, at + 244), 240);
    for (int i = 0; i < 30; ++i)
      EXPECT_NEAR(double_at(b, at + 4 + 8 * i), ratios[k][i], 1e-13 * ratios[k][i]) << "zone " << k + 1;
  }

  const std::string table = slurp(dir.data() / "ABUNDAN.dat");
  // A row is a zone number of 4 characters, 30 values of 12 and a newline, 365 bytes in all. Five
  // printed digits allow a relative rounding error of up to 5e-5, the tolerance used below.
  ASSERT_EQ(table.size(), 3u * (4 + 30 * 12 + 1));
  const std::vector<std::string> rows = lines_of(table);
  ASSERT_EQ(rows.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::stoi(rows[k].substr(0, 4)), k + 1);
    for (int i = 0; i < 30; ++i)
      EXPECT_NEAR(std::stod(rows[k].substr(4 + 12 * i, 12)), ratios[k][i], 5e-5 * ratios[k][i]);
  }

  // Byte for byte against a Fortran transcription of the zone rule.
  SKIP_WITHOUT_GFORTRAN();
  // This program takes the fixture as its input and writes the rows in the format of the side
  // table. It repeats the floor test with the same strict comparison, so the borderline carbon
  // value is treated alike.
  const std::string oracle = R"(
program zones
  implicit none
  real(8) :: w(30), x(30), xm(30), r(30), p, f, s
  logical :: given(30)
  integer :: nz, k, i
  w = (/ 1.008d0, 4.003d0, 6.941d0, 9.012d0, 10.811d0, 12.011d0, 14.007d0, 16.0d0, 18.998d0, 20.18d0, &
         22.99d0, 24.305d0, 26.982d0, 28.085d0, 30.974d0, 32.066d0, 35.453d0, 39.948d0, 39.098d0, 40.078d0, &
         44.956d0, 47.88d0, 50.941d0, 51.996d0, 54.938d0, 55.847d0, 58.933d0, 58.69d0, 63.546d0, 65.39d0 /)
  read (*, *) nz
  do k = 1, nz
    read (*, *) x
    p = 0; f = 0
    do i = 1, 30
      given(i) = x(i) > 1d-7
      if (given(i)) then
        p = p + x(i)
      else
        xm(i) = 1d-7
        f = f + 1d-7
      end if
    end do
    s = (1 - f) / p
    do i = 1, 30
      if (given(i)) xm(i) = s * x(i)
    end do
    r(1) = 1
    do i = 2, 30
      r(i) = (xm(i) / w(i)) / (xm(1) / w(1))
    end do
    write (*, '(I4,30E12.5)') k, r
  end do
end program zones
)";
  EXPECT_EQ(table, *testsupport::run_fortran(oracle, fixture));
}

TEST(MixcompProcess, stops_leave_an_earlier_abundance_file_untouched) {
  // The text is a complete depth file with one zone: the zone count, then hydrogen 0.7, helium 0.3
  // and 28 zeros.
  const std::string fixture_zone = "1\n" + thirty([](int i) { return i == 1 ? "0.7" : i == 2 ? "0.3" : "0"; });
  struct Case {
    const char* name;
    std::string input;
    std::string depth_file;  // "../abundances.dat" when not empty
    bool abundan_is_directory;
    std::vector<std::string> expected_lines;
  };
  // Some inputs reach their stop by arithmetic. A metal factor of 70 gives 70 * 0.016249, about
  // 1.14, which exceeds 1. The short depth file replaces the count 1 by 2 but still holds one
  // zone, so reading hits the end of the file. With every value at 1e-7 no element lies above the
  // floor, and nothing is left to rescale.
  const std::vector<Case> cases = {
      {"metals too heavy", "3\n1 1 70\n", "", false,
       {"", "", "", "THE SUM OF THE NEW METAL MASS FRACTIONS IS GREATER THAN OR EQUAL TO 1.  THIS IS NOT ALLOWED."}},
      {"unknown option", "7\n", "", false, {kUnity}},
      {"hydrogen given as zero", "5\n" + thirty([](int i) { return i == 1 ? "0" : i == 2 ? "0.3" : "-1"; }), "",
       false, {"CHEMCOMP: NO HYDROGEN"}},
      {"negative helium factor", "3\n1 -1 1\n", "", false, {"CHEMCOMP: NEGATIVE SCALE FACTOR"}},
      {"non-numeric factor", "2\n" + thirty([](int i) { return i == 17 ? "x" : "1"; }), "", false,
       {"CHEMCOMP: CANNOT READ STANDARD INPUT"}},
      {"too few factors", "4\n0.7 0.3\n", "", false, {"CHEMCOMP: CANNOT READ STANDARD INPUT"}},
      {"empty input", "", "", false, {"CHEMCOMP: CANNOT READ STANDARD INPUT"}},
      {"missing depth file", "0\n", "", false,
       {"Error reading abundance data from file ../abundances.dat" + std::string(233, ' '),
        "DEPCOMP: CANNOT READ ../abundances.dat"}},
      {"short depth file", "0\n", "2\n" + fixture_zone.substr(2), false,
       {"  IOSTAT=  -1", "DEPCOMP: CANNOT READ ../abundances.dat"}},
      {"malformed depth file", "0\n", "1\n0.7 0.3 abc\n", false, {"DEPCOMP: CANNOT READ ../abundances.dat"}},
      {"no zones", "0\n", "0\n", false, {"DEPCOMP: WRONG NUMBER OF ZONES IN ../abundances.dat"}},
      {"zone at the floor", "0\n", "1\n" + thirty([](int) { return "1e-7"; }), false, {kUnity}},
      {"abundance file not writable", "1\n", "", true, {"THERE HAS BEEN AN ERROR IN WRITING ABUNDAN."}},
      {"zoned file not writable", "0\n", fixture_zone, true, {"THERE HAS BEEN AN ERROR IN WRITING ABUNDAN."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDir dir{"e2e-mixcomp"};
    const fs::path abundan = dir.data() / "ABUNDAN";
    if (c.abundan_is_directory) {
      // A directory in the place of the output file, with an entry inside it, can be neither
      // opened for writing nor replaced by renaming a file onto it. This forces the write error
      // without relying on file permissions, which would not stop a privileged user.
      fs::create_directories(abundan / "keep");
    } else {
      put_text(abundan, "earlier");
    }
    // An empty text means that no depth file is created, which is what the missing depth file case
    // needs.
    if (!c.depth_file.empty()) put_text(dir.root() / "abundances.dat", c.depth_file);
    const ProgramRun r = run_program(dir, "Mixcomp", c.input);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    // The expected lines are compared whole, including trailing blanks, but may stand anywhere in
    // the output and in any order.
    for (const std::string& l : c.expected_lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << "missing line \"" << l << "\" in\n"
                                                                        << r.out;
    if (c.abundan_is_directory)
      EXPECT_TRUE(fs::is_directory(abundan));
    else
      EXPECT_EQ(slurp(abundan), "earlier");
    // Neither the side table nor a temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir.data()))
      EXPECT_EQ(e.path().filename(), "ABUNDAN") << e.path();
  }
}
