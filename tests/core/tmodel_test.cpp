// \brief Tests of the model file "TMODEL": byte layout of the seven records,
// round trips, dimension-word checks and missing or damaged records.
#include "support/binary_files.hpp"
#include "support/scratch_dir.hpp"
#include "core/tmodel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "support/gfortran_oracle.hpp"
#include "support/stops.hpp"

namespace fs = std::filesystem;
using namespace core::tmodel;
using core::Array1;

using namespace testsupport;

namespace {

// Record n starts at byte (n - 1) * REC, so record 6 starts at 16480 and a file holding seven
// records has 23072 bytes. The fullest layout tested here, record 6 with 41 points and 121
// line-force values, ends at 16 + 56*41 + 8*121 = 3280, leaving 16 bytes unused.
constexpr std::size_t REC = 3296;  // 824 four-byte words

// Distinct values for every field: tag k of the field, index i.
template <class A>
void fill(A& a, int k) {
  int i = 0;
  for (auto& v : a) v = (k * 1000 + ++i) / 7.0;
}

// Integers stay below the next tag up to 99 elements. Tag 3 gives 301, 302 and so on, the same
// numbers the Fortran program further down computes for ilow.
void fill_ints(Array1<std::int32_t>& a, int k) {
  int i = 0;
  for (auto& v : a) v = k * 100 + ++i;
}

// The values of an array of n doubles at a byte offset of the file.
void expect_doubles_at(const std::vector<unsigned char>& b, std::size_t off, const auto& a, const char* what) {
  std::size_t i = 0;
  for (const double v : a) {
    // Checked before the read so that a short file gives a failure and not an access past the end
    // of the buffer. A failed ASSERT leaves only this helper; the calling test goes on with its
    // next field.
    ASSERT_LE(off + 8 * (i + 1), b.size()) << what;
    EXPECT_EQ(double_at(b, off + 8 * i), v) << what << "(" << i + 1 << ") at byte " << off + 8 * i;
    ++i;
  }
}

// Walks the raw storage, so a two-dimensional table such as RPARX is compared as one flat run and
// the index in the message is the storage position. The size check comes first because the loop
// indexes b with the length of a.
void expect_same(const auto& a, const auto& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.data()[i], b.data()[i]) << what << "(" << i + 1 << ")";
}

// The sample builders are deterministic: calling one again with the same sizes gives the same
// values. The tests rely on this and rebuild the expected record instead of keeping the one they
// wrote.
HydroGrid sample_hydro(int ND1) {
  HydroGrid r(ND1);
  r.MDOT = 1.23e-6;
  fill(r.R, 1);
  fill(r.V, 2);
  return r;
}

DepthStructure sample_depth() {
  DepthStructure r;
  fill(r.TD, 1); fill(r.WNE, 2); fill(r.RG, 3); fill(r.VG, 4); fill(r.RHO, 5); fill(r.T, 6);
  return r;
}

// ND is free so that a test can also build a record with too many points. C1 and C2 differ in size
// and sign, so an exchange of the two cannot pass unnoticed, and both are exact in binary.
OpacityStructure sample_opacity(int ND) {
  OpacityStructure r(ND);
  fill(r.OPAFLUX2, 1); fill(r.OPAFLUX3, 2); fill(r.OPAROSH, 3); fill(r.RG, 4); fill(r.VG, 5); fill(r.RHO, 6);
  fill(r.T, 7); fill(r.EDENH, 8); fill(r.HYDN, 9);
  r.C1 = 0.75;
  r.C2 = -1.25;
  return r;
}

IntervalPoints sample_interval() {
  IntervalPoints r;
  fill(r.TD, 1); fill(r.WNE, 2); fill(r.RG, 3); fill(r.VG, 4); fill(r.RHO, 5);
  return r;
}

// The four scalars are all different, which makes a swapped pair visible. RPARX gets its values in
// storage order; the layout test then reads it through its two indices.
ForceMultiplierParams sample_params() {
  ForceMultiplierParams r;
  r.CK = 0.12;
  r.ALPHA = 0.6;
  r.DELTA = 0.05;
  r.UE = 1.3;
  fill(r.CKI, 1); fill(r.ALPHAI, 2); fill(r.DELTAI, 3); fill(r.RPARX, 4); fill(r.EDEN7, 5); fill(r.REDEN7, 6);
  return r;
}

// NX sets the length of XFM independently of the depth count ND. The tags 1 to 8 and IXFM = 3 are
// repeated in the Fortran source below, so changing them here breaks the byte comparison with that
// program.
LineForceTable sample_line_force(int ND, int NX) {
  LineForceTable r(ND, NX);
  r.IXFM = 3;
  fill(r.TD, 1); fill(r.WNE, 2); fill(r.RG, 3); fill(r.VG, 4); fill(r.RHO, 5); fill(r.T, 6); fill(r.EDENH, 7);
  fill(r.XFM, 8);
  return r;
}

// The two integer arrays keep their own length of 30 whatever ND is. The tags 1 to 4 are repeated
// in the Fortran program as 1000, 2000, 300 and 400.
IonisationRanges sample_ranges(int ND) {
  IonisationRanges r(ND);
  fill(r.HYDN, 1); fill(r.EDENH, 2);
  fill_ints(r.ILOW, 3); fill_ints(r.IMAX, 4);
  return r;
}

// Each test gets its own fixture object. SetUp only forms the path and writes nothing, so a test
// starts without a model file unless it calls write_all or writes records itself.
class TModelTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_ / "TMODEL"; }

  // Leaves a complete file of seven records with 150 hydrodynamic points, 41 depth points and 121
  // line-force values. Tests that damage or replace a record start from this state.
  void write_all() const {
    const TModelFile f(path_);
    f.write(sample_hydro(150));
    f.write(sample_depth());
    f.write(sample_opacity(41));
    f.write(sample_interval());
    f.write(sample_params());
    f.write(sample_line_force(41, 121));
    f.write(sample_ranges(41));
  }

  testsupport::ScratchDir dir_{"tmodel"};
  fs::path path_;
};

}  // namespace

// Compares the raw bytes with offsets written out by hand, without using a reader. A round trip
// alone would still pass if writer and reader shared the same wrong offset.
TEST_F(TModelTest, every_record_lands_at_the_offsets_of_its_layout) {
  write_all();
  const auto b = raw(path_);
  ASSERT_EQ(b.size(), 7 * REC);

  // Record 1: ND1, 2*ND1+1, MDOT at 8, radii at 16, velocities at 16 + 8*ND1.
  {
    const std::size_t r = 0;
    const HydroGrid h = sample_hydro(150);
    EXPECT_EQ(int_at(b, r + 0), 150);
    EXPECT_EQ(int_at(b, r + 4), 301);
    EXPECT_EQ(double_at(b, r + 8), 1.23e-6);
    expect_doubles_at(b, r + 16, h.R, "R");
    // Each radius takes 8 bytes, so the velocities begin at 16 + 1200 = 1216. The offset depends
    // on ND1, unlike the fixed offsets of record 2.
    expect_doubles_at(b, r + 16 + 8 * 150, h.V, "V");
  }
  // Record 2: 41, 246, then six arrays at 8, 336, 664, 992, 1320, 1648.
  {
    const std::size_t r = REC;
    const DepthStructure d = sample_depth();
    EXPECT_EQ(int_at(b, r + 0), 41);
    // The second word counts the doubles that follow: 6 arrays of 41 values make 246. Each array
    // takes 8 * 41 = 328 bytes, which gives the steps 8, 336, 664 and so on.
    EXPECT_EQ(int_at(b, r + 4), 246);
    expect_doubles_at(b, r + 8, d.TD, "TD");
    expect_doubles_at(b, r + 336, d.WNE, "WNE");
    expect_doubles_at(b, r + 664, d.RG, "RG");
    expect_doubles_at(b, r + 992, d.VG, "VG");
    expect_doubles_at(b, r + 1320, d.RHO, "RHO");
    expect_doubles_at(b, r + 1648, d.T, "T");
  }
  // Record 3: 41, 371, nine arrays from 8 in steps of 328, C1 at 2960, C2 at 2968.
  {
    const std::size_t r = 2 * REC;
    const OpacityStructure o = sample_opacity(41);
    EXPECT_EQ(int_at(b, r + 0), 41);
    // Nine arrays of 41 values plus the two constants C1 and C2 make 371 doubles.
    EXPECT_EQ(int_at(b, r + 4), 371);
    expect_doubles_at(b, r + 8, o.OPAFLUX2, "OPAFLUX2");
    expect_doubles_at(b, r + 336, o.OPAFLUX3, "OPAFLUX3");
    expect_doubles_at(b, r + 664, o.OPAROSH, "OPAROSH");
    expect_doubles_at(b, r + 992, o.RG, "RG");
    expect_doubles_at(b, r + 1320, o.VG, "VG");
    expect_doubles_at(b, r + 1648, o.RHO, "RHO");
    expect_doubles_at(b, r + 1976, o.T, "T");
    expect_doubles_at(b, r + 2304, o.EDENH, "EDENH");
    expect_doubles_at(b, r + 2632, o.HYDN, "HYDN");
    EXPECT_EQ(double_at(b, r + 2960), 0.75);
    EXPECT_EQ(double_at(b, r + 2968), -1.25);
  }
  // Record 4: 7, 35, five arrays at 8, 64, 120, 176, 232.
  {
    const std::size_t r = 3 * REC;
    const IntervalPoints p = sample_interval();
    EXPECT_EQ(int_at(b, r + 0), 7);
    EXPECT_EQ(int_at(b, r + 4), 35);
    expect_doubles_at(b, r + 8, p.TD, "TD");
    expect_doubles_at(b, r + 64, p.WNE, "WNE");
    expect_doubles_at(b, r + 120, p.RG, "RG");
    expect_doubles_at(b, r + 176, p.VG, "VG");
    expect_doubles_at(b, r + 232, p.RHO, "RHO");
  }
  // Record 5: 7, 54, CK, ALPHA, DELTA, UE at 8..32, six tables of 6 from 40
  // in steps of 48, two tables of 7 at 328 and 384.
  {
    const std::size_t r = 4 * REC;
    const ForceMultiplierParams p = sample_params();
    EXPECT_EQ(int_at(b, r + 0), 7);
    // The count is 4 scalars, 3 tables of 6, the 18 values of RPARX and 2 tables of 7: 4 + 18 + 18
    // + 14 = 54.
    EXPECT_EQ(int_at(b, r + 4), 54);
    EXPECT_EQ(double_at(b, r + 8), 0.12);
    EXPECT_EQ(double_at(b, r + 16), 0.6);
    EXPECT_EQ(double_at(b, r + 24), 0.05);
    EXPECT_EQ(double_at(b, r + 32), 1.3);
    expect_doubles_at(b, r + 40, p.CKI, "CKI");
    expect_doubles_at(b, r + 88, p.ALPHAI, "ALPHAI");
    expect_doubles_at(b, r + 136, p.DELTAI, "DELTAI");
    // The first index runs fastest, as in Fortran: RPARX(1,2) lies at 184 + 48 = 232, directly
    // after RPARX(6,1). Reading through (i, j) also catches a transposed table, which a flat
    // comparison of two C++ objects would miss.
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(double_at(b, r + 184 + 48 * (j - 1) + 8 * (i - 1)), p.RPARX(i, j)) << "RPARX " << i << "," << j;
    expect_doubles_at(b, r + 328, p.EDEN7, "EDEN7");
    expect_doubles_at(b, r + 384, p.REDEN7, "REDEN7");
  }
  // Record 6: ND, NX, IXFM, 10*ND+2 = 412, seven arrays from 16 in steps of
  // 8*ND, the line force at 16 + 56*ND.
  {
    const std::size_t r = 5 * REC;
    const LineForceTable t = sample_line_force(41, 121);
    EXPECT_EQ(int_at(b, r + 0), 41);
    EXPECT_EQ(int_at(b, r + 4), 121);
    EXPECT_EQ(int_at(b, r + 8), 3);
    // With 41 points, 10*ND + 2 and 7*ND + 125 both give 412, so this record cannot tell the two
    // rules apart. The fourteen-point test below can.
    EXPECT_EQ(int_at(b, r + 12), 412);
    expect_doubles_at(b, r + 16, t.TD, "TD");
    expect_doubles_at(b, r + 16 + 8 * 41, t.WNE, "WNE");
    expect_doubles_at(b, r + 16 + 16 * 41, t.RG, "RG");
    expect_doubles_at(b, r + 16 + 24 * 41, t.VG, "VG");
    expect_doubles_at(b, r + 16 + 32 * 41, t.RHO, "RHO");
    expect_doubles_at(b, r + 16 + 40 * 41, t.T, "T");
    expect_doubles_at(b, r + 16 + 48 * 41, t.EDENH, "EDENH");
    expect_doubles_at(b, r + 16 + 56 * 41, t.XFM, "XFM");
  }
  // Record 7: ND, 2*ND+60, HYDN at 8, EDENH at 8 + 8*ND, ILOW at 8 + 16*ND,
  // IMAX at 128 + 16*ND.
  {
    const std::size_t r = 6 * REC;
    const IonisationRanges h = sample_ranges(41);
    EXPECT_EQ(int_at(b, r + 0), 41);
    EXPECT_EQ(int_at(b, r + 4), 142);
    expect_doubles_at(b, r + 8, h.HYDN, "HYDN");
    expect_doubles_at(b, r + 8 + 8 * 41, h.EDENH, "EDENH");
    // Thirty four-byte integers take 120 bytes, so with 41 points ILOW starts at 664 and IMAX at
    // 784, and the data end at byte 904.
    for (int k = 1; k <= 30; ++k) {
      EXPECT_EQ(int_at(b, r + 8 + 16 * 41 + 4 * (k - 1)), h.ILOW(k)) << "ILOW " << k;
      EXPECT_EQ(int_at(b, r + 128 + 16 * 41 + 4 * (k - 1)), h.IMAX(k)) << "IMAX " << k;
    }
    // The record ends with IMAX; the rest of the record is zero padding.
    for (std::size_t off = 248 + 16 * 41; off < REC; ++off) ASSERT_EQ(b[r + off], 0) << "byte " << off;
  }
}

// Complements the layout test: here the readers must undo what the writers did, with exact
// equality. Readers of records 3, 6 and 7 are given the expected number of depth points, 41.
TEST_F(TModelTest, records_read_back_as_written) {
  write_all();
  const TModelFile f(path_);
  {
    const HydroGrid a = sample_hydro(150), b = f.read_hydro_grid();
    EXPECT_EQ(b.ND1(), 150);
    EXPECT_EQ(b.MDOT, a.MDOT);
    expect_same(a.R, b.R, "R");
    expect_same(a.V, b.V, "V");
  }
  {
    const DepthStructure a = sample_depth(), b = f.read_depth_structure();
    expect_same(a.TD, b.TD, "TD"); expect_same(a.WNE, b.WNE, "WNE"); expect_same(a.RG, b.RG, "RG");
    expect_same(a.VG, b.VG, "VG"); expect_same(a.RHO, b.RHO, "RHO"); expect_same(a.T, b.T, "T");
  }
  {
    const OpacityStructure a = sample_opacity(41), b = f.read_opacity_structure(41);
    expect_same(a.OPAFLUX2, b.OPAFLUX2, "OPAFLUX2"); expect_same(a.OPAFLUX3, b.OPAFLUX3, "OPAFLUX3");
    expect_same(a.OPAROSH, b.OPAROSH, "OPAROSH"); expect_same(a.RG, b.RG, "RG"); expect_same(a.VG, b.VG, "VG");
    expect_same(a.RHO, b.RHO, "RHO"); expect_same(a.T, b.T, "T"); expect_same(a.EDENH, b.EDENH, "EDENH");
    expect_same(a.HYDN, b.HYDN, "HYDN");
    EXPECT_EQ(b.C1, a.C1);
    EXPECT_EQ(b.C2, a.C2);
  }
  {
    const IntervalPoints a = sample_interval(), b = f.read_interval_points();
    expect_same(a.TD, b.TD, "TD"); expect_same(a.WNE, b.WNE, "WNE"); expect_same(a.RG, b.RG, "RG");
    expect_same(a.VG, b.VG, "VG"); expect_same(a.RHO, b.RHO, "RHO");
  }
  {
    const ForceMultiplierParams a = sample_params(), b = f.read_force_multiplier_params();
    EXPECT_EQ(b.CK, a.CK); EXPECT_EQ(b.ALPHA, a.ALPHA); EXPECT_EQ(b.DELTA, a.DELTA); EXPECT_EQ(b.UE, a.UE);
    expect_same(a.CKI, b.CKI, "CKI"); expect_same(a.ALPHAI, b.ALPHAI, "ALPHAI");
    expect_same(a.DELTAI, b.DELTAI, "DELTAI"); expect_same(a.RPARX, b.RPARX, "RPARX");
    expect_same(a.EDEN7, b.EDEN7, "EDEN7"); expect_same(a.REDEN7, b.REDEN7, "REDEN7");
  }
  {
    const LineForceTable a = sample_line_force(41, 121), b = f.read_line_force_table(41);
    EXPECT_EQ(b.ND(), 41);
    // NX is not passed to the reader, so 121 must come from the record's own header.
    EXPECT_EQ(b.NX(), 121);
    EXPECT_EQ(b.IXFM, 3);
    expect_same(a.TD, b.TD, "TD"); expect_same(a.WNE, b.WNE, "WNE"); expect_same(a.RG, b.RG, "RG");
    expect_same(a.VG, b.VG, "VG"); expect_same(a.RHO, b.RHO, "RHO"); expect_same(a.T, b.T, "T");
    expect_same(a.EDENH, b.EDENH, "EDENH"); expect_same(a.XFM, b.XFM, "XFM");
  }
  {
    const IonisationRanges a = sample_ranges(41), b = f.read_ionisation_ranges(41);
    expect_same(a.HYDN, b.HYDN, "HYDN"); expect_same(a.EDENH, b.EDENH, "EDENH");
    expect_same(a.ILOW, b.ILOW, "ILOW"); expect_same(a.IMAX, b.IMAX, "IMAX");
  }
}

// Each case overwrites the first words of one record in an otherwise good file and expects the
// reader to stop. The message names the record's tag, not its number.
TEST_F(TModelTest, wrong_header_stops_with_message) {
  struct Case {
    int record;
    std::vector<std::int32_t> words;  // replaces the leading words
    std::function<void(const TModelFile&)> read;
    const char* message;
  };
  const auto r1 = [](const TModelFile& f) { f.read_hydro_grid(); };
  const auto r2 = [](const TModelFile& f) { f.read_depth_structure(); };
  // Called without a count, the reader has only the record's own words and its limits to judge by.
  // The variants ending in _41 also demand that the record holds exactly 41 points.
  const auto r3 = [](const TModelFile& f) { f.read_opacity_structure(); };
  const auto r3_41 = [](const TModelFile& f) { f.read_opacity_structure(41); };
  const auto r4 = [](const TModelFile& f) { f.read_interval_points(); };
  const auto r5 = [](const TModelFile& f) { f.read_force_multiplier_params(); };
  const auto r6 = [](const TModelFile& f) { f.read_line_force_table(); };
  const auto r6_41 = [](const TModelFile& f) { f.read_line_force_table(41); };
  const auto r7 = [](const TModelFile& f) { f.read_ionisation_ranges(); };
  const auto r7_41 = [](const TModelFile& f) { f.read_ionisation_ranges(41); };
  // The driver's optional result covers a record that cannot be read, not one with wrong
  // dimensions: this call must still stop on a bad header.
  const auto driver1 = [](const TModelFile& f) { (void)f.try_read_hydro_grid(); };
  // Some cases break the check word, others keep it consistent and break the count. For example
  // {200, 401} satisfies 2*200 + 1 but exceeds the 199 points allowed, and {0, 1} satisfies it
  // with no points at all. {14, 128} fits 9*14 + 2 and {21, 102} fits 2*21 + 60; they are refused
  // because 41 points were asked for.
  const std::vector<Case> cases = {
      {1, {150, 300}, r1, "WRONG DIMENSION IN TMODEL"},
      {1, {200, 401}, r1, "WRONG DIMENSION IN TMODEL"},
      {1, {0, 1}, r1, "WRONG DIMENSION IN TMODEL"},
      {1, {-3, -5}, r1, "WRONG DIMENSION IN TMODEL"},
      {1, {150, 302}, driver1, "WRONG DIMENSION IN TMODEL"},
      {2, {41, 245}, r2, "WRONG DIMENSION IN STWITHD1"},
      {2, {40, 240}, r2, "WRONG DIMENSION IN STWITHD1"},
      {3, {41, 370}, r3, "WRONG DIMENSION IN STWITROS"},
      {3, {0, 2}, r3, "WRONG DIMENSION IN STWITROS"},
      {3, {42, 380}, r3, "WRONG DIMENSION IN STWITROS"},
      {3, {14, 128}, r3_41, "WRONG DIMENSION IN STWITROS"},
      {4, {7, 34}, r4, "WRONG DIMENSION IN STWITHD"},
      {4, {6, 30}, r4, "WRONG DIMENSION IN STWITHD"},
      {5, {7, 53}, r5, "WRONG DIMENSION IN STWPARA"},
      {5, {6, 54}, r5, "WRONG DIMENSION IN STWPARA"},
      {6, {41, 121, 1, 411}, r6, "WRONG DIMENSION IN STWMIT"},
      {6, {41, 122, 1, 412}, r6, "WRONG DIMENSION IN STWMIT"},
      {6, {41, -1, 1, 412}, r6, "WRONG DIMENSION IN STWMIT"},
      {6, {42, 121, 1, 422}, r6, "WRONG DIMENSION IN STWMIT"},
      {6, {0, 121, 1, 2}, r6, "WRONG DIMENSION IN STWMIT"},
      {6, {14, 121, 1, 223}, r6, "WRONG DIMENSION IN STWMIT"},  // 7*ND+125 for ND = 14
      {6, {14, 121, 1, 142}, r6_41, "WRONG DIMENSION IN STWMIT"},
      {7, {41, 143}, r7, "WRONG DIMENSION IN HYDNO"},
      {7, {0, 60}, r7, "WRONG DIMENSION IN HYDNO"},
      {7, {42, 144}, r7, "WRONG DIMENSION IN HYDNO"},
      {7, {21, 102}, r7_41, "WRONG DIMENSION IN HYDNO"},
  };
  write_all();
  const auto good = raw(path_);
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of the undamaged bytes, so damage from one case cannot
    // cause the stop expected in the next.
    auto bytes = good;
    // Record numbers count from 1, hence the minus one. Only as many words as the case lists are
    // replaced; the arrays behind them stay valid, so the header alone must cause the stop.
    for (std::size_t i = 0; i < c.words.size(); ++i) set_int(bytes, (c.record - 1) * REC + 4 * i, c.words[i]);
    put_raw(path_, bytes);
    const core::Stop s = testsupport::stop_of([&] { c.read(TModelFile(path_)); });
    EXPECT_EQ(s.stop_text(), c.message) << "record " << c.record << " words " << c.words[0] << "," << c.words[1];
    // A wrong dimension carries no reason lines, in contrast to a missing or truncated record,
    // whose first reason line names the record or the field.
    EXPECT_TRUE(s.reason_lines().empty()) << s.what();
  }
}

TEST_F(TModelTest, fourteen_point_line_force_record_carries_check_word_142) {
  const TModelFile f(path_);
  f.write(sample_line_force(14, 121));
  const auto b = raw(path_);
  // Writing record 6 to a file that does not exist yet creates it with a length of six records,
  // although the first five were never written.
  ASSERT_EQ(b.size(), 6 * REC);
  const std::size_t r = 5 * REC;
  EXPECT_EQ(int_at(b, r + 0), 14);
  // 10*14 + 2 = 142, whereas 7*14 + 125 would give 223. The header test refuses 223 for the same
  // number of points.
  EXPECT_EQ(int_at(b, r + 12), 142);
  const LineForceTable w = sample_line_force(14, 121);
  expect_doubles_at(b, r + 16 + 8 * 14, w.WNE, "WNE");
  // The columns are packed for the actual ND, not for 41: seven columns of 14 values put XFM at 16
  // + 784 = 800.
  expect_doubles_at(b, r + 16 + 56 * 14, w.XFM, "XFM");
  const LineForceTable t = f.read_line_force_table(14);
  EXPECT_EQ(t.ND(), 14);
  expect_same(t.EDENH, w.EDENH, "EDENH");
  expect_same(t.XFM, w.XFM, "XFM");

  // The blocking-pass form: one line-force value; the rest of the record is
  // cleared rather than left from the longer record before it.
  LineForceTable one = sample_line_force(14, 1);
  one.IXFM = 1;
  f.write(one);
  const auto c = raw(path_);
  EXPECT_EQ(int_at(c, r + 4), 1);
  // The single line-force value occupies bytes 800 to 807, so clearing must start at 808. Without
  // it, 120 values of the previous record would remain there.
  for (std::size_t off = 16 + 56 * 14 + 8; off < REC; ++off) ASSERT_EQ(c[r + off], 0) << "byte " << off;
  EXPECT_EQ(f.read_line_force_table().NX(), 1);
}

TEST_F(TModelTest, writing_a_record_keeps_the_others) {
  write_all();
  const auto before = raw(path_);
  const TModelFile f(path_);
  DepthStructure d = sample_depth();
  // The sample value at this point is 6007/7, about 858.1, so the rewrite really changes bytes in
  // record 2 and the comparison below is not between two identical writes.
  d.T(7) = 12345.0;
  f.write(d);
  const auto after = raw(path_);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    // Record 2 covers bytes 3296 to 6591; any difference outside this range means that the writer
    // touched a neighbour.
    if (i >= REC && i < 2 * REC) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside record 2 changed";
  }
  EXPECT_EQ(f.read_depth_structure().T(7), 12345.0);
}

TEST_F(TModelTest, missing_record_or_file_stops_naming_record_and_tag) {
  const TModelFile f(path_);
  f.write(sample_hydro(10));
  f.write(sample_depth());
  f.write(sample_opacity(41));
  // The file ends after record 3, so record 6 lies wholly past its end. The stop text must carry
  // the file name, the record number and the tag, and the first reason line repeats the record
  // number in lower case.
  const core::Stop s = testsupport::stop_of([&] { f.read_line_force_table(); });
  EXPECT_NE(s.stop_text().find("TMODEL"), std::string::npos) << s.what();
  EXPECT_NE(s.stop_text().find("RECORD 6"), std::string::npos) << s.what();
  EXPECT_NE(s.stop_text().find("STWMIT"), std::string::npos) << s.what();
  ASSERT_FALSE(s.reason_lines().empty());
  EXPECT_NE(s.reason_lines()[0].find("record 6"), std::string::npos) << s.what();

  // Here even the directory is missing, and the full path must appear in the message.
  const fs::path missing = dir_ / "sub" / "TMODEL";
  const core::Stop m = testsupport::stop_of([&] { TModelFile(missing).read_depth_structure(); });
  EXPECT_NE(m.stop_text().find("STWITHD1"), std::string::npos) << m.what();
  EXPECT_NE(std::string(m.what()).find(missing.string()), std::string::npos) << m.what();
  // The directory of this path does exist, so a reader that opened the file in a creating mode
  // would succeed in making it, and the check below would see it.
  const fs::path absent = dir_ / "TMODEL2";
  (void)testsupport::stop_of([&] { TModelFile(absent).read_interval_points(); });
  EXPECT_FALSE(fs::exists(absent)) << "a reader must not create the model file";
}

TEST_F(TModelTest, record_cut_short_stops_naming_the_field) {
  write_all();
  auto b = raw(path_);
  // EDENH starts at byte 336 of the record, so HYDN is complete and the 100 bytes left hold 12
  // values of EDENH and half of the thirteenth. The dimension words are intact, which lets the
  // reader get as far as the field it has to name.
  b.resize(6 * REC + 8 + 8 * 41 + 100);  // record 7 ends inside EDENH
  put_raw(path_, b);
  const core::Stop s = testsupport::stop_of([&] { TModelFile(path_).read_ionisation_ranges(); });
  EXPECT_NE(s.stop_text().find("HYDNO"), std::string::npos) << s.what();
  ASSERT_FALSE(s.reason_lines().empty());
  EXPECT_NE(s.reason_lines()[0].find("EDENH"), std::string::npos) << s.what();
}

TEST_F(TModelTest, non_finite_values_are_neither_read_nor_written) {
  write_all();
  auto b = raw(path_);
  // Fortran-style indices count from 1, so T(12) lies 11 values after the start of T at 1648. The
  // message must give the index 12, not the zero-based 11.
  set_double(b, REC + 1648 + 8 * 11, std::numeric_limits<double>::quiet_NaN());  // T(12) of record 2
  put_raw(path_, b);
  const core::Stop r = testsupport::stop_of([&] { TModelFile(path_).read_depth_structure(); });
  EXPECT_EQ(r.stop_text(), "NON-FINITE VALUE IN STWITHD1");
  ASSERT_FALSE(r.reason_lines().empty());
  EXPECT_NE(r.reason_lines()[0].find("T(12)"), std::string::npos) << r.what();

  // Taken after the damage to record 2, because the comparison below must see only what the
  // refused write of record 6 does. Comparing bytes also avoids the rule that a NaN never equals
  // itself.
  const auto before = raw(path_);
  LineForceTable t = sample_line_force(41, 121);
  t.XFM(5) = std::numeric_limits<double>::infinity();
  const core::Stop w = testsupport::stop_of([&] { TModelFile(path_).write(t); });
  EXPECT_EQ(w.stop_text(), "NON-FINITE VALUE IN STWMIT");
  EXPECT_NE(std::string(w.what()).find("XFM(5)"), std::string::npos) << w.what();
  EXPECT_EQ(raw(path_), before) << "a refused record must not be written";
}

TEST_F(TModelTest, writer_refuses_counts_beyond_capacity) {
  write_all();
  const auto before = raw(path_);
  const TModelFile f(path_);
  // The limits are on counts, not on bytes. 42 points would end at byte 3048, 200 hydrodynamic
  // points at 3216 and 122 line-force values at 3288, each still inside the 3296-byte record, and
  // yet each is refused.
  const core::Stop a = testsupport::stop_of([&] { f.write(sample_opacity(42)); });
  EXPECT_EQ(a.stop_text(), "WRONG DIMENSION IN STWITROS");
  const core::Stop b = testsupport::stop_of([&] { f.write(sample_hydro(200)); });
  EXPECT_EQ(b.stop_text(), "WRONG DIMENSION IN TMODEL");
  const core::Stop c = testsupport::stop_of([&] { f.write(sample_line_force(41, 122)); });
  EXPECT_EQ(c.stop_text(), "WRONG DIMENSION IN STWMIT");
  LineForceTable uneven = sample_line_force(41, 121);
  // ND still says 41 while T has 40 values. In a packed record the columns after T would move up
  // by 8 bytes, so the writer has to compare the array lengths with the count.
  uneven.T = Array1<double>(40);
  const core::Stop d = testsupport::stop_of([&] { f.write(uneven); });
  EXPECT_EQ(d.stop_text(), "WRONG DIMENSION IN STWMIT");
  // One comparison covers the four refusals above: none of them may have changed a byte.
  EXPECT_EQ(raw(path_), before);
  // The full hydrodynamic grid of 199 points fits the record.
  f.write(sample_hydro(199));
  EXPECT_EQ(f.read_hydro_grid().ND1(), 199);
}

TEST_F(TModelTest, driver_reads_return_nothing_on_read_errors) {
  const TModelFile f(path_);
  // Without a file, both driver reads give an empty result instead of a stop, and they must not
  // create the file while trying.
  EXPECT_FALSE(f.try_read_hydro_grid().has_value());
  EXPECT_FALSE(f.try_read_force_multiplier_params_unchecked().has_value());
  EXPECT_FALSE(fs::exists(path_));

  f.write(sample_hydro(12));
  EXPECT_TRUE(f.try_read_hydro_grid().has_value());
  EXPECT_FALSE(f.try_read_force_multiplier_params_unchecked().has_value()) << "record 5 is missing";

  // The driver's read of record 5 does not look at the dimension words.
  f.write(sample_params());
  auto b = raw(path_);
  // Both dimension words become zero, which the checked reader of record 5 would refuse. The
  // values behind them are untouched, so the unchecked read must still deliver CK, ALPHA and
  // DELTA.
  set_int(b, 4 * REC, 0);
  set_int(b, 4 * REC + 4, 0);
  put_raw(path_, b);
  const auto p = f.try_read_force_multiplier_params_unchecked();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->CK, 0.12);
  EXPECT_EQ(p->ALPHA, 0.6);
  EXPECT_EQ(p->DELTA, 0.05);
}

// The records as a Fortran program writes them to a direct-access file of
// 3296-byte records (gfortran counts RECL in bytes).
TEST_F(TModelTest, records_six_and_seven_match_a_fortran_writer) {
  SKIP_WITHOUT_GFORTRAN();
  const fs::path theirs = dir_ / "FTMODEL";
  // The program repeats the formulas of fill and fill_ints in double precision, so both writers
  // compute the same bits. The implied loops run over i inside k, which writes the columns one
  // after another as in record 6.
  const std::string src = R"(program w
  integer :: i, k, ilow(30), imax(30)
  double precision :: a(41, 7), x(121), h(41), e(41)
  do k = 1, 7
    do i = 1, 41
      a(i, k) = dble(k * 1000 + i) / 7.0d0
    end do
  end do
  do i = 1, 121
    x(i) = dble(8 * 1000 + i) / 7.0d0
  end do
  do i = 1, 41
    h(i) = dble(1000 + i) / 7.0d0
    e(i) = dble(2000 + i) / 7.0d0
  end do
  do k = 1, 30
    ilow(k) = 300 + k
    imax(k) = 400 + k
  end do
  open(1, access='direct', form='unformatted', status='unknown', recl=3296, &
       file=')" + theirs.string() + R"(')
  write(1, rec=6) 41, 121, 3, 412, ((a(i, k), i = 1, 41), k = 1, 7), x
  write(1, rec=7) 41, 142, h, e, ilow, imax
  close(1)
end program
)";
  testsupport::run_fortran(src);
  const TModelFile f(path_);
  f.write(sample_line_force(41, 121));
  f.write(sample_ranges(41));
  const auto ours = raw(path_);
  const auto fortran = raw(theirs);
  // The lengths are checked first because this form of std::equal takes no end for the second
  // range and would read past a shorter file.
  ASSERT_EQ(ours.size(), 7 * REC);
  ASSERT_EQ(fortran.size(), 7 * REC);
  // The comparison starts at record 6, since the Fortran program writes nothing to the first five.
  // It covers the whole of both records, including the unused bytes at their ends.
  EXPECT_TRUE(std::equal(ours.begin() + 5 * REC, ours.end(), fortran.begin() + 5 * REC));
}

// An update of several records changes the model file only when committed:
// a stop between its records leaves the file byte for byte and no copy
// behind; a committed update holds every record; a model file that does not
// exist yet is created by the commit alone.
TEST_F(TModelTest, update_of_several_records_is_all_or_nothing) {
  write_all();
  const auto before = raw(path_);
  // Counts every directory entry except the model file, so a working copy under any name is
  // noticed.
  const auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(path_.parent_path()))
      if (e.path() != path_) ++n;
    return n;
  };
  try {
    // The update lives inside the try block, so it is destroyed when the stop leaves the block,
    // before the directory is examined.
    TModelUpdate update{TModelFile(path_)};
    DepthStructure d = sample_depth();
    d.T(3) = 1234.5;
    // This write succeeds, so there is a change that has to be dropped when the next one is
    // refused. With the bad record first, the test would not show that.
    update.file().write(d);
    OpacityStructure o = sample_opacity(41);
    o.RG(7) = std::numeric_limits<double>::quiet_NaN();  // refused: the update stops here
    update.file().write(o);
    update.commit();
    FAIL() << "a non-finite record was written";
  } catch (const core::Stop&) {
  }
  EXPECT_EQ(raw(path_), before);
  EXPECT_EQ(leftovers(), 0);

  {
    // The braces end the life of the update before the leftovers are counted. Writes go through
    // update.file(), while path_ still shows the old bytes until commit.
    TModelUpdate update{TModelFile(path_)};
    DepthStructure d = sample_depth();
    d.T(3) = 1234.5;
    update.file().write(d);
    update.file().write(sample_interval());
    EXPECT_EQ(raw(path_), before);  // nothing visible before the commit
    update.commit();
  }
  EXPECT_EQ(TModelFile(path_).read_depth_structure().T(3), 1234.5);
  EXPECT_EQ(raw(path_).size(), before.size());
  EXPECT_EQ(leftovers(), 0);

  // Leftovers are not counted after this step, because FRESH itself would be counted as one.
  const fs::path fresh = path_.parent_path() / "FRESH";
  {
    TModelUpdate update{TModelFile(fresh)};
    update.file().write(sample_depth());
    EXPECT_FALSE(fs::exists(fresh));
    update.commit();
  }
  EXPECT_EQ(TModelFile(fresh).read_depth_structure().T(3), sample_depth().T(3));
}

// The structure columns held in separate arrays take the first n points of
// a record: all six from the depth structure; from the interval points,
// which have no temperature, five, the temperature left as it was.
TEST(StructureColumns, copy_the_first_points_and_the_temperature_only_where_the_record_has_one) {
  Array1<double> TD(NDMAX), WNE(NDMAX), RG(NDMAX), VG(NDMAX), RHO(NDMAX), T(NDMAX);
  // The struct gives access to the six arrays themselves: what is written through it is read back
  // below under the names TD, WNE and so on.
  const StructureColumns to{TD, WNE, RG, VG, RHO, T};
  // The marker -1 occurs in none of the values set below, so an element still holding it was not
  // written.
  to.each([](Array1<double>& a) {
    for (auto& v : a) v = -1.0;
  });

  IntervalPoints r4;
  for (int L = 1; L <= NINT; ++L) {
    r4.TD(L) = 10.0 + L;
    r4.WNE(L) = 20.0 + L;
    r4.RG(L) = 30.0 + L;
    r4.VG(L) = 40.0 + L;
    r4.RHO(L) = 50.0 + L;
  }
  // Copies 3 of the NINT points although the source has more filled in; r4.TD(4) is 14, so copying
  // one point too many would replace the marker that is checked at point 4.
  copy_structure(r4, to, 3);
  for (int L = 1; L <= 3; ++L) {
    EXPECT_EQ(TD(L), 10.0 + L);
    EXPECT_EQ(WNE(L), 20.0 + L);
    EXPECT_EQ(RG(L), 30.0 + L);
    EXPECT_EQ(VG(L), 40.0 + L);
    EXPECT_EQ(RHO(L), 50.0 + L);
    EXPECT_EQ(T(L), -1.0);
  }
  to.each([](const Array1<double>& a) { EXPECT_EQ(a(4), -1.0); });

  // Only T is given values. The copy also overwrites the other five columns with what r2 holds
  // there.
  DepthStructure r2;
  for (int L = 1; L <= NDMAX; ++L) r2.T(L) = 1000.0 * L;
  copy_structure(r2, to, NDMAX);
  EXPECT_EQ(T(1), 1000.0);
  EXPECT_EQ(T(NDMAX), 1000.0 * NDMAX);
  // And back into a record, through the columns' names.
  LineForceTable r6(NDMAX, 1);
  // The same function works in the other direction, from columns to record. T(7) = 7000 has gone
  // from r2 through the separate array into r6, and RG at the last point has taken the same way.
  copy_structure(ConstStructureColumns{TD, WNE, RG, VG, RHO, T}, r6, NDMAX);
  EXPECT_EQ(r6.T(7), 7000.0);
  EXPECT_EQ(r6.RG(NDMAX), r2.RG(NDMAX));
}
