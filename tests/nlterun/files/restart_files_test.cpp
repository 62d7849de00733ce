// \brief The restart files: their layouts at the byte, their round trips,
// the restart's report lines and the stops on missing or damaged files.
#include <gtest/gtest.h>

#include <memory>

#include "nlterun/files/restart_files.hpp"
#include "support/binary_files.hpp"
#include "support/model_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using namespace testsupport;
namespace fs = std::filesystem;

// 1485840 bytes, which also fits the 4-byte length markers that int_at reads on either side of the
// record.
constexpr std::size_t TABLE_BYTES = 151 * 30 * 41 * 8;  // 1485840

// A table whose every value tells where it belongs.
void fill_levels(core::Array3<double>& A, double scale) {
  for (int L = 1; L <= 41; ++L)
    for (int K = 1; K <= 30; ++K)
      for (int I = 1; I <= 151; ++I) A(I, K, L) = scale * (I + 1000.0 * K + 1e5 * L) + 1.0 / 3.0;
}

TEST(LevelTables, framed_records_of_the_depth_count_and_the_whole_table) {
  ScratchDir dir("occseq");
  auto occ = std::make_unique<OCCDAT>();
  fill_levels(occ->OCC, 1.5);
  files::write_level_table(dir / "OCCSEQ", 21, occ->OCC);
  const RawBytes b = raw(dir / "OCCSEQ");
  // The depth count is a 4-byte record between two 4-byte length markers, 12 bytes in all; the
  // table adds two markers of its own, giving 1485860. The offsets below rely on this size, so a
  // mismatch ends the test here.
  ASSERT_EQ(b.size(), 12 + 8 + TABLE_BYTES);
  EXPECT_EQ(int_at(b, 0), 4);
  // The count is 21, yet the table that follows is written with all its 41 depths.
  EXPECT_EQ(int_at(b, 4), 21);
  EXPECT_EQ(int_at(b, 8), 4);
  EXPECT_EQ(static_cast<std::size_t>(int_at(b, 12)), TABLE_BYTES);
  // The first index runs fastest: OCC(2, 1, 1) follows OCC(1, 1, 1), and
  // OCC(1, 2, 1) comes 151 values on.
  EXPECT_EQ(double_at(b, 16), occ->OCC(1, 1, 1));
  EXPECT_EQ(double_at(b, 24), occ->OCC(2, 1, 1));
  EXPECT_EQ(double_at(b, 16 + 151 * 8), occ->OCC(1, 2, 1));
  // The last depth starts after 40 planes of 151 * 30 values, at byte 16 + 181200 * 8 = 1449616.
  EXPECT_EQ(double_at(b, 16 + (151 * 30 * 40) * 8), occ->OCC(1, 1, 41));
  // The closing marker repeats the record length and takes up the last 4 bytes of the file.
  EXPECT_EQ(static_cast<std::size_t>(int_at(b, 16 + TABLE_BYTES)), TABLE_BYTES);
}

TEST(LevelTables, restart_restores_both_tables_and_the_flux_correction_exactly) {
  ScratchDir dir("restore");
  auto written = std::make_unique<OCCDAT>();
  fill_levels(written->OCC, 1.5);
  // A different scale and sign from OCC, so that restoring one table into the other cannot pass.
  fill_levels(written->DEPCO, -0.25);
  files::write_level_table(dir / "OCCSEQ", 21, written->OCC);
  files::write_level_table(dir / "ODQSEQ", 21, written->DEPCO);
  // The value carries 17 significant digits and is compared exactly below, so the file must hold
  // enough digits to give back the same double.
  files::write_flux_correction(dir / "FLUXCORR", 1.0123456789012345);

  auto restored = std::make_unique<OCCDAT>();
  double FLUXCORR = 1.0;
  core::OutputChannel out;
  files::RESTORE({dir.path()}, FLUXCORR, *restored, out);
  EXPECT_EQ(FLUXCORR, 1.0123456789012345);
  // The comparison runs over the whole table, depths 22 to 41 included, although the count written
  // was 21.
  EXPECT_TRUE(std::equal(written->OCC.begin(), written->OCC.end(), restored->OCC.begin()));
  EXPECT_TRUE(std::equal(written->DEPCO.begin(), written->DEPCO.end(), restored->DEPCO.begin()));
  // The depth count of the earlier run is only reported.
  EXPECT_EQ(out.text(), " RESTORE:           21  depth points in OCCSEQ\n RESTORE:           21  depth points in ODQSEQ\n");
}

TEST(LevelTables, missing_or_damaged_restart_files_stop_naming_them) {
  auto occ = std::make_unique<OCCDAT>();
  const struct {
    const char* name;
    const char* file;
    // Receives the path of a file that has already been written correctly and spoils or removes
    // it.
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"no flux correction", "FLUXCORR", [](const fs::path& p) { fs::remove(p); }},
      {"empty flux correction", "FLUXCORR", [](const fs::path& p) { put_text(p, ""); }},
      {"no occupation numbers", "OCCSEQ", [](const fs::path& p) { fs::remove(p); }},
      {"table cut short", "OCCSEQ",
       [](const fs::path& p) {
         const RawBytes whole = raw(p);
         // Cuts the closing marker and the last 4 bytes of data. The 4 bytes now at the end, once
         // table data, become the new closing marker.
         RawBytes b(whole.begin(), whole.end() - 8);
         // Both markers are set to 1485832, which is what now lies between them. The framing is
         // consistent and the record is just one double short, so the reader has to compare its
         // length with the table's.
         set_int(b, 12, static_cast<int>(TABLE_BYTES - 8));
         set_int(b, b.size() - 4, static_cast<int>(TABLE_BYTES - 8));
         put_raw(p, b);
       }},
      {"only the depth count", "ODQSEQ",
       [](const fs::path& p) {
         const RawBytes whole = raw(p);
         // The first 12 bytes are the complete record of the depth count, so the file ends cleanly
         // where the table should begin.
         put_raw(p, RawBytes(whole.begin(), whole.begin() + 12));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps one case's damage out of the next.
    ScratchDir dir("restore-bad");
    files::write_level_table(dir / "OCCSEQ", 41, occ->OCC);
    files::write_level_table(dir / "ODQSEQ", 41, occ->DEPCO);
    files::write_flux_correction(dir / "FLUXCORR", 1.0);
    // Damage comes after all three files are in place, so the file named in the stop can only be
    // the one spoiled here.
    c.damage(dir / c.file);
    double FLUXCORR = 1.0;
    core::OutputChannel out;
    const core::Stop s = stop_of([&] { files::RESTORE({dir.path()}, FLUXCORR, *occ, out); });
    EXPECT_EQ(s.stop_text(), std::string("RESTORE: CANNOT READ ") + c.file);
  }
}

// A sampling of NS points over NT depths with recognisable values.
files::OpacitySample sample_of(int NT, int NS) {
  files::OpacitySample s;
  for (int j = 1; j <= NS; ++j) {
    s.XSAMP(j) = 200.0 + 0.5 * j;
    for (int L = 1; L <= NT; ++L) {
      // Depth gives the whole part and the point the thousandths: OPAS1(2, 1) is 2.001 and
      // OPAS1(1, 2) is 1.002, so exchanged indices show.
      s.OPAS1(L, j) = 1e-3 * j + L;
      s.OPAS2(L, j) = -1e-6 * j * L;
    }
  }
  return s;
}

TEST(SampledOpacities, layout_of_the_two_records) {
  ScratchDir dir("opasamp");
  core::Array1<double> HYDN(41);
  for (int L = 1; L <= 41; ++L) HYDN(L) = 1e10 * L;
  const auto s = std::make_unique<files::OpacitySample>(sample_of(7, 3));
  files::write_opacity_sample(dir / "OPASAMP", 7, {3, 227.84, 1599.0}, HYDN, *s);
  const RawBytes b = raw(dir / "OPASAMP");
  // Three 4-byte integers and two doubles, packed without padding: 12 + 16 = 28.
  ASSERT_EQ(int_at(b, 0), 28);
  EXPECT_EQ(int_at(b, 4), 3);
  EXPECT_EQ(int_at(b, 8), 7);
  EXPECT_EQ(int_at(b, 12), 41);
  EXPECT_EQ(double_at(b, 16), 227.84);
  EXPECT_EQ(double_at(b, 24), 1599.0);
  // The second record starts after the 28 bytes of the first and its two markers.
  const std::size_t r2 = 36;
  // Seven densities, three sampling points and two tables of 7 * 3 values make 52 doubles, 416
  // bytes. Only the depths and points in use are written.
  ASSERT_EQ(int_at(b, r2), 8 * (7 + 3 + 2 * 7 * 3));
  EXPECT_EQ(double_at(b, r2 + 4), 1.2e10);                           // 1.2 HYDN(1)
  EXPECT_EQ(double_at(b, r2 + 4 + 7 * 8), 200.5);                    // XSAMP(1)
  // The 10 values skipped are the 7 densities and 3 points. Depth runs fastest in the tables, so
  // the next depth is 8 bytes on and the next point 7 * 8.
  EXPECT_EQ(double_at(b, r2 + 4 + 10 * 8 + 8), s->OPAS1(2, 1));      // OPAS1(2, 1)
  EXPECT_EQ(double_at(b, r2 + 4 + 10 * 8 + 7 * 8), s->OPAS1(1, 2));  // OPAS1(1, 2)
  EXPECT_EQ(double_at(b, r2 + 4 + (10 + 21) * 8), s->OPAS2(1, 1));
}

TEST(SampledOpacities, an_earlier_runs_count_replaces_the_runs_and_a_depth_count_that_differs_stops) {
  ScratchDir dir("sampread");
  core::Array1<double> HYDN(41);
  const auto s = std::make_unique<files::OpacitySample>(sample_of(41, 1200));
  files::write_opacity_sample(dir / "OPASAMP", 41, {1200, 192.24, 1262.11}, HYDN, *s);

  // The count differs from the file's 1200 and both wavelengths are zero, so each field shows
  // whether it was replaced.
  files::SamplingWindow w{1000, 0.0, 0.0};
  auto back = std::make_unique<files::OpacitySample>();
  core::OutputChannel out;
  const files::SampleLimits lim = files::SAMPREAD(dir / "OPASAMP", 41, w, *back, out);
  EXPECT_EQ(out.text(), "  ****> SAMPREAD: NSAMP =         1000 -->        1200\n");
  EXPECT_EQ(w.NSAMP, 1200);
  EXPECT_EQ(w.WAVBLUE, 192.24);
  EXPECT_EQ(w.WAVRED, 1262.11);
  // The limits are the first and last sampling points: 200 + 0.5 * 1 and 200 + 0.5 * 1200.
  EXPECT_EQ(lim.SLFIRST, 200.5);
  EXPECT_EQ(lim.SLLAST, 800.0);
  for (int j : {1, 600, 1200})
    for (int L : {1, 41}) {
      EXPECT_EQ(back->OPAS1(L, j), s->OPAS1(L, j));
      EXPECT_EQ(back->OPAS2(L, j), s->OPAS2(L, j));
    }

  core::OutputChannel out21;
  // The file holds 41 depths and the caller asks for 21. Both numbers are reported before the
  // stop, on a channel of their own so that the earlier report does not mix in.
  const core::Stop stop = stop_of([&] { files::SAMPREAD(dir / "OPASAMP", 21, w, *back, out21); });
  EXPECT_EQ(out21.text(), "  ****> SAMPREAD:  NTZ =          21\n                   NTZ0=          41\n");
  EXPECT_EQ(stop.stop_text(), "SAMPREAD: OPASAMP HOLDS ANOTHER NUMBER OF DEPTH POINTS");
  EXPECT_EQ(stop_text([&] { files::SAMPREAD(dir / "NONE", 41, w, *back, out); }), "SAMPREAD: CANNOT READ NONE");
}

}  // namespace
