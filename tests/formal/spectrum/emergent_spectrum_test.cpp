// \brief The two passes end to end on a line-free grid: the continuum
// moments kept per grid point, a normalised flux of 1 and blocking factors
// of 1; a line in reach changes both.
#include "formal/spectrum/emergent_spectrum.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "formal/model/lower_boundary.hpp"
#include "support/stops.hpp"

namespace {

using namespace formal;

constexpr int N = NDMAX;

struct Grid {
  core::Array1<double> RR{N}, VEL{N}, TEMP{N};
  std::unique_ptr<RayGrid> rays = std::make_unique<RayGrid>(N, 5);
  core::Array2<double> DOPRAT{NELEM, N};
  core::Array1<double> WAVEL{NFLXMAX}, YOPAC{NFLXMAX};
  core::Array1<int> KOPAC{NFLXMAX};
  core::Array2<double> COPAC{N, 2}, CEMIS{N, 2}, CEMISC{N, 2};
  core::Array1<double> COPBOT{2}, OPRATIO{2};
  ContinuumTables cont{COPAC, CEMIS, CEMISC, COPBOT, OPRATIO};
  std::unique_ptr<BoundaryTable> boundary = std::make_unique<BoundaryTable>();
  std::unique_ptr<FORMCTL> ctl = std::make_unique<FORMCTL>();
  std::unique_ptr<FORMPAR> par = std::make_unique<FORMPAR>();
  std::unique_ptr<LineIndex> index = std::make_unique<LineIndex>();
  LineOpacityTable lines{1, N};
  std::unique_ptr<nlte::HYDGRID> hyd = std::make_unique<nlte::HYDGRID>();
  core::Array2<double> XJ{NFLXMAX, N}, XH{NFLXMAX, N};
  KeptArrays kept;
  static constexpr int NFACT = 6;

  // A wind from 1 to 10 R* at 1000 km/s with a thin continuum; one line at
  // 4000 Angstrom acting at grid points 1 and 2 only when `with_line`.
  explicit Grid(bool with_line) {
    for (int L = 1; L <= N; ++L) {
      const double t = (N - L) / (N - 1.0);
      RR(L) = 1.0 + 9.0 * t * t;
      VEL(L) = 0.1 + 0.9 * (1.0 - 1.0 / RR(L));
      TEMP(L) = 15000.0;
      for (int k = 1; k <= NELEM; ++k) DOPRAT(k, L) = 1.0;
      for (int c = 1; c <= 2; ++c) {
        COPAC(L, c) = 0.3 / (RR(L) * RR(L));
        CEMIS(L, c) = CEMISC(L, c) = COPAC(L, c) * BNUE2(4500.0, 15000.0) * 0.3;
      }
      hyd->dilm(6, L) = 0.25;  // only the moments' ratios are looked at here
      lines.OPAL(L, 1) = 5.0;
      lines.SLINE(L, 1) = 0.0;
    }
    hyd->NJSCAT = 0;
    COPBOT(1) = COPBOT(2) = OPRATIO(1) = OPRATIO(2) = 1.0;
    PZGRID(RR, VEL, *rays);
    WEIGH12(RR, *rays);
    for (int K = 1; K <= NFACT; ++K) WAVEL(K) = K <= 2 ? 3995.0 + 10.0 * (K - 1) : 4200.0 + 200.0 * K;
    core::Array1<double> WOPAC{2};
    WOPAC(1) = 3000.0;
    WOPAC(2) = 6000.0;
    FREOPAC(WAVEL, NFACT, WOPAC, 2, YOPAC, KOPAC);
    boundary->WLFIRST = 1e30;
    boundary->TRADMIN = 16000.0;
    par->VMAX = 1e8;
    par->COVERV = FCONST::CLIGHT / par->VMAX;
    lines.VRATIO(1) = 50.0;
    lines.WLSLOT(1) = 4000.0;
    lines.KEL(1) = 1;
    lines.IELION(1) = 11;
    // The index: the line at points 1 and 2 (through every bin) or nowhere.
    for (int K = 1; K <= NFACT; ++K)
      for (int b = 1; b <= NVBIN; ++b) {
        index->IVECTOR(K, b, 1) = 1;
        index->IVECTOR(K, b, 2) = with_line && K <= 2 ? 1 : 0;
      }
    kept.allocate();
  }
  SpectrumSetup setup() const {
    return SpectrumSetup{*rays, RR, TEMP, DOPRAT, WAVEL, YOPAC, KOPAC, cont, *boundary, *ctl, *par, *index,
                         lines, 3.0, true, {}};
  }
  EmergentSpectrum run() {
    core::OutputChannel out;
    const SpectrumSetup s = setup();
    const std::vector<PointResult> c = formal_pass(NFACT, true, s, out);
    store_continuum(c, true, XJ, XH);
    const std::vector<PointResult> l = formal_pass(NFACT, false, s, out);
    blocking_factors(l, N, *hyd, XJ, XH, kept);
    return emergent_spectrum(l, XH);
  }
};

TEST(EmergentSpectrum, line_free_points_have_unit_normalised_flux_and_blocking_factors) {
  for (bool with_line : {false, true}) {
    Grid g(with_line);
    const EmergentSpectrum e = g.run();
    ASSERT_EQ(e.FNORM.size(), static_cast<std::size_t>(Grid::NFACT));
    for (int K = 1; K <= Grid::NFACT; ++K) {
      const bool line = with_line && K <= 2;
      EXPECT_GT(e.HCONT[K - 1], 0.0);
      EXPECT_EQ(e.HCONT[K - 1], g.XH(K, 1));
      const int jr = Grid::NFACT + 1 - K;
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
