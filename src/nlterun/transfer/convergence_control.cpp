// \brief The set-up of a continuum sweep, the radial continuum optical depth
// per frequency and the tests that end an iteration phase and the blocking
// passes.
#include "nlterun/transfer/convergence_control.hpp"

#include <array>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/matrix_vector.hpp"

namespace nlte {

namespace {

// Element symbols compare as two blank-padded characters.
bool same_symbol(std::string a, std::string b) {
  // The resize cuts as well as pads, so "H" equals "H " and a longer name counts only by its first
  // two characters.
  a.resize(2, ' ');
  b.resize(2, ' ');
  return a == b;
}

// The integral of chi(y) = chi0 (y/r0)^s from r0 to r1 (either order of the
// radii), chi0 r0 ((r1/r0)^(s+1) - 1)/(s+1), formed so that it passes
// smoothly into the logarithmic integral at s = -1.
double power_law_integral(double chi0, double r0, double r1, double s) {
  const double lnq = std::log(r1 / r0);
  // With a = ln((r1/r0)^(s+1)), expm1(a) keeps its digits where s is close to -1 and the plain
  // difference would cancel. Example: chi0 = 4, r0 = 1, r1 = 2, s = -2 gives a = -ln 2, expm1(a) =
  // -0.5 and an integral of 2. With r1 below r0 the result is negative.
  const double a = (s + 1.0) * lnq;
  return chi0 * r0 * (a == 0.0 ? lnq : std::expm1(a) / (s + 1.0));
}

}  // namespace

// The tolerance tightens with the blocking pass, from 2.5e-3 in pass 1 to 3e-4 from pass 9 on.
// Phase and TCONV count only before the first pass, and there TCONV goes before the phase.
double convergence_tolerance(int NITB, int NITC, bool TCONV) {
  if (NITB <= 0) return TCONV ? 4e-4 : NITC == 1 ? 1e-3 : 2.5e-3;
  if (NITB == 1) return 2.5e-3;
  if (NITB == 2) return 1e-3;
  if (NITB <= 4) return 7e-4;
  if (NITB <= 6) return 5e-4;
  if (NITB <= 8) return 3.5e-4;
  return 3e-4;
}

void map_depth_points(const DEPTHCTL& depthctl, TransferDepthGrid& dg) {
  const int NTZ = depthctl.NTZ, NTZ0 = depthctl.NTZ0;
  if (NTZ < 2 || NTZ > NDMAX)
    core::fatal({fortio::list_line(" INIT: NTZ=", NTZ)}, "INIT: NUMBER OF DEPTH POINTS OUTSIDE 2..41");
  // The seven-point map is a fixed table and ignores NTZ0; the other maps count down from NTZ0.
  // For 14 points ITR runs from NTZ0 - 1 to NTZ0 - 27 in steps of two, for 21 points from NTZ0 to
  // NTZ0 - 40.
  constexpr std::array<int, 7> seven = {17, 13, 9, 7, 5, 3, 1};
  for (int i = 1; i <= NTZ; ++i) {
    if (depthctl.OPTINT && NTZ == 7)
      dg.ITR(i) = seven[i - 1];
    else if (depthctl.OPTINT && NTZ == 14)
      dg.ITR(i) = NTZ0 - 2 * i + 1;
    else if (depthctl.OPTINT && NTZ == 21)
      dg.ITR(i) = NTZ0 - 2 * (i - 1);
    else
      dg.ITR(i) = NTZ0 - (i - 1);
  }
  // ITR falls as i grows, so the difference less one counts the points strictly between two
  // neighbours: 17 and 13 enclose 3. NINS(NTZ) is not written, as the outermost point has no
  // neighbour further out.
  for (int i = 1; i <= NTZ - 1; ++i) dg.NINS(i) = dg.ITR(i) - dg.ITR(i + 1) - 1;
}

ConvergenceTolerances INIT(const SweepIteration& it, const MODOPT& modopt, IterationFlags& itflags, bool OPTBLOCK, const DEPTHCTL& depthctl,
                           const std::array<std::string, 2>& CONVEL, const SelectionList& list, int& LASTIT,
                           TransferDepthGrid& dg, ConvergenceMemory& mem, const SweepResets& resets,
                           SweepFlags& flags, core::OutputChannel& out) {
  flags = SweepFlags{};
  resets.KFIRST = 99999;
  ConvergenceTolerances tol;
  tol.EPSCONV = convergence_tolerance(it.NITB, it.NITC, it.TCONV);
  tol.EPSBLOCK = 3e-3;
  // In phase 2 with blocking ITCMIN is ITLIMIT, while LASTIT starts at ITLIMIT - 1. As long as
  // both keep these values, convergence_test cannot find NIT >= ITCMIN and NIT < LASTIT together,
  // and the phase runs to its limit.
  if (it.NITC == 1)
    tol.ITCMIN = modopt.KILL2 + modopt.KILL3 + 10;
  else
    tol.ITCMIN = OPTBLOCK ? it.ITLIMIT : modopt.KILL4 + 3;
  itflags.TCHANGED = false;

  // The depth map, LASTIT and the convergence element stay in the caller's blocks between these
  // iterations, so a change of NTZ or of the list at another iteration is not picked up here.
  if (it.NIT == 1 || (itflags.OPT6 && it.NIT == modopt.KILL4)) {
    map_depth_points(depthctl, dg);
    LASTIT = it.ITLIMIT - 1;
    const int p = it.NITC - 1;
    if (p < 0 || p > 1) core::fatal({fortio::list_line(" INIT: NITC=", it.NITC)}, "INIT: PHASE OTHER THAN 1 OR 2");
    int found = 0;
    // The first entry with the symbol wins, whatever its stage. The bound NALI keeps the search
    // inside CELTXT when N is larger.
    for (int i = 1; i <= std::min(list.N, NALI); ++i)
      if (same_symbol(list.CELTXT[i - 1], CONVEL[p])) {
        found = i;
        break;
      }
    if (found == 0) core::fatal({"NO CONVERGENCY ELEMENT FOUND !"}, "NO CONVERGENCY ELEMENT FOUND !");
    mem.NCONVEL[p] = list.ISTTHR(found);
    out.line("");
    out.print("(' CONVERGENCY ELEMENT: ',A3,I3)", CONVEL[p], mem.NCONVEL[p]);
  }

  const int NTZ = depthctl.NTZ;
  for (int L = 1; L <= NTZ; ++L) resets.RSUMI(L) = resets.RSUMD(L) = 0.0;
  resets.RSUMSN = 0.0;
  // LASTIT must already be the value of this phase, which is why this follows the block above. The
  // flux-mean sums are emptied only in a sweep that accumulates them; in other sweeps their old
  // values stay.
  if (it.NITC == 2 && it.NIT > LASTIT && (it.LASTBP || it.NITB == modopt.ITBLOCK)) {
    flags.OPTFLXM = true;
    for (int L = 1; L <= NTZ; ++L)
      resets.mean.SUMHK(L) = resets.mean.SUMH(L) = resets.mean.SUMDR(L) = resets.mean.SUMD(L) = 0.0;
  }
  resets.SNWIN = resets.SNWOPEN = false;
  return tol;
}

double continuum_optical_depth(int K, int NTZ, int NTZ0, bool OPTNEB, core::ArrayView<const double, 1> OPAF,
                               const core::Array1<double>& r, const core::Array1<double>& LRG,
                               const core::Array1<double>& RTR, core::Array2<double>& TAUCONT) {
  // W1 = log10 chi; W2 its power-law exponent in r between L and L+1.
  std::array<double, NDMAX> W1{}, W2{};
  for (int L = 1; L <= NTZ; ++L) {
    // The negated comparison also catches a NaN. The logarithm below and the power laws between
    // points both need a finite, positive opacity.
    if (!(OPAF(L) > 0.0) || !std::isfinite(OPAF(L)))
      core::fatal({fortio::list_line(" COMPTAU: OPACITY", OPAF(L), " AT DEPTH", L, " FREQUENCY", K)},
                  "COMPTAU: NON-POSITIVE CONTINUUM OPACITY");
    W1[L - 1] = std::log10(OPAF(L));
  }
  numerics::LINEAR(&LRG(1), W1.data(), W2.data(), NTZ);

  // The start value r OPAF is the optical depth outside the last point if the opacity goes on
  // falling as r^-2: the integral of chi r0^2/r^2 from r0 to infinity is chi r0.
  double tau = OPTNEB ? 1e-10 : r(NTZ) * OPAF(NTZ);
  TAUCONT(K, NTZ) = tau;
  // Each shell is integrated from its inner radius r(L) to r(L+1), so the terms are positive and
  // TAUCONT grows inward. W2[L - 1] belongs to this same pair of points.
  for (int L = NTZ - 1; L >= 1; --L) {
    tau += power_law_integral(OPAF(L), r(L), r(L + 1), W2[L - 1]);
    TAUCONT(K, L) = tau;
  }
  // With NDMAX points the sum is returned as it stands. Otherwise the last integral runs inward
  // and is negative, so subtracting it adds optical depth; only the returned total contains this
  // part, not TAUCONT(K, 1).
  if (NTZ == NDMAX) return tau;
  // Below the innermost working point the innermost power law goes on down
  // to the innermost integration radius.
  return tau - power_law_integral(OPAF(1), r(1), RTR(NTZ0), W2[0]);
}

void convergence_test(const ConvergenceTestCall& c, int IFCONV, const core::Array2<double>& TAUCONT,
                      const ConvergenceTolerances& tol, ConvergenceMemory& mem, const ConvergenceFlags& flags,
                      core::OutputChannel& out) {
  if (c.K != IFCONV) return;
  // For a nebula nothing is compared or saved until the temperature correction has converged; only
  // the rule for additional passes at the end still applies.
  if (!(c.OPTNEB && !c.TCONV)) {
    if (c.NIT < flags.LASTIT) {
      const double tau = TAUCONT(c.K, mem.choice.LCONV);
      // The change is measured against the new value. With EPSCONV = 1e-3, tau = 1.0 and TAUOLD =
      // 0.9995 the change of 5e-4 passes, and one more iteration follows as the last.
      if (c.NIT >= tol.ITCMIN && std::abs(tau - mem.TAUOLD) <= tol.EPSCONV * tau) {
        flags.LASTIT = c.NIT + 1;
        flags.CONVOK = true;
        // TAUOLD still holds the previous iteration's value here.
        if (c.NITB > c.ITBMIN && std::abs(mem.TAUSAV - mem.TAUOLD) <= tol.EPSBLOCK * mem.TAUSAV) flags.LASTBP = true;
      }
      mem.TAUOLD = tau;
      if (c.NITB > 0 && (c.NIT == c.KILL4 + 1 || c.NIT == c.KILL4 + 2))
        out.print("(/,' CONV.-NITC : NITB, NITC, NIT= ',3I4,'  TAUN1=',F8.4,/)", c.NITB, c.NITC, c.NIT,
                  std::log10(tau));
    }
    // At NIT = LASTIT the branch above is skipped, so TAUOLD is still the value of an earlier
    // iteration, and that one is saved. The save also happens when LASTIT was reached without
    // convergence.
    if (c.NIT == flags.LASTIT) {
      mem.TAUSAV = mem.TAUOLD;
      if (!(mem.TAUSAV > 0.0))
        core::fatal({fortio::list_line(" COMPTAU: SAVED OPTICAL DEPTH", mem.TAUSAV, " NIT=", c.NIT)},
                    "COMPTAU: NO OPTICAL DEPTH OF THE CONVERGENCE TEST TO SAVE");
      out.print("(/,'*CONV.-NITB*: NITB, NITC, NIT= ',3I4,'  TAUN2=',F8.4,/)", c.NITB, c.NITC, c.NIT,
                std::log10(mem.TAUSAV));
    }
  }
  // This must follow the test: if LASTIT has just become NIT + 1, the condition already holds in
  // the same call.
  if (c.NBADD != 0 && c.NIT == flags.LASTIT - 1) flags.LASTBP = true;
}

void SELEXTD(int IF, int NTZ, const FREQGRID& fg, const core::Array1<int>& NEFREQ, EdgeSelection& sel,
             core::OutputChannel& out) {
  const auto& TAUCONT = fg.TAUCONT;
  int& NTEX = sel.counts.NTEX;
  // The comparison is exact, so the grid must contain FRQLIM(2) itself. NTEX then stays in the
  // level counts for the edges met at higher frequencies.
  if (fg.FREQ(IF) == fg.FRQLIM(2)) {
    NTEX = 1;
    // Depths 30, 4, 0.4, 0.01 from the inside outward give NTEX = 3. A first point that is already
    // thin gives 1, the same as no thin point at all.
    for (int L = 1; L <= NTZ; ++L)
      if (TAUCONT(IF, L) < 0.5) {
        NTEX = L;
        break;
      }
    if (NTEX != 1) {
      // Outside the outermost point the optical depth is zero.
      const double outer = NTEX < NTZ ? TAUCONT(IF, NTEX + 1) : 0.0;
      out.print("(' NTEX = ',I3,'   TAUNR(',I3,',',I3,') = ',F10.2,' TAUNR(',I3,',',I3,') = ',F10.2)", NTEX, IF,
                NTEX + 1, outer, IF, NTEX, TAUCONT(IF, NTEX));
    }
  }
  if (IF < 2 || NEFREQ(IF) <= NEFREQ(IF - 1)) return;
  const int e = NEFREQ(IF);
  int k = 0;
  for (int i = 1; i <= NELEM; ++i)
    if (same_symbol(sel.STRING1(i), sel.edges.EDSYM(e))) {
      k = i;
      break;
    }
  if (k == 0) return;
  if (NTEX < 1 || NTEX > NTZ)
    core::fatal({fortio::list_line(" SELEXTD: EDGE", e, " AT FREQUENCY", IF, " NTEX=", NTEX)},
                "SELEXTD: THIN DEPTH NOT SET BEFORE THE FIRST EDGE");
  const int ion = sel.edges.EDION(e);
  // The ion number is checked before it indexes IONSTG; one out of range gets stage 0 and ends in
  // the stop below.
  const int J = ion >= 1 && ion <= atomic::IIN ? sel.ioncat.IONSTG(ion) : 0;
  if (J < 1 || J > atomic::KISN)
    core::fatal({fortio::list_line(" SELEXTD: EDGE", e, " OF ION", ion, " HAS STAGE", J)},
                "SELEXTD: EDGE OF AN ION WITHOUT STAGE");
  // Row IF - 1 must already be filled. A rise from 0.30 to 0.45 at depth NTEX is stored as 0.15.
  sel.alisel.DTAUED(k, J) = TAUCONT(IF, NTEX) - TAUCONT(IF - 1, NTEX);
}

double COMPTAU(const ComptauCall& c, double TAUTOT, FREQGRID& fg, const GRIDLAB& lab, EdgeSelection& sel,
               ReferenceDepth& refdepth, SweepFlags& flags, const ConvergenceTolerances& tol, ConvergenceMemory& mem,
               const ConvergenceFlags& conv, core::OutputChannel& out) {
  const int K = c.K;
  // The bound includes FRQLIM(2), so in rising frequency order NTEX is set before any edge above
  // it is handled.
  if (c.SW1 && fg.FREQ(K) >= fg.FRQLIM(2)) SELEXTD(K, c.NTZ, fg, lab.NEFREQ, sel, out);
  ReferenceDepthCall rc;
  rc.IF = K;
  rc.NIT = c.NIT;
  rc.NITC = c.NITC;
  rc.NTZ = c.NTZ;
  rc.IFCONV = lab.IFCONV;
  rc.FREQIR = fg.FRQLIM(1);
  rc.FREQIF = fg.FREQ(K);
  rc.NEWGRID = flags.NEWGRID;
  // The reference depth is updated before the convergence test because the test reads its depth
  // LCONV from the same mem.choice.
  refdepth.update(rc, fg.TAUCONT, mem.choice, flags.LDEPNEW, out);
  const ConvergenceTestCall t{K, c.NITC, c.NIT, c.NITB, c.OPTNEB, c.TCONV, c.ITBMIN, c.KILL4, c.NBADD};
  convergence_test(t, lab.IFCONV, fg.TAUCONT, tol, mem, conv, out);
  return TAUTOT;
}

}  // namespace nlte
