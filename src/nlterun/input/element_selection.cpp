// \brief The element order and the continuum elements.
#include "nlterun/input/element_selection.hpp"

#include <cmath>
#include <tuple>
#include <vector>

#include "atomic/atomic_models.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/sorting.hpp"

namespace nlte {

// Splits the elements into two groups by their mass fraction at depth point 1, sorts each group by
// mean abundance and joins them, the weightier group first, into one order of importance. The
// element data must be read first, because the atomic weights enter the mass per hydrogen nucleus
// that every mass fraction is divided by. The order goes back to the caller and, as integers, into
// IELCON. Without OPTELEM its leading entries become ICALC; with OPTELEM the caller must have
// filled ICALC beforehand, since the printing at the end looks up a symbol for each entry.
ElementOrder INDATR(const std::string& ABDIR, const atomic::ELEMABU& elemabu, bool OPTABU, bool OPTELEM,
                    atomic::BASICDAT& basic, STARCON& starcon, TDEPTH& tdepth, core::OutputChannel& out) {
  atomic::BASICR2(ABDIR, basic);
  const auto& ABUNR = elemabu.ABUNR;
  double mass = 0.0;
  for (int i = 1; i <= NELEM; ++i) mass += ABUNR(i, 1) * basic.AWEIGHT(i);
  // Written as a negated comparison so that a NaN stops here too, before it is used as a divisor.
  if (!(mass > 0.0))
    core::fatal({fortio::list_line(" INDATR: MASS PER HYDROGEN NUCLEUS AT THE INNERMOST POINT =", mass)},
                "INDATR: THE ABUNDANCES CARRY NO MASS");

  std::vector<double> AA, AK, BA, BK;
  double XMIN = 1e-05;
  for (int pass = 1; pass <= 2; ++pass) {
    AA.clear(), AK.clear(), BA.clear(), BK.clear();
    for (int k = 1; k <= NELEM; ++k) {
      const double MF = ABUNR(k, 1) * basic.AWEIGHT(k) / mass;
      double AV = 0.0;
      for (int L = 1; L <= NDMAX; ++L) AV += ABUNR(k, L);
      AV /= NDMAX;
      // The tie holds references, so A and K name the chosen pair of vectors themselves and the
      // values pushed below land in them.
      auto [A, K] = MF >= XMIN ? std::tie(AA, AK) : std::tie(BA, BK);
      A.push_back(AV);
      K.push_back(k);
    }
    if (AA.size() >= 2 || pass == 2) break;
    out.line("");
    out.print_list("Note!! Too few elements at inner depthpoint!");
    out.print_list("Minimum massfraction ", "at innermost point corrected to", 1e-06);
    out.print_list("However, it might be worth checking the abundances!");
    out.line("");
    XMIN = 1e-06;
  }
  ElementOrder ord;
  ord.JABU = static_cast<int>(AA.size());
  ord.NABU = static_cast<int>(BA.size());
  // Each element goes into exactly one group per pass, so the two sizes must add up to NELEM; the
  // joining loop below indexes by that sum.
  if (ord.JABU + ord.NABU != NELEM) core::fatal("INDATR: Something went wrong!");
  if (ord.JABU > 0) numerics::SORTH2(ord.JABU, AA.data(), AK.data(), false);
  if (ord.NABU > 0) numerics::SORTH2(ord.NABU, BA.data(), BK.data(), false);
  for (int i = 1; i <= NELEM; ++i) {
    const bool inA = i <= ord.JABU;
    // ord counts from 1 and the vectors from 0: with JABU = 4, i = 4 takes AA[3] and i = 5 takes
    // BA[0].
    ord.ABAV(i) = inA ? AA[i - 1] : BA[i - 1 - ord.JABU];
    ord.ELORD(i) = inA ? AK[i - 1] : BK[i - 1 - ord.JABU];
    // The element numbers went through the sort as doubles beside the abundances, so they are
    // rounded back to integers here.
    starcon.IELCON(i) = static_cast<int>(std::lround(ord.ELORD(i)));
  }

  out.line("");
  if (!OPTABU) {
    out.print_list(" ELEMENTS FOR CALCULATION ARE ORDERED DUE TO THEIR ", "AVERAGED ABUNDANCE");
    out.print_list(" JABU=", ord.JABU, " NABU=", ord.NABU);
  } else {
    out.print_list(" ELEMENTS FOR CALCULATION ARE ORDERED DUE TO THEIR ", "ABUNDANCE");
  }
  out.line("");
  out.line("");
  for (int row = 0; row < 3; ++row) {
    std::string line = " ";
    for (int i = 10 * row + 1; i <= 10 * row + 10; ++i)
      line += fortio::format("(I4,1X,E8.2)", starcon.IELCON(i), ord.ABAV(i));
    out.line(line);
  }
  out.line("");
  if (OPTELEM) {
    out.print_list(" ELEMENTS FOR CONT.-CALCULATION ARE READ");
  } else {
    out.print_list(" ELEMENTS FOR CONT.-CALCULATION ARE CHOSEN");
    for (int i = 1; i <= NCALC; ++i) tdepth.ICALC(i) = starcon.IELCON(i);
  }
  out.line("");
  out.print_list("ELEMENTS USED IN CONTINUUM (=ICALC) :");
  std::string symbols;
  for (int i = 1; i <= NCALC; ++i) symbols += fortio::format("(3X,A2)", basic.STRING1(tdepth.ICALC(i)));
  out.line("");
  out.line(symbols);
  out.line("");
  return ord;
}

}  // namespace nlte
