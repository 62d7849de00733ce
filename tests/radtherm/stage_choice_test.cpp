// \brief The choice of ionisation stages: the range around the most
// populated stage, rare elements, the common range of an element, the
// switch-offs by effective temperature and the numbering of the ions.
#include <gtest/gtest.h>

#include <string>

#include "radtherm/stage_choice.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

// Every element with four stages of level data; hydrogen and helium the
// most abundant, the others at 1e-5 down to 1e-5 / 30.
struct Stages {
  ELEMTAB elem;
  IONIS ion;
  core::Array1<int> ISLOT{IIN};
  core::OutputChannel out;
  double TEFF = 35000.0;
  int ISTAGE = 0;

  Stages() {
    int I = 0;
    for (int K = 1; K <= NELEM; ++K) {
      elem.IONMAX(K) = 4;
      for (int J = 1; J <= 4; ++J) {
        elem.IONNO(K, J) = ++I;
        ion.NLEV(K, J) = 3;
      }
      elem.EPSEL(K) = 1e-5 / K;
      ion.SUMPR(K) = 1.0;
    }
    elem.EPSEL(1) = 1.0;
    elem.EPSEL(2) = 0.1;
    const int icalc[NCALC] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i = 1; i <= NCALC; ++i) elem.ICALC(i) = icalc[i - 1];
  }

  void call(int K, int L, int IS, int J, int LTEFF = 1) {
    SETION({K, IS, L, J}, TEFF, elem, LTEFF, ISTAGE, ion, ISLOT, out);
  }
};

TEST(RadthermSetion, range_around_the_most_populated_stage) {
  const struct {
    int IS, J, ILOW, IMAX;
  } cases[] = {{1, 1, 1, 1}, {2, 1, 1, 2}, {5, 1, 1, 3}, {2, 2, 1, 2}, {4, 4, 2, 4}, {6, 3, 2, 4}, {3, 2, 1, 3}};
  for (const auto& c : cases) {
    Stages s;
    s.call(2, 1, c.IS, c.J);
    EXPECT_EQ(s.ion.ILOW(1, 2), c.ILOW) << c.IS << " " << c.J;
    EXPECT_EQ(s.ion.IMAX(1, 2), c.IMAX) << c.IS << " " << c.J;
  }
}

TEST(RadthermSetion, rare_elements_are_left_out) {
  // ICALC(9) = 9 with 1e-5/9; 1.5e-8 times hydrogen is 1.5e-8.
  const struct {
    double eps;
    bool kept;
  } cases[] = {{1e-5 / 9, true}, {1.5e-8, true}, {1.4e-8, false}, {1e-6, true}};
  for (const auto& c : cases) {
    Stages s;
    s.elem.EPSEL(12) = c.eps;
    s.call(12, 1, 3, 2);
    s.call(12, NDMAX, 3, 2);
    EXPECT_EQ(s.ion.IMAX(NDMAX, 12) != 0, c.kept) << c.eps;
    EXPECT_EQ(s.ion.NLEV(12, 1) != 0, c.kept) << c.eps;
  }
}

TEST(RadthermSetion, common_range_of_an_element) {
  // Outer range 1..3 and inner range 4..6 (span 5) or 2..4 (span 3).
  const struct {
    int IS, Jin;
    double SUMPR;
    int LO, HI;
  } cases[] = {{7, 5, 1.0, 2, 4}, {7, 5, 1e20, 1, 3}, {7, 3, 1e30, 2, 4}, {7, 3, 1e50, 1, 3}};
  for (const auto& c : cases) {
    Stages s;
    s.elem.IONMAX(3) = 8;
    s.call(3, 1, 5, 1);
    s.ion.SUMPR(3) = c.SUMPR;
    s.call(3, NDMAX, c.IS, c.Jin);
    for (int L : {1, 20, NDMAX}) {
      EXPECT_EQ(s.ion.ILOW(L, 3), c.LO) << c.Jin << " " << c.SUMPR;
      EXPECT_EQ(s.ion.IMAX(L, 3), c.HI) << c.Jin << " " << c.SUMPR;
    }
  }
  // An outer top above the current top stage keeps the lower end.
  Stages s;
  s.call(3, 1, 6, 5);  // 4..6
  s.call(3, NDMAX, 3, 1);  // 1..3
  EXPECT_EQ(s.ion.ILOW(20, 3), 1);
  EXPECT_EQ(s.ion.IMAX(20, 3), 3);
}

TEST(RadthermSetion, carbon_is_cut_below40000_k) {
  for (const double TEFF : {39999.0, 40000.0}) {
    Stages s;
    s.TEFF = TEFF;
    s.ISTAGE = 1;
    s.call(6, 1, 5, 4);  // 3..5
    s.call(6, NDMAX, 5, 4);
    const bool cut = TEFF < 40000.0;
    EXPECT_EQ(s.ion.ILOW(1, 6), cut ? 2 : 3);
    EXPECT_EQ(s.ion.IMAX(1, 6), cut ? 4 : 5);
    EXPECT_EQ(s.out.text().find("C -- WAS REDUCED!") != std::string::npos, cut);
    EXPECT_NE(s.out.text().find(cut ? " ILOW=   2 IMAX=   4 K=   6" : " ILOW=   3 IMAX=   5 K=   6"),
              std::string::npos);
  }
}

TEST(RadthermSetion, switch_offs_by_effective_temperature_and_numbering) {
  for (const double TEFF : {32000.0, 32000.5}) {
    Stages s;
    s.TEFF = TEFF;
    // Element 1..30 at the outer point and then at the innermost point.
    for (int L : {1, NDMAX})
      for (int K = 1; K <= NELEM; ++K) s.call(K, L, 2, 1);
    const bool hot = TEFF > 32000.0;
    for (int K : {9, 11, 19}) EXPECT_EQ(s.ion.IMAX(NDMAX, K) == 0, !hot) << K;
    for (int K : {13, 22, 23, 27, 29, 30}) EXPECT_EQ(s.ion.NLEV(K, 1) == 0, hot) << K;
    // Numbered over the elements still in, two stages each.
    int n = 0;
    for (int K = 1; K <= NELEM; ++K) {
      if (s.ion.NLEV(K, 4) == 0) {
        EXPECT_EQ(s.ISLOT(s.elem.IONNO(K, 1)), 0) << K;
        continue;
      }
      EXPECT_EQ(s.ISLOT(s.elem.IONNO(K, 1)), ++n) << K;
      EXPECT_EQ(s.ISLOT(s.elem.IONNO(K, 2)), ++n) << K;
      EXPECT_EQ(s.ISLOT(s.elem.IONNO(K, 3)), 0) << K;
    }
    EXPECT_GT(n, 30);
  }
}

TEST(RadthermSetion, too_many_ions_burst) {
  // Below 32000 K F, Na and K are off: 25 further elements of three stages
  // fill the 75 slots; one more stage does not fit.
  for (const bool one_more : {false, true}) {
    Stages s;
    s.TEFF = 30000.0;
    for (int K = 1; K <= NELEM; ++K) s.elem.EPSEL(K) = 1.0;
    s.ion.NLEV(4, 4) = 0;
    if (!one_more) s.ion.NLEV(5, 4) = 0;
    const auto run = [&] {
      for (int L : {1, NDMAX})
        for (int K = 1; K <= NELEM; ++K) {
          if (s.ion.NLEV(K, 4) == 0) continue;
          if (K == 5)
            s.call(K, L, 1, 1);  // a single stage
          else
            s.call(K, L, 3, 2);
        }
    };
    if (one_more) {
      EXPECT_EQ(testsupport::stop_text(run), "BURST OF IELNO");
    } else {
      run();
      EXPECT_EQ(s.ISLOT(s.elem.IONNO(30, 3)), 75);
    }
  }
}

}  // namespace
