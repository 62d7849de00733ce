// \brief The reference optical depth that damps the accelerated lambda
// operator per continuum frequency: its depth point located where the
// continuum optical depth crosses the reference value in restart
// iterations, raised where the optical depth has grown fivefold, and its
// schedule of factors over the iterations of each phase.
#include "nlterun/alisel/reference_depth.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// The phase-1 schedule, shifted by `shift` iterations (KILL4 in the restart
// phase with OPT6).
double shifted_factor(int N, int shift, const IterationSchedule& s) {
  const int a = s.NITX3 + shift, b = s.NITX3 + s.NITX2 + shift;
  if (N <= shift + 5) return 1e6;
  if (N <= shift + 8) return 100.0;
  if (N <= shift + 10) return 5.0;
  if (N < a) return 1.0;
  if (N <= a + 2) return 1e6;
  if (N <= a + 4) return 100.0;
  if (N <= a + 6) return 10.0;
  if (N <= a + 8) return 1.0;
  if (N <= b) return 0.5;
  if (N <= b + 5) return 0.1;
  if (N <= b + 10) return 0.05;
  if (N <= b + 15) return 0.01;
  return 0.005;
}

}  // namespace

std::optional<double> reference_depth_factor(int NITC, int N, const IterationSchedule& s) {
  if (NITC == 1) return shifted_factor(N, 0, s);
  if (s.OPT6) return shifted_factor(N, s.KILL4, s);
  if (NITC != 2) return std::nullopt;
  // Beyond iteration 20 the last factor holds whatever NITX1 is.
  if (N > 20) return 0.005;
  const int a = s.NITX1;
  if (N <= 2) return 1e6;
  if (N <= a) return 10.0;
  if (N <= a + 2) return 1e6;
  if (N <= a + 4) return 100.0;
  if (N <= a + 6) return 10.0;
  if (N <= a + 8) return 1.0;
  if (N <= a + 9) return 0.5;
  if (N <= a + 11) return 0.05;
  return 0.01;
}

void GAMALIF(int NITC, int N, double T0, const IterationSchedule& s, double& OUT) {
  if (const auto f = reference_depth_factor(NITC, N, s)) OUT = T0 * *f;
  if (OUT < 4.0) OUT = 4.0;
}

void ReferenceDepth::update(const ReferenceDepthCall& c, const core::Array2<double>& TAUCONT,
                            ReferenceDepthChoice& ch, bool& LDEPNEW, core::OutputChannel& out) {
  const int IF = c.IF;
  const bool restart = c.NIT == 1 || (s_.OPT6 && c.NIT == s_.KILL4);
  if (c.FREQIF == c.FREQIR && restart) {
    ch.LCONV = 1;
    for (int L = 2; L <= c.NTZ; ++L) {
      if (TAUCONT(IF, L) <= TAUDUM_) {
        ch.LCONV = TAUDUM_ - TAUCONT(IF, L) <= TAUCONT(IF, L - 1) - TAUDUM_ ? L : L - 1;
        break;
      }
    }
    if (c.NITC == 1) ch.TSW = true;
    if (OPTSELF_ || c.NTZ == NDMAX)
      ch.LCONV2 = 1;
    else if (c.NITC == 1)
      ch.LCONV2 = ch.LCONV;
    if (c.NITC == 1 && ch.LCONV2 != 1)
      out.print("(' NTMERK=',I3,'  NITC=',I3,'  NIT=',I3,'   TAUNR(',I3,',FR1)=',F10.2,' TAUNR(',I3,',FR1)=',F10.2)",
                ch.LCONV2, c.NITC, c.NIT, ch.LCONV2, TAUCONT(IF, ch.LCONV2), ch.LCONV2 - 1,
                TAUCONT(IF, ch.LCONV2 - 1));
    out.print("(' NTM1= ',I3)", ch.LCONV);
  }
  if (ch.LCONV2 < 1 || ch.LCONV2 > c.NTZ)
    core::fatal({" GAMALI2: NO DEPTH OF THE REFERENCE OPTICAL DEPTH BEFORE THE FIRST RESTART ITERATION"},
                "GAMALI2: LCONV2 NOT SET");
  const double tau = TAUCONT(IF, ch.LCONV2);
  // The convergence frequency's line gives log10 of the optical depth.
  if (IF == c.IFCONV && !(tau > 0.0))
    core::fatal({fortio::list_line(" GAMALI2: OPTICAL DEPTH", tau, " AT DEPTH", ch.LCONV2, " OF THE CONVERGENCE FREQUENCY")},
                "GAMALI2: NO OPTICAL DEPTH AT THE CONVERGENCE FREQUENCY");
  if (c.NEWGRID || restart) {
    if (ch.TSW) {
      for (int k = 1; k < IF; ++k) T0_(k) = TAUCONT(k, ch.LCONV2);
      ch.TSW = false;
    }
    T0_(IF) = tau;
    if (IF == c.IFCONV)
      out.print("(10X,'NIT=',I2,' OPT4 NEW T0 AT EDGE OF CONV. EL./1= ',F8.3)", c.NIT, std::log10(tau));
  } else if (tau > 5.0 * T0_(IF)) {
    T0_(IF) = tau;
    LDEPNEW = true;
    if (IF == c.IFCONV)
      out.print("(10X,'NIT=',I2,' OPT5 NEW T0 AT EDGE OF CONV. EL./1= ',F8.3)", c.NIT, std::log10(tau));
  }
}

}  // namespace nlte
