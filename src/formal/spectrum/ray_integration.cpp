// \brief Ray-by-ray integration of the transfer equation in p-z geometry at
// one wavelength point, with the intensity moments and the emergent flux.
#include "formal/spectrum/ray_integration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"
#include "formal/model/lower_boundary.hpp"

namespace formal {

namespace {

const double SQRTPI_INV = 1.0 / std::sqrt(FCONST::PI);
constexpr double DTMAX = 0.3;     // optical depth aimed at by one sub-step
constexpr double TAUCUT = 10.0;   // interval optical depth beyond which nothing gets through

// Velocity bin of the projected velocity u (units of the terminal
// velocity): bin b covers (b - 6)/5 <= u < (b - 5)/5, u = 1 in bin 11. The
// conversion to int truncates toward zero by itself.
int velocity_bin(double u) { return std::clamp(static_cast<int>(5.0 * u + 5.0) + 1, 1, NVBIN); }

// Optical depth over the path dz where the opacity goes from a to b with a
// reciprocal linear in the path: dz a b ln(a/b)/(a - b), the limit dz a for
// a = b taken smoothly (log1p of the ratio's excess q near 1). Where the
// ratio differs from 1 by more than a sixteenth, the logarithm of the
// rounded ratio (a cheaper call) is as good: its absolute rounding is a
// relative one of at most 1e-14 of ln(a/b). Opacities that are not both
// positive fall back to the trapezoid.
double path_depth(double dz, double a, double b) {
  if (a == b) return dz * a;
  if (!(a > 0.0 && b > 0.0)) return dz * 0.5 * (a + b);
  const double q = (a - b) / b;
  const double ln = std::fabs(q) > 0.0625 ? std::log(a / b) : std::log1p(q);
  return dz * a * ln / q;
}

// The opacity between a (w = 0) and b (w = 1) whose reciprocal is linear in
// w; linear where the two do not have the same sign. The ends are a and b
// themselves, not a b / b rounded: an interval's end and the next one's
// start, at the same depth, then have the same opacity to the last bit.
double harmonic(double a, double b, double w) {
  if (a == b || w == 0.0) return a;
  if (w == 1.0) return b;
  if (!(a * b > 0.0)) return (1.0 - w) * a + w * b;
  return a * b / ((1.0 - w) * b + w * a);
}

// Transmission e = exp(-dtau) of a step of optical depth dtau and the
// weights of the source function at its near (wa) and far (wb) end in the
// emission it adds, exact for a source function linear in optical depth.
struct StepWeights {
  double e, wa, wb;
};
StepWeights step_weights(double dtau) {
  const double e = std::exp(-dtau);
  if (dtau < 1e-5) return {e, 0.5 * dtau, 0.5 * dtau};
  const double wa = 1.0 - (1.0 - e) / dtau;
  return {e, wa, (1.0 - e) - wa};
}

// The total opacity and source function at one position of an interval,
// with the line state of every acting line of its velocity bin.
struct State {
  double z = 0.0, u = 0.0, w = 0.0;
  double chic = 0.0, chiL = 0.0, chi = 0.0, S = 0.0;
  int bin = 1;
  // The lines of the bin whose x, width ratio and opacity the state keeps:
  // every line whose core can reach u, the others being out of their core.
  int klo = 1, khi = 0;
};

// One interval of a ray, between ray points a and b.
struct Interval {
  int La = 0, Lb = 0;
  double za = 0.0, zb = 0.0, ua = 0.0, ub = 0.0;
  double dz = 0.0;      // za - zb
  double dudz = 0.0;    // (ua - ub)/(za - zb)
  double chica = 0.0, chicb = 0.0, Sca = 0.0, Scb = 0.0;
  double tauc = 0.0;    // continuum optical depth of the whole interval
  // The acting lines' width ratio, opacity, source function and opacity
  // times width ratio at the interval's two depths, indexed by slot - 1:
  // the sub-steps read them straight, not through the tables' index.
  const double *XLa = nullptr, *XLb = nullptr, *OPLa = nullptr, *OPLb = nullptr;
  const double *SLLa = nullptr, *SLLb = nullptr, *KXLa = nullptr, *KXLb = nullptr;
};

// What the central ray records for the listing.
struct CentralRecord {
  bool on = false;
  double tauobs = 0.0;
};

class PointIntegrator {
 public:
  PointIntegrator(int K, const SpectrumSetup& s, RayWork& w, PointResult& r, core::OutputChannel& out)
      : K_(K), s_(s), w_(w), r_(r), out_(out), N_(s.rays.N), lambda_(s.WAVEL(K)) {}

  void acting_lines(bool CONTPASS) {
    const int NLINES = s_.lines.NLINES;
    w_.line.clear();
    w_.uline.clear();
    if (CONTPASS) return;
    const ActingRange ar = formal::acting_lines(s_.index, K_, NLINES);
    if (ar.last < ar.first) return;
    if (ar.last - ar.first + 1 > NOVMAX) core::fatal("ILMAX.GT.200");
    for (int j = ar.first; j <= ar.last; ++j) {
      if (s_.lines.KEL(j) == 0) core::fatal("FORMAL: LINE " + std::to_string(j) + " ACTS WITHOUT ITS OPACITY");
      const int n = j - ar.first + 1;
      w_.line.push_back(j);
      // Resonance position of the line in units of the terminal velocity.
      w_.uline.push_back((s_.lines.WLSLOT(j) / lambda_ - 1.0) * s_.par.COVERV);
      for (int L = 1; L <= N_; ++L) {
        w_.XL(n, L) = s_.lines.VRATIO(j) * s_.DOPRAT(s_.lines.KEL(j), L);
        w_.OPL(n, L) = s_.lines.OPAL(L, j);
        w_.SLL(n, L) = s_.lines.SLINE(L, j);
        w_.KXL(n, L) = w_.OPL(n, L) * w_.XL(n, L);
      }
    }
    for (int b = 1; b <= NVBIN; ++b) {
      bin_lo_[b - 1] = std::max(s_.index.IVECTOR(K_, b, 1), ar.first) - ar.first + 1;
      bin_hi_[b - 1] = std::min(s_.index.IVECTOR(K_, b, 2), ar.last) - ar.first + 1;
    }
    // A line's core spans |uline - u| <= XCORE / xl, and xl along an
    // interval is at least the smaller of its end values: with the lines
    // ordered by resonance velocity and every width ratio positive, the
    // lines whose core can be near u form one contiguous run of slots,
    // found by bisection. Otherwise every line of a bin is scanned.
    // The reach of the cores is known wherever every width ratio is
    // positive and finite; it also tells the intervals that no line's core
    // reaches, whether the lines are scanned by run or by whole bin.
    reach_known_ = std::isfinite(XCORE_) && XCORE_ >= 0.0;
    const int count = static_cast<int>(w_.line.size());
    bool ordered = true;
    for (int n = 1; n < count && ordered; ++n)
      ordered = w_.uline[static_cast<std::size_t>(n - 1)] <= w_.uline[static_cast<std::size_t>(n)];
    if (!reach_known_) return;
    w_.xlmin.assign(static_cast<std::size_t>(N_), HUGE_VAL);
    for (int L = 1; L <= N_ && reach_known_; ++L) {
      double m = HUGE_VAL;
      for (int n = 1; n <= count; ++n) {
        const double xl = w_.XL(n, L);
        if (!(xl > 0.0 && xl < HUGE_VAL)) reach_known_ = false;
        m = std::min(m, xl);
      }
      w_.xlmin[static_cast<std::size_t>(L - 1)] = m;
    }
    ranged_ = reach_known_ && ordered && !w_.scan_whole_bin;
  }

  // Core intensity of the rays that hit the core: the boundary value, or
  // the diffusion approximation B + G mu.
  void inner_boundary(bool CONTPASS, const BoundaryOpacity& bo) {
    int ILASTB = s_.boundary.IFIRSTB;
    // The second boundary table must serve every grid wavelength, whether
    // or not its value is used.
    XIPHOT(s_.boundary, s_.ctl, s_.par, lambda_, "C", ILASTB);
    G_ = 0.0;
    if (!s_.inner.OPTDIFF) {
      Icore_ = XIPHOT(s_.boundary, s_.ctl, s_.par, lambda_, "I", ILASTB);
      return;
    }
    const double T41 = s_.TEMP(N_);
    Icore_ = BNUE2(lambda_, T41);
    const double x = 1.4387521e8 / (lambda_ * T41);
    double G = Icore_ / (-std::expm1(-x)) * x / T41 * (T41 - s_.TEMP(N_ - 1)) / (s_.RR(N_ - 1) - s_.RR(N_));
    if (CONTPASS) {
      G /= w_.OPACC(N_);
    } else {
      double chi = bo.OPABND;
      if (s_.inner.IBSN == 3 && bo.OPABND < 15.0 * s_.inner.SOPASN) chi = 15.0 * s_.inner.SOPASN;
      G /= chi;
    }
    if (!std::isfinite(G))
      core::fatal("FORMAL: NO DIFFUSION GRADIENT AT THE CORE, OPACITY " +
                  std::to_string(CONTPASS ? w_.OPACC(N_) : bo.OPABND));
    G *= s_.inner.FLUXFAC;
    if (s_.inner.IBSN == 1 && bo.OPRBND < 0.1 && !s_.OPTBLOCK && lambda_ > s_.inner.WAVRED) G = 0.0;
    G_ = G;
  }

  void all_rays() {
    const RayGrid& g = s_.rays;
    for (int JP = 1; JP <= g.NP; ++JP) ray(JP);
    r_.HTOT = r_.HP(1) - r_.HM(1);
  }

 private:
  // Line state at position w of interval iv, where the continuum opacity
  // is chic and the continuum depth fraction f; `end` selects which scratch
  // it fills. Sets chiL and the source emissivity of the lines in their
  // Doppler core.
  State evaluate(const Interval& iv, double z, double w, double chic, bool end, double f) {
    State st;
    st.z = z;
    st.w = w;
    st.u = (1.0 - w) * iv.ua + w * iv.ub;
    st.bin = velocity_bin(st.u);
    st.chic = chic;
    const double Sc = (1.0 - f) * iv.Sca + f * iv.Scb;
    double eta = 0.0;
    const auto [lo, hi] = kept_run(st.bin, st.u);
    st.klo = lo;
    st.khi = hi;
    if (!w_.line.empty() && hi >= lo) {
      std::vector<double>& X = end ? w_.x1 : w_.x0;
      std::vector<double>& XLv = end ? w_.xl1 : w_.xl0;
      std::vector<double>& KX = end ? w_.kx1 : w_.kx0;
      std::vector<double>& OP = end ? w_.op1 : w_.op0;
      // Width ratio and x of every line kept (the slots side by side,
      // a loop the compiler vectorises), then the lines in their core.
      const std::size_t i0 = static_cast<std::size_t>(lo - 1), count = static_cast<std::size_t>(hi - lo + 1);
      const double* __restrict xa = iv.XLa + i0;
      const double* __restrict xb = iv.XLb + i0;
      const double* __restrict ul = w_.uline.data() + i0;
      double* __restrict xlv = XLv.data() + i0;
      double* __restrict xv = X.data() + i0;
      double* __restrict op = OP.data() + i0;
      const double u = st.u, w1 = 1.0 - w;
#pragma omp simd
      for (std::size_t k = 0; k < count; ++k) {
        const double xl = w1 * xa[k] + w * xb[k];
        xlv[k] = xl;
        xv[k] = xl * (ul[k] - u);
        op[k] = 0.0;
      }
      const double xlo = xlo_, xhi = xhi_;
      for (std::size_t k = 0; k < count; ++k) {
        const double x = xv[k];
        // The line's opacity (times its Doppler width ratio) is kept only
        // where the line is in its core; elsewhere it is taken when needed.
        if (x >= xlo && x < xhi) {
          const std::size_t i = i0 + k;
          KX[i] = harmonic(iv.OPLa[i], iv.OPLb[i], w) * xlv[k];
          const double Sl = (1.0 - f) * iv.SLLa[i] + f * iv.SLLb[i];
          op[k] = KX[i] * std::exp(-x * x) * SQRTPI_INV;
          st.chiL += op[k];
          eta += op[k] * Sl;
        }
      }
    }
    st.chi = st.chic + st.chiL;
    st.S = (st.chic * Sc + eta) / st.chi;
    return st;
  }

  // The run of slots lo..hi of velocity bin `bin` that a state at u keeps:
  // every line whose core can reach u (reach_ of the interval), empty
  // (hi = lo - 1) where it stands among the bin's slots when no line's
  // core is near; the whole bin where the lines are not scanned by run.
  // Along a march u moves by little from one state to the next: the last
  // state's run, when of the same bin, is walked to the new one.
  std::pair<int, int> kept_run(int bin, double u) {
    int lo = bin_lo_[bin - 1], hi = bin_hi_[bin - 1];
    if (!w_.line.empty() && hi >= lo && ranged_) {
      if (bin == last_bin_) {
        const int l = walk_first_from(lo, hi, u - reach_, last_klo_);
        hi = walk_first_above(lo, hi, u + reach_, last_khi_ + 1) - 1;
        lo = l;
      } else {
        const int l = first_from(lo, hi, u - reach_);
        hi = last_to(lo, hi, u + reach_);
        lo = l;
      }
    }
    last_bin_ = bin;
    last_klo_ = lo;
    last_khi_ = hi;
    return {lo, hi};
  }

  // The state at the start of interval iv: the last interval's end state
  // where that one was marched to its end just before (the same depth, z, u
  // and width ratios to the last bit, the same opacities and source
  // functions, harmonic giving its ends exactly), so that its x, width
  // ratios and line opacities in the scratch serve again; but only where
  // the run of lines it keeps is the one this interval's reach of the
  // cores gives. Otherwise evaluated afresh.
  State interval_start(const Interval& iv) {
    if (carry_) {
      const auto [lo, hi] = kept_run(carried_.bin, carried_.u);
      if (lo == carried_.klo && hi == carried_.khi) {
        State st = carried_;
        st.w = 0.0;
        return st;
      }
    }
    return evaluate(iv, iv.za, 0.0, harmonic(iv.chica, iv.chicb, 0.0), false, 0.0);
  }

  // Optical depth of the sub-step from st to en (length dz): the
  // continuum's, dtauc (under its reciprocal-linear law), and every line
  // over the part of its Doppler core that the sub-step crosses, the
  // Gaussian integrated exactly for x linear along the step (a mean of the
  // end opacities would miss six per cent of a core crossed in steps of 0.4
  // Doppler widths).
  // The error function at the last clamped x is kept per line with its
  // argument: a sub-step starts where the last one ended, at the same x to
  // the last bit, and so does an interval where the last one ended (the
  // width ratio and u at its start are those of the last one's end point
  // exactly), so the start value is the last sub-step's end value.
  double substep_depth(const Interval& iv, const State& st, const State& en, double dz, double dtauc) {
    double dtau = dtauc;
    if (w_.line.empty()) return dtau;
    const int slo = bin_lo_[st.bin - 1], shi = bin_hi_[st.bin - 1];
    const int elo = bin_lo_[en.bin - 1], ehi = bin_hi_[en.bin - 1];
    const double xlo = xlo_, xhi = xhi_;
    int nlo = std::min(slo, elo), nhi = std::max(shi, ehi);
    if (ranged_ && nhi >= nlo && st.bin == en.bin) {
      // Lines farther than the core's reach from both ends' u stay on one
      // side of their core over the whole sub-step and add nothing: of one
      // bin, those beyond the runs the two states keep.
      nlo = std::min(st.klo, en.klo);
      nhi = std::max(st.khi, en.khi);
    } else if (ranged_ && nhi >= nlo) {
      const int l = first_from(nlo, nhi, std::min(st.u, en.u) - reach_);
      nhi = last_to(nlo, nhi, std::max(st.u, en.u) + reach_);
      nlo = l;
    }
    const double *X0 = w_.x0.data(), *XL0 = w_.xl0.data(), *X1 = w_.x1.data(), *XL1 = w_.xl1.data();
    double *ERFA = w_.erf_arg.data(), *ERFV = w_.erf_value.data();
    for (int n = nlo; n <= nhi; ++n) {
      const std::size_t i = static_cast<std::size_t>(n - 1);
      // x and the width ratio at both ends: kept by the state that keeps
      // the line, else taken at the state's position.
      const bool sin = n >= st.klo && n <= st.khi, ein = n >= en.klo && n <= en.khi;
      double xla, xa, xlb, xb;
      if (sin) {
        xla = XL0[i];
        xa = X0[i];
      } else {
        line_at(n, iv, st, xla, xa);
      }
      if (ein) {
        xlb = XL1[i];
        xb = X1[i];
      } else {
        line_at(n, iv, en, xlb, xb);
      }
      if (xa == xb) {
        if (xa >= xlo && xa < xhi)
          dtau += dz * mean_kx(i, iv, st, en, sin, xla, xa, ein, xlb, xb) * std::exp(-xa * xa) * SQRTPI_INV;
        continue;
      }
      const double ca = std::clamp(xa, xlo, xhi), cb = std::clamp(xb, xlo, xhi);
      if (!(ca < cb || cb < ca)) continue;
      const double ea = ERFA[i] == ca ? ERFV[i] : erf_clamped(ca);
      const double eb = erf_clamped(cb);
      ERFA[i] = cb;
      ERFV[i] = eb;
      // erf(b) - erf(a) over the ordered pair b > a.
      dtau += dz * mean_kx(i, iv, st, en, sin, xla, xa, ein, xlb, xb) * 0.5 * (cb > ca ? eb - ea : ea - eb) /
              std::fabs(xb - xa);
    }
    return dtau;
  }

  // The mean opacity times width ratio of the line in slot i + 1 at the
  // ends st and en of a sub-step (width ratio xla, xlb and x xa, xb there;
  // sin, ein: whether the state keeps it): from the state where it is kept
  // (the line in the state's run and in its core) or taken afresh.
  double mean_kx(std::size_t i, const Interval& iv, const State& st, const State& en, bool sin, double xla, double xa,
                 bool ein, double xlb, double xb) const {
    const double xlo = xlo_, xhi = xhi_;
    const double oa = iv.OPLa[i], ob = iv.OPLb[i];
    const double kxa = sin && xa >= xlo && xa < xhi ? w_.kx0[i] : harmonic(oa, ob, st.w) * xla;
    const double kxb = ein && xb >= xlo && xb < xhi ? w_.kx1[i] : harmonic(oa, ob, en.w) * xlb;
    return 0.5 * (kxa + kxb);
  }

  // Width ratio and x of line slot n at state st, as the state's
  // evaluation computes them.
  void line_at(int n, const Interval& iv, const State& st, double& xl, double& x) const {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    xl = (1.0 - st.w) * iv.XLa[i] + st.w * iv.XLb[i];
    x = xl * (w_.uline[i] - st.u);
  }

  // The first slot of lo..hi whose resonance velocity is at least v
  // (hi + 1 for none), the last whose is at most v (lo - 1 for none); the
  // slots are ordered by resonance velocity.
  int first_from(int lo, int hi, double v) const {
    const auto b = w_.uline.begin();
    return static_cast<int>(std::lower_bound(b + (lo - 1), b + hi, v) - b) + 1;
  }
  int last_to(int lo, int hi, double v) const {
    const auto b = w_.uline.begin();
    return static_cast<int>(std::upper_bound(b + (lo - 1), b + hi, v) - b);
  }

  // first_from by a walk from slot h (lo..hi + 1), for a v near the
  // resonance velocity there.
  int walk_first_from(int lo, int hi, double v, int h) const {
    h = std::clamp(h, lo, hi + 1);
    while (h > lo && w_.uline[static_cast<std::size_t>(h - 2)] >= v) --h;
    while (h <= hi && w_.uline[static_cast<std::size_t>(h - 1)] < v) ++h;
    return h;
  }
  // The first slot of lo..hi whose resonance velocity is above v (hi + 1
  // for none), by a walk from slot h (lo..hi + 1).
  int walk_first_above(int lo, int hi, double v, int h) const {
    h = std::clamp(h, lo, hi + 1);
    while (h > lo && w_.uline[static_cast<std::size_t>(h - 2)] > v) --h;
    while (h <= hi && w_.uline[static_cast<std::size_t>(h - 1)] <= v) ++h;
    return h;
  }

  // erf of a clamped x, the values at the core's ends kept.
  double erf_clamped(double c) const {
    if (c == xlo_) return erf_lo_;
    if (c == xhi_) return erf_hi_;
    return std::erf(c);
  }

  // Continuum optical depth fraction at a position of the interval whose
  // continuum optical depth from the interval's start is tz.
  double depth_fraction(const Interval& iv, double tz) const {
    if (iv.tauc == 0.0) {
      if (tz != 0.0) core::fatal("Problems with TZ1");
      return 0.0;
    }
    return tz == 0.0 ? 0.0 : tz / iv.tauc;
  }

  // The longest sub-step from state st that keeps the set of acting lines,
  // moves no line in its Doppler core by more than a fraction of a width,
  // lands on the entry of a line's core and adds about DTMAX of optical
  // depth.
  double substep(const Interval& iv, const State& st, bool same_bin) const {
    double dz = st.z - iv.zb;
    const double dudz = iv.dudz;
    if (dudz != 0.0 && !same_bin) {
      // The bin edge that u moves toward along the march (z decreasing).
      const double edge = dudz > 0.0 ? (st.bin - 6) / 5.0 - 1e-9 : (st.bin - 5) / 5.0 + 1e-9;
      const double step = (st.u - edge) / dudz;
      if (step > 0.0) dz = std::min(dz, step);
    }
    double deriv = (iv.chica - iv.chicb) / iv.dz;
    if (!w_.line.empty()) {
      const int lo = bin_lo_[st.bin - 1], hi = bin_hi_[st.bin - 1];
      double ue_next = dudz > 0.0 ? -HUGE_VAL : HUGE_VAL;
      const double *X0 = w_.x0.data(), *XL0 = w_.xl0.data(), *KX0 = w_.kx0.data(), *OP0 = w_.op0.data();
      const double* UL = w_.uline.data();
      const double adudz = std::fabs(dudz), dU = iv.ua - iv.ub;
      // A line in its core limits the step to fac/(|du/dz| xl) with fac
      // 0.4, 0.8 or 1.2 by its strength: the shortest limit of a class is
      // that of its largest |du/dz| xl (a rounded division falls as its
      // divisor grows), one division per class instead of one per line.
      double rate[3] = {0.0, 0.0, 0.0};
      for (int n = st.klo; n <= st.khi; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        const double x = X0[i], xl = XL0[i];
        if (x >= xlo_ && x < xhi_) {
          const double kx = KX0[i];
          const int c = kx >= 100.0 * st.chic ? 0 : (kx >= st.chic ? 1 : 2);
          if (dudz != 0.0 && xl > 0.0) rate[c] = std::max(rate[c], adudz * xl);
          const double phi = kx != 0.0 ? OP0[i] / kx : std::exp(-x * x) * SQRTPI_INV;
          const double kxa = iv.KXLa[i], kxb = iv.KXLb[i];
          const double dxdz = ((iv.XLa[i] - iv.XLb[i]) * (UL[i] - st.u) - xl * dU) / iv.dz;
          deriv += phi * (kxa - kxb) / iv.dz - 2.0 * x * phi * kx * dxdz;
        } else if (xl > 0.0 && dudz != 0.0) {
          // Land on the entry of the line's core: from below when u falls
          // along the march, from above when it rises. Only entries ahead
          // of u count (a positive step); the nearest one, the largest
          // entry below u when u falls, the smallest above it when it
          // rises, gives the shortest step.
          const double ue = core_entry(x, xl, UL[i], dudz, iv);
          if (dudz > 0.0 && ue < st.u) ue_next = std::max(ue_next, ue);
          if (dudz < 0.0 && ue > st.u) ue_next = std::min(ue_next, ue);
        }
      }
      constexpr double FAC[3] = {0.4, 0.8, 1.2};
      for (int c = 0; c < 3; ++c)
        if (rate[c] > 0.0) dz = std::min(dz, FAC[c] / rate[c]);
      // The bin's lines the state does not keep lie beyond the reach of
      // their cores: below u when their slot is below the kept ones, above
      // it otherwise. Only those below can be entered when u falls, those
      // above when it rises, the nearest first. An entry ue lies within
      // reach_ of uline, so the search ends at the first line whose
      // farthest possible entry is behind the interval's end or behind
      // the nearest entry found.
      if (dudz > 0.0) {
        for (int n = st.klo - 1; n >= lo; --n) {
          const double ul = w_.uline[static_cast<std::size_t>(n - 1)];
          const double far = ul + reach_;
          if (far <= iv.ub || far < ue_next) break;
          double xl, x;
          line_at(n, iv, st, xl, x);
          const double ue = core_entry(x, xl, ul, dudz, iv);
          if (ue < st.u) ue_next = std::max(ue_next, ue);
        }
      } else if (dudz < 0.0) {
        for (int n = st.khi + 1; n <= hi; ++n) {
          const double ul = w_.uline[static_cast<std::size_t>(n - 1)];
          const double far = ul - reach_;
          if (far >= iv.ub || far > ue_next) break;
          double xl, x;
          line_at(n, iv, st, xl, x);
          const double ue = core_entry(x, xl, ul, dudz, iv);
          if (ue > st.u) ue_next = std::min(ue_next, ue);
        }
      }
      // (u - ue)/dudz is monotonic in ue under rounding: the nearest entry's
      // step is the least of all entries' steps. Should it round to zero,
      // the others are searched as well.
      if (std::isfinite(ue_next)) {
        const double step = (st.u - ue_next) / dudz;
        if (step > 0.0) {
          dz = std::min(dz, step);
        } else {
          for (int n = lo; n <= hi; ++n) {
            const std::size_t i = static_cast<std::size_t>(n - 1);
            double xl, x;
            if (n >= st.klo && n <= st.khi) {
              xl = w_.xl0[i];
              x = w_.x0[i];
            } else {
              line_at(n, iv, st, xl, x);
            }
            if (!(xl > 0.0)) continue;
            const double ue = core_entry(x, xl, w_.uline[i], dudz, iv);
            if (std::isnan(ue)) continue;
            const double s = (st.u - ue) / dudz;
            if (s > 0.0) dz = std::min(dz, s);
          }
        }
      }
    }
    // chi dz - A dz^2 = DTMAX with A half the opacity's slope along z, in
    // the form that stays finite as A goes to 0.
    const double A = 0.5 * deriv;
    const double disc = st.chi * st.chi - 4.0 * DTMAX * A;
    const double dtau_step = disc > 0.0 ? 2.0 * DTMAX / (st.chi + std::sqrt(disc)) : DTMAX / st.chi;
    if (dtau_step > 0.0) dz = std::min(dz, dtau_step);
    // A step shorter than the rounding of z could not advance.
    return std::max(dz, 1e-12 * iv.dz);
  }

  // The velocity at which the march enters the Doppler core of a line at
  // resonance velocity ul, with x and width ratio xl > 0 at the state,
  // within the interval: from below when u falls along the march
  // (dudz > 0), from above when it rises; NaN when the core does not lie
  // that way or lies beyond the interval's end.
  double core_entry(double x, double xl, double ul, double dudz, const Interval& iv) const {
    if (dudz > 0.0 && x < xlo_) {
      const double ue = ul + XCORE_ / xl;
      if (ue > iv.ub) return ue;
    } else if (dudz < 0.0 && x >= xhi_) {
      const double ue = ul - XCORE_ / xl;
      if (ue < iv.ub) return ue;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }

  // Whether no line can reach its Doppler core anywhere on interval iv,
  // whose opacity is positive at both ends and whose continuum optical
  // depth stays below TAUCUT: the point has no acting line, or none of the
  // slots of the velocity bins that u crosses (and any slot between them)
  // holds a line within the reach of its core from the interval's u range
  // (reach_ set for the interval), the lines that a march could visit.
  bool line_free(const Interval& iv) const {
    if (!(iv.chica > 0.0 && iv.chicb > 0.0 && iv.tauc < TAUCUT)) return false;
    if (w_.line.empty()) return true;
    if (!reach_known_) return false;
    const double umin = std::min(iv.ua, iv.ub), umax = std::max(iv.ua, iv.ub);
    int lo = static_cast<int>(w_.line.size()) + 1, hi = 0;
    for (int b = velocity_bin(umin); b <= velocity_bin(umax); ++b) {
      if (bin_hi_[b - 1] < bin_lo_[b - 1]) continue;
      lo = std::min(lo, bin_lo_[b - 1]);
      hi = std::max(hi, bin_hi_[b - 1]);
    }
    if (hi < lo) return true;
    const double from = umin - reach_, to = umax + reach_;
    if (ranged_) return first_from(lo, hi, from) > last_to(lo, hi, to);
    for (int n = lo; n <= hi; ++n) {
      const double ul = w_.uline[static_cast<std::size_t>(n - 1)];
      if (ul >= from && ul <= to) return false;
    }
    return true;
  }

  // Integrates interval i of ray JP from point i to point i + 1. Returns
  // false when the interval's optical depth reached TAUCUT and it was
  // closed there.
  bool march(int JP, int i, const Interval& iv, bool first_of_ray, CentralRecord& central) {
    const bool same_bin = velocity_bin(iv.ua) == velocity_bin(iv.ub);
    // The widest reach of a line's core in u over this interval, with a
    // margin above every rounding of the width ratios and x.
    if (reach_known_) {
      const double xlmin =
          std::min(w_.xlmin[static_cast<std::size_t>(iv.La - 1)], w_.xlmin[static_cast<std::size_t>(iv.Lb - 1)]);
      reach_ = (XCORE_ + 1e-9) / xlmin * (1.0 + 1e-6) + 1e-9;
    }
    if (!first_of_ray && !central.on && line_free(iv)) {
      // Without a line, the source function is the continuum's, linear in
      // the continuum optical depth along the interval, and the sub-steps'
      // integration, exact for a source linear in optical depth, adds up
      // to that of one step over the interval's whole depth. The ray's
      // first interval still marches (its first sub-step sets the wind
      // beyond the outermost radius), as does the central ray (its records
      // follow the sub-steps) and an interval too thick to be crossed.
      const StepWeights sw = step_weights(iv.tauc);
      w_.TRANI(i) = sw.e;
      w_.CONTI(i) = sw.wa * iv.Sca + sw.wb * iv.Scb;
      w_.CHIL(i) = w_.CHIL(i + 1) = 0.0;
      carry_ = false;
      return true;
    }
    State st = interval_start(iv);
    w_.CHIL(i) = st.chiL;
    // t: the optical depth from the interval's start; att = exp(-t), the
    // product of the sub-steps' exp(-dtau), which the weights need anyway;
    // at the end, the interval's transmission.
    double t = 0.0, conti = 0.0, att = 1.0;
    double tz0 = 0.0;  // continuum optical depth from the start to st
    bool first_step = first_of_ray;
    int zone_line = 0;
    double zone_tau = 0.0;
    bool reached_end = false;
    while (!reached_end) {
      double dz = substep(iv, st, same_bin);
      double z = st.z - dz;
      if (dz >= st.z - iv.zb || z <= iv.zb) {
        z = iv.zb;
        dz = st.z - iv.zb;
        reached_end = true;
      }
      if (!(dz > 0.0)) core::fatal("DZ LE.0.");
      const double w = reached_end ? 1.0 : (iv.za - z) / iv.dz;
      const double chic = harmonic(iv.chica, iv.chicb, w);
      // The continuum optical depth from the interval's start to z.
      const double tz = reached_end ? iv.tauc : path_depth(iv.za - z, iv.chica, chic);
      const double f = reached_end ? 1.0 : depth_fraction(iv, tz);
      const State en = evaluate(iv, z, w, chic, true, f);
      // The sub-step's continuum optical depth: where the opacity's
      // reciprocal is linear along the whole interval (both ends positive),
      // the difference of the depths from the interval's start at its two
      // ends, whose logarithms are taken there anyway (its absolute
      // rounding, that of the depth from the start, is the rounding t
      // itself carries); otherwise taken over the sub-step alone.
      const double dtauc = iv.chica > 0.0 && iv.chicb > 0.0 && iv.chica != iv.chicb
                               ? std::max(tz - tz0, 0.0)
                               : path_depth(dz, st.chic, en.chic);
      tz0 = tz;
      const double dtau = substep_depth(iv, st, en, dz, dtauc);
      if (dtau > 1.0) out_.print_list(lambda_, " DT = ", dtau, " > DTMAX = ", DTMAX, " AT Z = ", z);
      const StepWeights sw = step_weights(dtau);
      const double e = sw.e;
      conti += att * (sw.wa * st.S + sw.wb * en.S);
      if (first_step && !s_.inner.OPTNEB) {
        // The wind outside the outermost radius, its opacity falling as
        // r^-4 from the harmonic mean of this first sub-step. A nebula's
        // shell ends in vacuum: no intensity enters at its outer radius
        // (Icap_ stays 0), as in the continuum transfer of the NLTE
        // iteration.
        const double chih = 2.0 / (1.0 / st.chi + 1.0 / en.chi);
        if (chih < 0.0) core::fatal("PROBLEMS WITH TAU");
        const double R1 = s_.RR(1), p = s_.rays.PIMP(JP);
        double taucap;
        if (JP == 1) {
          taucap = chih * R1 / 3.0;
        } else {
          const double z1 = iv.za;
          const double bracket = std::max(std::atan2(p, z1) - z1 * p / (R1 * R1), 0.0);
          taucap = chih * R1 * R1 * R1 * R1 / (2.0 * p * p * p) * bracket;
        }
        Icap_ = -std::expm1(-taucap) * 0.5 * (st.S + en.S);
        first_step = false;
      }
      if (central.on) {
        const double before = central.tauobs;
        central.tauobs += dtau;
        double best = 0.0;
        int best_line = 0;
        if (!w_.line.empty()) {
          // Lines the state does not keep are out of their core.
          for (int n = en.klo; n <= en.khi; ++n) {
            const double lt = dz * w_.op1[static_cast<std::size_t>(n - 1)];
            if (lt > best) {
              best = lt;
              best_line = w_.line[static_cast<std::size_t>(n - 1)];
            }
          }
        }
        if (best > zone_tau) {
          zone_tau = best;
          zone_line = best_line;
        }
        if (r_.ITAU1 == 0) {
          if (best > r_.OPAMAX) {
            r_.OPAMAX = best;
            r_.LINETAU1 = best_line;
          }
          if (before <= 1.0 && central.tauobs > 1.0) r_.ITAU1 = reached_end ? i + 1 : i;
        }
      }
      t += dtau;
      att *= e;
      st = en;
      // The end state becomes the start of the next sub-step.
      std::swap(w_.x0, w_.x1);
      std::swap(w_.xl0, w_.xl1);
      std::swap(w_.kx0, w_.kx1);
      std::swap(w_.op0, w_.op1);
      if (t >= TAUCUT) break;
    }
    // The end state, its line values left in the start scratch by the
    // last swap, starts the next interval if it is the one at the end.
    carry_ = reached_end && w_.carry_interval_start;
    carried_ = st;
    w_.TRANI(i) = att;
    w_.CONTI(i) = conti;
    w_.CHIL(i + 1) = st.chiL;
    if (central.on) {
      r_.TAUZONE(iv.La) = t;
      r_.ZONELINE(iv.La) = zone_line;
      r_.ZONETAU(iv.La) = zone_tau;
    }
    return reached_end || t < TAUCUT;
  }

  void ray(int JP) {
    const RayGrid& g = s_.rays;
    const int LMAX = g.LMAX(JP);
    const bool core_ray = g.core_ray(JP);
    const int NZR = g.NZR(JP);
    const double Icore = Icore_ + G_ * g.ZRAY(N_, JP);
    const bool window = !s_.OPTBLOCK;
    // In a nebula the inner radius bounds an empty cavity: only the central
    // ray meets the star; the other core rays cross the cavity, and the
    // intensity they carry into the shell on the near side is the one they
    // carried out of it on the far side.
    const bool star_ray = core_ray && (!s_.inner.OPTNEB || JP == 1);
    const bool cavity_ray = core_ray && !star_ray;
    const int last = window && star_ray ? N_ : NZR;
    CentralRecord central;
    const bool central_ray = JP == 1;
    int P = last;
    bool early = false;
    bool first = true;
    carry_ = false;
    for (int i = 1; i < last; ++i) {
      if (core_ray && i == N_) {
        carry_ = false;
        // The core: the near branch starts from the core intensity, the
        // inward branch ends on the core. The cavity neither absorbs nor
        // emits.
        w_.TRANI(i) = 1.0;
        w_.CONTI(i) = cavity_ray ? 0.0 : Icore;
        continue;
      }
      Interval iv;
      iv.La = LFUNC(i, LMAX, core_ray);
      iv.Lb = LFUNC(i + 1, LMAX, core_ray);
      iv.za = g.ZRAY(i, JP);
      iv.zb = g.ZRAY(i + 1, JP);
      iv.ua = g.URAY(i, JP);
      iv.ub = g.URAY(i + 1, JP);
      iv.dz = iv.za - iv.zb;
      if (!(iv.dz > 0.0)) core::fatal("DZ LE.0.");
      iv.dudz = (iv.ua - iv.ub) / iv.dz;
      iv.chica = w_.OPACC(iv.La);
      iv.chicb = w_.OPACC(iv.Lb);
      iv.Sca = w_.SCONT(iv.La);
      iv.Scb = w_.SCONT(iv.Lb);
      iv.tauc = path_depth(iv.dz, iv.chica, iv.chicb);
      iv.XLa = &w_.XL(1, iv.La);
      iv.XLb = &w_.XL(1, iv.Lb);
      iv.OPLa = &w_.OPL(1, iv.La);
      iv.OPLb = &w_.OPL(1, iv.Lb);
      iv.SLLa = &w_.SLL(1, iv.La);
      iv.SLLb = &w_.SLL(1, iv.Lb);
      iv.KXLa = &w_.KXL(1, iv.La);
      iv.KXLb = &w_.KXL(1, iv.Lb);
      // The central ray's records follow it from the observer to the core.
      central.on = central_ray && i < N_;
      const bool whole = march(JP, i, iv, first, central);
      first = false;
      if (!whole && window) {
        P = i;
        early = true;
        break;
      }
    }
    if (central_ray) r_.IEND = P;

    // Intensities against the march direction.
    if (early) {
      w_.I(P) = w_.CONTI(P);
    } else if (window && star_ray) {
      w_.I(P) = Icore;
    } else {
      w_.TRANI(P) = 1.0;
      w_.I(P) = Icap_;
    }
    for (int i = P - 1; i >= 1; --i) {
      if (star_ray && i == N_)
        w_.I(i) = Icore;
      else
        w_.I(i) = w_.I(i + 1) * w_.TRANI(i) + w_.CONTI(i);
    }

    if (window) {
      const double Ip = w_.I(1), Im = Icap_;
      r_.J(1) += g.WJ(1, JP) * (Ip + Im) / 2.0;
      r_.HP(1) += g.WH(1, JP) * Ip / 2.0;
      r_.HM(1) += g.WH(1, JP) * Im / 2.0;
      r_.KP(1) += g.WK(1, JP) * Ip / 2.0;
      r_.KM(1) += g.WK(1, JP) * Im / 2.0;
      r_.NP(1) += g.WN(1, JP) * Ip / 2.0;
      r_.NM(1) += g.WN(1, JP) * Im / 2.0;
      return;
    }
    if (central_ray)
      for (int L = 1; L <= LMAX; ++L) r_.ICEN(L) = w_.I(L);
    for (int L = 1; L <= LMAX; ++L) {
      const int im = core_ray ? 2 * N_ + 1 - L : 2 * LMAX - L;
      const double Ip = w_.I(L), Im = w_.I(im);
      r_.J(L) += g.WJ(L, JP) * (Ip + Im) / 2.0;
      r_.HP(L) += g.WH(L, JP) * Ip / 2.0;
      r_.HM(L) += g.WH(L, JP) * Im / 2.0;
      r_.D(L) += g.WH(L, JP) * (Ip * w_.CHIL(L) - Im * w_.CHIL(im)) / 2.0;
      r_.KP(L) += g.WK(L, JP) * Ip / 2.0;
      r_.KM(L) += g.WK(L, JP) * Im / 2.0;
      r_.NP(L) += g.WN(L, JP) * Ip / 2.0;
      r_.NM(L) += g.WN(L, JP) * Im / 2.0;
    }
  }

  int K_;
  const SpectrumSetup& s_;
  RayWork& w_;
  PointResult& r_;
  core::OutputChannel& out_;
  int N_;
  double lambda_;
  double XCORE_ = s_.XCORE;
  // The ends of the Doppler core in x, a line in its core from xlo_ up to
  // below xhi_, and erf there, where a crossing line's x is clamped on
  // entering and leaving it.
  double xlo_ = -XCORE_ - 1e-10, xhi_ = XCORE_ - 1e-10;
  double erf_lo_ = std::erf(xlo_), erf_hi_ = std::erf(xhi_);
  int bin_lo_[NVBIN] = {}, bin_hi_[NVBIN] = {};
  bool ranged_ = false, reach_known_ = false;
  double reach_ = HUGE_VAL;
  // The bin and the run of the last state evaluated.
  int last_bin_ = 0, last_klo_ = 1, last_khi_ = 0;
  // The end state of the interval marched last, and whether it starts the
  // next interval of the ray (the one marched to its end just before).
  State carried_;
  bool carry_ = false;
  double Icore_ = 0.0, G_ = 0.0, Icap_ = 0.0;
};

}  // namespace

int LFUNC(int L, int N, bool FLAG) {
  if (L <= N) return L;
  return FLAG ? 2 * N - L + 1 : 2 * N - L;
}

void PointResult::line_moments(core::Array1<double>& MJ, core::Array1<double>& MH, core::Array1<double>& MK,
                               core::Array1<double>& MN) const {
  for (int L = J.bounds()[0].lo; L <= J.bounds()[0].hi; ++L) {
    MJ(L) = J(L);
    MH(L) = HP(L) - HM(L);
    MK(L) = KP(L) + KM(L);
    MN(L) = NP(L) - NM(L);
  }
}

RayWork::RayWork(int N)
    : OPACC(N), SCONT(N), TRANI(2 * N + 1), CONTI(2 * N + 1), I(2 * N + 1), CHIL(2 * N + 1), XL(NOVMAX, N),
      OPL(NOVMAX, N), SLL(NOVMAX, N), KXL(NOVMAX, N) {
  line.reserve(NOVMAX);
  uline.reserve(NOVMAX);
  for (auto* v : {&x0, &xl0, &kx0, &op0, &x1, &xl1, &kx1, &op1}) v->assign(NOVMAX, 0.0);
  erf_value.assign(NOVMAX, 0.0);
  erf_arg.assign(NOVMAX, std::numeric_limits<double>::quiet_NaN());
}

void formal_point(int K, bool CONTPASS, const SpectrumSetup& s, RayWork& w, PointResult& r, core::OutputChannel& out) {
  const int N = s.rays.N;
  r = PointResult(N);
  for (int i = 1; i <= 2 * N + 1; ++i) w.TRANI(i) = w.CONTI(i) = w.I(i) = w.CHIL(i) = 0.0;
  const BoundaryOpacity bo = OPACITC(s.cont, s.KOPAC(K), s.YOPAC(K), CONTPASS, N, w.OPACC, w.SCONT);
  PointIntegrator p(K, s, w, r, out);
  p.inner_boundary(CONTPASS, bo);
  p.acting_lines(CONTPASS);
  p.all_rays();
}

std::vector<PointResult> formal_pass(int NFACT, bool CONTPASS, const SpectrumSetup& s, core::OutputChannel& out) {
  std::vector<PointResult> results(static_cast<std::size_t>(std::max(NFACT, 0)), PointResult(s.rays.N));
  auto point = [&](int K, core::OutputChannel& item_out) {
    // Scratch per thread, made once for the depth count in use.
    thread_local std::unique_ptr<RayWork> w;
    if (!w || w->OPACC.bounds()[0].hi != s.rays.N) w = std::make_unique<RayWork>(s.rays.N);
    formal_point(K, CONTPASS, s, *w, results[static_cast<std::size_t>(K - 1)], item_out);
  };
  if (CONTPASS || s.lines.NLINES <= 0 || NFACT < 2) {
    core::parallel_for(1, NFACT, out, point);
    return results;
  }
  // A point's time grows with the lines acting on it, and those crowd into
  // parts of the grid: the points are handed out one by one, those with the
  // most lines first, so that the threads finish together.
  std::vector<int> count(static_cast<std::size_t>(NFACT));
  for (int K = 1; K <= NFACT; ++K) {
    const ActingRange ar = formal::acting_lines(s.index, K, s.lines.NLINES);
    count[static_cast<std::size_t>(K - 1)] = std::max(ar.last - ar.first + 1, 0);
  }
  const std::vector<int> order =
      core::costliest_first(1, NFACT, [&](int K) { return count[static_cast<std::size_t>(K - 1)]; });
  core::parallel_for(1, NFACT, order, out, point);
  return results;
}

}  // namespace formal
