// \brief The input routine on the shipped data with a model file and an
// abundance file, followed by the LTE ionisation of the first pass.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "radtherm/input.hpp"
#include "radtherm/lte_ionisation.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace radtherm;

const std::string DATADIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

// A file that cannot be opened gives an empty string, so the failure shows up in the text searches
// on the result.
std::string slurp_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(RadthermMaininp, reads_everything_and_builds_the_start_model) {
  testsupport::ScratchDir dir("radtherm-in");
  RunFiles files{dir.path() / "TMODEL", dir.path() / "ABUNDAN", dir.path() / "GTOUT"};
  core::tmodel::DepthStructure rec2;
  const double Mdot = 1e-6 * 1.989e33 / 3.1558e7;  // 1e-6 Msun/yr in g/s
  const double RSTAR = 10.0 * 6.96e10;
  for (int M = 1; M <= NDMAX; ++M) {  // innermost first
    const double r = 1.0 + 0.1 * (M - 1) * (M - 1) / 4.0;
    // The factor 0.99 instead of 1 keeps v above zero at r = 1 (about 50 km/s there), so the
    // density below stays finite.
    const double v = 2000.0 * std::pow(1.0 - 0.99 / r, 0.8);
    rec2.RG(M) = r;
    rec2.VG(M) = v;
    // Steady mass flow through a sphere, with the factor 1e5 turning km/s into cm/s; the check of
    // STMLR below rests on this relation.
    rec2.RHO(M) = Mdot / (4.0 * std::numbers::pi * r * r * RSTAR * RSTAR * v * 1e5);
    rec2.WNE(M) = 1e13;
    rec2.T(M) = 30000.0;
  }
  core::tmodel::TModelFile(files.tmodel).write(rec2);
  core::Array1<double> ABU(NELEM);
  for (int K = 1; K <= NELEM; ++K) ABU(K) = 1e-6;
  ABU(1) = 1.0;
  ABU(2) = 0.1;
  ABU(6) = 3e-4;
  ABU(8) = 6e-4;
  core::abundan::write_uniform(ABU, [](const fortio::IoStatus&) { return std::vector<std::string>{}; },
                               files.abundan);
  // The 40000 and the 10 must agree with the temperature bound checked below and with the radius
  // in RSTAR above.
  auto in = fortio::TextInput::from_string(
      "F\n40000. 3.6 10.\n&BASICPARAM OPTNOP=F /\n&MODPARAM OPTOUT=T /\n", "INP3");
  State s;
  Listing gtout;
  core::OutputChannel out;
  const ATOMUNITS units = MAININP(in, DATADIR, files, s, gtout, out);
  // The listing is read back while its channel still exists, so buffered text has to reach the
  // file first.
  gtout.channel->flush();

  const std::string text = out.text();
  // Searching backwards from position 0 can match only at the start, so the banner must come
  // before all other output.
  EXPECT_EQ(text.rfind("\n========\nGreytemp\n========\n", 0), 0u) << text;
  EXPECT_NE(text.find(" STMLR="), std::string::npos);
  EXPECT_NEAR(s.star.STMLR, 1.0, 1e-9);  // the continuity equation gives the rate back
  EXPECT_NE(text.find("ELEMENTS USED IN CONTINUUM"), std::string::npos);
  EXPECT_EQ(s.elem.ICALC(1), 1);
  EXPECT_EQ(s.elem.ICALC(2), 2);
  const std::string listing = slurp_file(files.gtout);
  EXPECT_NE(listing.find("CONSTANTS :"), std::string::npos);
  EXPECT_NE(listing.find("  R,V,RHO,TEMP,XNE="), std::string::npos);
  for (int L = 1; L <= NDMAX; ++L) {
    EXPECT_GE(s.model.T(L), 0.75 * 40000.0 - 1e-9) << L;
    EXPECT_LE(s.model.V(L), 1.0) << L;
  }
  // The file runs outwards and the model inwards: point 1 of the file, at r = 1, is point NDMAX
  // here.
  EXPECT_EQ(s.model.R(NDMAX), 1.0);

  // The first pass's ionisation, from the electron density of the file.
  HYDTRAN(s.star, s.model, s.elem, s.atoms.basic.AWEIGHT, s.cs, 1, s.geom);
  // Needs the dilution and hydrogen density that HYDTRAN has just stored in geom.
  GROUND1(s.star, s.cs, s.elem, s.atoms.lev, s.atoms.basic.JSTATWK, s.flux, s.geom, s.run, s.start.IONISSC,
          s.model, s.ion, *gtout.channel, out);
  for (int L = 1; L <= NDMAX; ++L) {
    // Electrons per hydrogen: ionised hydrogen gives 1, fully ionised helium adds 2 x 0.1, and
    // carbon and oxygen at most 0.0066, about 1.21 in all.
    EXPECT_GT(s.ion.ELNH(L), 1.0) << L;
    EXPECT_LT(s.ion.ELNH(L), 1.3) << L;
  }
}

}  // namespace
