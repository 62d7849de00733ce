// \brief The inner-boundary intensity of the continuum transfer.
#include "nlterun/transfer/inner_boundary.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

constexpr double TWOHC = 3.97297e-16;  // 2hc: the Planck function per Hz at a wavenumber in Kayser

}  // namespace

// A coefficient of 1 leaves the Planck function unchanged until an edge's own value is saved.
InnerBoundaryIntensity::InnerBoundaryIntensity() { DEPSAV_.fill(1.0); }

InnerBoundaryTerms InnerBoundaryIntensity::AICIB(const InnerBoundaryCall& c, const InnerStructure& s, const FREQGRID& fg,
                                        const EdgeLabels& lab, SweepFlags& flags, double& BFIX,
                                        const std::function<double(double)>& EMINT, core::OutputChannel& out) {
  const int K = c.K;
  const double x = c.XLAM;
  const bool restart = (c.NITC == 1 && c.NIT == 1) || (c.OPT6 && c.NIT == c.KILL4);
  // DIFFON_ is never lowered again, so from here on the edge branch below is bypassed.
  if (c.NTZ > 14 && restart && c.TAUTOT >= c.TAUBIC && fg.FREQ(K) == fg.FRQLIM(1)) DIFFON_ = true;

  if (DIFFON_) {
    flags.THINOFF = true;
    BFIX = 1.0;
  } else if (K >= 2 && lab.NEFREQ(K) > lab.NEFREQ(K - 1)) {
    const int e = lab.NEFREQ(K);
    const EdgeList& ed = lab.edges;
    if (c.OPT6 || flags.LDEPNEW || flags.NEWGRID || c.NIT == 1) {
      flags.LDEPNEW = false;
      DEPSAV_(e) = ed.EDBDEP(e);
      if (!flags.NEWGRID && c.NIT > 13) {
        const int ion = ed.EDION(e);
        // An ion outside the catalogue is reported with stage 0 instead of indexing IONSTG out of
        // range.
        const int stage = ion >= 1 && ion <= atomic::IIN ? lab.ioncat.IONSTG(ion) : 0;
        out.print_list("OLD DEPARTURE COEFFICIENT = ", BFIX);
        out.print_list("NEW FIXED DEPARTURE COEFF. AT EDGE ", ed.EDSYM(e), stage, " LEVEL NO. ", ed.EDLEV(e),
                       "   DEP. COEFF. = ", ed.EDBDEP(e), "   NITC=", c.NITC, "   NIT=", c.NIT);
      }
    }
    if (c.LCONV2 < 1 || c.LCONV2 > c.NTZ)
      core::fatal({fortio::list_line(" AICIB: LCONV2=", c.LCONV2, " NTZ=", c.NTZ)},
                  "AICIB: DEPTH OF THE EDGE TEST OUTSIDE THE GRID");
    const double tau = fg.TAUCONT(K, c.LCONV2);
    // The jump is measured against the new depth, so it must grow by more than a factor 1.25: from
    // 1.0 to 1.3 gives 0.23 and passes, to 1.2 gives 0.17 and does not.
    if (c.TAUTOT >= c.TAUBIC && (tau - fg.TAUCONT(K - 1, c.LCONV2)) / tau > 0.2) {
      BFIX = DEPSAV_(e);
      flags.THINOFF = true;
    }
  }

  InnerBoundaryTerms b;
  // The photospheric return leaves DBDR and HFAC at their defaults.
  if (!flags.THINOFF || c.OPTNEB) {
    b.XIB = EMINT(x);
    return b;
  }
  if (!(BFIX > 0.0))
    core::fatal({fortio::list_line(" AICIB: FIXED DEPARTURE COEFFICIENT", BFIX, " AT FREQUENCY", K)},
                "AICIB: NON-POSITIVE DEPARTURE COEFFICIENT AT THE INNER BOUNDARY");
  const double u = s.HCKT(1) / x;
  // expm1 keeps the denominator accurate when u is small.
  const double B = TWOHC / (x * x * x * std::expm1(u));
  b.XIB = B / BFIX;
  if (DIFFON_ && c.OPTDIFF) {
    // dB/dT at T(1) times the temperature drop per stellar radius between
    // the two innermost points.
    const double dBdT = B * s.HCKT2(1) / x / -std::expm1(-u);
    // The term is positive when the temperature falls outward, as r(2) > r(1).
    b.DBDR = dBdT * (s.T(1) - s.T(2)) / (s.r(2) - s.r(1)) / BFIX;
    b.HFAC = c.FLUXCORR;
    if (!printed_) {
      out.print_list("DIFFUSION APPROXIMATION IS USED!");
      printed_ = true;
    }
  } else if (c.TAUTOT < 30.0) {
    // The factor rises from 0.5 at TAUTOT = 0 to 0.91 at 1. By 30 it equals 1 to rounding, so the
    // cut-off causes no step. Diffusion without OPTDIFF also comes through here.
    b.XIB *= 1.0 - 0.5 * std::exp(-1.732 * c.TAUTOT);
  }
  return b;
}

}  // namespace nlte
