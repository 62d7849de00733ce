// \brief Tests of the pass over the binary line list and of the whole line
// data set-up: which blocks are read, where the lines taken begin and end,
// the upper limit of the spectral windows, the core half-width, and a run
// from the files to the grid and the line index.
#include "formal/linelist/line_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tmodel.hpp"
#include "formal/linelist/strength_world.hpp"
#include "formal/model/lower_boundary.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "fortio/record_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using namespace formal;
using formaltest::HAND_STRENGTH;
using formaltest::Pass;

// Writes the binary line list of `n` Fe III lines (1 -> 2) at 1000 + i/2
// Angstrom, i = 0..n-1, strong (gf 0.5) at whole Angstroms and weak (gf
// 1e-6) between, in records of 50000 lines; `empty_last` adds an empty last
// record when n is a whole number of records.
void write_line_list(const std::filesystem::path& abdir, int n, bool empty_last = false) {
  const std::filesystem::path dir = abdir / "Line-List-Bin-Source";
  std::filesystem::create_directories(dir);
  const int NBLK = n / NLINBLK, NLAST = n - NBLK * NLINBLK;
  std::ofstream(dir / "nl3info") << fortio::format("(I8,I4,I8)", n, NBLK, NLAST) << '\n';
  fortio::SequentialFile fi, fa, fg;
  ASSERT_TRUE(fi.open(dir / "nl3i", fortio::SequentialFile::Mode::Write).ok());
  ASSERT_TRUE(fa.open(dir / "nl3a", fortio::SequentialFile::Mode::Write).ok());
  ASSERT_TRUE(fg.open(dir / "nl3g", fortio::SequentialFile::Mode::Write).ok());
  const int nrec = NBLK + ((NLAST > 0 || empty_last) ? 1 : 0);
  for (int r = 0; r < nrec; ++r) {
    std::vector<std::int32_t> id;
    std::vector<float> wav, gf;
    for (int i = r * NLINBLK; i < std::min(n, (r + 1) * NLINBLK); ++i) {
      id.push_back(LineId{26, 3, 1, 2}.encode());
      wav.push_back(static_cast<float>(1000.0 + i / 2.0));
      gf.push_back(i % 2 == 0 ? 0.5f : 1e-6f);
    }
    fortio::RecordBuilder bi, ba, bg;
    bi.put_int32s(id);
    ba.put_floats(wav);
    bg.put_floats(gf);
    ASSERT_TRUE(fi.write(bi).ok());
    ASSERT_TRUE(fa.write(ba).ok());
    ASSERT_TRUE(fg.write(bg).ok());
  }
  ASSERT_TRUE(fi.close().ok());
  ASSERT_TRUE(fa.close().ok());
  ASSERT_TRUE(fg.close().ok());
}

}  // namespace

TEST(LineListPass, reads_from_the_first_block_in_range_to_the_block_that_ends_the_pass) {
  // 60000 lines: block 1 holds 1000..25999.5 A, block 2 (10000 lines)
  // 26000..30999.5 A. Strong lines at whole Angstroms.
  struct Case {
    const char* name;
    int n;
    bool empty_last;
    double WLMIN, WLMAX;
    int blocks, kept;
    double first, last;
  };
  const Case cases[] = {
      // The line at WLMIN itself is not taken; the weak line beyond WLMAX ends it.
      {"range in the first block", 60000, false, 20000.0, 20100.0, 1, 100, 20001.0, 20100.0},
      {"first block below the range", 60000, false, 27000.0, 27100.0, 2, 100, 27001.0, 27100.0},
      {"all lines below the range", 60000, false, 40000.0, 41000.0, 2, 0, 0.0, 0.0},
      {"a full last block and an empty record", 50000, true, 25900.0, 1e5, 2, 99, 25901.0, 25999.0},
      {"a full last block without an empty record", 50000, false, 25900.0, 1e5, 2, 99, 25901.0, 25999.0},
      {"a list shorter than a block", 2000, false, 1100.0, 1e5, 1, 899, 1101.0, 1999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir abdir("linelist");
    write_line_list(abdir.path(), c.n, c.empty_last);
    Pass p(c.WLMAX, 0.0);
    p.set.WLMIN = c.WLMIN;
    p.w.ctl->STRMIN1 = p.w.ctl->STRMIN2 = 1e-3 * HAND_STRENGTH;
    LineReduction red(p.set, p.w.model, p.w.field, p.w.XIPHOT);
    core::OutputChannel out;
    EXPECT_EQ(line_list_pass(abdir.path().string() + "/", c.WLMIN, red, out), c.blocks);
    EXPECT_EQ(red.NLINES(), c.kept);
    EXPECT_EQ(red.finished(), c.kept > 0);
    if (c.kept == 0) continue;
    EXPECT_NEAR(red.lists().reduced.front().WAV, c.first, 1e-2);
    EXPECT_NEAR(red.lists().reduced.back().WAV, c.last, 1e-2);
  }
}

TEST(LineListPass, upper_limit_and_core_half_width) {
  // Windows: (1 + 1.01 v/c + 5 vD/c)/(1 - v/c - 5 vD/c) = 1.0138 for
  // 2000 km/s and 10 km/s; blocking mode: the range itself.
  EXPECT_EQ(upper_line_limit(5000.0, true, 2e8, 1e6), 5000.0);
  const double v = 2e8 / 2.997925e10, d = 5e6 / 2.997925e10;
  EXPECT_DOUBLE_EQ(upper_line_limit(5000.0, false, 2e8, 1e6), 5000.0 * (1 + 1.01 * v + d) / (1 - v - d));
  EXPECT_NEAR(upper_line_limit(1.0, false, 2e8, 1e6), 1.0138, 1e-4);
  // SMAX exp(-x^2)/sqrt(pi) = 1 at x = 3 for SMAX = sqrt(pi) e^9.
  EXPECT_NEAR(core_half_width(std::sqrt(M_PI) * std::exp(9.0)), 3.0, 1e-9);
  EXPECT_EQ(core_half_width(1.0), 1.0);
  EXPECT_EQ(core_half_width(0.0), 1.0);
}

namespace {

// A run's files and blocks: the shipped ion catalogue and a synthetic line
// list under the data directory, record 7 of a model file with iron in
// stages 2 and 3, and a boundary table of 201 points at 1000..3000 A
// (radiation temperature 30000 K).
struct FormalRun {
  testsupport::ScratchDir dir{"opaind"};
  Pass p{3000.0, 0.0};
  std::unique_ptr<FormalBlocks> fb = std::make_unique<FormalBlocks>();
  std::unique_ptr<FLINES> flines = std::make_unique<FLINES>();
  LineDataRequest req;
  WavelengthRange range;
  core::OutputChannel out;

  explicit FormalRun(int ND = NDMAX) {
    const std::filesystem::path abdir = dir / "data";
    std::filesystem::create_directories(abdir / "Atomic-Models-ASCII");
    std::filesystem::copy_file(
        std::filesystem::path(CORVANE_SOURCE_DIR) / "data/Ascii-Bin-DataInput/Atomic-Models-ASCII/generalinfo",
        abdir / "Atomic-Models-ASCII/generalinfo");
    write_line_list(abdir, 60000);
    core::tmodel::IonisationRanges r(ND);
    for (int L = 1; L <= ND; ++L) {
      r.HYDN(L) = 1e10;
      r.EDENH(L) = 1.2;
    }
    r.ILOW(26) = 2;
    r.IMAX(26) = 3;
    core::tmodel::TModelFile(dir / "TMODEL").write(r);

    const int NSAMP = 201;
    core::Array1<double> XSAMP(NSAMP), F(NSAMP);
    for (int i = 1; i <= NSAMP; ++i) {
      XSAMP(i) = 1000.0 + 10.0 * (i - 1);
      F(i) = 30000.0;
    }
    range = boundary_from_sampling(SampledFluxes{NSAMP, 1, XSAMP, F, F}, fb->ctl, fb->par, fb->boundary, out);
    fb->ctl.BOUNDOPT = "VUR   ";
    FKURUCZ(0.0, 0.0, -3, fb->ctl.NFLXIN, fb->ctl, fb->par, fb->boundary, out);
    fb->ctl.STRMIN1 = fb->ctl.STRMIN2 = 1e-3 * HAND_STRENGTH;
    fb->par.VMAX = 2e8;
    fb->par.LGRADMAX = 20;
    fb->par.TFLOW = 1.0;
    fb->par.GRADMAX = 2.0;
    for (int K = 1; K <= NELEM; ++K) fb->par.VDOP(K) = 1e6;

    // Every level of iron equally populated (the catalogue fixes the
    // offsets): no stimulated-emission correction.
    for (int L = 1; L <= NDMAX; ++L)
      for (int i = 1; i <= 151; ++i) p.w.OCC(i, 26, L) = 1e-3;
    req.ABDIR = abdir.string() + "/";
    req.tmodel = dir / "TMODEL";
    req.TEFF = 30000.0;
    req.WLMIN = 1500.0;
    req.ANGSTMI = range.ANGSTMI;
    req.ANGSTMA = range.ANGSTMA;
    req.OPTNOP = true;
  }
  LineData run() { return OPAIND(req, *flines, *fb, p.w.field, out); }
};

}  // namespace

TEST(LineData, blocking_mode_runs_from_the_files_to_the_line_index) {
  FormalRun r;
  const LineData d = r.run();
  // Densities in formal order from the innermost-first record.
  EXPECT_EQ(d.HYDN(1), 1e10);
  EXPECT_DOUBLE_EQ(d.XNEF(41), 1.2e10);
  EXPECT_EQ(d.ILOW(17, 26), 2);
  EXPECT_EQ(d.IMAX(41, 26), 3);
  EXPECT_EQ(r.flines->LEVOFF(26, 3), r.flines->NLEVF(26, 2));
  EXPECT_GT(r.flines->NLEVF(26, 2), 0);
  // The strong lines above WLMIN up to the range's end: 1501..3000 A, every
  // overlap interval far below 200 lines.
  EXPECT_EQ(d.WLMAX, 3000.0);
  EXPECT_EQ(d.NLINES, 1500);
  EXPECT_EQ(d.records.NRECW, 8);
  EXPECT_EQ(d.records.NLASTR, 100);
  EXPECT_NEAR(d.lines.front().WAV, 1501.0, 1e-2);
  EXPECT_NEAR(d.lines.back().WAV, 3000.0, 1e-2);
  EXPECT_GT(d.XCORE, 1.0);
  // The grid is the boundary table.
  EXPECT_EQ(d.grid.NFACT, 201);
  EXPECT_NEAR(d.grid.WAVEL(1), 1000.0, 1e-9);
  EXPECT_NEAR(d.grid.WAVEL(201), 3000.0, 1e-9);
  EXPECT_GT(d.index.MAXNL, 0);
  EXPECT_LE(d.index.MAXNL, 200);
  const std::string text = r.out.text();
  for (const char* s : {"TOTAL NUMBER OF LEVELS = ", " WAVELENGTH RANGE FROM ", "  Fe  WITH ILOW = 2 AND IMAX = 3",
                        "NO FURTHER LINE REDUCTION REQUIRED", "MESSAGE FROM CHECK", "INDEX ARRAY IVECTOR CORRECTLY"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST(LineData, refuses_a_wrong_model_record_and_an_oversized_record_length) {
  {
    FormalRun r(40);
    EXPECT_EQ(testsupport::stop_text([&] { r.run(); }), "WRONG DIMENSION IN HYDNO");
  }
  FormalRun r;
  r.req.IRECL1 = 313;
  EXPECT_EQ(testsupport::stop_text([&] { r.run(); }), "IRECL1 TOO LARGE");
}

TEST(LineData, window_mode_widens_the_lines_taken_and_builds_the_window_grid) {
  // One window 1500..2000 A with steps of 1 A (501 points); the lines are
  // taken up to 2000 A times (1 + 1.01 v/c + 5 vD/c)/(1 - v/c - 5 vD/c)
  // with v = 2000 km/s and vD = 10 km/s.
  FormalRun r;
  r.fb->ctl.NWIN = 1;
  r.fb->ctl.WINLO(1) = 1500.0;
  r.fb->ctl.WINHI(1) = 2000.0;
  r.fb->ctl.WINRES(1) = 1.0;
  r.req.OPTBLOCK = false;
  r.req.RESOL = -2.0;
  r.req.ANGSTMI = 1500.0;
  r.req.ANGSTMA = 2000.0;
  const LineData d = r.run();
  const double v = 2e8 / 2.997925e10, vd = 5e6 / 2.997925e10;
  const double WLMAX = 2000.0 * (1.0 + 1.01 * v + vd) / (1.0 - v - vd);
  EXPECT_DOUBLE_EQ(d.WLMAX, WLMAX);
  // WLMAX is 2027.6: the strong lines 1501..2027 and 2028, the first line
  // beyond the limit, kept before it ends the pass.
  EXPECT_EQ(d.NLINES, static_cast<int>(std::floor(WLMAX)) - 1500 + 1);
  EXPECT_EQ(d.grid.NFACT, 501);
  EXPECT_EQ(d.RESOL, 1.0);
  EXPECT_DOUBLE_EQ(d.grid.WAVEL(1), 1500.0);
  EXPECT_NEAR(d.grid.WAVEL(501), 2000.0, 1e-9);
}
