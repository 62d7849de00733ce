// \brief The merged spectrum: its frequency integral is the star's flux, the
// window replaces the block's rows between its ends, the depth table is the
// one of the block before the last, and the cases that write nothing.
#include "formal/driver/merged_spectrum.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fortio/format.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

// Builds small flux files block by block, runs the merge on them with a chosen window, and
// compares what comes out with hand-worked values. A test makes its input with flux_block, stores
// it in the scratch directory of a Fixture and calls run; where a merged file is expected,
// read_merged parses it into the same four-number rows that went in. Wavelengths are in Angstrom,
// descending in the block and ascending in the window. Merged fluxes come out divided by the
// FLXSCAL of the header, so comparisons with the input have to take that factor into account.
struct Row {
  double w, f, c, r;
};

// One "HNU_FLUX" block in the layout the NLTE program writes.
std::string flux_block(int number, const std::vector<Row>& rows, double HSTAR, const std::vector<double>& tau,
                       const std::vector<double>& temp) {
  // The row count here and the depth count further down are taken from the vectors, so a block
  // agrees with itself unless a caller cuts the text. Blocks have no separator and can be joined
  // end to end. The layout test finds the 7 and 93 again in the merged header.
  std::string s = fortio::format("(I4,1X,I5,1X,E12.4,2I6,3E16.8)", number, static_cast<int>(rows.size()), 40000.0, 7,
                                 93, HSTAR, 12.5, 40000.0) +
                  "\n";
  for (const Row& r : rows) s += fortio::format("(4E16.8)", r.w, r.f, r.c, r.r) + "\n";
  s += fortio::format("(2I4)", number, static_cast<int>(tau.size())) + "\n";
  for (std::size_t L = 0; L < tau.size(); ++L) s += fortio::format("(2E16.8)", tau[L], temp[L]) + "\n";
  return s;
}

// The temporary stream closes at the end of the statement, so the text is written out before the
// merge opens the file. An existing file is truncated.
void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

core::Array1<double> array_of(const std::vector<double>& v) {
  core::Array1<double> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// "MERGESPEC" read back: the header values, the spectrum rows and the depth rows.
struct Merged {
  int NTOT = 0, ND = 0;
  double FLXSCAL = 0.0;
  std::vector<Row> rows;
  std::vector<std::pair<double, double>> depth;
  std::vector<std::string> lines;
};

Merged read_merged(const std::filesystem::path& p) {
  Merged m;
  std::ifstream f(p);
  for (std::string l; std::getline(f, l);) m.lines.push_back(l);
  // The first four columns hold another number, so they are cut off to make NTOT the first value
  // read.
  std::istringstream(m.lines.at(0).substr(4)) >> m.NTOT >> m.FLXSCAL;
  for (int i = 0; i < m.NTOT; ++i) {
    Row r{};
    std::istringstream(m.lines.at(3 + i)) >> r.w >> r.f >> r.c >> r.r;
    m.rows.push_back(r);
  }
  const std::size_t nd_line = 3 + m.NTOT + 2;
  std::istringstream(m.lines.at(nd_line).substr(4)) >> m.ND;
  for (int L = 0; L < m.ND; ++L) {
    double t = 0, T = 0;
    std::istringstream(m.lines.at(nd_line + 1 + L)) >> t >> T;
    m.depth.emplace_back(t, T);
  }
  return m;
}

// The Eddington flux per unit frequency of a black body, pi B_nu / (4 pi).
double planck_H(double lambda_A, double T) {
  const double h = 6.62607015e-27, c = 2.99792458e10, k = 1.380649e-16;
  const double nu = c / (lambda_A * 1e-8);
  // 0.25 is pi / (4 pi). expm1 keeps its digits where h nu / kT is small, about 0.024 at 2e5
  // Angstrom and 30000 K.
  return 0.25 * 2.0 * h * nu * nu * nu / (c * c) / std::expm1(h * nu / (k * T));
}

struct Fixture {
  testsupport::ScratchDir dir{"mergespec"};
  core::OutputChannel out;
  // Members are initialised in the order of declaration, so dir must stay above the paths built
  // from it.
  std::filesystem::path hnu = dir / "HNU_FLUX", merged = dir / "MERGESPEC";
  void run(const std::vector<double>& WAVEL, const std::vector<double>& FLUXN) {
    formal::MERGESPEC(hnu, merged, array_of(WAVEL), array_of(FLUXN), static_cast<int>(WAVEL.size()), out);
  }
};

TEST(Mergespec, merged_flux_integrates_to_the_stars_flux) {
  // A black-body block of 30000 K scaled by 0.8, so that the merge must
  // renormalise, and a window over H-alpha with a deep absorption line.
  const double T = 30000.0, sigma = 5.670374e-5, pi = 3.14159265358979;
  // The frequency integral of pi B_nu / (4 pi) is sigma T^4 / (4 pi). The merged spectrum must
  // reach this value although the block's own rows add up to about 0.8 of it.
  const double HSTAR = sigma * std::pow(T, 4) / (4.0 * pi);
  std::vector<Row> rows;
  const int NF = 400;
  for (int i = 0; i < NF; ++i) {
    const double w = 2.0e5 * std::pow(300.0 / 2.0e5, i / double(NF - 1));  // descending, 2e5 .. 300 Angstrom
    const double H = 0.8 * planck_H(w, T);
    rows.push_back({w, H, H, 1.0});
  }
  std::vector<double> WAVEL, FLUXN;
  for (int i = 0; i <= 200; ++i) {
    const double w = 6500.0 + 0.5 * i;
    WAVEL.push_back(w);
    FLUXN.push_back(1.0 - 0.6 * std::exp(-std::pow((w - 6563.0) / 4.0, 2)));
  }
  Fixture fx;
  write_file(fx.hnu, flux_block(1, rows, HSTAR, {1e-3, 1.0}, {30000.0, 40000.0}));
  fx.run(WAVEL, FLUXN);
  const Merged m = read_merged(fx.merged);

  double integral = 0.0;  // trapezoid over frequency
  for (std::size_t i = 1; i < m.rows.size(); ++i) {
    // Rows descend in wavelength, so nu1 exceeds nu0 and the terms are positive. The constant is
    // the speed of light in Angstrom per second.
    const double nu0 = 2.99792458e18 / m.rows[i - 1].w, nu1 = 2.99792458e18 / m.rows[i].w;
    integral += 0.5 * (m.rows[i - 1].f + m.rows[i].f) * (nu1 - nu0);
  }
  EXPECT_NEAR(integral / HSTAR, 1.0, 0.01);
  EXPECT_NEAR(m.FLXSCAL, 0.8, 0.01);  // the block's scale, less a line of 0.6*4*sqrt(pi) Angstrom
  for (std::size_t i = 1; i < m.rows.size(); ++i) EXPECT_LT(m.rows[i].w, m.rows[i - 1].w) << i;
  // The window's points carry the block's continuum, scaled like the rest,
  // and the normalised flux as given.
  int in_window = 0;
  for (const Row& r : m.rows)
    if (r.w >= 6500.0 && r.w <= 6600.0) {
      ++in_window;
      EXPECT_NEAR(r.c, 0.8 * planck_H(r.w, T) / m.FLXSCAL, 2e-3 * r.c);
      EXPECT_NEAR(r.f / r.c, r.r, 1e-7) << r.w;  // eight printed digits
    }
  // Block rows lie about 1.6 per cent apart, and the one at i = 210 falls near 6528 Angstrom,
  // inside the window. A count of 201, the window's own points, shows that it was dropped.
  EXPECT_EQ(in_window, 201);
}

TEST(Mergespec, window_takes_the_place_of_the_rows_between_its_ends) {
  // Rows at 9000, 8000 (= red end: stays), 7500 (inside: dropped), 7000
  // (= blue end: dropped) and 6000; window points 7000, 7250, 7500, 8000.
  const std::vector<Row> rows = {{9000, 9, 90, 0.1}, {8000, 8, 80, 0.1}, {7500, 7.5, 75, 0.1},
                                 {7000, 7, 70, 0.1}, {6000, 6, 60, 0.1}};
  Fixture fx;
  write_file(fx.hnu, flux_block(1, rows, 1.0, {0.5}, {1e4}));
  fx.run({7000.0, 7250.0, 7500.0, 8000.0}, {0.5, 1.0, 1.0, 2.0});
  const Merged m = read_merged(fx.merged);
  ASSERT_EQ(m.NTOT, 7);
  // Three block rows survive and four window points join them. 8000 appears twice, first as the
  // block's row with ratio 0.1, then as the window's red end with 2.0.
  const std::vector<double> w = {9000, 8000, 8000, 7500, 7250, 7000, 6000};
  // At 7250 there is no block row; 72.5 lies midway between 70 at 7000 and 75 at 7500.
  const std::vector<double> c = {90, 80, 80, 75, 72.5, 70, 60};  // the window's continuum exact at the rows
  const std::vector<double> r = {0.1, 0.1, 2.0, 1.0, 1.0, 0.5, 0.1};
  for (int i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(m.rows[i].w, w[i]) << i;
    // Multiplying by FLXSCAL undoes the scaling, so the expected values need no knowledge of the
    // scale itself.
    EXPECT_NEAR(m.rows[i].c * m.FLXSCAL, c[i], 1e-6 * c[i]) << i;
    EXPECT_DOUBLE_EQ(m.rows[i].r, r[i]) << i;
  }
}

TEST(Mergespec, depth_table_is_the_one_of_the_block_before_the_last) {
  const std::vector<Row> rows = {{9000, 9, 90, 0.1}, {8000, 8, 80, 0.1}, {6000, 6, 60, 0.1}};
  struct Case {
    int blocks;
    std::vector<std::pair<double, double>> expected;
  };
  // With two blocks the table is that of b = 1, 0.25 and 11000 in its first row; with three it is
  // that of b = 2. A single block has no predecessor, and 1.234 fills both columns while ND stays
  // 2.
  const std::vector<Case> cases = {{1, {{1.234, 1.234}, {1.234, 1.234}}},
                                   {2, {{0.25, 11000.0}, {2.5, 22000.0}}},
                                   {3, {{0.5, 12000.0}, {5.0, 24000.0}}}};
  for (const Case& cs : cases) {
    Fixture fx;
    std::string text;
    for (int b = 1; b <= cs.blocks; ++b)
      text += flux_block(b, rows, 1.0, {0.25 * b, 2.5 * b}, {10000.0 + 1000.0 * b, 20000.0 + 2000.0 * b});
    write_file(fx.hnu, text);
    fx.run({7000.0, 7500.0}, {1.0, 1.0});
    const Merged m = read_merged(fx.merged);
    ASSERT_EQ(m.ND, 2);
    for (int L = 0; L < 2; ++L) {
      EXPECT_DOUBLE_EQ(m.depth[L].first, cs.expected[L].first) << cs.blocks;
      EXPECT_DOUBLE_EQ(m.depth[L].second, cs.expected[L].second) << cs.blocks;
    }
  }
}

TEST(Mergespec, layout_of_the_file) {
  Fixture fx;
  write_file(fx.hnu, flux_block(1, {{9000, 2, 2, 1}, {5000, 2, 2, 1}}, 1.0, {0.5}, {1e4}));
  fx.run({7000.0}, {1.0});
  const Merged m = read_merged(fx.merged);
  ASSERT_EQ(m.lines.size(), 3u + 3u + 2u + 1u + 1u);
  EXPECT_EQ(m.lines[0].substr(0, 10), "  1      3");
  EXPECT_EQ(m.lines[0].size(), 4u + 6u + 16u + 12u + 48u);
  // The two integers of the block's header are carried over, right-aligned in six columns each.
  EXPECT_EQ(m.lines[0].substr(26, 12), "     7    93");
  EXPECT_EQ(m.lines[1], "");
  EXPECT_EQ(m.lines[2], "");
  EXPECT_EQ(m.lines[3].substr(0, 16), "  0.90000000E+04");
  EXPECT_EQ(m.lines[6], "");
  EXPECT_EQ(m.lines[7], "");
  EXPECT_EQ(m.lines[8], "  1      1");
  EXPECT_EQ(m.lines[9], "  0.12340000E+01  0.12340000E+01");
}

TEST(Mergespec, writes_nothing_without_rows_beyond_the_window) {
  struct Case {
    std::string text;
    std::vector<double> WAVEL;
    std::string message;
  };
  const std::vector<Row> rows = {{9000, 9, 9, 1}, {8000, 8, 8, 1}, {7000, 7, 7, 1}};
  // An empty file counts as having no bluer rows and does not stop the run. The other two cases
  // show that the comparison is strict: a block ending at 7000 has nothing bluer than a window end
  // at 7000, whether that is the red end or the blue end.
  const std::vector<Case> cases = {
      {"", {7500.0, 7600.0}, " MERGESPEC: No wavelengths bluer than WAVEL(NFACT)\n"},
      {flux_block(1, rows, 1.0, {1.0}, {1e4}), {5000.0, 7000.0}, " MERGESPEC: No wavelengths bluer than WAVEL(NFACT)\n"},
      {flux_block(1, rows, 1.0, {1.0}, {1e4}), {7000.0, 7500.0}, " MERGESPEC: No wavelengths bluer than WAVEL(1)\n"},
  };
  for (const Case& cs : cases) {
    Fixture fx;
    write_file(fx.hnu, cs.text);
    // The old content must survive, which shows that the merged file is not opened for writing
    // before the rows have been checked.
    write_file(fx.merged, "an earlier file\n");
    fx.run(cs.WAVEL, std::vector<double>(cs.WAVEL.size(), 1.0));
    EXPECT_EQ(fx.out.text(), cs.message);
    std::ifstream f(fx.merged);
    std::string l;
    std::getline(f, l);
    EXPECT_EQ(l, "an earlier file");
  }
}

TEST(Mergespec, stops_on_a_missing_or_cut_flux_file) {
  const std::vector<Row> rows = {{9000, 9, 9, 1}, {8000, 8, 8, 1}, {7000, 7, 7, 1}};
  const std::string whole = flux_block(1, rows, 1.0, {1.0, 2.0}, {1e4, 2e4});
  // The last depth row takes 33 characters with its newline, so cutting 40 removes it and also the
  // end of the row before, while the depth header still announces two rows.
  for (const std::string& text : {std::string("(missing)"), whole.substr(0, whole.size() - 40)}) {
    Fixture fx;
    if (text != "(missing)") write_file(fx.hnu, text);
    const core::Stop s = testsupport::stop_of([&] { fx.run({7500.0, 7600.0}, {1.0, 1.0}); });
    EXPECT_EQ(s.stop_text(), "MERGESPEC: CANNOT READ HNU_FLUX");
    EXPECT_NE(std::string(s.what()).find(fx.hnu.string()), std::string::npos);
  }
}

}  // namespace
