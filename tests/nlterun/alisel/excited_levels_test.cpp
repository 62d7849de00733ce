// \brief How many excited levels of a listed ion the accelerated operator
// treats: the threshold optical depth of the ground level at the depth where
// the continuum becomes thin, against the integral of a power-law opacity
// worked out by hand, and the counts that edge jumps and the continuum's
// optical depth give.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "nlterun/alisel/ali_selection.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr int NTZ = 7;
constexpr int K = 2, J = 2;  // helium II, the element's only entry
// The stellar radius in the units of the radii, which makes the integral
// rather than the opacity at the outer boundary carry the optical depth.
constexpr double SR = 0.5;
constexpr double FQ = 438908.0;  // ground threshold, Kayser

// Helium II listed alone at every depth; its ground-level opacity is the
// power law CHI(r) = B r^(p+1): OCCG = A r^p, ALF0G = 1, and OCCLG a fixed
// fraction c of OCCG, so the stimulated-emission factor 1 - c exp(-hc nu /
// k T(NTEX)) multiplies it.
struct Rig {
  ALISEL alisel;
  IONRANGE ionrange;
  AliLevelCounts counts;
  core::Array1<double> RR{core::NDMAX};
  core::Array1<double> HCKT{core::NDMAX};
  core::Array2<int> NLEVST{core::NELEM, atomic::KISN};
  FREQGRID grid;
  ExcitedLevelSelection sel;
  core::OutputChannel out;
  double p = -3.5, c = 0.4;

  Rig() {
    const double r[NTZ] = {1.0, 1.1, 1.3, 1.8, 3.0, 6.0, 20.0};
    for (int L = 1; L <= NTZ; ++L) {
      RR(L) = r[L - 1];
      HCKT(L) = 1.4388 / (40000.0 - 3000.0 * L);
      alisel.ITHR(L) = 1;
      alisel.ITHRK(K, L) = 1;
      ionrange.ICMAX(1, K, L) = J;
    }
    alisel.NSTSEL(K) = 1;
    NLEVST(K, J) = 3;
    for (int i = 1; i <= NALILEV; ++i) {
      alisel.ALF0G(i, 1) = 1.0;
      alisel.FQKTG(i, 1) = FQ / (i * i);
    }
    counts.NTEX = 3;
    for (int& v : counts.LEVELEX) v = -7;
    for (int& v : counts.LEVEXK) v = -7;
    grid.NF = 4;
    const double f[4] = {1e4, 5e4, 1e5, 5e5};
    for (int F = 1; F <= 4; ++F) grid.FREQ(F) = f[F - 1];
  }

  // Populations of one sweep with ground-level scale A; excited levels at
  // the fraction `excited` of the ground level.
  void populations(double A, double excited = 0.01) {
    for (int L = 1; L <= NTZ; ++L)
      for (int i = 1; i <= NALILEV; ++i) {
        alisel.OCCG(i, 1, L) = A * std::pow(RR(L), p) * (i == 1 ? 1.0 : excited);
        alisel.OCCLG(i, 1, L) = c * alisel.OCCG(i, 1, L);
      }
  }

  // The ground level's threshold optical depth at NTEX for scale A: the
  // opacity at the outer boundary plus the integral of B r^(p+1) dr / SR.
  double tau(double A) const {
    const int NTEX = counts.NTEX;
    const double B = A * (1.0 - c * std::exp(-HCKT(NTEX) * FQ));
    const double integral = p == -2.0 ? std::log(RR(NTZ) / RR(NTEX))
                                      : (std::pow(RR(NTZ), p + 2) - std::pow(RR(NTEX), p + 2)) / (p + 2);
    return B * std::pow(RR(NTZ), p + 1) + B / SR * integral;
  }

  void sweep() {
    ThresholdModel m{RR, SR, HCKT, NLEVST, grid, NTZ};
    for (int L = 1; L <= NTZ; ++L) sel.SELEX(K, L, m, alisel, ionrange, counts, out);
  }
};

// The integers of a printed list after its text.
std::vector<int> values(const std::string& line) {
  std::istringstream in(line.substr(line.find('=') + 1));
  std::vector<int> v;
  for (int x; in >> x;) v.push_back(x);
  return v;
}

// A ground level just thicker than 5 at NTEX lets the excited levels in,
// just thinner keeps them out; the first sweep of a run integrates once its
// own opacities further out are known.
TEST(ExcitedLevels, GroundThresholdDepthDecides) {
  struct Case {
    double p;       // the opacity goes as r^(p+1)
    double target;  // the hand-worked optical depth
    int count;
    bool printed;
  };
  const std::vector<Case> cases = {
      {-3.5, 5.0 * (1 + 1e-9), 2, true}, {-3.5, 5.0 * (1 - 1e-9), 0, false}, {-3.5, 40.0, 2, true},
      {-2.0, 5.0 * (1 + 1e-9), 2, true}, {-2.0, 5.0 * (1 - 1e-9), 0, false},  // 1/r: a logarithm
      {-2.0 + 1e-7, 5.0 * (1 - 1e-9), 0, false}, {0.5, 5.0 * (1 + 1e-9), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " tau " << c.target);
    Rig rig;
    rig.p = c.p;
    rig.counts.LEVEXK(5, 3) = 9;
    const double A = c.target / rig.tau(1.0);
    rig.populations(A);
    rig.sweep();
    EXPECT_EQ(rig.counts.LEVELEX(1), c.count);
    EXPECT_EQ(rig.counts.LEVEXK(K, J), c.count);
    const std::string text = rig.out.text();
    EXPECT_EQ(text.find("LEVELS USED IN ALI-PROCEDURE :") != std::string::npos, c.printed) << text;
    if (c.printed) {
      // An empty line, the heading, the two lists (element index fastest in
      // the second), an empty line.
      std::istringstream lines(text);
      std::vector<std::string> line;
      for (std::string l; std::getline(lines, l);) line.push_back(l);
      ASSERT_EQ(line.size(), 5u);
      EXPECT_EQ(line[0], "");
      EXPECT_EQ(line[4], "");
      EXPECT_EQ(line[2].rfind(" LEVELEX = ", 0), 0u);
      EXPECT_EQ(line[3].rfind(" LEVEXK = ", 0), 0u);
      const std::vector<int> levelex = values(line[2]), levexk = values(line[3]);
      EXPECT_EQ(levelex.size(), 27u);
      ASSERT_EQ(levexk.size(), 240u);
      EXPECT_EQ(levexk[(3 - 1) * 30 + 5 - 1], 9);  // LEVEXK(5, 3)
    }
  }
}

// At NTEX the opacities further out are those of the previous sweep: the
// interval from NTEX to the next point is the power law through the new
// value at NTEX and the old one beyond.
TEST(ExcitedLevels, LaterSweepUsesEarlierOpacitiesFurtherOut) {
  Rig rig;
  const double A1 = 100.0 / rig.tau(1.0);
  rig.populations(A1);
  rig.sweep();
  ASSERT_EQ(rig.counts.LEVEXK(K, J), 2);

  // Second sweep: every population a hundred times lower, so that with its
  // own opacities the ground level would be thin (tau 1).
  const double f = 0.01;
  const int NTEX = rig.counts.NTEX;
  const double B1 = A1 * (1.0 - rig.c * std::exp(-rig.HCKT(NTEX) * FQ));
  auto chi1 = [&](int l) { return B1 * std::pow(rig.RR(l), rig.p + 1); };
  // The first interval, a power law through f chi1(NTEX) and chi1(NTEX+1):
  // integral of C0 (r/r0)^s dr = (C1 r1 - C0 r0) / (s + 1).
  const double r0 = rig.RR(NTEX), r1 = rig.RR(NTEX + 1);
  const double C0 = f * chi1(NTEX), C1 = chi1(NTEX + 1);
  const double s = std::log(C1 / C0) / std::log(r1 / r0);
  const double first = (C1 * r1 - C0 * r0) / ((s + 1) * SR);
  const double rest =
      chi1(NTZ) + B1 / (SR * (rig.p + 2)) * (std::pow(rig.RR(NTZ), rig.p + 2) - std::pow(r1, rig.p + 2));
  const double expected = first + rest;
  ASSERT_GT(expected, 5.0);  // the old opacities keep the levels in
  rig.counts.LEVEXK(K, J) = -7;
  rig.populations(A1 * f);
  rig.sweep();
  EXPECT_EQ(rig.counts.LEVEXK(K, J), 2);

  // And when that mixed optical depth sits just under 5 the levels go out.
  Rig low;
  const double A2 = A1 * 5.0 * (1 - 1e-9) / expected;
  low.populations(A2);
  low.sweep();
  ASSERT_EQ(low.counts.LEVEXK(K, J), 2);  // its own first sweep: 100 * 5 / expected > 5
  low.populations(A2 * f);
  low.sweep();
  EXPECT_EQ(low.counts.LEVEXK(K, J), 0);
}

// The excited levels once the ground level is thick: a small edge jump lets
// a level in at once; otherwise a grid frequency at or below its threshold
// whose next point is optically thick (1000) at NTEX must exist.
TEST(ExcitedLevels, CountsFromEdgeJumpAndContinuum) {
  struct Case {
    const char* what;
    int NLEVST;
    double DTAUED;   // edge jump; R = DTAUED * 0.01
    double tauNext;  // TAUCONT at NTEX of grid points 2..4
    double FQ2;      // threshold of the excited levels
    int count;       // -7: unchanged; -1: the run stops
  };
  const std::vector<Case> cases = {
      {"small jump", 3, 9.99, 0.0, 2e4, 2},
      {"large jump, thick continuum below the threshold", 3, 10.5, 1000.0, 1e4, 2},
      {"large jump, threshold below the grid", 3, 10.5, 1000.0, 9e3, -1},
      {"large jump, continuum thin", 3, 10.5, 999.0, 5e5, -1},
      {"five levels at most", 9, 1.0, 0.0, 2e4, 4},
      {"ground level only", 1, 10.5, 0.0, 2e4, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.NLEVST(K, J) = c.NLEVST;
    rig.alisel.DTAUED(K, J) = c.DTAUED;
    for (int L = 1; L <= NTZ; ++L)
      for (int F = 2; F <= 4; ++F) rig.grid.TAUCONT(F, L) = L == rig.counts.NTEX ? c.tauNext : 1e6;
    for (int i = 2; i <= NALILEV; ++i) rig.alisel.FQKTG(i, 1) = c.FQ2;
    rig.populations(50.0 / rig.tau(1.0));
    if (c.count == -1) {
      const core::Stop stop = testsupport::stop_of([&] { rig.sweep(); });
      EXPECT_EQ(stop.stop_text(), "FREQUENCY OUT OF RANGE IN SELEX");
      ASSERT_EQ(stop.reason_lines().size(), 2u);
      EXPECT_EQ(stop.reason_lines()[0], "FREQUENCY OUT OF RANGE IN SELEX");
      EXPECT_NE(stop.reason_lines()[1].find("FQKTG1="), std::string::npos);
      continue;
    }
    rig.sweep();
    EXPECT_EQ(rig.counts.LEVELEX(1), c.count);
    EXPECT_EQ(rig.counts.LEVEXK(K, J), c.count);
  }
}

// The outer boundary as the thin point: the optical depth is the opacity
// there, and exactly 5 is not enough.
TEST(ExcitedLevels, ThinAtTheOuterBoundary) {
  for (const double tau : {5.0, 5.0 + 1e-12}) {
    Rig rig;
    rig.counts.NTEX = NTZ;
    rig.c = 0.0;
    rig.populations(1.0);
    rig.alisel.OCCG(1, 1, NTZ) = tau / rig.RR(NTZ);  // exact in binary: CHI = 5 at the boundary
    rig.sweep();
    EXPECT_EQ(rig.counts.LEVEXK(K, J), tau > 5.0 ? 2 : 0) << tau;
  }
}

TEST(ExcitedLevels, Stops) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> set;
    std::string stop;
  };
  const std::vector<Case> cases = {
      {"element without entries", [](Rig& r) { r.alisel.NSTSEL(K) = 0; }, "SELEX: NO ENTRIES OF THE ELEMENT"},
      {"element met with a full list",
       [](Rig& r) {
         for (int L = 1; L <= NTZ; ++L) r.alisel.ITHRK(K, L) = 2;
       },
       "SELEX: NO ENTRIES OF THE ELEMENT"},
      {"inverted edge further out",
       [](Rig& r) {
         r.alisel.OCCLG(1, 1, 5) = 1e9 * r.alisel.OCCG(1, 1, 5);
       },
       "SELEX: NO POSITIVE THRESHOLD OPACITY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.populations(50.0 / rig.tau(1.0));
    c.set(rig);
    EXPECT_EQ(testsupport::stop_text([&] { rig.sweep(); }), c.stop);
  }
}

// Before the thin depth is known nothing is stored or counted.
TEST(ExcitedLevels, NothingBeforeTheThinDepthIsKnown) {
  Rig rig;
  rig.populations(50.0 / rig.tau(1.0));
  rig.counts.NTEX = 0;
  rig.sweep();
  for (int L = 1; L <= NTZ; ++L) EXPECT_EQ(rig.sel.CHI(1, L, 1), 0.0);
  EXPECT_EQ(rig.counts.LEVEXK(K, J), -7);
  EXPECT_EQ(rig.out.text(), "");
}

}  // namespace
