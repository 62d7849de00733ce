// \brief The grey-temperature program's input and LTE ionisation on the
// shipped data set: the tables it builds, the flux table, and a pass of the
// ionisation over a whole wind whose populations add up element by element.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "radtherm/data_input.hpp"
#include "radtherm/element_setup.hpp"
#include "radtherm/lte_ionisation.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

const std::string DATADIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

TEST(RadthermShippedData, tables_and_flux_table) {
  ATOMDATA atoms;
  ELEMTAB elem;
  const ATOMUNITS units = read_atomic_data(DATADIR, atoms, elem);
  EXPECT_TRUE(units.atompho.is_open());
  EXPECT_TRUE(units.atomlev.is_open());
  EXPECT_EQ(elem.IONMAX(1), 1);
  EXPECT_EQ(elem.IONNO(1, 1), 1);
  EXPECT_EQ(elem.IONMAX(2), 2);
  EXPECT_EQ(elem.NLEVIN(1, 1), 7);
  EXPECT_DOUBLE_EQ(elem.ENERGY(1, 1), 109678.8);
  EXPECT_EQ(atoms.basic.JSTATWK(1), 1);
  EXPECT_EQ(elem.ISLOT(4), 0);  // catalogue column 1 as read

  FLUX59 flux;
  read_flux_table(DATADIR, flux);
  int with_flux = 0;
  for (int i = 1; i <= atomic::NFLUXW; ++i) with_flux += flux.FLUX59A(i) != 0.0;
  EXPECT_GT(with_flux, 0);
  for (int i = 2; i <= atomic::NFLUXW; ++i) EXPECT_NE(flux.WLFLUX(i), flux.WLFLUX(i - 1));

  // A missing directory must end in a stop that names the cause, not in a return with empty
  // tables.
  EXPECT_NE(testsupport::stop_text([] {
              ATOMDATA a;
              ELEMTAB e;
              (void)read_atomic_data("/nonexistent/", a, e);
            }).find("MISSING INPUT FILE"),
            std::string::npos);
}

TEST(RadthermShippedData, ionisation_of_a_wind_conserves_every_element) {
  ATOMDATA atoms;
  ELEMTAB elem;
  (void)read_atomic_data(DATADIR, atoms, elem);
  FLUX59 flux;
  read_flux_table(DATADIR, flux);
  // Every element first gets a small non-zero abundance; the main ones are set afterwards, since
  // the loop would overwrite them. INDATR reads the finished table.
  for (int K = 1; K <= NELEM; ++K) elem.EPSEL(K) = 1e-5 / K;
  elem.EPSEL(1) = 1.0;
  elem.EPSEL(2) = 0.1;
  elem.EPSEL(6) = 3e-4;
  elem.EPSEL(7) = 1e-4;
  elem.EPSEL(8) = 6e-4;
  core::OutputChannel gtout, out;
  elem.ICALC = INDATR(elem.EPSEL, atoms.basic.STRING1, gtout, out);

  STARPAR star;
  star.TEFF = 35000.0;
  star.LOGG = 3.5;
  star.RSTAR = 10.0;
  const CONSTS cs = SETCONS(star.TEFF, false, gtout);
  DEPTHMOD model;
  for (int L = 1; L <= NDMAX; ++L) {
    // The radius falls from 33 at L = 1 to 1 at L = NDMAX = 41, while density rises from 1e-14 to
    // 1e-10 and temperature from 22500 to 42500.
    model.R(L) = 1.0 + 0.02 * (NDMAX - L) * (NDMAX - L);
    model.RHO(L) = 1e-14 * std::pow(10.0, 4.0 * (L - 1) / (NDMAX - 1));
    model.T(L) = 22000.0 + 500.0 * L;
    model.HCKT(L) = cs.HCK / model.T(L);
  }
  GEOM geom;
  HYDTRAN(star, model, elem, atoms.basic.AWEIGHT, cs, 1, geom);
  for (int L = 1; L <= NDMAX; ++L) {
    // HYDTRAN has to run first, as both starting densities come from its XNH and WDIL. GROUND1
    // then works from them.
    model.XNH0(L) = geom.XNH(L);
    model.WNE(L) = geom.XNH(L) / geom.WDIL(L);
  }
  RUNCTL run;
  run.ISTAGE = 1;
  IONIS ion;
  GROUND1(star, cs, elem, atoms.lev, atoms.basic.JSTATWK, flux, geom, run, 0, model, ion, gtout, out);

  for (int L = 1; L <= NDMAX; ++L) {
    // Ionised hydrogen gives 1 electron per hydrogen atom, and helium at 0.1 adds at most 0.2, so
    // 1.5 leaves room for the trace elements.
    EXPECT_GT(ion.ELNH(L), 1.0) << L;  // hydrogen ionised, helium adding
    EXPECT_LT(ion.ELNH(L), 1.5) << L;
    for (int K = 1; K <= NELEM; ++K) {
      if (elem.NLEVIN(K, elem.IONMAX(K)) == 0) continue;
      // The stored fractions are per unit of statistical weight and carry a divisor of 1.2.
      // Multiplying by 1.2 and by JSTATWK or the partition function gives each stage's number per
      // hydrogen atom, and the stages together must return the abundance. FRTOP supplies the ion
      // above the highest stage.
      double sum = 1.2 * atoms.basic.JSTATWK(K) * ion.FRTOP(L, K);
      for (int J = 1; J <= elem.IONMAX(K); ++J) sum += 1.2 * ion.PARTF(K, J, L) * ion.FRION(L, K, J);
      EXPECT_NEAR(sum / elem.EPSEL(K), 1.0, 1e-10) << L << " " << K;
    }
  }
  int selected = 0;
  for (int I = 1; I <= IIN; ++I) selected += elem.ISLOT(I) != 0;
  EXPECT_GT(selected, 0);
  EXPECT_LE(selected, NSEL);
  for (int K = 1; K <= NELEM; ++K) {
    // IMAX = 0 marks an element that was left out, which has no range to test.
    if (ion.IMAX(1, K) == 0) continue;
    // A difference of 2 means at most three stages, for example 2 to 4. The outermost and
    // innermost points must share the lower end, because an element keeps one range for all
    // depths.
    EXPECT_LE(ion.IMAX(1, K) - ion.ILOW(1, K), 2) << K;
    EXPECT_EQ(ion.ILOW(NDMAX, K), ion.ILOW(1, K)) << K;
  }
  EXPECT_NE(out.text().find(" IONISATION STAGES WERE FIXED AT DEPTH POINT NO."), std::string::npos);
}

}  // namespace
