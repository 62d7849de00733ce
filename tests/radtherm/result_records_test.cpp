// \brief The result records of the grey-temperature program: record 2 with
// the new temperature, record 3 with the opacity structure, both in file
// order, the temperature table, and no write when a value is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "radtherm/result_records.hpp"
#include "support/binary_files.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

// A model file with record 2 already on disk, and the program's arrays that MAINOUT combines with
// it. Program order runs opposite to file order: L = NDMAX is the same depth as M = 1. The
// directory is declared before the file because the file's path lies inside it; destruction in
// reverse order then lets the file go first.
struct Written {
  testsupport::ScratchDir dir{"radtherm-out"};
  core::tmodel::TModelFile file{dir.path() / "TMODEL"};
  core::tmodel::DepthStructure rec2;
  core::Array1<double> T{NDMAX}, ELNH{NDMAX}, XNH{NDMAX};
  GreyResult res;

  Written() {
    // Each quantity here varies with depth, so a copy that is reversed or shifted by one point
    // fails.
    for (int M = 1; M <= NDMAX; ++M) {  // file order
      rec2.TD(M) = 0.1 * M;
      rec2.WNE(M) = 1e13 * M;
      rec2.RG(M) = 1.0 + 0.1 * (M - 1);
      rec2.VG(M) = 20.0 * M;
      rec2.RHO(M) = 1e-12 / M;
      rec2.T(M) = 25000.0 + M;
    }
    file.write(rec2);
    for (int L = 1; L <= NDMAX; ++L) {  // program order
      // L = 41 gets 24100; the old value at that depth is 25000 + 1 = 25001, the pair expected in
      // the table's first line.
      T(L) = 20000.0 + 100.0 * L;
      ELNH(L) = 1.1 + 1e-3 * L;
      XNH(L) = 1e10 * L;
      res.OPAROS(L) = 0.5 + 0.01 * L;
      res.OPATHOM(L) = 0.34;
    }
    res.FITA = 2.5;
    res.FITB = -0.7;
  }
};

TEST(RadthermMainout, records_in_file_order) {
  Written w;
  core::OutputChannel gtout, out;
  MAINOUT(true, w.file, w.T, 3e-4, w.res, w.ELNH, w.XNH, gtout, out);
  const auto r2 = w.file.read_depth_structure();
  const auto r3 = w.file.read_opacity_structure(NDMAX);
  for (int M = 1; M <= NDMAX; ++M) {
    const int L = NDMAX + 1 - M;
    EXPECT_EQ(r2.T(M), w.T(L));
    EXPECT_EQ(r2.TD(M), w.rec2.TD(M));
    EXPECT_EQ(r2.WNE(M), w.rec2.WNE(M));
    EXPECT_EQ(r3.OPAFLUX2(M), w.res.OPAROS(L));
    EXPECT_EQ(r3.OPAROSH(M), r3.OPAFLUX2(M));
    // The subtraction rounds, so a few units in the last place are allowed; plain copies must
    // match exactly.
    EXPECT_DOUBLE_EQ(r3.OPAFLUX3(M), w.res.OPAROS(L) - 0.34);
    EXPECT_EQ(r3.RG(M), w.rec2.RG(M));
    EXPECT_EQ(r3.VG(M), w.rec2.VG(M));
    EXPECT_EQ(r3.RHO(M), w.rec2.RHO(M));
    EXPECT_EQ(r3.T(M), w.T(L));
    EXPECT_EQ(r3.EDENH(M), w.ELNH(L));
    EXPECT_EQ(r3.HYDN(M), w.XNH(L));
  }
  EXPECT_EQ(r3.C1, 2.5);
  EXPECT_EQ(r3.C2, -0.7);
  // Only the 20 innermost points, the new temperature beside the old one.
  EXPECT_NE(out.text().find("     NT=  1  TEMP=  24100.  25001."), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("     NT= 20"), std::string::npos);
  EXPECT_EQ(out.text().find("     NT= 21"), std::string::npos);
  EXPECT_NE(gtout.text().find("  EPSMAX="), std::string::npos);

  // With false as its first argument MAINOUT must leave the gtout channel empty.
  core::OutputChannel quiet_gtout, out2;
  MAINOUT(false, w.file, w.T, 3e-4, w.res, w.ELNH, w.XNH, quiet_gtout, out2);
  EXPECT_TRUE(quiet_gtout.text().empty());
}

TEST(RadthermMainout, nothing_written_when_a_value_is_not_finite) {
  Written w;
  // Taken after the constructor wrote record 2, so the comparison also catches a new temperature
  // written before the stop. The bad value goes into record 3, hence the check has to precede both
  // writes.
  const auto before = testsupport::raw(w.file.path());
  w.res.OPAROS(7) = std::numeric_limits<double>::quiet_NaN();
  core::OutputChannel gtout, out;
  EXPECT_EQ(testsupport::stop_text([&] { MAINOUT(false, w.file, w.T, 0.0, w.res, w.ELNH, w.XNH, gtout, out); }),
            "MAINOUT: OPAROS IS NOT FINITE");
  EXPECT_EQ(testsupport::raw(w.file.path()), before);
}

}  // namespace
