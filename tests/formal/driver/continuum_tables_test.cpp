// \brief The continuum tables of the formal solution: both sources give the
// same formal-order tables, the NLTE program's memory is left as it was,
// the file's stops, and the optical depth of the bottom.
#include "formal/driver/continuum_tables.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "fortio/binary.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using formal::NDMAX;

// A value that names its quantity q, NLTE depth l and point m (descending
// wavelength, as the NLTE program keeps them).
double value(int q, int l, int m) { return q * 1e4 + l * 100 + m; }

constexpr int NOPAC = 3;
const double WAVE[NOPAC] = {3000.0, 2000.0, 1000.0};  // descending

void check_formal_order(const formal::FormalContinuum& c, const formal::BoundaryTable& b) {
  ASSERT_EQ(c.NOPAC, NOPAC);
  for (int i = 1; i <= NOPAC; ++i) {
    const int m = NOPAC + 1 - i;
    EXPECT_DOUBLE_EQ(b.WOPAC(i), WAVE[m - 1]);
    EXPECT_DOUBLE_EQ(c.COPBOT(i), value(4, 0, m));
    for (int L = 1; L <= NDMAX; ++L) {
      EXPECT_DOUBLE_EQ(c.COPAC(L, i), value(1, 42 - L, m));
      EXPECT_DOUBLE_EQ(c.CEMIS(L, i), value(2, 42 - L, m));
      EXPECT_DOUBLE_EQ(c.CEMISC(L, i), value(3, 42 - L, m));
    }
  }
}

TEST(ContinuumTables, memory_is_read_in_reverse_and_left_unchanged) {
  nlte::COMLB4 comlb4;
  formal::BoundaryTable b;
  for (int m = 1; m <= NOPAC; ++m) {
    b.FLXWAV(m) = WAVE[m - 1];
    comlb4.FSVAL3(m) = value(4, 0, m);
    for (int l = 1; l <= NDMAX; ++l) {
      comlb4.CHILB(l, m) = value(1, l, m);
      comlb4.ETALB(l, m) = value(2, l, m);
      comlb4.FSTAB(l, m) = value(3, l, m);
    }
  }
  for (int call = 1; call <= 2; ++call) {  // two blocking calls in a row
    formal::FormalContinuum c;
    formal::continuum_from_memory(comlb4, NOPAC, b, c);
    check_formal_order(c, b);
  }
  EXPECT_DOUBLE_EQ(comlb4.CHILB(1, 1), value(1, 1, 1));
}

struct Opaseq {
  testsupport::ScratchDir dir{"opaseq"};
  std::filesystem::path path = dir / "OPASEQ";
  void write(int ND, int NF, int records) {
    std::vector<fortio::RecordBuilder> recs(2);
    recs[0].put_int32(ND);
    recs[1].put_int32(NF);
    for (int m = 1; m <= records; ++m) {
      fortio::RecordBuilder& r = recs.emplace_back();
      r.put_double(WAVE[m - 1] * 1e-8);
      for (int q = 1; q <= 3; ++q)
        for (int l = 1; l <= NDMAX; ++l) r.put_double(value(q, l, m));
      r.put_double(value(4, 0, m));
    }
    ASSERT_TRUE(core::write_records_whole(path, recs).ok());
  }
};

TEST(ContinuumTables, opaseq_gives_the_tables_of_memory) {
  Opaseq f;
  f.write(NDMAX, NOPAC, NOPAC);
  formal::FormalContinuum c;
  formal::BoundaryTable b;
  core::OutputChannel out;
  formal::continuum_from_opaseq(f.path, NOPAC, b, c, out);
  check_formal_order(c, b);
  EXPECT_EQ(out.text(), "FORMAL: Reading opacities/emissivities at     3 frequency points and  41 depth points from file "
                        "OPASEQ\n");
}

TEST(ContinuumTables, opaseq_stops) {
  struct Case {
    int ND, NF, records, NFLXIN;
    std::string stop;
  };
  const std::vector<Case> cases = {
      {40, NOPAC, NOPAC, NOPAC, "NXOPAC.NE.NX"},
      {NDMAX, 4376, NOPAC, 4376, "NFOPAC.GT.IX1"},
      {NDMAX, NOPAC, NOPAC, 4, "NFOPAC.NE.NFC"},
      {NDMAX, NOPAC, 2, NOPAC, "FORMAL: CANNOT READ OPASEQ"},
      {-1, 0, 0, NOPAC, "FORMAL: CANNOT READ OPASEQ"},  // no file
  };
  for (const Case& cs : cases) {
    Opaseq f;
    if (cs.ND >= 0) f.write(cs.ND, cs.NF, cs.records);
    formal::FormalContinuum c;
    formal::BoundaryTable b;
    core::OutputChannel out;
    const core::Stop s = testsupport::stop_of([&] { formal::continuum_from_opaseq(f.path, cs.NFLXIN, b, c, out); });
    EXPECT_EQ(s.stop_text(), cs.stop);
    if (cs.stop.find("CANNOT READ") != std::string::npos) {
      EXPECT_NE(std::string(s.what()).find(f.path.string()), std::string::npos);
    }
  }
}

TEST(ContinuumTables, supernova_ratio_follows_the_sweep_frequency_by_frequency) {
  // The sweep runs in ascending frequency, the continuum table in ascending
  // wavelength: each "OPASEQ" point gets the ratio of its own frequency.
  Opaseq f;
  f.write(NDMAX, NOPAC, NOPAC);
  formal::FormalContinuum c;
  formal::BoundaryTable b;
  core::OutputChannel out;
  formal::continuum_from_opaseq(f.path, NOPAC, b, c, out);
  core::Array1<double> FREQ(NOPAC), SNRAT(NOPAC);
  const double ratio[NOPAC] = {0.05, 0.2, 0.4};  // at 3000, 2000, 1000 Angstrom
  for (int i = 1; i <= NOPAC; ++i) {
    FREQ(i) = 1e8 / WAVE[i - 1];
    SNRAT(i) = ratio[i - 1];
  }
  formal::ratio_on_continuum({FREQ, SNRAT, NOPAC}, b.WOPAC, c);
  EXPECT_NEAR(c.OPRATIO(1), 0.4, 1e-15);  // 1000 Angstrom
  EXPECT_NEAR(c.OPRATIO(2), 0.2, 1e-15);
  EXPECT_NEAR(c.OPRATIO(3), 0.05, 1e-15);  // 3000 Angstrom

  // Between two sweep points a power law in wavelength: at 1500 Angstrom
  // 0.4 (1500/1000)^(log(0.2/0.4)/log 2) = 0.4/1.5; beyond the ends the end
  // values.
  core::Array1<double> W(3);
  W(1) = 500.0;
  W(2) = 1500.0;
  W(3) = 4000.0;
  formal::FormalContinuum d;
  d.NOPAC = 3;
  formal::ratio_on_continuum({FREQ, SNRAT, NOPAC}, W, d);
  EXPECT_NEAR(d.OPRATIO(1), 0.4, 1e-15);
  EXPECT_NEAR(d.OPRATIO(2), 0.4 / 1.5, 1e-12);
  EXPECT_NEAR(d.OPRATIO(3), 0.05, 1e-15);
}

TEST(BottomDepth, constant_opacity_and_the_point_near_one_micron) {
  core::Array1<double> RR(NDMAX), WOPAC(formal::NFLXMAX);
  for (int L = 1; L <= NDMAX; ++L) RR(L) = 1.0 + 0.02 * (NDMAX - L);  // RR(1) = 1.8
  formal::FormalContinuum c;
  c.NOPAC = 4;
  const double waves[4] = {3000.0, 9000.0, 12000.0, 20000.0};
  for (int i = 1; i <= 4; ++i) {
    WOPAC(i) = waves[i - 1];
    for (int L = 1; L <= NDMAX; ++L) c.COPAC(L, i) = i == 3 ? 0.5 : 100.0;
  }
  // constant opacity: chi RR(1) outside plus chi (RR(1) - 1) inside
  formal::BottomDepth d = formal::bottom_optical_depth(RR, c, WOPAC);
  EXPECT_EQ(d.IOPAC, 3);
  EXPECT_NEAR(d.tau, 0.5 * (2 * 1.8 - 1.0), 1e-12);
  c.NOPAC = 2;  // all below one micron: the last point
  d = formal::bottom_optical_depth(RR, c, WOPAC);
  EXPECT_EQ(d.IOPAC, 2);
  EXPECT_NEAR(d.tau, 100.0 * 2.6, 1e-9);
  // chi growing like r, the integral chi(L) r(L+1) ln(r(L)/r(L+1)) per layer
  c.NOPAC = 3;
  for (int L = 1; L <= NDMAX; ++L) c.COPAC(L, 3) = RR(L);
  double expected = RR(1) * RR(1);
  for (int L = 1; L < NDMAX; ++L) expected += RR(L) * RR(L + 1) * std::log(RR(L) / RR(L + 1));
  EXPECT_NEAR(formal::bottom_optical_depth(RR, c, WOPAC).tau, expected, 1e-12);
}

TEST(BottomDepth, diffusion_from_an_optical_depth_of_one) {
  core::Array1<double> WOPAC(1);
  WOPAC(1) = 10000.0;
  for (double tau : {0.999, 1.0, 50.0}) {
    core::OutputChannel out;
    const bool diff = formal::choose_inner_boundary({1, tau}, WOPAC, out);
    EXPECT_EQ(diff, tau >= 1.0);
    EXPECT_NE(out.text().find(diff ? " DIFFUSION APPROXIMATION IS USED" : " VUR'S INPUT_FLUX IS USED AS LOWER BOUNDRY"),
              std::string::npos);
  }
  core::OutputChannel out;
  formal::choose_inner_boundary({1, 1.0}, WOPAC, out);
  EXPECT_EQ(out.text().substr(0, out.text().find('\n')), "  TAU(10000.) =  0.100E+01 AT THE BOTTOM OF THE ATMOSPHERE");
}

}  // namespace
