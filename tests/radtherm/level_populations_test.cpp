// \brief LTE level populations: Boltzmann populations that add up to the
// stage populations of the ionisation, the next stage's ground level, and
// the five lowest slots of each stage.
#include <gtest/gtest.h>

#include <cmath>

#include "radtherm/level_populations.hpp"
#include "radtherm/lte_ionisation.hpp"
#include "radtherm/small_atoms.hpp"

namespace {

using namespace radtherm;
using radtherm::testing::Atoms;
using radtherm::testing::Depth;

// Helium ionised at one depth by hand: N(He I) : N(He II) : N(He III) =
// 0.02 : 0.05 : 0.03 relative to hydrogen, in the storage of GROUND1.
struct Helium {
  Atoms a;
  Depth d{25000.0, 1e12};
  core::OutputChannel gtout;
  const int L = 3;

  Helium() {
    d.geom.XNH.fill(2e12);
    PARTY(a.elem, a.lev, a.JSTATWK, d.model.HCKT, false, a.ion, gtout);
    a.ion.FRION(L, 2, 1) = 0.02 / (1.2 * a.ion.PARTF(2, 1, L));
    a.ion.FRION(L, 2, 2) = 0.05 / (1.2 * a.ion.PARTF(2, 2, L));
    a.ion.FRTOP(L, 2) = 0.03 / (1.2 * a.JSTATWK(2));
  }
};

TEST(RadthermNlterun, boltzmann_populations_of_the_treated_stages) {
  Helium he;
  auto& ion = he.a.ion;
  ion.ILOW(he.L, 2) = 1;
  ion.IMAX(he.L, 2) = 2;  // = IONMAX: the next stage from FRTOP and JSTATWK
  const auto p = NLTERUN(he.L, 2, he.a.elem, ion, he.a.lev, he.d.model.HCKT, he.d.geom, he.a.JSTATWK);
  const double XNH = 2e12, T = 25000.0;
  const double hck = he.d.cs.HCK;
  // He I (one level), He II (two levels), He III ground.
  const double U2 = 2.0 + 8.0 * std::exp(-329179.3 * hck / T);
  EXPECT_NEAR(p.OCC(1) / (XNH * 0.02), 1.0, 1e-14);
  EXPECT_NEAR(p.OCC(2) / (XNH * 0.05 * 2.0 / U2), 1.0, 1e-14);
  EXPECT_NEAR(p.OCC(3) / (XNH * 0.05 * 8.0 * std::exp(-329179.3 * hck / T) / U2), 1.0, 1e-14);
  EXPECT_NEAR(p.OCC(4) / (XNH * 0.03), 1.0, 1e-14);
  EXPECT_EQ(p.OCC(5), 0.0);
  const double want[] = {0.02, 0.05, 0.03};
  for (int J = 1; J <= 3; ++J) EXPECT_NEAR(p.FRACST(J) / want[J - 1], 1.0, 1e-14) << J;
  EXPECT_EQ(p.FRACST(4), 0.0);
  // Slots of a stage with fewer than five levels run on into the next.
  EXPECT_EQ(p.POP5(1, 1), p.OCC(1));
  EXPECT_EQ(p.POP5(2, 1), p.OCC(2));
  EXPECT_EQ(p.POP5(4, 1), p.OCC(4));
  EXPECT_EQ(p.POP5(5, 1), 0.0);
  EXPECT_EQ(p.POP5(1, 2), p.OCC(2));
  EXPECT_EQ(p.POP5(3, 2), p.OCC(4));
  EXPECT_EQ(p.POP5(1, 3), p.OCC(4));
}

TEST(RadthermNlterun, next_stage_below_the_top_and_untreated_element) {
  Helium he;
  auto& ion = he.a.ion;
  ion.ILOW(he.L, 2) = 1;
  ion.IMAX(he.L, 2) = 1;  // He II ground level from FRION and GSTAT1
  auto p = NLTERUN(he.L, 2, he.a.elem, ion, he.a.lev, he.d.model.HCKT, he.d.geom, he.a.JSTATWK);
  const double U2 = ion.PARTF(2, 2, he.L);
  EXPECT_NEAR(p.OCC(2) / (2e12 * 0.05 * 2.0 / U2), 1.0, 1e-14);
  EXPECT_NEAR(p.FRACST(2) / (0.05 * 2.0 / U2), 1.0, 1e-14);
  EXPECT_EQ(p.POP5(1, 2), p.OCC(2));

  ion.IMAX(he.L, 2) = 0;
  p = NLTERUN(he.L, 2, he.a.elem, ion, he.a.lev, he.d.model.HCKT, he.d.geom, he.a.JSTATWK);
  for (int i = 1; i <= NOCC; ++i) EXPECT_EQ(p.OCC(i), 0.0);
  for (int J = 1; J <= NSTG1; ++J) EXPECT_EQ(p.FRACST(J), 0.0);
}

}  // namespace
