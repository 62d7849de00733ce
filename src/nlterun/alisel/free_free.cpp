// \brief The ions that give free-free opacity at a depth point: of each
// element (only H and He unless every element is asked for) the charged
// stages from the lowest treated to one past the highest treated, with
// their number densities; and the list's length kept over the restart
// iterations.
#include "nlterun/alisel/free_free.hpp"

#include <algorithm>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

void FreeFreeContributors::add(FreeFreeList& ff, int K, int L, const std::array<double, 9>& POPSTG, int ILOW,
                               int IMAX, const core::Array1<double>& HYDN) const {
  if (!OPTFF_ && K > 2) return;
  if (IMAX + 1 > static_cast<int>(POPSTG.size()))
    core::fatal({fortio::list_line(" OCCFF: ELEMENT", K, " HAS NO STAGE", IMAX + 1)}, "OCCFF: STAGE OUT OF RANGE");
  int n = ff.NFF;
  for (int J = std::max(ILOW, 2); J <= IMAX + 1; ++J) {
    ++n;
    if (n > NFFMAX)
      core::fatal({fortio::list_line(" OCCFF: MORE THAN", NFFMAX, " FREE-FREE CONTRIBUTORS AT DEPTH", L)},
                  "OCCFF: FREE-FREE LIST FULL");
    ff.FFZ(n) = J;
    ff.FFEL(n) = K;
    ff.FFW(L, n) = POPSTG[static_cast<std::size_t>(J - 1)] * HYDN(L);
  }
  ff.NFF = n;
}

void FreeFreeContributors::save(int NITC, int NIT, const FreeFreeList& ff) {
  if (NITC == 2 && (NIT == 1 || (OPT6_ && NIT == KILL4_))) NFFSAV_ = ff.NFF;
}

void FreeFreeContributors::restore(int IOFF, FreeFreeList& ff) const { ff.NFF = IOFF == 0 ? 0 : NFFSAV_; }

}  // namespace nlte
