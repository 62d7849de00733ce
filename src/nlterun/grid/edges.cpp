// \brief The sorted edge list of the continuum opacity.
#include "nlterun/grid/edges.hpp"

#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/sorting.hpp"

namespace nlte {

namespace {

// h c in erg cm, the product of the constants of the threshold energy.
constexpr double HC = 6.6262e-27 * 2.997925e10;

}  // namespace

double edge_lte_log(double SAHG, double ne, double T, double HCKT, double EIPG, double Nup) {
  return std::log(SAHG * ne / (T * std::sqrt(T))) + HCKT * EIPG + std::log(Nup);
}

void ORDER(int NITC, int NIT, int NITB, int KILL4, const std::array<bool, 4>& EXSW, bool OAUGER, int NTZ,
           const SlotEdges& slots, EdgeList& edges) {
  // EDGNEW apart, the fields below are rewritten from the slot tables at each call. NIONSL is
  // checked before the loops because it bounds the slot index i; with no slots N is 0 and the edge
  // loops do nothing.
  edges.NIONSL = NITC == 1 ? slots.NSLOT[0] : slots.NSLOT[1] + 1;
  if (edges.NIONSL < 0 || edges.NIONSL > NSLOTMAX)
    core::fatal({fortio::list_line(" ORDER: NIONSL=", edges.NIONSL, " NITC=", NITC)}, "ORDER: TOO MANY ION SLOTS");

  // The edges in slot order, each as (slot, level).
  std::vector<std::array<int, 2>> gathered;
  for (int i = 1; i <= edges.NIONSL; ++i) {
    const int nlev = EXSW[3] ? slots.NLEVSL(i) + 1 : 1;
    for (int j = 1; j <= nlev; ++j) gathered.push_back({i, j});
  }
  const int N = static_cast<int>(gathered.size());
  edges.NEDGE = edges.NLEVT = N;

  std::vector<double> freq(N);
  // The sort works on a copy in gathering order. INDEXX fills order with positions counted from 1,
  // hence the two different offsets where order and gathered are read below.
  for (int k = 0; k < N; ++k) freq[k] = slots.EDGFRQ(gathered[k][1], gathered[k][0]);
  std::vector<int> order(N);
  if (N > 0) numerics::INDEXX(N, freq.data(), order.data());

  for (int k = 1; k <= N; ++k) {
    const auto [i, j] = gathered[order[k - 1] - 1];
    edges.EDFRQ(k) = slots.EDGFRQ(j, i);
    // Wavenumber in cm^-1 to energy in erg: 109737 gives about 2.18e-11.
    edges.EDENG(k) = edges.EDFRQ(k) * HC;
    edges.EDALF(k) = slots.EDGALF(j, i);
    edges.EDBET(k) = slots.EDGBET(j, i);
    edges.EDS(k) = slots.EDGS(j, i);
    edges.EDSYM(k) = slots.IONSYM(i);
    edges.EDION(k) = slots.IONSLT(i);
    edges.EDLEV(k) = j;
    if (OAUGER) {
      edges.EDELM(k) = slots.ELMSLT(i);
      edges.EDIONA(k) = slots.IONSLT(i);
    }
    for (int L = 1; L <= NTZ; ++L) {
      edges.EDOCC(L, k) = slots.EDGOCC(L, j, i);
      edges.EDLTE(L, k) = slots.EDGLTE(L, j, i);
      edges.EDLNL(L, k) = slots.EDGLNL(L, j, i);
    }
  }

  if (NIT == 1) {
    edges.EDGNEW = true;
  } else {
    // Ion numbers are compared position by position in the sorted list, so two edges of different
    // ions that change places also set the flag.
    for (int k = 1; k <= N; ++k)
      if (edges.EDION(k) != edges.EDLAST(k)) {
        edges.EDGNEW = true;
        break;
      }
  }
  if (NITB > 0 && NIT == KILL4) edges.EDGNEW = true;
  // EDLAST is renewed whenever the flag stands, even if an earlier call set it, so the next
  // comparison is against this list.
  if (edges.EDGNEW)
    for (int k = 1; k <= N; ++k) edges.EDLAST(k) = edges.EDION(k);

  for (int k = 1; k <= N; ++k) {
    // A zero here would be the divisor of the departure coefficient. An infinite value passes this
    // test and goes to the logarithms: an occupation of 1e10 with ln n_l* = 720 gives exp(23.03 -
    // 720), about 2e-303, where the plain quotient would be 0.
    if (edges.EDLTE(1, k) == 0.0)
      core::fatal({fortio::list_line(" ORDER: EDGE ", k, " OF ION ", edges.EDION(k), " LEVEL ", edges.EDLEV(k),
                                     " HAS NO LTE POPULATION AT THE INNERMOST POINT")},
                  "ORDER: DEPARTURE COEFFICIENT UNDEFINED");
    // A cold innermost point, where n_l* overflows, takes the ratio from
    // the logarithms.
    edges.EDBDEP(k) = std::isfinite(edges.EDLTE(1, k)) ? edges.EDOCC(1, k) / edges.EDLTE(1, k)
                                                       : std::exp(std::log(edges.EDOCC(1, k)) - edges.EDLNL(1, k));
  }
}

}  // namespace nlte
