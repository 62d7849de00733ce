// \brief Bound-free data of the continuum: hydrogenic and tabulated
// threshold cross sections, the fit exponents, designation groups, parent
// levels, the read cursor from one ion to the next, the re-read of the
// stores when the slot numbering changes, and the stops on bad data.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "atomic/photoionisation.hpp"
#include "radtherm/bound_free_data.hpp"
#include "radtherm/photo_atoms.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;
using namespace radtherm::testing;

constexpr double SAHAREC = 2.0707006857354118e-16;

// The edge tables of stages JLOW..JHIGH of element K at the first depth.
EDGETAB edges_of(const PhotoAtoms& a, int K, int JLOW, int JHIGH, PHOTODAT& store, ATOMUNITS& units) {
  EDGETAB e;
  OCCBF(1, K, JLOW, JHIGH, a.elem, a.ion, a.atoms, SAHAREC, store, units, e);
  return e;
}

EDGETAB edges_of(const PhotoAtoms& a, int K, int JLOW, int JHIGH) {
  PHOTODAT store;
  ATOMUNITS units = a.units();
  return edges_of(a, K, JLOW, JHIGH, store, units);
}

// Seaton's bound-free Gaunt factor at the threshold of shell n.
double gaunt_threshold(int n) {
  const double a = std::pow(n, -2.0 / 3.0);
  return 1.0 - 0.1728 * a - 0.0496 * a * a;
}

TEST(RadthermBoundFree, hydrogenic_threshold_cross_sections_are_kramers_times_the_gaunt_factor) {
  // H I and C VI without data: Kramers' value (Gaunt factor 1); He II with
  // data holding the threshold Gaunt factor.
  PhotoAtoms a;
  a.add_ion(1, 1, 1, RYD, hydrogenic_levels(1, 5));
  a.add_ion(2, 2, 2, 4 * RYD, hydrogenic_levels(2, 5));
  a.add_ion(3, 6, 6, 36 * RYD, hydrogenic_levels(6, 5));
  std::vector<PhotoDatum> he2;
  for (int n = 1; n <= 5; ++n) he2.push_back({n, 1, 7.91 * n / 4.0 * gaunt_threshold(n), 1.0, 3.0});
  a.add_photo(2, he2);
  struct Case {
    int K, J, Z;
    bool data;
  };
  for (const Case c : {Case{1, 1, 1, false}, Case{2, 2, 2, true}, Case{6, 6, 6, false}}) {
    const EDGETAB e = edges_of(a, c.K, c.J, c.J);
    for (int n = 1; n <= 5; ++n) {
      const double g = c.data ? gaunt_threshold(n) : 1.0;
      EXPECT_NEAR(e.SIG0(n, c.J) / (7.91e-18 * n / (c.Z * c.Z) * g), 1.0, 1e-3) << c.Z << " n=" << n;
      EXPECT_NEAR(e.FQ1(n, c.J) / (c.Z * c.Z * RYD / (n * n)), 1.0, 1e-12);
      EXPECT_EQ(e.FQKT(n, c.J), e.FQ1(n, c.J));
      EXPECT_EQ(e.ALPHA(n, c.J), c.data ? 1.0 : 2.0);
      EXPECT_EQ(e.S(n, c.J), c.data ? 3.0 : 2.0);
      // Top stage: the next ion's ground weight is that above the element.
      EXPECT_DOUBLE_EQ(e.GRAT(n, c.J), 2.0 * n * n * SAHAREC / 1.0);
    }
  }
}

TEST(RadthermBoundFree, fit_exponents_are_held_between_one_and_five_in_half_steps) {
  PhotoAtoms a;
  a.add_ion(1, 1, 1, RYD, hydrogenic_levels(1, 5));
  const double s_in[] = {0.7, 7.0, 2.3, 2.2, 3.0};
  const double s_out[] = {1.0, 5.0, 2.5, 2.0, 3.0};
  std::vector<PhotoDatum> d;
  for (int n = 1; n <= 5; ++n) d.push_back({n, 1, 1.0, 0.25 * n, s_in[n - 1]});
  a.add_photo(1, d);
  const EDGETAB e = edges_of(a, 1, 1, 1);
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(e.S(n, 1), s_out[n - 1]) << s_in[n - 1];
    EXPECT_EQ(e.ALPHA(n, 1), 0.25 * n);
  }
}

TEST(RadthermBoundFree, cursor_starts_afresh_at_every_ion_and_parents_come_from_the_next_ion) {
  // He I: two levels; its data hold a second datum for level 2 and a datum
  // for a level the ion does not have, which must not reach He II.
  PhotoAtoms a;
  a.add_ion(1, 2, 1, 198310.7, {{0.0, 1, 1}, {159856.0, 2, 3}});
  a.add_ion(2, 2, 2, 438908.9, {{0.0, 1, 2}, {329179.3, 2, 8}});
  a.add_photo(1, {{1, 1, 7.0, 1.0, 2.0}, {2, 2, 3.0, 1.0, 2.0}, {2, 1, 9.0, 1.0, 2.0}, {3, 1, 5.0, 1.0, 2.0}});
  a.add_photo(2, {{1, 1, 1.5, 1.0, 3.0}, {2, 1, 2.5, 1.0, 3.0}});
  const EDGETAB e = edges_of(a, 2, 1, 2);
  // He I level 2 takes its first datum, whose parent is He II level 2.
  EXPECT_DOUBLE_EQ(e.SIG0(1, 1), 7.0e-18);
  EXPECT_DOUBLE_EQ(e.SIG0(2, 1), 3.0e-18);
  EXPECT_DOUBLE_EQ(e.FQKT(2, 1), 198310.7 - 159856.0 + 329179.3);
  EXPECT_DOUBLE_EQ(e.FQ1(2, 1), 198310.7 - 159856.0);
  EXPECT_DOUBLE_EQ(e.GRAT(2, 1), 3.0 * SAHAREC / 2.0);  // He II ground weight
  // He II reads its own data from the start.
  EXPECT_DOUBLE_EQ(e.SIG0(1, 2), 1.5e-18);
  EXPECT_DOUBLE_EQ(e.SIG0(2, 2), 2.5e-18);
  EXPECT_EQ(e.S(1, 2), 3.0);
}

TEST(RadthermBoundFree, top_stage_below_the_highest_listed_one_uses_the_next_ions_ground_weight) {
  PhotoAtoms a;
  a.add_ion(1, 2, 1, 198310.7, {{0.0, 1, 1}});
  a.add_ion(2, 2, 2, 438908.9, {{0.0, 1, 2}});
  a.atoms.basic.JSTATWK(2) = 1;  // bare helium
  const EDGETAB e = edges_of(a, 2, 1, 1);
  EXPECT_DOUBLE_EQ(e.GRAT(1, 1), 1.0 * SAHAREC / 2.0);
}

TEST(RadthermBoundFree, designation_groups_share_the_cross_section_of_their_shell) {
  // Levels 2 and 3 of the n = 2 shell in group 1 with factors 1 and 2;
  // level 1 in group 2, whose parent is therefore level 2 of the next ion.
  PhotoAtoms a;
  a.add_ion(1, 2, 1, 198310.7, {{0.0, 1, 1}, {159856.0, 2, 3}, {166277.4, 2, 9}});
  a.add_ion(2, 2, 2, 438908.9, {{0.0, 1, 2}, {329179.3, 2, 8}});
  a.add_designations(1, {{1, "1s 01g02 02 "}, {2, "2s 01g02 01 "}, {3, "2p 02g06 01 "}});
  const EDGETAB e = edges_of(a, 2, 1, 2);
  const double f2 = 198310.7 - 159856.0, f3 = 198310.7 - 166277.4;
  EXPECT_NEAR(e.SIG0(2, 1) / (3.0 * 1.0 / 12.0 * 8.6723e-13 / (2.0 * f2)), 1.0, 1e-14);
  EXPECT_NEAR(e.SIG0(3, 1) / (9.0 * 2.0 / 12.0 * 8.6723e-13 / (2.0 * f3)), 1.0, 1e-14);
  EXPECT_NEAR(e.SIG0(1, 1) / (1.0 * 1.0 / 1.0 * 8.6723e-13 / (1.0 * (198310.7 + 329179.3))), 1.0, 1e-14);
  EXPECT_DOUBLE_EQ(e.FQKT(1, 1), 198310.7 + 329179.3);
}

TEST(RadthermBoundFree, equivalent_electrons_by_shell) {
  atomic::BASICDAT b;
  b.NOEL(1) = 2;
  b.INOEL(1) = 3;  // levels 1..3 have NOEL electrons
  b.NOEL(2) = 4;
  b.INOEL(2) = 600;  // 6 unless n = 3
  struct Case {
    int L, I, N, want;
  };
  for (const Case c : {Case{1, 1, 1, 2}, Case{3, 1, 2, 2}, Case{4, 1, 2, 1}, Case{1, 2, 2, 6}, Case{9, 2, 3, 4}})
    EXPECT_EQ(atomic::NELF(c.L, c.I, c.N, b), c.want) << c.L << " " << c.I << " " << c.N;
}

TEST(RadthermBoundFree, stores_are_read_again_when_the_slot_numbering_changes) {
  PhotoAtoms a;
  a.add_ion(1, 1, 1, RYD, hydrogenic_levels(1, 1));
  a.add_ion(2, 2, 2, 4 * RYD, hydrogenic_levels(2, 1));
  a.add_photo(1, {{1, 1, 6.3, 1.0, 3.0}});
  a.add_photo(2, {{1, 1, 1.6, 1.0, 3.0}});
  PHOTODAT store;
  ATOMUNITS units = a.units();
  EXPECT_DOUBLE_EQ(edges_of(a, 1, 1, 1, store, units).SIG0(1, 1), 6.3e-18);
  a.elem.ISLOT(1) = 2;
  a.elem.ISLOT(2) = 1;
  EXPECT_DOUBLE_EQ(edges_of(a, 1, 1, 1, store, units).SIG0(1, 1), 6.3e-18);
  EXPECT_DOUBLE_EQ(edges_of(a, 2, 2, 2, store, units).SIG0(1, 2), 1.6e-18);
}

TEST(RadthermBoundFree, bad_data_stop_with_their_message) {
  struct Case {
    const char* what;
    std::function<void(PhotoAtoms&)> spoil;
    std::string stop;
  };
  const Case cases[] = {
      {"count differs from the catalogue", [](PhotoAtoms& a) { a.atoms.ioncat2.NPHI(1) = 1; }, "CHECK PHOTO DATA"},
      {"levels out of order",
       [](PhotoAtoms& a) { a.add_photo(1, {{2, 1, 1.0, 1.0, 2.0}, {1, 1, 1.0, 1.0, 2.0}}); }, "SUB11"},
      {"too many data", [](PhotoAtoms& a) { a.atoms.ioncat2.NPHI(1) = 107; }, "NUMBER OF SA-DATA IS TOO LARGE"},
      {"shell above 10",
       [](PhotoAtoms& a) {
         a.atoms.lev.NQLEV(2, 1) = 11;
         a.add_designations(1, {{2, "2s 01g02 01 "}});
       },
       "MAIN QUANTUM NO. GT.10!"},
      {"designation of a missing level", [](PhotoAtoms& a) { a.add_designations(1, {{7, "2s 01g02 01 "}}); },
       "PHINIT: DESIGNATION OF A LEVEL THE ION DOES NOT HAVE"},
      {"level above the ionisation energy", [](PhotoAtoms& a) { a.atoms.lev.XLEVEL(2, 1) = 2.0 * RYD; },
       "BETASFR: FQKT<=0"},
      {"tabulated cross sections", [](PhotoAtoms& a) { a.elem.NTAB(1) = 3; },
       " NO EXACT PH-IONIS.-X-SECTIONS (UNIT17) AVAILABLE"},
  };
  for (const Case& c : cases) {
    PhotoAtoms a;
    a.add_ion(1, 1, 1, RYD, hydrogenic_levels(1, 3));
    a.add_photo(1, {{1, 1, 6.3, 1.0, 3.0}, {2, 1, 13.8, 1.0, 3.0}});
    c.spoil(a);
    EXPECT_EQ(testsupport::stop_text([&] { (void)edges_of(a, 1, 1, 1); }), c.stop) << c.what;
  }
}

}  // namespace
