// \brief Abundances per depth point from "ABUNDAN".
#include "atomic/abundances.hpp"

#include "core/abundan.hpp"

namespace atomic {

// Fills ABUNR for each element and depth point from the abundance file; both branches run the same
// two loops, and only the source differs, one record per depth or one shared record.
void read_abundances(bool OPTABU, ELEMABU& elemabu, const std::filesystem::path& path) {
  if (OPTABU) {
    const core::Array2<double> abu = core::abundan::read_per_depth(path, NDEPTH);
    for (int L = 1; L <= NDEPTH; ++L)
      for (int k = 1; k <= KELN; ++k) elemabu.ABUNR(k, L) = abu(k, L);
  } else {
    const core::Array1<double> abu = core::abundan::read_uniform(path);
    for (int L = 1; L <= NDEPTH; ++L)
      for (int k = 1; k <= KELN; ++k) elemabu.ABUNR(k, L) = abu(k);
  }
}

}  // namespace atomic
