// \brief The 99 % interval of the approximate line force of the reduced list.
#include "formal/linelist/force_interval.hpp"

#include <algorithm>

#include "core/fatal.hpp"

namespace formal {

namespace {
// Line (from 1) of record `rec` at which the running sum last stays at or
// below `limit`: the one before the first line above it, all N lines when
// none is, and at least 1.
int line_in_record(std::span<const KeptLine> list, int IRECL1, int rec, int N, double limit) {
  const std::size_t first = static_cast<std::size_t>(rec - 1) * static_cast<std::size_t>(IRECL1);
  int K = N;
  for (int i = 1; i <= N; ++i) {
    if (list[first + static_cast<std::size_t>(i - 1)].FMC > limit) {
      K = i - 1;
      break;
    }
  }
  return std::max(K, 1);
}
}  // namespace

ForceInterval force_interval(std::span<const KeptLine> list, int IRECL1, double FMSUM, core::OutputChannel& out) {
  if (list.empty()) core::fatal("LREDUC: NO LINE FOR THE INTERVAL OF THE LINE FORCE");
  const RecordLayout layout = record_layout(static_cast<int>(list.size()), IRECL1);
  const double A = 0.005 * FMSUM, B = 0.995 * FMSUM;
  int RA = 1, RB = 1;
  for (int n = 1; n <= layout.NRECW; ++n) {
    const double v = list[static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(IRECL1)].FMC;
    if (v <= A) RA = n;
    if (v > B) break;
    RB = n;
  }
  auto lines_of = [&](int rec) { return rec == layout.NRECW ? layout.NLASTR : IRECL1; };
  const int K1 = line_in_record(list, IRECL1, RA, lines_of(RA), A);
  const int K2 = line_in_record(list, IRECL1, RB, lines_of(RB), B);
  ForceInterval fi;
  auto line_at = [&](int rec, int K) {
    return list[static_cast<std::size_t>(rec - 1) * static_cast<std::size_t>(IRECL1) + static_cast<std::size_t>(K - 1)];
  };
  fi.WL005 = line_at(RA, K1).WAV;
  fi.WL995 = line_at(RB, K2).WAV;
  out.print_list(" WAVELENGTH INTERVAL FOR ", 99.0, " % OF", " APPROX. LINE-FORCE :");
  out.print_list("       ", fi.WL005, "  TO  ", fi.WL995);
  out.line("");
  return fi;
}

}  // namespace formal
