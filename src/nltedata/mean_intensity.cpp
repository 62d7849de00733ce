// \brief The mean intensity between grid frequencies and the next grid
// frequency above a frequency.
#include "nltedata/mean_intensity.hpp"

#include <algorithm>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// The number of grid frequencies at or below X: FREQ(1..n) <= X.
int at_or_below(const FREQGRID& fg, double X) {
  const double* f = &fg.FREQ(1);
  return static_cast<int>(std::upper_bound(f, f + fg.NF, X) - f);
}

}  // namespace

double CJNUE(const FREQGRID& fg, const core::Array2<double>& XJ2, int L, double X, int& K) {
  const int n = at_or_below(fg, X);
  if (n >= fg.NF) {
    K = fg.NF;
    core::fatal({fortio::list_line(" CJNUE: FREQUENCY=", X, " L=", L)}, "XJC IS WRONG");
  }
  K = std::max(n, 1);
  return XJ2(K, L) + (XJ2(K + 1, L) - XJ2(K, L)) / (fg.FREQ(K + 1) - fg.FREQ(K)) * (X - fg.FREQ(K));
}

double next_grid_frequency(const FREQGRID& fg, double X, int& K) {
  const int n = at_or_below(fg, X);
  if (n >= fg.NF) {
    K = fg.NF;
    return X + 1e6;
  }
  K = std::max(n, 1);
  return fg.FREQ(K + 1);
}

}  // namespace nlte
