// \brief The two passes end to end on a line-free grid: the continuum
// moments kept per grid point, a normalised flux of 1 and blocking factors
// of 1; a line in reach changes both.
#include "formal/spectrum/emergent_spectrum.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "formal/spectrum/spectrum_world.hpp"
#include "support/stops.hpp"

namespace {

using namespace formal;

constexpr int N = NDMAX;

// A wind from 1 to 10 R* at 1000 km/s with a thin continuum; one line at
// 4000 Angstrom acting at grid points 1 and 2 only when `with_line`.
struct Grid : formaltest::SpectrumWorld {
  std::unique_ptr<nlte::HYDGRID> hyd = std::make_unique<nlte::HYDGRID>();
  core::Array2<double> XJ{NFLXMAX, N}, XH{NFLXMAX, N};
  KeptArrays kept;
  static constexpr int NPOINTS = 6;

  explicit Grid(bool with_line)
      : SpectrumWorld(
            NDMAX, 5, [](double t) { return 1.0 + 9.0 * t * t; }, [](double r) { return 0.1 + 0.9 * (1.0 - 1.0 / r); },
            {3995.0, 4005.0, 4800.0, 5000.0, 5200.0, 5400.0}, 16000.0, 1e8) {
    continuum([&](int L) { return 0.3 / (RR(L) * RR(L)); }, [](int) { return BNUE2(4500.0, 15000.0) * 0.3; });
    lines = std::make_unique<LineOpacityTable>(1, N);
    for (int L = 1; L <= N; ++L) {
      hyd->dilm(6, L) = 0.25;  // only the moments' ratios are looked at here
      lines->OPAL(L, 1) = 5.0;
      lines->SLINE(L, 1) = 0.0;
    }
    hyd->NJSCAT = 0;
    lines->VRATIO(1) = 50.0;
    lines->WLSLOT(1) = 4000.0;
    lines->KEL(1) = 1;
    lines->IELION(1) = 11;
    // The index: the line at points 1 and 2 (through every bin) or nowhere.
    for (int K = 1; K <= NPOINTS; ++K)
      for (int b = 1; b <= NVBIN; ++b) {
        index->IVECTOR(K, b, 1) = 1;
        index->IVECTOR(K, b, 2) = with_line && K <= 2 ? 1 : 0;
      }
    kept.allocate();
  }
  EmergentSpectrum run() {
    core::OutputChannel out;
    const SpectrumSetup s = setup();
    const std::vector<PointResult> c = formal_pass(NPOINTS, true, s, out);
    store_continuum(c, true, XJ, XH);
    const std::vector<PointResult> l = formal_pass(NPOINTS, false, s, out);
    blocking_factors(l, N, *hyd, XJ, XH, kept);
    return emergent_spectrum(l, XH);
  }
};

TEST(EmergentSpectrum, line_free_points_have_unit_normalised_flux_and_blocking_factors) {
  for (bool with_line : {false, true}) {
    Grid g(with_line);
    const EmergentSpectrum e = g.run();
    ASSERT_EQ(e.FNORM.size(), static_cast<std::size_t>(Grid::NPOINTS));
    for (int K = 1; K <= Grid::NPOINTS; ++K) {
      const bool line = with_line && K <= 2;
      EXPECT_GT(e.HCONT[K - 1], 0.0);
      EXPECT_EQ(e.HCONT[K - 1], g.XH(K, 1));
      const int jr = Grid::NPOINTS + 1 - K;
      if (!line) {
        EXPECT_EQ(e.FNORM[K - 1], 1.0) << K;
        for (int L = 1; L <= N; ++L) {
          EXPECT_EQ(g.kept.CORRJ(jr, L), 1.0) << K << " " << L;
          EXPECT_EQ(g.kept.CORRH(jr, L), 1.0) << K << " " << L;
        }
      } else {
        // A pure absorber (S = 0) removes flux and mean intensity.
        EXPECT_LT(e.FNORM[K - 1], 0.999) << K;
        EXPECT_LT(g.kept.CORRJ(jr, N), 0.999) << K;
      }
    }
  }
}

TEST(EmergentSpectrum, zero_continuum_flux_stops) {
  std::vector<PointResult> line(1, PointResult(N));
  core::Array2<double> XH(2, N);
  EXPECT_NE(testsupport::stop_text([&] { emergent_spectrum(line, XH); }).find("CONTINUUM FLUX ZERO"),
            std::string::npos);
}

}  // namespace
