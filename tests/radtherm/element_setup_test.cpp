// \brief Element set-up of the grey-temperature program: constants from the
// fundamental ones, mean abundances over mass shells, the continuum
// elements and the element tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "radtherm/element_setup.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

TEST(RadthermSetcons, constants_follow_from_the_fundamental_ones) {
  const double h = 6.6262e-27, k = 1.3807e-16, c = 2.997925e10, mH = 1.6726e-24, me = 9.1093e-28;
  const double pi = std::numbers::pi;
  const double TEFF = 35000.0;
  core::OutputChannel gtout;
  const CONSTS cs = SETCONS(TEFF, false, gtout);
  EXPECT_TRUE(gtout.text().empty());
  const double sigma = 2.0 * std::pow(pi, 5) * std::pow(k, 4) / (15.0 * std::pow(h, 3) * c * c);
  const struct {
    const char* name;
    double got, want;
  } cases[] = {
      {"HCK", cs.HCK, h * c / k},
      {"HCK/TEFF", cs.HCKTEFF, h * c / k / TEFF},
      {"VTH", cs.VTH, std::sqrt(2.0 * k * TEFF / mH)},
      {"HFLUX", cs.HFLUX, sigma * std::pow(TEFF, 4) / (4.0 * pi)},
      {"HCC2", cs.HCC2, h * c * c / 2.0},
      {"SAHAREC", cs.SAHAREC, std::pow(h * h / (2.0 * pi * me * k), 1.5) / 2.0},
      {"PI4", cs.PI4, 4.0 * pi},
      {"CLIGHT", cs.CLIGHT, c},
      {"AMH", cs.AMH, mH},
      {"RSUN", cs.RSUN, 6.96e10},
  };
  for (const auto& cse : cases) EXPECT_NEAR(cse.got / cse.want, 1.0, 1e-12) << cse.name;

  core::OutputChannel listed;
  (void)SETCONS(TEFF, true, listed);
  EXPECT_NE(listed.text().find("CONSTANTS :"), std::string::npos);
  EXPECT_NE(listed.text().find("SAHAREC="), std::string::npos);
  EXPECT_NE(listed.text().find("SIGBOL/PI4 ="), std::string::npos);
}

TEST(RadthermMeanabund, shell_masses_add_up_to_the_whole_sphere) {
  // The shells run from mid-radius to mid-radius and the last ends at the
  // outermost radius, so at unit density their masses telescope to the
  // sphere of the outermost radius.
  core::Array1<double> RCM(NDMAX), RHOF(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    RCM(L) = 1.0 + 0.1 * (L - 1);
    RHOF(L) = 1.0;
  }
  core::Array2<double> EPSDEP(NELEM, NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    EPSDEP(1, L) = 1.0;      // uniform: the mean keeps it
    EPSDEP(2, L) = L == 1;   // only in the innermost sphere
    EPSDEP(3, L) = L == NDMAX;  // only in the outermost shell
  }
  const auto EPSEL = MEANABUND(EPSDEP, RCM, RHOF);
  const double rout3 = std::pow(RCM(NDMAX), 3);
  const double r1 = std::sqrt(RCM(1) * RCM(2));
  const double r40 = std::sqrt(RCM(40) * RCM(41));
  EXPECT_NEAR(EPSEL(1), 1.0, 1e-13);
  EXPECT_NEAR(EPSEL(2), r1 * r1 * r1 / rout3, 1e-13);
  EXPECT_NEAR(EPSEL(3), (rout3 - r40 * r40 * r40) / rout3, 1e-13);
  EXPECT_EQ(EPSEL(4), 0.0);

  RHOF.fill(0.0);
  EXPECT_NE(testsupport::stop_text([&] { (void)MEANABUND(EPSDEP, RCM, RHOF); }).find("MEANABUND"),
            std::string::npos);
}

TEST(RadthermIndatr, nine_most_abundant_first_listed_twice) {
  core::Array1<double> EPSEL(NELEM);
  core::Array1<std::string> STRING1(NELEM);
  for (int K = 1; K <= NELEM; ++K) {
    EPSEL(K) = 1e-12 * K;  // heavier is more abundant, except the few set below
    STRING1(K) = "E" + std::string(1, static_cast<char>('A' + K % 26));
  }
  EPSEL(1) = 1.0;
  EPSEL(2) = 0.1;
  EPSEL(6) = 1e-3;
  STRING1(1) = "H ";
  STRING1(2) = "HE";
  STRING1(6) = "C ";
  core::OutputChannel gtout, out;
  const auto ICALC = INDATR(EPSEL, STRING1, gtout, out);
  const int want[NCALC] = {1, 2, 6, 30, 29, 28, 27, 26, 25};
  for (int i = 1; i <= NCALC; ++i) EXPECT_EQ(ICALC(i), want[i - 1]) << i;
  EXPECT_EQ(gtout.text(), out.text());
  EXPECT_NE(out.text().find("ELEMENTS USED IN CONTINUUM (=ICALC) :"), std::string::npos);
  EXPECT_NE(out.text().find("\n   H    HE   C "), std::string::npos) << out.text();
}

TEST(RadthermElementTables, tables_from_the_catalogue_and_the_middle_stage_check) {
  atomic::IONCAT ioncat;
  atomic::IONTAB iontab;
  atomic::IONPOT ionpot;
  iontab.NSTMAX.fill(1);
  // Hydrogen: ion 1 (H I, 5 levels) and ion 2 (H II, 1 level); helium:
  // ions 3..5 with levels; carbon without level data for its top stage.
  const struct {
    int I, K, J, nlev;
  } ions[] = {{1, 1, 1, 5}, {2, 1, 2, 1}, {3, 2, 1, 10}, {4, 2, 2, 8}, {5, 2, 3, 1}, {6, 6, 1, 4}, {7, 6, 2, 0}};
  for (const auto& ion : ions) {
    ioncat.IONNO(ion.K, ion.J) = ion.I;
    ioncat.IONSLOT(ion.I) = ion.I;
    ioncat.NLEVI(ion.I) = ion.nlev;
    iontab.NSTMAX(ion.K) = std::max(iontab.NSTMAX(ion.K), ion.J);
    ionpot.IONPOT(ion.K, ion.J) = 1000.0 * ion.I;
  }
  ELEMTAB elem;
  element_tables(ioncat, iontab, ionpot, elem);
  EXPECT_EQ(elem.IONMAX(1), 2);
  EXPECT_EQ(elem.IONMAX(2), 3);
  EXPECT_EQ(elem.IONMAX(3), 1);
  EXPECT_EQ(elem.NLEVIN(2, 2), 8);
  EXPECT_EQ(elem.NLEVIN(3, 1), 0);
  EXPECT_EQ(elem.IONNO(6, 2), 7);
  EXPECT_EQ(elem.ISLOTOLD(4), 4);
  EXPECT_DOUBLE_EQ(elem.ENERGY(2, 3), 5000.0);

  ioncat.NLEVI(4) = 0;  // He II without levels under He III with levels
  const auto stop = testsupport::stop_of([&] { element_tables(ioncat, iontab, ionpot, elem); });
  EXPECT_EQ(stop.stop_text(), "GREYTEMP: MIDDLE IONISATION STAGE WITHOUT LEVEL DATA");
}

}  // namespace
