// \brief The spectrum file's layout, the rows of the per-frequency tables
// with their zero-flux check, and the flux test, against hand-made values.
#include "formal/driver/outputs.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using formal::NDMAX;

// Feeds the output routines with hand-made inputs and compares the text they print or write with
// expected strings, often column by column. The table tests collect the text in an OutputChannel
// and split it with lines_of, while the spectrum-file test reads files back from a scratch
// directory. BlockingPoint holds a complete grid point that a test can alter at one depth before
// calling run. Field widths are part of the comparison, so a changed format fails even where the
// numbers are right.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Blank lines are kept as empty strings, but the newline that ends the text adds no further
// element, so sizes count printed lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

core::Array1<double> filled(double v) {
  core::Array1<double> a(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) a(L) = v;
  return a;
}

TEST(SpectrumFile, three_points_in_the_layout_of_stoflux_and_stomine) {
  core::Array1<double> WAVEL(3);
  WAVEL(1) = 4000.0, WAVEL(2) = 5000.0, WAVEL(3) = 6000.0;
  // The third list is the ratio of the first two, for instance 1.0e-3 / 2.0e-3 = 0.5. These lists
  // count from 0, WAVEL from 1, and both must describe the same point.
  const formal::EmergentSpectrum s{{1.0e-3, 1.5e-3, 2.5e-3}, {2.0e-3, 2.0e-3, 2.5e-3}, {0.5, 0.75, 1.0}};
  const std::string expected =
      "     3\n"
      "\n"
      "\n"
      "  0.40000000E+04  0.10000000E-02  0.20000000E-02  0.50000000E+00\n"
      "  0.50000000E+04  0.15000000E-02  0.20000000E-02  0.75000000E+00\n"
      "  0.60000000E+04  0.25000000E-02  0.25000000E-02  0.10000000E+01\n";
  testsupport::ScratchDir dir("stoflux");
  for (const char* name : {"STOFLUX", "STOMINE"}) {
    // Longer than the new content, so lines left over from an earlier run would show up in the
    // comparison.
    std::ofstream(dir / name) << "an earlier, longer file\n\n\n\n\n\n\n\n";
    formal::write_spectrum_file(dir / name, WAVEL, 3, s);
    EXPECT_EQ(read_text(dir / name), expected) << name;
  }
  // The count argument decides how many rows are written, not the length of the arrays: three
  // heading lines and one row.
  formal::write_spectrum_file(dir / "ONE", WAVEL, 1, s);
  EXPECT_EQ(lines_of(read_text(dir / "ONE")).size(), 4u);
}

// A blocking-mode grid point with the same moments at every depth.
struct BlockingPoint {
  core::Array1<double> RR = filled(1.0), WDILF = filled(0.5);
  core::Array1<int> IDXMOD{NDMAX};
  core::Array2<double> XJ{45, NDMAX}, XH{45, NDMAX};
  formal::LinePassPoint p;
  BlockingPoint() {
    for (int L = 1; L <= NDMAX; ++L) IDXMOD(L) = L;
    for (int K = 1; K <= 45; ++K)
      for (int L = 1; L <= NDMAX; ++L) XJ(K, L) = 4e-5, XH(K, L) = 4e-5;
    for (int L = 1; L <= NDMAX; ++L) {
      // Hplus - Hminus is 2e-5, not zero, so the zero-flux check lets the point pass until a test
      // changes it.
      p.J(L) = 2e-5, p.Hplus(L) = 3e-5, p.Hminus(L) = 1e-5;
      // zone counts from 0 and zone_tau from 1. The entry is printed as C4(1548.2) with strength
      // 2.50.
      p.zone[L - 1] = {6, 4, 1548.2, 2.5};
      p.zone_tau(L) = 0.125;
    }
    p.tau1_point = 17;
    p.tau1_line = {26, 5, 1550.0, 1.25};
  }
  std::string run(int K, int NSOUND, bool OPTALD) {
    // A new channel for each call, so the returned text belongs to this point alone and is empty
    // when nothing was printed.
    core::OutputChannel out;
    formal::print_blocking_point(K, 1550.0, formal::printed_depths(IDXMOD), {RR, WDILF, NSOUND}, p, XJ, XH, OPTALD,
                                 out);
    return out.text();
  }
};

TEST(BlockingTable, rows_of_a_printed_point) {
  BlockingPoint b;
  const auto lines = lines_of(b.run(1, 16, false));
  // A blank line and the heading, the nine depths 1, 6, ..., 41, and the closing line for TAU = 1.
  ASSERT_EQ(lines.size(), 2u + 9u + 1u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].substr(0, 22), "   NF   WAVEL DEPTH  J");
  EXPECT_EQ(lines[2],
            "    1 1550.00   1  0.2000E-04  0.4000E-04  0.5000E+00  0.2000E-04  0.4000E-04  0.3000E-04  0.1000E-04"
            "  0.50000   C4(1548.2)   2.50    0.1250");
  EXPECT_EQ(lines[3].substr(0, 17), "    1 1550.00   6");
  // Depth 16 is the fourth printed depth, hence index 2 + 3. The mark takes the place of the point
  // number and wavelength in that row.
  EXPECT_EQ(lines[5].substr(0, 17), "====NSOUND==== 16");  // the depths 1, 6, 11, 16, ...
  EXPECT_EQ(lines[10].substr(0, 17), "    1 1550.00  41");
  EXPECT_EQ(lines[11], "     TAU = 1 AT DEPTH POINT 17  WITH THE STRONGEST LINE Fe5(1550.0)  LINESTR =  1.25");
}

TEST(BlockingTable, rows_for_the_first_and_every_twentieth_point_unless_all_are_asked) {
  for (bool OPTALD : {false, true}) {
    BlockingPoint b;
    std::vector<int> printed;
    // 45 points reach past the second multiple of twenty, so both 20 and 40 must appear.
    for (int K = 1; K <= 45; ++K)
      if (!b.run(K, 0, OPTALD).empty()) printed.push_back(K);
    if (OPTALD)
      EXPECT_EQ(printed.size(), 45u);
    else
      EXPECT_EQ(printed, (std::vector<int>{1, 20, 40}));
  }
}

TEST(BlockingTable, zero_flux_check_at_every_point) {
  struct Case {
    int K;
    double J;
    bool stops;
  };
  // Point 7 prints no rows and point 20 does, yet both stop: the check does not depend on
  // printing. With J = 0 a vanishing flux is accepted.
  for (const Case& c : {Case{7, 2e-5, true}, Case{20, 2e-5, true}, Case{7, 0.0, false}, Case{20, 0.0, false}}) {
    BlockingPoint b;
    b.p.Hplus(11) = b.p.Hminus(11);  // no net flux at a printed depth
    b.p.J(11) = c.J;
    if (c.stops) {
      const core::Stop s = testsupport::stop_of([&] { b.run(c.K, 0, false); });
      EXPECT_EQ(s.stop_text(), " FLUX.EQ.ZERO AND J.NE.0 IN NLTE !!!!");
      EXPECT_EQ(s.reason_lines().at(0), "  FLUX.EQ.ZERO AT L =           11  AND J.NE.0 IN NLTE !!!!");
    } else {
      EXPECT_EQ(testsupport::stop_text([&] { b.run(c.K, 0, false); }), "(no stop)");
    }
  }
}

TEST(WindowTable, radiation_temperatures_of_J_and_H) {
  // Planck intensity with the table's own constants, so that the
  // temperatures come back exactly.
  auto B = [](double w, double T) { return 3.97297e8 / (w * w * w) / std::expm1(1.43886e8 / (w * T)); };
  struct Case {
    double sign;
    std::string TRADH;
  };
  for (const Case& c : {Case{1.0, "    15000."}, Case{-1.0, "   -15000."}}) {
    const core::Array1<double> RR = filled(1.0), WDILF = filled(0.25);
    formal::LinePassPoint p;
    // The factor 0.25 equals the dilution factor set above. Dividing J by it gives back B at 20000
    // K, which is the temperature expected in the table.
    p.J(1) = 0.25 * B(5000.0, 20000.0);
    // Hminus is left unset, so the sign of Hplus is the sign of the net flux. An inward flux is
    // shown as a negative temperature of the same size.
    p.Hplus(1) = 0.25 * B(5000.0, 15000.0) * c.sign;
    p.march_end = 12;
    p.thick_line = {1, 1, 4861.3, 3.0};
    p.OPAMAX = 0.5;
    core::OutputChannel out;
    formal::print_window_point(3, 5000.0, {RR, WDILF, 20}, p, 0.875, out);
    const std::string row = lines_of(out.text()).at(0);
    EXPECT_EQ(row.substr(0, 25), "    3    5000.000     12 ");
    EXPECT_EQ(row.substr(25, 10), "    20000.");
    EXPECT_EQ(row.substr(35, 10), c.TRADH);
    EXPECT_EQ(row.substr(75), "  0.87500    H1(4861.3)   3.00   0.50000");
  }
}

TEST(FluxTest, luminosities_ratios_and_force_per_depth_with_the_sonic_marks) {
  const double TEFF = 10000.0, pi = 3.1415926536;
  // 1e16 is TEFF to the fourth power; the result, 4.5117e10, is the value expected in the heading
  // line.
  const double HFLUX = 5.66956e-5 * 1e16 / (4.0 * pi);
  core::Array1<double> RR(NDMAX), WDILF = filled(0.5), XNE(NDMAX);
  formal::FluxIntegrals f;
  const double RSTARCM = 7e11;
  for (int L = 1; L <= NDMAX; ++L) {
    RR(L) = 1.0 + 0.1 * (NDMAX - L);
    XNE(L) = 1e12;
    const double R2 = RR(L) * RR(L);
    f.H(L) = 0.9 * HFLUX / R2;
    f.HC(L) = HFLUX / R2;
    // Depth 30 gets a zero outward flux and, below, a zero line force, so that both the ratio and
    // the logarithm lack a value there.
    f.Hplus(L) = L == 30 ? 0.0 : 2.0;
    f.Hminus(L) = 0.5;
    // a line acceleration ten times the electron scattering of the nominal flux
    f.D(L) = L == 30 ? 0.0 : 10.0 * RSTARCM * HFLUX * 0.3977246 * 1.67352e-24 * XNE(L) / R2;
  }
  core::OutputChannel out;
  formal::print_flux_test(f, {RR, WDILF, 20}, {TEFF, RSTARCM, XNE}, out);
  const auto lines = lines_of(out.text());
  EXPECT_EQ(lines[1], "  FLUXTEST:  HFLUX= 0.45116925E+11");
  // Rows run outwards from the surface: NT = 1 is depth 41 at radius 1. The columns after the
  // radius are H and HC over the nominal flux at that radius, Hminus / Hplus = 0.5 / 2, and log10
  // of the tenfold force.
  const std::string NT1 = "     1     1.00000     0.90000     1.00000     0.25000     1.00000";
  // NT = 12 is depth 42 - 12 = 30, at radius 1 + 0.1 * 11 = 2.1. The fill values 9.999 and -9.999
  // stand for the ratio and the logarithm.
  const std::string NT12 = "    12     2.10000     0.90000     1.00000     9.99900    -9.99900";
  std::vector<std::string> rows;
  std::vector<std::size_t> marks;
  for (std::size_t i = 5; i < lines.size(); ++i) {
    if (lines[i].find("NSOUND=====NSOUND") != std::string::npos)
      marks.push_back(rows.size() + 1);  // the NT of the row that follows
    else
      rows.push_back(lines[i]);
  }
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[0], NT1);
  EXPECT_EQ(rows[11], NT12);
  // NSOUND = 20 is NT = 42 - 20 = 22, so the marks come directly before the rows of depths 21 and
  // 20.
  EXPECT_EQ(marks, (std::vector<std::size_t>{21, 22}));
}

TEST(KeptArrays, blocking_grid_ascends_in_wavenumber) {
  core::Array1<double> WAVEL(3);
  WAVEL(1) = 1000.0, WAVEL(2) = 2000.0, WAVEL(3) = 4000.0;
  formal::KeptArrays kept;
  kept.allocate();
  formal::fill_FREQBL(WAVEL, 3, kept);
  // 1e8 / 4000 = 25000 per cm: the longest wavelength goes to the first place, which reverses the
  // order of WAVEL.
  EXPECT_DOUBLE_EQ(kept.FREQBL(1), 25000.0);
  EXPECT_DOUBLE_EQ(kept.FREQBL(2), 50000.0);
  EXPECT_DOUBLE_EQ(kept.FREQBL(3), 100000.0);
}

}  // namespace
