// \brief What the NLTE program writes to the model file: the temperature
// floor and the reduced fields of the input, the records of the end of a
// run read back by the shared readers, the stops that leave the file as it
// was, and the final-structure files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "core/tmodel.hpp"
#include "nlterun/files/model_records.hpp"
#include "support/model_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using namespace testsupport;
namespace fs = std::filesystem;
using core::Array1;
using core::tmodel::TModelFile;

// The temperature floor that TEMPH1 applies is 0.45 * 40000 = 18000 K, so the profiles built below
// stay clearly on one side of it or the other.
constexpr double TEFF = 40000.0;

TEST(TemperatureFloor, outer_layers_are_raised_to_the_floor_from_the_first_cooler_point_on) {
  const struct {
    const char* name;
    // Zero also switches off the cool layer when the profile is built, so the whole profile then
    // stays above the floor.
    int first_cool;  // first point below 0.45 TEFF, 0 for none
    bool flat_top;   // the two outermost temperatures equal
    const char* listing;
  } cases[] = {
      {"no point cooler", 0, false, " TEMPH1 WAS CALLED !\n COULD NOT RISE TEMPERATURE IN OUTER LAYERS\n"},
      {"point 30 cooler", 30, false, " TEMPH1 WAS CALLED !\n TEFFG-MIN WAS SET TO 0.45*TEFF !\n"},
      {"treated before", 30, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Array1<double> T(41);
    for (int L = 1; L <= 41; ++L) T(L) = 40000.0 - 100.0 * L;  // 39900 .. 35900, all above 18000
    // From the first cool point outwards the profile drops below 18000 K: with 30, point 29 holds
    // 37100 K, point 30 holds 16700 K and point 41 holds 16590 K.
    if (c.first_cool)
      for (int L = c.first_cool; L <= 41; ++L) T(L) = 17000.0 - 10.0 * L;
    // Equal temperatures at points 40 and 41 mark a model whose outer layers were raised earlier.
    // TEMPH1 must then change nothing and list nothing, even though points 30 to 41 lie below the
    // floor here. The copy has to follow the cool layer, which would overwrite it.
    if (c.flat_top) T(41) = T(40);
    // TEMPH1 changes T in place, so the starting profile is kept for the points that must stay
    // untouched.
    const Array1<double> before = T;
    core::OutputChannel out;
    files::TEMPH1(41, T, TEFF, out);
    EXPECT_EQ(out.text(), c.listing);
    for (int L = 1; L <= 41; ++L) {
      // Raised points take the floor value exactly, out to the last point; the points inside the
      // first cool one keep their temperature.
      const bool raised = c.first_cool && !c.flat_top && L >= c.first_cool;
      EXPECT_EQ(T(L), raised ? 0.45 * TEFF : before(L)) << L;
    }
  }
}

// A 41-point structure whose values name their point.
struct Structure {
  // Each value depends on the point number L, so after a reduction a value tells which original
  // point it came from: TD = 105 can only be point 5.
  Array1<double> TD{41}, WNE{41}, RG{41}, VG{41}, RHO{41}, T{41};
  Structure() {
    for (int L = 1; L <= 41; ++L) {
      TD(L) = 100.0 + L;
      WNE(L) = 1e12 + L;
      RG(L) = 1.0 + 0.1 * L;
      VG(L) = 10.0 * L;
      RHO(L) = 1e-12 / L;
      T(L) = 45000.0 - 10.0 * L;
    }
  }
  // Gives the routines access to these arrays themselves: REDUCE thins them in place, so a
  // Structure no longer holds its original values after a reduction to fewer points.
  files::StructureArrays arrays() { return {TD, WNE, RG, VG, RHO, T}; }
};

TEST(InitialLineForce, fewer_depth_points_take_every_third_or_second_point_and_the_record_reads_back) {
  const struct {
    int NTZ;
    // Point i of the reduced model is original point first + step * (i - 1). The start is chosen
    // so that the last one is point 41: 2 + 3 * 13 = 41 for 14 points, 1 + 2 * 20 = 41 for 21.
    int step, first;
  } cases[] = {{14, 3, 2}, {21, 2, 1}, {41, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NTZ);
    ScratchDir dir("reduce");
    Structure s;
    core::OutputChannel out;
    const auto rec = files::REDUCE(s.arrays(), c.NTZ, TEFF, out);
    files::write_initial_line_force(TModelFile(dir / "TMODEL"), rec, out);
    for (int i = 1; i <= c.NTZ; ++i) EXPECT_EQ(s.TD(i), 100.0 + c.first + c.step * (i - 1)) << i;
    EXPECT_NE(out.text().find(" REDUCED FIELDS :"), std::string::npos);
    EXPECT_NE(out.text().find(" FILE 'STWMIT' PRODUCED !"), std::string::npos);

    const auto back = TModelFile(dir / "TMODEL").read_line_force_table(c.NTZ);
    EXPECT_EQ(back.NX(), 121);
    EXPECT_EQ(back.IXFM, 1);
    const int last = c.first + c.step * (c.NTZ - 1);
    EXPECT_EQ(last, 41);
    EXPECT_EQ(back.TD(c.NTZ), 141.0);
    EXPECT_EQ(back.VG(c.NTZ), 410.0);
    // The structure arrays carry neither electron densities per hydrogen atom nor a line-force
    // table, so the initial record holds 1.0 in these places.
    EXPECT_EQ(back.EDENH(1), 1.0);
    EXPECT_EQ(back.XFM(121), 1.0);
    // Record 6 carries 10 ND + 2 as its check word, which the readers accept.
    const std::string bytes = slurp(dir / "TMODEL");
    std::int32_t check = 0;
    // Records are 3296 bytes long, so record 6 starts at byte 16480, and 12 more bytes skip its
    // first three four-byte words. For 14 points the word read is 142.
    std::memcpy(&check, bytes.data() + 5 * 3296 + 12, 4);  // record 6, fourth word
    EXPECT_EQ(check, 10 * c.NTZ + 2) << "ND " << c.NTZ;
  }
}

// A model file as the wind and grey-temperature programs and REDUCE leave
// it: records 2, 3 and 6 of 41 points.
void write_start_model(const fs::path& tmodel) {
  Structure s;
  core::tmodel::DepthStructure r2;
  core::tmodel::OpacityStructure r3(41);
  for (int L = 1; L <= 41; ++L) {
    r2.TD(L) = s.TD(L);
    r2.WNE(L) = s.WNE(L);
    r2.RG(L) = s.RG(L);
    r2.VG(L) = s.VG(L);
    r2.RHO(L) = s.RHO(L);
    r2.T(L) = s.T(L);
    r3.OPAFLUX2(L) = r3.OPAFLUX3(L) = r3.OPAROSH(L) = 0.34;
    r3.RG(L) = s.RG(L);
    r3.VG(L) = s.VG(L);
    r3.RHO(L) = s.RHO(L);
    r3.T(L) = s.T(L);
    r3.EDENH(L) = 1.1;
    r3.HYDN(L) = 1e11;
  }
  // Values other than 1 make it visible that the end-of-run update resets both constants to 1.
  r3.C1 = 0.5;
  r3.C2 = 0.25;
  const TModelFile f(tmodel);
  f.write(r2);
  f.write(r3);
  core::OutputChannel out;
  // REDUCE comes last because it works on the arrays of s. With 41 points the step is 1, so record
  // 6 describes the same points as records 2 and 3.
  f.write(files::REDUCE(s.arrays(), 41, 20000.0, out));
}

// The state of the model at the end of a run.
struct EndState {
  Array1<double> T{41}, EDENH{41}, HYDN{41}, XFM{121};
  core::Array2<int> ILOW{41, 30}, IMAX{41, 30};
  Array1<double> OPA2{41}, OPA3{41}, OPAR{41};
  EndState() {
    for (int L = 1; L <= 41; ++L) {
      T(L) = 30000.0 + L;
      EDENH(L) = 1.2 - 0.001 * L;
      HYDN(L) = 1e12 / L;
      OPA2(L) = 2e-13 / L;  // per cm: 0.2 cm^2/g at the density of point L
      OPA3(L) = 1e-13 / L;
      OPAR(L) = 3e-13 / L;
    }
    for (int K = 1; K <= 30; ++K) {
      // Record 7 keeps one range per element, taken from depth point 1. ILOW reaches at most 3 and
      // IMAX is at least 3, so no range is inverted; element 5 gets 3 to 4.
      ILOW(1, K) = 1 + K % 3;
      IMAX(1, K) = 3 + K % 4;
      // A marker at depth point 2: if the update read the range from there, 99 would turn up in
      // record 7.
      ILOW(2, K) = 99;
    }
    for (int i = 1; i <= 121; ++i) XFM(i) = 0.01 * i;
  }
  files::FinalModel model(int NX, int IXFM) const { return {41, T, EDENH, HYDN, ILOW, IMAX, XFM, NX, IXFM}; }
  // The update converts these arrays in place from per cm to per gram, so an EndState serves for
  // one update only; a second would divide by the density again.
  files::MeanOpacities opacities() { return {OPA2, OPA3, OPAR}; }
};

TEST(EndOfRunRecords, records_two_three_six_and_seven_read_back_through_the_shared_readers) {
  ScratchDir dir("stwitfin");
  write_start_model(dir / "TMODEL");
  auto e = std::make_unique<EndState>();
  core::OutputChannel out;
  files::update_model_records(TModelFile(dir / "TMODEL"), e->model(45, 11), e->opacities(), out);

  const TModelFile f(dir / "TMODEL");
  const auto r2 = f.read_depth_structure();
  const auto r3 = f.read_opacity_structure(41);
  const auto r6 = f.read_line_force_table(41);
  const auto r7 = f.read_ionisation_ranges(41);
  const Structure s;
  for (int L : {1, 20, 41}) {
    SCOPED_TRACE(L);
    EXPECT_EQ(r2.T(L), 30000.0 + L);
    // Only the temperature is new in record 2; depth scale and density must survive from the start
    // model.
    EXPECT_EQ(r2.TD(L), s.TD(L));
    EXPECT_EQ(r2.RHO(L), s.RHO(L));
    EXPECT_EQ(r6.T(L), 30000.0 + L);
    EXPECT_EQ(r6.WNE(L), s.WNE(L));
    EXPECT_EQ(r6.EDENH(L), e->EDENH(L));
    // The factor 1/L cancels against the density 1e-12 / L, so the mass opacity is the same at
    // each depth: 2e-13 / 1e-12 = 0.2.
    EXPECT_DOUBLE_EQ(r3.OPAFLUX2(L), 0.2);
    EXPECT_DOUBLE_EQ(r3.OPAFLUX3(L), 0.1);
    EXPECT_DOUBLE_EQ(r3.OPAROSH(L), 0.3);
    EXPECT_EQ(r3.VG(L), s.VG(L));
    EXPECT_EQ(r3.HYDN(L), e->HYDN(L));
    EXPECT_EQ(r7.HYDN(L), e->HYDN(L));
    EXPECT_EQ(r7.EDENH(L), e->EDENH(L));
  }
  EXPECT_EQ(r3.C1, 1.0);
  EXPECT_EQ(r3.C2, 1.0);
  EXPECT_EQ(r6.NX(), 45);
  EXPECT_EQ(r6.IXFM, 11);
  // The table is filled to 121 values but only NX = 45 are declared, and the last of those is 0.01
  // * 45.
  EXPECT_EQ(r6.XFM(45), 0.45);
  for (int K = 1; K <= 30; ++K) {
    EXPECT_EQ(r7.ILOW(K), 1 + K % 3);
    EXPECT_EQ(r7.IMAX(K), 3 + K % 4);
  }
  // The mean opacities are mass opacities from now on.
  EXPECT_DOUBLE_EQ(e->OPA2(7), 0.2);
  for (const char* line : {"          FILE 'STWITHD1' UPDATED WITH NEW TEFFG!", "          FILE 'STWMIT'   UPDATED ",
                           "   OLD FILE STWITROS:", "   STWITROS UPDATED WITH NEW T(R) AND NLTE-OPACITIES "})
    EXPECT_TRUE(has_line(out.text(), line)) << line;
}

// The stops arise at different stages, from reading a record to converting opacities. An unchanged
// file therefore requires that reading, conversion and checks are finished before the first record
// is written.
TEST(EndOfRunRecords, a_stop_leaves_the_model_file_as_it_was) {
  const struct {
    const char* name;
    std::function<void(const fs::path&, EndState&)> spoil;
    const char* stop;
  } cases[] = {
      {"opacity record of 21 points",
       [](const fs::path& p, EndState&) { TModelFile(p).write(core::tmodel::OpacityStructure(21)); },
       "WRONG DIMENSION IN STWITROS"},
      {"no line-force record",
       [](const fs::path& p, EndState&) {
         std::string b = slurp(p);
         // Cutting the file after five records removes record 6 while records 2 and 3 stay
         // readable.
         b.resize(5 * 3296);
         put_text(p, b);
       },
       ""},
      {"temperature not a number", [](const fs::path&, EndState& e) { e.T(5) = std::nan(""); },
       "STWITFIN: T IS NOT A FINITE NUMBER"},
      {"zero density makes the opacity infinite",
       [](const fs::path& p, EndState&) {
         auto r6 = TModelFile(p).read_line_force_table(41);
         // Only record 6 is spoiled, record 3 keeps its density, so the stop also shows that the
         // opacities are divided by the density of record 6.
         r6.RHO(3) = 0.0;
         TModelFile(p).write(r6);
       },
       "STWITFIN: OPAFLUX2 IS NOT A FINITE NUMBER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("stwitfin-stop");
    write_start_model(dir / "TMODEL");
    auto e = std::make_unique<EndState>();
    c.spoil(dir / "TMODEL", *e);
    // Taken after the spoiling, since the reference is the file as the update finds it.
    const std::string before = slurp(dir / "TMODEL");
    core::OutputChannel out;
    const std::string stop =
        stop_text([&] { files::update_model_records(TModelFile(dir / "TMODEL"), e->model(121, 0), e->opacities(), out); });
    // An empty text means that the wording of the stop is left open; the check that follows still
    // demands that some stop occurred.
    if (*c.stop) {
      EXPECT_EQ(stop, c.stop);
    }
    EXPECT_NE(stop, "(no stop)");
    EXPECT_EQ(slurp(dir / "TMODEL"), before);
  }
}

TEST(FinalFields, structure_and_hopf_model_files_in_their_formats) {
  ScratchDir dir("finfield");
  core::tmodel::LineForceTable r6(3, 1);
  // Only point 3, the outermost of this three-point model, is given values, and only its line is
  // compared.
  r6.TD(3) = 1.0;
  r6.WNE(3) = 2e10;
  r6.RG(3) = 1.5;
  r6.VG(3) = 2000.0;
  r6.RHO(3) = 1e-12;
  Array1<double> T(41), TAUROS(41);
  T(3) = 35000.0;
  TAUROS(3) = 0.25;
  const files::StarSummary star{40000.0, 3.6, 10.0, 0.1, 2.5, 0.8, 0.47, 2.0};
  core::OutputChannel out;
  files::write_final_fields(dir.path(), star, r6, T, TAUROS, out);
  const auto lines = lines_of(slurp(dir / "FINFIELD"));
  // One header line and one line for each of the three depth points, so index 3 is point 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "   40000.00   3.600 0.1000E+02 0.1000E+00    3");
  EXPECT_EQ(lines[3], "  3 0.10000E+01 0.20000E+11 0.15000E+01 0.20000E+04 0.10000E-11 0.35000E+05 0.25000E+00");
  // The star's 2.5 appears as 0.25E-05, scaled by 1e-6, and 0.20E+04 is the velocity at the
  // outermost point, which comes from the record and not from the star's data.
  EXPECT_EQ(slurp(dir / "BHOPFP"), " 40000.0 3.600 0.1000E+02 0.25E-05 0.20E+04  0.100  0.800 0.470 2.000\n");
  // Each depth line goes to the listing too, and the Hopf table follows.
  EXPECT_TRUE(has_line(out.text(), lines[3]));
  // The listing spreads the values of the single BHOPFP line over two lines.
  EXPECT_TRUE(has_line(out.text(), " 0.800 0.470 2.000"));
  EXPECT_TRUE(has_line(out.text(), " 40000.0 3.600 0.1000E+02 0.25E-05 0.20E+04  0.100"));
}

}  // namespace
