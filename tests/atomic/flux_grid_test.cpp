// \brief The hot-star flux grid "EMTFLUX" against the Kurucz ATLAS9 model
// fluxes it is resampled from: the models ATLAS9 has, the rows filled from
// the nearest gravity or the hottest model, and the jumps at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atomic/flux_grid.hpp"
#include "fortio/format.hpp"
#include "shipped_data.hpp"

namespace fs = std::filesystem;
using namespace atomic;
using namespace shipped_test;

namespace {

const fs::path ATLAS9 = fs::path(CORVANE_ATOMIC_SOURCES) / "atlas9-kurucz1991";

fs::path atlas9_file(double T, double logg) {
  return ATLAS9 / fortio::format("('fp00t',I5.5,'g',I2.2,'k2.txt')", static_cast<int>(T),
                                  static_cast<int>(std::lround(10 * logg)));
}

// An ATLAS9 model: wavelengths (Angstrom) and H_lambda per Angstrom.
struct Atlas9 {
  std::vector<double> lambda, H;
};

Atlas9 read_atlas9(const fs::path& p) {
  Atlas9 a;
  std::ifstream in(p);
  for (double l, h; in >> l >> h;) {
    a.lambda.push_back(l);
    a.H.push_back(h);
  }
  return a;
}

// Mean of the model over [x0, x1] (Angstrom), its points joined by straight
// lines (the rule under which ATLAS9's fluxes integrate to sigma T^4/(4 pi)).
double atlas9_mean(const Atlas9& a, double x0, double x1) {
  double sum = 0.0;
  for (std::size_t j = 0; j + 1 < a.lambda.size(); ++j) {
    const double lo = std::max(x0, a.lambda[j]), hi = std::min(x1, a.lambda[j + 1]);
    if (hi <= lo) continue;
    auto at = [&](double x) {
      return a.H[j] + (a.H[j + 1] - a.H[j]) * (x - a.lambda[j]) / (a.lambda[j + 1] - a.lambda[j]);
    };
    sum += 0.5 * (at(lo) + at(hi)) * (hi - lo);
  }
  return sum / (x1 - x0);
}

struct Grid {
  FluxGridParameters par;
  std::vector<FLUXTAB> model;  // model m is model[m - 1]
};

const Grid& grid() {
  static const Grid g = [] {
    Grid x;
    const std::string path = flux_grid_path(ABDIR, false);
    EXPECT_TRUE(read_flux_grid_parameters(path, x.par).ok());
    x.model.resize(NFLUXMOD);
    for (int m = 1; m <= NFLUXMOD; ++m) EXPECT_TRUE(read_flux_model(path, m, x.par, x.model[m - 1]).ok());
    return x;
  }();
  return g;
}

int nearest_point(double lambda_A) {
  int best = 1;
  for (int i = 2; i <= NFLUXW; ++i)
    if (std::fabs(grid().par.WAVEKUR(i) * 1e8 - lambda_A) < std::fabs(grid().par.WAVEKUR(best) * 1e8 - lambda_A))
      best = i;
  return best;
}

int model_of(double T, double logg) {
  for (int m = 1; m <= NFLUXMOD; ++m)
    if (grid().par.TEFFS(m) == T && grid().par.LOGGS(m) == logg) return m;
  ADD_FAILURE() << "no model " << T << " " << logg;
  return 1;
}

// Radiation temperature of an Eddington flux H_lambda = B_lambda(T)/4 (cgs).
double trad(double lambda, double H) {
  constexpr double h = 6.6262e-27, c = 2.997925e10, k = 1.3807e-16;
  return h * c / (lambda * k) / std::log1p(2.0 * h * c * c / std::pow(lambda, 5) / (4.0 * H));
}

}  // namespace

// The grid is flux-conserving: a grid value stands for the interval between
// the midpoints to its neighbours, so the honest comparison is with the
// ATLAS9 flux averaged over that interval (per cm = 1e8 per Angstrom).
TEST(FluxGrid, models_that_atlas9_has_match_its_flux_averaged_over_each_grid_interval) {
  const auto& W = grid().par.WAVEKUR;
  int compared = 0;
  for (int m = 1; m <= NFLUXMOD; ++m) {
    const fs::path p = atlas9_file(grid().par.TEFFS(m), grid().par.LOGGS(m));
    if (!fs::exists(p)) continue;
    const Atlas9 a = read_atlas9(p);
    ASSERT_EQ(a.lambda.size(), 1217u) << p;
    for (double lambda : {554.0, 700.0, 850.0, 1500.0, 3000.0}) {
      const int i = nearest_point(lambda);
      const double x0 = 0.5 * (W(i - 1) + W(i)) * 1e8, x1 = 0.5 * (W(i) + W(i + 1)) * 1e8;
      const double expected = atlas9_mean(a, x0, x1) * 1e8;
      EXPECT_NEAR(grid().model[m - 1].FLUXKUR1(i) / expected, 1.0, 0.05) << p.filename() << " at " << lambda << " A";
      ++compared;
    }
  }
  // 15-25 kK: all five gravities; 30 kK four, 35 kK three, 40 kK two,
  // 45 and 50 kK one.
  EXPECT_EQ(compared, 5 * (15 + 4 + 3 + 2 + 1 + 1));
}

// Where ATLAS9 has no model of the row's gravity (no hydrostatic LTE model
// of lower gravity exists at that TEFF), the row is the model of the
// nearest gravity ATLAS9 has at that TEFF.
TEST(FluxGrid, rows_without_an_atlas9_gravity_take_the_nearest_one) {
  struct Case {
    double T, logg, from;
  };
  for (const Case& c : {Case{30000, 3.0, 3.5}, Case{35000, 3.0, 4.0}, Case{35000, 3.5, 4.0}, Case{40000, 3.0, 4.5},
                        Case{40000, 4.0, 4.5}, Case{45000, 3.0, 5.0}, Case{50000, 4.5, 5.0}}) {
    ASSERT_FALSE(fs::exists(atlas9_file(c.T, c.logg)));
    ASSERT_TRUE(fs::exists(atlas9_file(c.T, c.from)));
    const FLUXTAB& row = grid().model[model_of(c.T, c.logg) - 1];
    const FLUXTAB& src = grid().model[model_of(c.T, c.from) - 1];
    for (int i = 1; i <= NFLUXW; ++i) ASSERT_EQ(row.FLUXKUR1(i), src.FLUXKUR1(i)) << c.T << " " << c.logg << " " << i;
  }
}

// Above ATLAS9's 50 kK the rows keep the radiation temperatures of its
// hottest model (50 kK, log g 5) in units of TEFF, so the H I, He I and
// He II jumps stay at their edges; the renormalisation to sigma TEFF^4
// (by 1-3 %) moves the radiation temperature by less than that.
TEST(FluxGrid, rows_above_50_kK_keep_the_radiation_temperatures_of_the_hottest_model_in_units_of_teff) {
  const FLUXTAB& hottest = grid().model[model_of(50000, 5.0) - 1];
  for (double T : {55000.0, 70000.0}) {
    for (double logg : {3.0, 5.0}) {
      const FLUXTAB& row = grid().model[model_of(T, logg) - 1];
      for (int i = 1; i <= NFLUXW; ++i) {
        const double l = row.WAVEKUR(i);
        if (l < 100e-8 || l > 1e-4) continue;
        EXPECT_NEAR((trad(l, row.FLUXKUR1(i)) / T) / (trad(l, hottest.FLUXKUR1(i)) / 50000.0), 1.0, 0.03)
            << T << " " << logg << " at " << l * 1e8 << " A";
      }
    }
  }
}

// ATLAS9 leaves a few Angstrom untabulated about the He II edge (226.8 to
// 230 A); the jump must sit at the edge, the points 0.02 A either side of it
// carrying the continua of the two sides, not a mean smeared across the gap.
// In an LTE atmosphere of 25-50 kK the He II continuum lies more than a
// factor 10 below the flux longward of the edge.
TEST(FluxGrid, the_he_ii_edge_cuts_the_flux_at_the_edge) {
  const int i = nearest_point(227.84 - 0.02);
  ASSERT_NEAR(grid().par.WAVEKUR(i) * 1e8, 227.82, 0.01);
  for (int m = 1; m <= NFLUXMOD; ++m) {
    if (grid().par.TEFFS(m) < 25000) continue;
    const FLUXTAB& f = grid().model[m - 1];
    EXPECT_LT(f.FLUXKUR1(i), 0.1 * f.FLUXKUR1(i + 1)) << "model " << m;
  }
}
