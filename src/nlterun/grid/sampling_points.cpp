// \brief The sampling points of the line blocking merged into the continuum
// grid.
#include "nlterun/grid/sampling_points.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

void build_sampling_wavelengths(const BLKSAMP& b, SAMPIDX& s, SAMPOPA& sampopa) {
  const int n = b.NSAMP;
  if (s.OPTLOGS) {
    s.SLSTEP = std::log(b.WAVRED / b.WAVBLUE) / n;
    s.SLSTART = std::log(b.WAVBLUE) + s.SLSTEP / 2.0;
    for (int m = 1; m <= n; ++m) sampopa.sample.XSAMP(m) = std::exp(s.SLSTART + (m - 1) * s.SLSTEP);
  } else {
    s.SLSTEP = (b.WAVRED - b.WAVBLUE) / n;
    s.SLSTART = b.WAVBLUE + s.SLSTEP / 2.0;
    for (int m = 1; m <= n; ++m) sampopa.sample.XSAMP(m) = s.SLSTART + (m - 1) * s.SLSTEP;
  }
  s.SLLAST = sampopa.sample.XSAMP(n);
  s.SLFIRST = sampopa.sample.XSAMP(1);
}

}  // namespace

void FRESAMP(int NTZ, const BLKSAMP& blksamp, SAMPOPA& sampopa, FREQGRID& fg, GRIDLAB& lab, SAMPIDX& sampidx,
             COMLB4& comlb4) {
  const int n = blksamp.NSAMP;
  const int N = fg.NF;
  if (n < 1 || n > NSAMPMAX || N + n > NFMAX)
    core::fatal({fortio::list_line(" FRESAMP: NSAMP=", n, " NF=", N, " CAPACITIES", NSAMPMAX, NFMAX)},
                "FRESAMP: TOO MANY FREQUENCIES");
  if (!sampidx.XSAMP_BUILT) {
    if (!(blksamp.WAVBLUE > 0.0 && blksamp.WAVRED > blksamp.WAVBLUE))
      core::fatal({fortio::list_line(" FRESAMP: WAVBLUE=", blksamp.WAVBLUE, " WAVRED=", blksamp.WAVRED)},
                  "FRESAMP: NO SAMPLING WINDOW");
    build_sampling_wavelengths(blksamp, sampidx, sampopa);
    sampidx.XSAMP_BUILT = true;
  }

  const std::vector<double> u(fg.FREQ.begin(), fg.FREQ.begin() + N);
  const std::vector<int> e(lab.NEFREQ.begin(), lab.NEFREQ.begin() + N);
  std::vector<double> s(n + 1);
  for (int j = 1; j <= n; ++j) s[j] = 1e8 / sampopa.sample.XSAMP(n + 1 - j);

  // Old points that lie between two sampling points (output position, index
  // of the next sampling point in ascending wavenumber).
  std::vector<std::pair<int, int>> between;
  int i = 1, j = 1, p = 0;
  while (p < N + n && (i <= N || j <= n)) {
    ++p;
    bool sampling = false;
    if (j > n) {
      sampling = false;
    } else if (i > N) {
      sampling = true;
    } else {
      const double sj = s[j] == u[i - 1] ? s[j] - 1e-8 : s[j];
      sampling = sj < u[i - 1];
    }
    if (sampling) {
      const int k = n + 1 - j;
      const double sj = i <= N && s[j] == u[i - 1] ? s[j] - 1e-8 : s[j];
      fg.FREQ(p) = sj;
      lab.NEFREQ(p) = i > N ? lab.NEFREQ(p - 1) : (i == 1 ? 0 : e[i - 1]);
      sampidx.KSAMP(p) = k;
      sampidx.IXSAMP(k) = p;
      for (int L = 1; L <= NTZ; ++L) {
        comlb4.CHILB(L, p) = sampopa.sample.OPAS1(L, k);
        comlb4.ETALB(L, p) = sampopa.sample.OPAS2(L, k);
      }
      ++j;
    } else {
      fg.FREQ(p) = u[i - 1];
      lab.NEFREQ(p) = e[i - 1];
      sampidx.KSAMP(p) = 0;
      // Between two sampling points (but not between the two highest) the
      // line values are filled below, once every sampling point has its
      // edge label.
      if (j >= 2 && j <= n - 1) between.push_back({p, j});
      ++i;
    }
  }
  fg.NF = p;

  // An old point takes the line values of the sampling points on its own
  // side of every ionisation edge: linear in wavenumber when both
  // neighbours share its edge label, the neighbour that does when only one
  // does, none when an edge lies on either side. An edge is a discontinuity
  // of the continuum, so the line emissivity sampled where the light below
  // an edge (the Lyman continuum's, say) arrives unattenuated must not leak
  // into the continuum above it, nor the other way round.
  for (const auto& [q, jj] : between) {
    const int k = n + 1 - jj;
    const int label = lab.NEFREQ(q);
    const bool upper = lab.NEFREQ(sampidx.IXSAMP(k)) == label;
    const bool lower = lab.NEFREQ(sampidx.IXSAMP(k + 1)) == label;
    double w = 0.0, wl = 0.0;
    if (upper && lower) {
      w = (fg.FREQ(q) - s[jj - 1]) / (s[jj] - s[jj - 1]);
      wl = 1.0 - w;
    } else if (upper) {
      w = 1.0;
    } else if (lower) {
      wl = 1.0;
    } else {
      continue;
    }
    for (int L = 1; L <= NTZ; ++L) {
      comlb4.CHILB(L, q) = w * sampopa.sample.OPAS1(L, k) + wl * sampopa.sample.OPAS1(L, k + 1);
      comlb4.ETALB(L, q) = w * sampopa.sample.OPAS2(L, k) + wl * sampopa.sample.OPAS2(L, k + 1);
    }
  }

  int first = 1;
  while (first <= fg.NF && fg.FREQ(first) < s[1]) ++first;
  comlb4.NSFIRST = first;
  int last = first;
  while (last <= fg.NF && fg.FREQ(last) <= s[n]) ++last;
  comlb4.NSLAST = last - 1;
}

}  // namespace nlte
