// \brief The LTE start ionisation: the reference depth point of the stage
// choice, the populations per unit partition function and the stage above
// the last one treated.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nlterun/control/start_ionisation.hpp"
#include "rig.hpp"

namespace {

using namespace nlte;
using namespace testsupport;

TEST(StartIonisation, reference_point_is_the_hottest_from_the_first_cool_point_outwards) {
  const struct {
    std::vector<double> T;
    double TEFF, MDOT;
    int LREF;
  } cases[] = {
      {{50000, 42000, 39000, 41000, 30000}, 40000, 1.0, 4},
      {{50000, 42000, 39000, 41000, 30000}, 40000, 15.0, 5},  // 0.8 TEFF from 15e-6 Msun/yr on
      {{50000, 42000, 39000, 41000, 30000}, 40000, 14.99, 4},
      {{50000, 42000, 39000, 41000, 30000}, 20000, 1.0, 1},   // no point that cool
      {{50000, 39000, 41000, 41000, 30000}, 40000, 1.0, 3},   // the first of equal maxima
  };
  auto s = std::make_unique<State>();
  const AtomicData& a = s->atoms;
  for (const auto& c : cases) {
    core::Array1<double> T(41);
    for (int L = 1; L <= 5; ++L) T(L) = c.T[L - 1];
    EXPECT_EQ(reference_depth({5, c.TEFF, c.MDOT, T, a.iontab, a.basicdat, a.ioncat, a.levdat, a.ionpot,
                               s->setup.starcon.HCKT, s->rates.ionrange}),
              c.LREF)
        << c.TEFF << " " << c.MDOT;
  }
}

TEST(StartIonisation, populations_per_partition_function_and_the_stage_above) {
  for (int IONISSC : {-1, 100}) {
    SCOPED_TRACE(IONISSC);
    ControlRig rig(3);
    State& s = *rig.s;
    auto& tab = s.atoms.iontab;
    tab.NSTMAX(6) = 4;
    tab.NLEVEL(6, 2) = 1;
    tab.NLEVEL(7, 2) = 0;
    s.atoms.basicdat.JSTATWK(2) = 1;
    rig.rates.equion = [](int L, StartIonisation& st, core::Array1<int>& NS) {
      for (int K = 1; K <= 30; ++K) NS(K) = 0;
      for (int K : {2, 6, 7}) {
        NS(K) = 2;
        st.POPION(L, K, 1) = 0.3;
        st.POPION(L, K, 2) = 0.6;
        st.POPTOP(L, K) = 0.1;
      }
      st.POPION(L, 6, 4) = 9.0;
    };
    // Carbon's stages 1 and 2 are treated, stage 3 enters by its ground
    // level; the levels' data for the LTE factors.
    auto& cat = s.atoms.ioncat;
    for (int J = 1; J <= 3; ++J) {
      cat.IONNO(6, J) = 10 + J;
      s.atoms.levdat.GLEV(1, 10 + J) = J + 1;
      s.atoms.ionpot.IONPOT(6, J) = 90000.0 * J;
      tab.NLEVEL(6, J) = 1;
    }
    tab.NLEVEL(6, 2) = 1;
    s.atoms.basicdat.JSTATWK(6) = 7;
    for (int L = 1; L <= 3; ++L) {
      s.setup.starcon.HCKT(L) = 1.4387752 / s.run.T(L);
      s.rates.ionrange.IMAX(L, 6) = 2;
    }
    core::Array1<double> WNE(41), NE(41);
    GROUND1({3, 40000.0, 1.0, s.run.T, tab, s.atoms.basicdat, cat, s.atoms.levdat, s.atoms.ionpot,
             s.setup.starcon.HCKT, s.rates.ionrange},
            IONISSC, false, WNE, NE, s.iter.start, rig.rates, rig.out);
    const auto& P = s.iter.start.POPION;
    const auto& top = s.iter.start.POPTOP;
    for (int L = 1; L <= 3; ++L) {
      // Carbon (U = 2 in the stand-in): stages 1, 2 and the third from the
      // population above, stage 4 cleared.
      EXPECT_DOUBLE_EQ(P(L, 6, 1), 0.3 / 2.4);
      EXPECT_DOUBLE_EQ(P(L, 6, 2), 0.6 / 2.4);
      EXPECT_DOUBLE_EQ(P(L, 6, 3), 0.1 / 2.4);
      EXPECT_EQ(P(L, 6, 4), 0.0);
      EXPECT_EQ(top(L, 6), 0.0);
      // Helium has no stage above: the bare nucleus takes its weight 1.
      EXPECT_DOUBLE_EQ(P(L, 2, 2), 0.6 / 2.4);
      EXPECT_DOUBLE_EQ(top(L, 2), 0.1 / 1.2);
      // Nitrogen's last stage has no levels: left as the LTE balance gave it.
      EXPECT_EQ(P(L, 7, 2), 0.6);
      // The rate equations' LTE reference: a level of weight g and energy
      // E of a treated stage J holds n_J g exp(-hcE/kT) / U of the LTE
      // balance (U = 2 in the stand-in), the ground of the stage above the
      // treated range n_J g / U, per hydrogen atom.
      const LteStartTables& t = s.iter.start.tables;
      const double HCKT = s.setup.starcon.HCKT(L), g = 4.0, E = 30000.0;
      for (const auto& [J, n] : {std::pair{1, 0.3}, std::pair{2, 0.6}}) {
        EXPECT_NEAR(g * t.SAHAFAC(L, 6, J) * 1.2 * std::exp(HCKT * (t.XIK(6, J) - E)), n * g * std::exp(-HCKT * E) / 2.0,
                    1e-14)
            << J;
        // The same per weight at zero energy, without exp(-hc XIK/kT).
        EXPECT_DOUBLE_EQ(t.POPGRD(L, 6, J) * 1.2, n / 2.0) << J;
      }
      EXPECT_DOUBLE_EQ(g * t.SAHAFAC(L, 6, 3) * 1.2, 0.1 * g / 2.0);
      EXPECT_EQ(t.GGRND(6, 3), 4);  // the level data's ground weight
      EXPECT_EQ(t.GGRND(6, 4), 7);  // no levels: the weight above the highest listed stage
      EXPECT_EQ(t.GTOPK(6), 7);
      // Helium's bare nucleus: the population per weight above the top.
      EXPECT_DOUBLE_EQ(t.SAHATOP(L, 2) * 1.2 * 1.0, 0.1);
    }
    if (IONISSC == 100) {
      EXPECT_TRUE(rig.rates.setion.empty());
      EXPECT_EQ(rig.out.text(), "");
    } else {
      // T falls outward from 39500 K: point 1 is at or below TEFF already.
      const std::vector<std::tuple<int, int, int, int, int>> expected{
          {2, 2, 1, 2, 1}, {6, 2, 1, 2, 1}, {2, 2, 2, 2, 1}, {6, 2, 2, 2, 1}, {2, 2, 3, 2, 1}, {6, 2, 3, 2, 1}};
      EXPECT_EQ(rig.rates.setion, expected);
      EXPECT_EQ(rig.out.text(), "\n IONISATION STAGES WERE FIXED AT DEPTH POINT NO.   1 IONISSC =  -1\n\n");
    }
  }
}

// The stage choice settles the treated range only at the last depth point,
// where every depth takes the reference point's range; until then a depth
// holds a provisional one. The LTE reference of the rate equations must
// follow the settled range: the stage above it enters by its population per
// weight, the treated stages by their Saha-Boltzmann factors.
TEST(StartIonisation, lte_factors_follow_the_range_the_stage_choice_settles_at_the_last_point) {
  ControlRig rig(3);
  State& s = *rig.s;
  auto& tab = s.atoms.iontab;
  auto& cat = s.atoms.ioncat;
  tab.NSTMAX(6) = 4;
  for (int J = 1; J <= 3; ++J) {
    cat.IONNO(6, J) = 10 + J;
    s.atoms.levdat.GLEV(1, 10 + J) = J + 1;
    s.atoms.ionpot.IONPOT(6, J) = 90000.0 * J;
    tab.NLEVEL(6, J) = 1;
  }
  s.atoms.basicdat.JSTATWK(6) = 7;
  rig.rates.equion = [](int L, StartIonisation& st, core::Array1<int>& NS) {
    for (int K = 1; K <= 30; ++K) NS(K) = 0;
    NS(6) = 2;
    st.POPION(L, 6, 1) = 0.3;
    st.POPION(L, 6, 2) = 0.6;
    st.POPTOP(L, 6) = 0.1;
  };
  // Provisionally stage 1 alone at every depth; at the last point all
  // depths take stages 1 and 2, so stage 3 is the one above.
  auto& range = s.rates.ionrange;
  rig.rates.set_range = [&range](int K, int L) {
    range.ILOW(L, K) = 1;
    range.IMAX(L, K) = 1;
    if (L == 3)
      for (int Lp = 1; Lp <= 3; ++Lp) range.IMAX(Lp, K) = 2;
  };
  for (int L = 1; L <= 3; ++L) s.setup.starcon.HCKT(L) = 1.4387752 / s.run.T(L);
  core::Array1<double> WNE(41), NE(41);
  GROUND1({3, 40000.0, 1.0, s.run.T, tab, s.atoms.basicdat, cat, s.atoms.levdat, s.atoms.ionpot,
           s.setup.starcon.HCKT, range},
          -1, false, WNE, NE, s.iter.start, rig.rates, rig.out);
  const LteStartTables& t = s.iter.start.tables;
  for (int L = 1; L <= 3; ++L) {
    ASSERT_EQ(range.IMAX(L, 6), 2);
    const double HCKT = s.setup.starcon.HCKT(L);
    // Stage 2, treated: n_2 g exp(-hcE/kT) / U per hydrogen atom (U = 2).
    const double g = 3.0, E = 30000.0;
    EXPECT_NEAR(g * t.SAHAFAC(L, 6, 2) * 1.2 * std::exp(HCKT * (t.XIK(6, 2) - E)), 0.6 * g * std::exp(-HCKT * E) / 2.0,
                1e-14)
        << L;
    // Stage 3, above the range: its population per weight.
    EXPECT_DOUBLE_EQ(t.SAHAFAC(L, 6, 3) * 1.2, 0.1 / 2.0) << L;
  }
}

}  // namespace
