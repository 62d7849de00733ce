// \brief The files of the unit table: the opacities of the final sweep for
// the formal solution, the flux blocks and the ionisation report.
#include <gtest/gtest.h>

#include <vector>

#include "fortio/list_read.hpp"
#include "fortio/record_file.hpp"
#include "nlterun/files/result_files.hpp"
#include "support/model_run.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace nlte;
using namespace testsupport;
namespace fs = std::filesystem;

// Three different small sizes, so that a loop or index using the wrong one gives a visibly wrong
// count or column.
constexpr int NTZ = 2, NF = 3, NSAMP = 5;
constexpr double RSTAR = 7e11;

// The formal-solution columns, with a line opacity at depth 1 per column.
struct Columns {
  core::Array1<double> FSVAL1{NSAMP}, FSVAL2{NSAMP}, FSVAL3{NSAMP};
  core::Array2<double> CHILB{NTZ, NSAMP}, ETALB{NTZ, NSAMP}, FSTAB{NTZ, NSAMP};
  Columns() {
    // Depth 2 is left unset here; the final sweep is expected to fill it in the sampled column.
    for (int m = 1; m <= NSAMP; ++m) CHILB(1, m) = 1e-12 * m;
  }
  // The tests look for the sweep's results in this object's own arrays after the call, so the view
  // has to reach them and the object must outlive it.
  files::SamplingColumns view() { return {FSVAL1, FSVAL2, FSVAL3, CHILB, ETALB, FSTAB}; }
};

// Frequency i of a sweep: sampling point 2 at i = 2.
struct Frequency {
  std::vector<double> chi, etaJ2, ETAFJ;
  files::SweepFrequency f;
  Frequency(int i, int NITC, int NIT, int LASTIT)
      : chi{1.0 + i, 2.0 + i}, etaJ2{10.0 * i, 20.0 * i}, ETAFJ{0.5 * i, 0.25 * i} {
    // The wavelength is 1e-5 i cm, that is 1000 i Angstrom. A sampling index of 0 marks a
    // frequency that is no sampling point and so fills no column.
    f = {NITC, NIT, LASTIT, chi, etaJ2, ETAFJ, 1e-5 * i, i, NF, double(i), 1000.0 * i, i == 2 ? 2 : 0, RSTAR,
         3.0 * i, 0.5};
  }
};

void sweep(files::ResultFiles& rf, Columns& cols, int& KJCT1, int NITC, int NIT, int LASTIT) {
  // The temporary Frequency lives until the call returns, so its vectors exist for as long as
  // OPAWRIT reads f.
  for (int i = 1; i <= NF; ++i) rf.OPAWRIT(Frequency(i, NITC, NIT, LASTIT).f, NTZ, NSAMP, 7, KJCT1, cols.view());
}

TEST(SweepFiles, only_the_final_iteration_of_phase_two_writes_or_changes_anything) {
  const struct {
    // Writing needs phase 2 and NIT beyond LASTIT. The first case fails on the phase alone, the
    // second sits on the boundary with NIT equal to LASTIT, and the third is well short of it.
    int NITC, NIT, LASTIT;
  } cases[] = {{1, 12, 10}, {2, 10, 10}, {2, 5, 29}};
  for (const auto& c : cases) {
    ScratchDir dir("opawrit-none");
    // The supernova mode is on, so the absence of OPACITY.DAT comes from the iteration and not
    // from the mode.
    files::ResultFiles rf({dir.path()}, true);
    Columns cols;
    int KJCT1 = 1;
    sweep(rf, cols, KJCT1, c.NITC, c.NIT, c.LASTIT);
    EXPECT_EQ(KJCT1, 1);
    for (const char* f : {"OPASEQ", "INPUT_FLUX", "OPACITY.DAT"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (int m = 1; m <= NSAMP; ++m) EXPECT_EQ(cols.FSVAL1(m), 0.0);
  }
}

TEST(SweepFiles, the_final_sweep_writes_every_frequency_and_fills_the_sampling_column) {
  ScratchDir dir("opawrit");
  files::ResultFiles rf({dir.path()}, true);
  Columns cols;
  int KJCT1 = 1;
  for (int i = 1; i <= NF; ++i) {
    rf.OPAWRIT(Frequency(i, 2, 30, 29).f, NTZ, NSAMP, 7, KJCT1, cols.view());
    // Nothing reaches the files before the sweep is complete.
    EXPECT_EQ(fs::exists(dir / "OPASEQ"), i == NF);
  }
  // The count moves from 1 to 8 once for the whole sweep; a step of 7 at each of the three
  // frequencies would give 22.
  EXPECT_EQ(KJCT1, 8);

  fortio::SequentialFile f;
  // SUBCLOS has not been called and rf is still alive, so the last OPAWRIT call must itself have
  // left the file complete.
  ASSERT_TRUE(f.open(dir / "OPASEQ", fortio::SequentialFile::Mode::Read).ok());
  fortio::Bytes r;
  std::vector<fortio::Bytes> records;
  while (f.read(r).ok()) records.push_back(r);
  // Two header records, the depth count and the frequency count, come before one record per
  // frequency.
  ASSERT_EQ(records.size(), 2u + NF);
  EXPECT_EQ(records[0].size(), 4u);
  EXPECT_EQ(records[1].size(), 4u);
  std::int32_t n = 0;
  fortio::detail::unpack_le(&n, records[0].data(), 1);
  EXPECT_EQ(n, NTZ);
  fortio::detail::unpack_le(&n, records[1].data(), 1);
  EXPECT_EQ(n, NF);
  for (int i = 1; i <= NF; ++i) {
    // Three columns of NTZ values, the wavelength in front and the total at the end: 8 doubles, 64
    // bytes.
    std::vector<double> v(3 * NTZ + 2);
    ASSERT_EQ(records[1 + i].size(), 8 * v.size());
    fortio::detail::unpack_le(v.data(), records[1 + i].data(), v.size());
    // The last value adds R* times the line opacity at depth 1 of column i,
    // the preset 1e-12 i.
    const std::vector<double> expected{1e-5 * i, 1.0 + i, 2.0 + i, 10.0 * i, 20.0 * i, 0.5 * i, 0.25 * i,
                                       1.0 + i + RSTAR * (1e-12 * i)};
    // The comparison is exact, so the expected total has to be formed in the same order of
    // operations: the preset first, then R*, then the sum. For i = 1 it is about 2 + 0.7.
    EXPECT_EQ(v, expected) << i;
  }

  fortio::TextInput in(dir / "INPUT_FLUX");
  int count = 0;
  ASSERT_TRUE(fortio::read_list(in, count).ok());
  EXPECT_EQ(count, NF);
  for (int i = 1; i <= NF; ++i) {
    int idx = 0;
    double wl = 0, V1 = 0, V2 = 0;
    ASSERT_TRUE(fortio::read_list(in, idx, wl, V1, V2).ok());
    EXPECT_EQ(idx, i);
    // Converted from cm, so the last bits may differ; the two values after it are passed through
    // and compared exactly.
    EXPECT_DOUBLE_EQ(wl, 1000.0 * i);  // Angstrom
    EXPECT_EQ(V1, i);
    EXPECT_EQ(V2, 1000.0 * i);
  }
  EXPECT_EQ(lines_of(slurp(dir / "OPACITY.DAT")).size(), 2u + NF);

  // Sampling point 2 at frequency 2 fills column NSAMP - 2 + 1 = 4 only.
  for (int m = 1; m <= NSAMP; ++m) {
    EXPECT_EQ(cols.FSVAL1(m), m == 4 ? 2.0 : 0.0) << m;
    EXPECT_EQ(cols.FSVAL2(m), m == 4 ? 2000.0 : 0.0) << m;
  }
  // The same total as in the record of frequency 2: 3.0 plus R* times the preset of column 2,
  // about 4.4. The preset comes from the sampling point's column 2, while the result goes to
  // column 4.
  EXPECT_EQ(cols.FSVAL3(4), 3.0 + RSTAR * 2e-12);
  // The remaining columns take the sweep's own values at i = 2: chi at depth 2 is 2 + 2, etaJ2 at
  // depth 2 is 20 * 2, and ETAFJ at depth 1 is 0.5 * 2.
  EXPECT_EQ(cols.CHILB(2, 4), 4.0);
  EXPECT_EQ(cols.ETALB(2, 4), 40.0);
  EXPECT_EQ(cols.FSTAB(1, 4), 1.0);
}

TEST(SweepFiles, no_supernova_file_outside_the_supernova_mode) {
  ScratchDir dir("opawrit-nosn");
  {
    files::ResultFiles rf({dir.path()}, false);
    Columns cols;
    int KJCT1 = 1;
    sweep(rf, cols, KJCT1, 2, 30, 29);
    rf.SUBCLOS();
  }
  // This file shows that the sweep did write, so the missing OPACITY.DAT is due to the mode.
  EXPECT_TRUE(fs::exists(dir / "OPASEQ"));
  EXPECT_FALSE(fs::exists(dir / "OPACITY.DAT"));
}

TEST(Reports, flux_blocks_are_numbered_through_the_run_and_the_ionisation_report_has_its_lines) {
  ScratchDir dir("reports");
  files::ResultFiles rf({dir.path()}, false);
  core::Array1<double> LLCORE(41), FREQ(4375), XHOUT(4375), R(41), TAUROS(41);
  core::Array2<double> XH(4375, 41);
  LLCORE(1) = 0.5;
  LLCORE(2) = 0.75;
  // A wavenumber of 1e5 is printed as a wavelength, 1e8 / 1e5 = 1000 Angstrom.
  FREQ(1) = 1e5;
  // Both fluxes are scaled by the square of this radius: 3 * 4 = 12 and 4 * 4 = 16, with the ratio
  // 0.75 in the last column.
  R(2) = 2.0;
  XH(1, 2) = 3.0;
  XHOUT(1) = 4.0;
  TAUROS(1) = 10.0;
  TAUROS(2) = 0.1;
  const files::FluxBlock b{2, 1, 10, 20, LLCORE, FREQ, XH, XHOUT, R, TAUROS, 1e13, 7e11, 4e4};
  rf.FLUXWRIT(b);
  // The same block again: its number must rise to 2, so the count is kept in rf and not in the
  // block.
  rf.FLUXWRIT(b);
  // A frequency far in the Wien tail, where both fluxes underflowed: the
  // ratio is 1, not 0/0.
  FREQ(2) = 1e7;
  const files::FluxBlock dark{2, 2, 10, 20, LLCORE, FREQ, XH, XHOUT, R, TAUROS, 1e13, 7e11, 4e4};
  rf.FLUXWRIT(dark);
  std::array<double, 9> A{};
  A[0] = 1.5e-4;
  A[1] = 2e-5;
  A[8] = 1.0;
  rf.IONWRIT_pass(3);
  // The values test the rounding of the report: 40000.4 prints as 40000. and 0.99995 as 1.0000.
  rf.IONWRIT_depth(4, 40000.4, 0.99995);
  rf.IONWRIT(6, A);
  // Both reports are closed before they are read back.
  rf.SUBCLOS();
  const std::string block =
      "  0.10000000E+04  0.12000000E+02  0.16000000E+02  0.75000000E+00\n"
      "  0.10000000E+02  0.50000000E+00\n"
      "  0.10000000E+00  0.75000000E+00\n";
  // The first line of block is four fields of 16 characters and a newline, 65 in all. Cutting
  // there lets the line with the block number and depth count go between the frequencies and the
  // depths, and the dark frequency's line before it in block 3.
  EXPECT_EQ(slurp(dir / "HNU_FLUX"),
            "   1     1   0.5000E+00    10    20  0.10000000E+14  0.70000000E+12  0.40000000E+05\n" +
                block.substr(0, 65) + "   1   2\n" + block.substr(65) +
                "   2     1   0.5000E+00    10    20  0.10000000E+14  0.70000000E+12  0.40000000E+05\n" +
                block.substr(0, 65) + "   2   2\n" + block.substr(65) +
                "   3     2   0.5000E+00    10    20  0.10000000E+14  0.70000000E+12  0.40000000E+05\n" +
                block.substr(0, 65) + "  0.10000000E+02  0.00000000E+00  0.00000000E+00  0.10000000E+01\n" +
                "   3   2\n" + block.substr(65));
  EXPECT_EQ(slurp(dir / "IONTEST"),
            " *****\n  NITB=    3\n *****\n"
            " Depth Point:     4  40000.  1.0000\n"
            "  6   0.150E-03 0.200E-04 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.100E+01\n");
}

}  // namespace
