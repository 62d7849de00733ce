// \brief The force-multiplier fit FMPARA: k, alpha and delta of the law
// log10 M = log10 k - alpha log10 t + delta log10(1e-11 n_e/W), fitted to the
// NLTE line force of the model file for the whole wind (method 1), for two
// ranges (method 2) and from local slopes per interval (method 3).
#pragma once

#include <array>
#include <filesystem>
#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "linefit/regression.hpp"

namespace linefit {

inline constexpr int NINT = core::tmodel::NINT;  // interval points
inline constexpr int NDMAX = core::tmodel::NDMAX;


// Depth indices of the interval points: P[1..7], increasing (P[0] unused).
using IntervalIndex = std::array<int, NINT + 1>;

// The new interval points with what the model file keeps of them.
struct IntervalSelection {
  IntervalIndex P{};
  core::tmodel::IntervalPoints points;  // record 4: t, n_e/W, R, V, RHO at P
  core::Array1<double> EDEN7;           // electrons per hydrogen atom at P
  core::Array1<double> REDEN7;          // R/R* at P
  IntervalSelection() : EDEN7(NINT), REDEN7(NINT) {}
};

// Walking outward from the first depth of the table, depth j - 1 becomes the
// next interval point where t(j) falls below the previous run's t of that
// point (or j is the last depth). Fewer than seven points print " TD=" and
// " TDO=" on `out` and stop with "STWITHD !"; points whose t is not
// positive and strictly falling outward stop the run naming the depth.
IntervalSelection select_interval_points(const core::tmodel::LineForceTable& table,
                                         const core::tmodel::IntervalPoints& old, core::OutputChannel& out);

// mu = sum A_i n_i / (sum n_i + mean electron number per hydrogen atom).
double mean_molecular_weight(const core::Array1<double>& ABU, const core::Array1<double>& EDENH);

// One value of the line-force table: number n, depth j (its t) and
// neighbour depth m (its n_e/W).
struct Observation {
  int n = 0, j = 0, m = 0;
};

// The order of the table: j = I3 .. ND, m = j-1 .. j+1 within 1 .. ND.
std::vector<Observation> observation_order(int I3, int ND);

// The line-force table in the fit's variables x1 = log10 t,
// x2 = log10(1e-11 n_e/W), y = log10 M, and G(j, m) = y of (j, m).
struct LineForceGrid {
  int I3 = 1, ND = 0;
  core::Array1<double> x1, x2;  // by depth; set from max(1, I3 - 1) on
  core::Array1<double> y;       // by observation number
  core::Array2<double> G;       // G(j, m), 41 x 41
  std::vector<Observation> obs;
  LineForceGrid() : x1(NDMAX), x2(NDMAX), G(NDMAX, NDMAX) {}
};

// Checks the table for the fits (first depth 1 .. ND, NX matching the
// depths, positive t and n_e/W) and builds the grid; stops otherwise.
LineForceGrid line_force_grid(const core::tmodel::LineForceTable& table);

struct FMCoefficients {
  double K = 0.0, ALPHA = 0.0, DELTA = 0.0;
  double logK = 0.0;  // log10 K, kept exactly for the check values
};

// Method 1: the whole wind up to the fifth interval point and beyond it as
// long as the line force at the depth itself still grows.
struct Method1 {
  int N1 = 0;
  RegressionResult fit;
  FMCoefficients coef, upper, lower;
};
int set1_count(const LineForceGrid& grid, const IntervalIndex& P);
Method1 method1(const LineForceGrid& grid, const IntervalIndex& P);

// Per interval 1 .. 6 (index 0 unused).
using IntervalCoefficients = std::array<FMCoefficients, NINT>;

// Method 2: one fit of the depths up to the fourth interval point for
// intervals 1-3, one of the depths from it on for intervals 4-6.
struct Method2 {
  RegressionResult inner, outer;
  IntervalCoefficients coef;
};
Method2 method2(const LineForceGrid& grid, const IntervalIndex& P);

// Method 3, local slopes alpha_j and delta_j between depths j and j + 1,
// for j = I3 .. ND - 1.
struct LocalSlopes {
  core::Array1<double> ALPHA, DELTA;
  LocalSlopes() : ALPHA(NDMAX), DELTA(NDMAX) {}
};
LocalSlopes local_slopes(const LineForceGrid& grid);

// Method 3: per interval the extreme local alpha chosen by the sign of the
// summed local deltas, delta from the interval's end values (limited to
// +-0.1), and k so that the law is continuous at the interval points.
IntervalCoefficients method3(const LineForceGrid& grid, const IntervalIndex& P);

// The three predictions of log10 M for every observation.
struct CheckValue {
  Observation o;
  int interval = 1;
  double M1 = 0.0, M2 = 0.0, M3 = 0.0;
};
std::vector<CheckValue> check_values(const LineForceGrid& grid, const IntervalIndex& P, const Method1& m1,
                                     const IntervalCoefficients& m2, const IntervalCoefficients& m3);

// The whole run on the model file and the abundance file, printing on `out`.
void FMPARA(core::OutputChannel& out, const std::filesystem::path& tmodel = core::tmodel::DEFAULT_FILE,
            const std::filesystem::path& abundan = "ABUNDAN");

}  // namespace linefit
