// \brief The blocking factors of the formal solution on the continuum grid.
#include "nlterun/blocking/line_blocking.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"

namespace nlte {

void BLOCKFACT(int& NBMPAS, int NOPTBM, bool& FINPASS, bool& OPTHCOR, bool& OPTBLOCK, DynamicBlocking& dyn,
               int& TCSTAGE, const std::function<BlockingFactors()>& write_model, core::OutputChannel& out) {
  if (NBMPAS == NOPTBM) FINPASS = true;
  OPTHCOR = false;
  ++NBMPAS;
  OPTBLOCK = true;
  dyn.NBLKINI = 1;
  const BlockingFactors bf = write_model();
  TCSTAGE = 0;
  const std::string hyphens(57, '-');
  out.print_list("");
  out.print_list(hyphens);
  out.print_list("    *********   MESSAGE FROM BLOCKFACT  *********");
  out.print_list(bf.NFBL, " FREQUENCY POINTS ARE USED FOR DYNAMICAL BLOCKING");
  out.print_list("");
  out.print("('  DYNAMICAL LINE BLOCKING FROM ',F8.2,' TO',F8.2,' A')", 1e8 / bf.FREQBL(bf.NFBL), 1e8 / bf.FREQBL(1));
  out.print_list(hyphens);
  out.print_list("");
}

void BLOCKINIT(DynamicBlocking& dyn, bool NEWGRID, int NIT, int NITC, int NITB, const MODOPT& modopt, int NITX3,
               int NITX1, const FREQGRID& fg, const BlockingFactors& bf, core::OutputChannel& out) {
  const int KILL4 = modopt.KILL4;
  if (NIT == 1 || (NITB > 0 && NIT == KILL4)) dyn.LBLKMSG = true;
  const bool active =
      (NITC == 2 && NIT >= 2 * NITX1) || (NITB > 0 && NIT >= KILL4) || (NITC == 1 && NIT >= 2 * NITX3);
  if (!active) {
    dyn.OPTBLACT = false;
    return;
  }
  dyn.OPTBLACT = true;
  if (dyn.LBLKMSG) {
    dyn.LBLKMSG = false;
    const std::string equals = " " + std::string(49, '=');
    out.print_list("");
    out.print_list(equals);
    out.print_list(" => EXTERNAL LINE BLOCKING INCLUDED AT NIT = ", NIT);
    out.print_list(equals);
    out.print_list("");
  }
  dyn.IBL = 2;
  if (!NEWGRID && dyn.NBLKINI != 1) return;
  ++dyn.NBLKINI;
  int K = 1;
  while (K <= fg.NF && !(fg.FREQ(K) >= bf.FREQBL(1))) ++K;
  if (K > fg.NF) {
    out.print_list(" MINIMUM FREQUENCY NOT FOUND IN BLOCKINIT");
    core::fatal("MINIMUM FREQUENCY NOT FOUND IN BLOCKINIT");
  }
  dyn.NFBMIN = K;
  while (K <= fg.NF && !(fg.FREQ(K) > bf.FREQBL(bf.NFBL))) ++K;
  if (K > fg.NF) {
    out.print_list(" MAXIMUM FREQUENCY NOT FOUND IN BLOCKINIT");
    core::fatal("MAXIMUM FREQUENCY NOT FOUND IN BLOCKINIT");
  }
  dyn.NFBMAX = K - 1;
}

void JBLOCK(int NTZ, int K, DynamicBlocking& dyn, const core::Array1<int>& IXINT, core::Array1<double>& XJI,
            core::Array1<double>& XHI, const FREQGRID& fg, const BlockingFactors& bf,
            const core::Array1<double>& XHOUT, core::Array2<double>& XJ2, core::Array2<double>& XH,
            core::OutputChannel& out) {
  const double nu = fg.FREQ(K);
  int i = dyn.IBL;
  bool exact = false;
  for (; i <= bf.NFBL; ++i) {
    if (std::abs(bf.FREQBL(i) - nu) / nu < 1e-6) {
      exact = true;
      break;
    }
    if (bf.FREQBL(i) >= nu) break;
  }
  if (i > bf.NFBL) {
    out.print_list("FREQUENCY NOT FOUND IN JBLOCK, FREQG(", K, ") =", nu, "    FREQBL(", bf.NFBL,
                   ") =", bf.FREQBL(bf.NFBL));
    core::fatal("JBLOCK: FREQUENCY BEYOND THE BLOCKING GRID");
  }
  dyn.IBL = i;
  const bool edge_above = !exact && 3.0 * XHOUT(K + 1) < XHOUT(K);
  const double p = exact || edge_above ? 0.0 : (nu - bf.FREQBL(i - 1)) / (bf.FREQBL(i) - bf.FREQBL(i - 1));
  auto at = [&](const core::Array2<double>& t, int L) {
    if (exact) return t(i, L);
    if (edge_above) return t(i - 1, L);
    return p * t(i, L) + (1.0 - p) * t(i - 1, L);
  };
  for (int L = 1; L <= NTZ; ++L) {
    const double fJ = at(bf.BFJ, L), fH = at(bf.BFH, L);
    XH(K, L) *= fH;
    XHI(IXINT(L)) *= fH;
    if (bf.CONTJ == nullptr || !(fJ > 1.0)) {
      XJ2(K, L) *= fJ;
      XJI(IXINT(L)) *= fJ;
      continue;
    }
    // A nebula, where the formal solution's line-blanketed field exceeds
    // its continuum field. Beyond the ionisation front the formal continuum
    // is dark (1e-45 at 534 A, 4.9 pc in the sample shell) and the ratio
    // comes to 2e10; multiplying the field of a later iteration by it
    // multiplied the cold gas's own recombination light as well, which
    // ionised the gas, which then shone brighter, until the outer shell was
    // ionised again with no light of the star reaching it. The lines' light
    // is an intensity of its own, (fJ - 1) times the formal continuum J,
    // which does not grow with the field: the excess is at most that.
    // Nor is it more than the factor gives the present field: next to an
    // edge the factors are interpolated from a blocking point on its other
    // side, whose continuum J (3e-18 just longward of the Lyman edge, 1e10
    // times the dark field shortward of it) belongs to another field.
    const double excess = (fJ - 1.0) * std::min(XJ2(K, L), at(*bf.CONTJ, L));
    XJ2(K, L) += excess;
    XJI(IXINT(L)) += excess;
  }
}

void CONTROLIB(double OPAL1, double TAUSCL, double XLAM, int NITB, DynamicBlocking& dyn, core::OutputChannel& out) {
  if (!dyn.SNWIN && !dyn.SNWOPEN && OPAL1 <= TAUSCL) {
    dyn.SNWIN = dyn.SNWOPEN = true;
    dyn.SNWAV1 = XLAM * 1e8;
    if (NITB != 0) out.print_list("SNWAV1=", dyn.SNWAV1);
  } else if (dyn.SNWIN && dyn.SNWOPEN && OPAL1 >= TAUSCL) {
    dyn.SNWIN = false;
    dyn.SNWAV2 = XLAM * 1e8;
    if (NITB != 0) out.print_list("SNWAV2=", dyn.SNWAV2);
    if (dyn.SNWAV2 > dyn.SNWAV1) core::fatal("CONTROLIB: SNWAV2>SNWAV1");
  }
}

void CONTROLIB2(double OPAL1, double TAUSCL, DynamicBlocking& dyn) { dyn.SNWIN = OPAL1 < TAUSCL; }

}  // namespace nlte
