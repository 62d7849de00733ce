// \brief Integration driver of one trial wind: Bulirsch-Stoer steps in w'
// from the critical point outward and inward, the stored quantities of every
// grid point, the steps that land on the force-multiplier interval points,
// the step schedule toward the photosphere and the hydrostatic single
// equation d(ln w)/du below it.
#include "hydro/integration.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "hydro/line_force.hpp"

namespace hydro {

namespace {

// Comparison constants that are single-precision literals.
constexpr double F1EM7 = static_cast<double>(1e-7f);
constexpr double F1EM10 = static_cast<double>(1e-10f);
constexpr double F02 = static_cast<double>(0.2f);
constexpr double F001 = static_cast<double>(0.01f);
constexpr double F101 = static_cast<double>(1.01f);
constexpr double F00025 = static_cast<double>(0.0025f);
constexpr double F5EM7 = static_cast<double>(5e-7f);
constexpr double F5EM5 = static_cast<double>(5e-5f);
constexpr double F0001 = static_cast<double>(0.001f);

void reverse_range(core::Array1<double>& A, int lo, int hi) {
  for (; lo < hi; ++lo, --hi) std::swap(A(lo), A(hi));
}

// (2 pi/DENFAC)^delta (SIGEREF VTHERM/(4 pi))^alpha / (2^(-delta/2) GLFAC):
// the mass-loss factor of the interval-wise parameters.
double cakcon_of(const DerivedParams& der, double alpha, double delta) {
  return std::pow(2.0 * PI / der.DENFAC, delta) * std::pow(der.SIGEREF * der.VTHERM / (4.0 * PI), alpha) /
         (std::pow(2.0, -delta / 2.0) * der.GLFAC);
}

}  // namespace

void DIFFEQS(State& s, int& NPT, int J, int MS, bool LSUB, bool LYPM, int /*KCUT*/, double UIN) {
  auto& ig = s.integ;
  auto& c = s.crit;
  auto& der = s.derived;
  auto& run = s.run;
  auto& fm = s.fm;
  auto& h = s.hyd;
  auto& m = s.model;
  auto& grid = s.grid;
  auto& cf = s.cforce;
  auto& lf = s.lforce;
  const double RPHOT = s.star.RPHOT;
  const double a2 = der.ASOUND2;

  // Set-up.
  if (!run.OPTFMI) {
    ig.ALPHACUR = fm.ALPHA;
    ig.CKCUR = fm.CK;
    ig.XMDOT = std::pow(der.CAKCON * der.CAKFAC, 1.0 / (c.DELTACUR - fm.ALPHA));
  }
  if (!(ig.XMDOT > 0.0) || !std::isfinite(ig.XMDOT))
    core::fatal({fortio::list_record(fortio::out_items(" DIFFEQS: MASS-LOSS RATE", ig.XMDOT, " AT R-CRIT=",
                                                        -1.0 / (c.UC * RPHOT), " CAKFAC=", der.CAKFAC))},
                "DIFFEQS: NO MASS-LOSS RATE");
  ig.IFMWARN = 0;
  ig.OPTYPM = LYPM;
  ig.OPTSUB = false;
  ig.FCNOK = true;
  ig.TCON = der.SIGEREF * s.derived.VTHERM * ig.XMDOT / (4.0 * PI);
  ig.WNECON = der.DENFAC * 1e11 * ig.XMDOT / (2.0 * std::sqrt(2.0) * PI);
  ig.ICRIT = 100;
  ig.JTRIAL = J + (LSUB ? 1 : 0);
  bool marked = false;

  // The first interval point inside the critical point.
  int kfirst = 0;
  for (int k = NINT; k >= 1; --k) {
    const bool inside = run.OPTFMI ? ig.TCON / c.WPC < m.TD7(k) : c.UC > grid.UINT(k);
    if (inside) {
      kfirst = k;
      break;
    }
  }
  if (kfirst == NINT) core::fatal("The critical point is outside the expected range - use the mean values");

  int K = 1;
  for (int IDIR = 1; IDIR <= 2; ++IDIR) {
    ig.IDIR = IDIR;
    double H, HMIN, EPS;
    if (IDIR == 1) {
      H = (run.OPTFMI ? 0.001 : 0.04) * c.WPC;
      HMIN = 0.02 * c.WPC;
      if (run.FIRSTIT) {
        EPS = 1e-11;
        if (run.OPTFMI) EPS = 1e-10;
        if (run.OPTCFT) EPS = 5e-10;
      } else {
        EPS = 5e-9;
        if (run.OPTCFT) EPS = 1e-9;
        if (run.OPTFMI) EPS = 1e-8;
      }
    } else {
      H = -0.008 * c.WPC;
      HMIN = 1e-4 * c.WPC;
      if (run.FIRSTIT) {
        EPS = 1e-11;
        if (run.OPTCFT || run.OPTNE) EPS = 5e-9;
      } else {
        EPS = 5e-11;
        if (run.OPTCFT || run.OPTNE) EPS = 1e-8;
        if (run.OPTFMI) EPS = 1e-10;
      }
    }
    int kwatch = IDIR == 1 ? kfirst + 1 : kfirst;  // 0: no interval point watched

    // Interval-wise parameters of later passes: the radii of the interval
    // points inward of the critical point are approached with finer steps.
    int kR7 = 0;
    bool r7_tight = false;
    if (run.OPTFMI && !run.FIRSTIT && IDIR == 2) {
      for (int k = NINT; k >= 1; --k) {
        if (-1.0 / (RPHOT * m.R7(k)) < c.UC) {
          kR7 = k;
          break;
        }
      }
    }
    if (run.OPTFMI) {
      const int I = c.INDC;
      ig.ALPHACUR = fm.ALPHAI(I);
      c.DELTACUR = fm.DELTAI(I);
      ig.CKCUR = fm.CKI(I);
      ig.ALPHAS(I) = ig.ALPHACUR;
      ig.DELTAS(I) = c.DELTACUR;
      ig.CKS(I) = ig.CKCUR;
      der.CAKCON = cakcon_of(der, ig.ALPHACUR, c.DELTACUR);
      der.CAKFAC = std::pow(ig.XMDOT, c.DELTACUR - ig.ALPHACUR) / der.CAKCON;
    }

    // State of the direction: (u, w, w') and the integrator's variables.
    double u = c.UC, w = c.WC, wp = c.WPC;
    double X2 = wp;
    double Y2[2] = {u, w};
    double YMAX2[2] = {c.UC, c.WC};
    double Xs = 0.0, Ys[1] = {0.0}, YMAXs[1] = {0.0};
    double ERR[2] = {0.0, 0.0};
    int KFLAG = 1;
    ig.LHOSP = true;
    bool spacing_control = true;
    bool schedule_report = true;
    bool first_rescue = true;
    int rescues = 3;
    int krecord = 0;
    K = 1;

    for (;;) {
      const int I = ig.ICRIT + K - 1;
      const double alpha = ig.ALPHACUR;
      const double delta = c.DELTACUR;

      // The quantities of grid point I.
      h.WPH(I) = wp;
      h.UH(I) = u;
      h.WH(I) = w;
      double NE = 1.0;
      if (run.OPTCFT) {
        c.S0 = cf.SFCFT0(u);
        c.S1 = cf.SFCFT1(u);
        h.TEMPH(I) = c.S0 / s.cont.RGASMU;
        h.GEFH(I) = -cf.GFCFT0(u, NE);
        h.OPARH(I) = cf.OPAROS;
        h.NEH(I) = NE;
      } else if (run.OPTNE) {
        h.NEH(I) = cf.EDEN0(u);
        NE = h.NEH(I);
      }
      double F0;
      if (run.FIRSTIT) {
        F0 = lf.FMPLS0(u);
      } else {
        ig.ISNEW = true;
        F0 = lf.FMPL0(IDIR, u);
        ig.ISNEW = false;
      }
      h.FCH(I) = F0;
      if (run.OPTCFT || run.OPTNE) h.FCH(I) = F0 * std::pow(NE, delta);
      if (run.OPTFMI)
        h.FCH(I) = der.CAKFAC * ig.CKCUR * F0 * std::pow(NE, delta) * u * u * std::pow(wp, alpha) *
                   std::pow(w, -delta / 2.0);
      h.TH(I) = ig.TCON / wp;
      const double xr = (RPHOT * u) * (RPHOT * u);
      if (-1.0 / u <= RPHOT)
        h.WNEH(I) = ig.WNECON * NE * u * u / std::sqrt(w);
      else if (xr < F1EM10)
        h.WNEH(I) = ig.WNECON * NE * u * u / (0.5 * std::sqrt(w) * xr);
      else
        h.WNEH(I) = ig.WNECON * NE * u * u / (std::sqrt(w) * (xr / (1.0 + std::sqrt(1.0 - xr))));
      h.FMH(I) = ig.OPTSUB ? 0.0
                           : std::log10(ig.CKCUR * std::pow(h.TH(I), -alpha) * std::pow(h.WNEH(I) * 1e-11, delta));

      // The previous step ended on interval point krecord.
      if (krecord > 0) {
        const int k = krecord;
        m.WNE7(k) = h.WNEH(I);
        if (!run.OPTFMI) m.TD7(k) = h.TH(I);
        ig.FMLOG7(k) = std::log10(ig.CKCUR * std::pow(m.TD7(k), -alpha) * std::pow(m.WNE7(k) * 1e-11, delta));
        if (run.OPTFMI) {
          int next = 0;
          if (IDIR == 1 && c.INDC < NFMINT && c.INDC == k - 1) next = c.INDC + 1;
          if (IDIR == 2 && c.INDC > fm.IFMINT) next = c.INDC - 1;
          if (next > 0) {
            // New k of the interval so that the force multiplier stays
            // continuous at the point.
            const double old_alpha = ig.ALPHACUR, old_delta = c.DELTACUR, old_ck = ig.CKCUR;
            const double old_cakcon = der.CAKCON, old_cakfac = der.CAKFAC;
            c.INDC = next;
            ig.CKCUR = ig.CKCUR * std::pow(h.TH(I), fm.ALPHAI(next) - old_alpha) *
                       std::pow(h.WNEH(I) * 1e-11, old_delta - fm.DELTAI(next));
            ig.ALPHACUR = fm.ALPHAI(next);
            c.DELTACUR = fm.DELTAI(next);
            der.CAKCON = cakcon_of(der, ig.ALPHACUR, c.DELTACUR);
            der.CAKFAC = std::pow(ig.XMDOT, c.DELTACUR - ig.ALPHACUR) / der.CAKCON;
            if (IDIR == 1) {
              double Yt[2] = {u, w}, dy[2];
              ig.FCNOK = true;
              s.weq.FCN(2, wp, Yt, dy);
              if (!ig.FCNOK) {
                ig.ALPHACUR = old_alpha;
                c.DELTACUR = old_delta;
                ig.CKCUR = old_ck;
                der.CAKCON = old_cakcon;
                der.CAKFAC = old_cakfac;
              } else {
                YMAX2[0] = u;
                YMAX2[1] = w;
              }
            }
            ig.FCNOK = true;
            ig.ALPHAS(c.INDC) = ig.ALPHACUR;
            ig.DELTAS(c.INDC) = c.DELTACUR;
            ig.CKS(c.INDC) = ig.CKCUR;
          }
        }
        krecord = 0;
      }

      // Outward spacing: radial gaps of more than a quarter (a fifth in
      // later passes) stellar radius shorten the steps.
      if (IDIR == 1 && K >= 2 && spacing_control) {
        const double dr = std::abs(1.0 / h.UH(I) - 1.0 / h.UH(I - 1)) / RPHOT;
        const double r = -1.0 / (u * RPHOT);
        if (run.FIRSTIT) {
          if (dr > 0.25) {
            if (r > 5.0) {
              spacing_control = false;
            } else {
              H /= 3.0;
              if (grid.OPTPN && (run.OPTCFT || run.OPTNE) && r > 2.0 && r < 3.5) H /= 3.0;
            }
          }
        } else if (dr > F02) {
          if (r > 3.5) {
            spacing_control = false;
            EPS = 5e-9;
          } else if (r > 2.0) {
            H /= 3.0;
            EPS = run.OPTFMI ? 1e-10 : 7.5e-12;
          }
        }
      }
      if (kR7 > 0 && K >= 2) {
        const double uk = -1.0 / (RPHOT * m.R7(kR7));
        const double du = h.UH(I) - h.UH(I - 1);
        if (!r7_tight && h.UH(I) + du < uk) {
          EPS /= 10.0;
          H /= 4.0;
          r7_tight = true;
        }
        if (r7_tight && h.UH(I) < uk + du) {
          EPS *= 10.0;
          --kR7;
          r7_tight = false;
        }
      }

      // The step.
      if (K == 100) break;
      if (IDIR == 2 && run.OPTCFT && !ig.OPTSUB &&
          (u < UIN || (w < F1EM7 * a2 && (LSUB || J == 6 || (MS > 5 && J >= 3))))) {
        ig.OPTSUB = true;
        H = 0.006 * u;
        HMIN = std::abs(0.002 * u);
        YMAXs[0] = std::log(w);
      }
      if (ig.OPTSUB) {
        Xs = u;
        Ys[0] = std::log(w);
        s.bs.BULSTO(s.weq, 1, Xs, Ys, H, HMIN, 5e-11, 0, YMAXs, ERR, KFLAG, ig.IREPB, ig.MEXT, 11);
        double dy[1];
        s.weq.FCN(1, Xs, Ys, dy);
        w = std::exp(Ys[0]);
        u = Xs;
        wp = w * dy[0];
      } else {
        X2 = wp;
        Y2[0] = u;
        Y2[1] = w;
        s.bs.BULSTO(s.weq, ig.NEQ2, X2, Y2, H, HMIN, EPS, 0, YMAX2, ERR, KFLAG, ig.IREPB, ig.MEXT, 11);
        wp = X2;
        u = Y2[0];
        w = Y2[1];
      }

      // After the step.
      if (!std::isfinite(u) || !std::isfinite(w) || !std::isfinite(wp))
        core::fatal({fortio::list_record(fortio::out_items(" DIFFEQS: NO FINITE SOLUTION AFTER R=", -1.0 / (RPHOT * h.UH(I)),
                                                            " R-CRIT=", -1.0 / (c.UC * RPHOT), " DIRECTION", IDIR))},
                    "DIFFEQS: INTEGRATION FAILED");
      if (IDIR == 1 && K == 99 && !ig.FCNOK) marked = true;
      if (w < 0.0) break;
      const bool report_memory = (IDIR == 1 && K == 99) || (IDIR == 2 && K == ig.ICRIT + 99);
      if (report_memory && !ig.FCNOK)
        fortio::print_list(" OPTINT=.FALSE. R-CRIT=", -1.0 / (c.UC * RPHOT), " R=", -1.0 / (RPHOT * u),
                           " CURRENT VELOCITY=", std::sqrt(2.0 * w) * 1e-5, " (KM/S)", "J=", K, "M=", J, "MS=", MS);
      if (u == h.UH(I)) {
        fortio::print_list(" EQUAL RADIUS POINTS R-CRIT=", -1.0 / (c.UC * RPHOT), " R=", -1.0 / (RPHOT * u),
                           " CURRENT VELOCITY=", std::sqrt(2.0 * w) * 1e-5, " (KM/S)");
        break;
      }
      if (ig.IFMWARN != 0) break;

      bool skip_rest = false;
      if (kwatch > 0 && !ig.OPTSUB) {
        const int k = kwatch;
        const double t = ig.TCON / wp;
        bool crossed, on_boundary = false;
        if (IDIR == 1) {
          crossed = run.OPTFMI ? t < m.TD7(k) : u > grid.UINT(k);
          if (!run.OPTFMI) on_boundary = u == grid.UINT(k);
        } else {
          crossed = run.OPTFMI ? t > m.TD7(k) : w < grid.WINT(k);
          if (!run.OPTFMI) on_boundary = w == grid.WINT(k);
        }
        if (crossed) {
          double Hn;
          if (run.OPTFMI) {
            Hn = ig.TCON / m.TD7(k) - h.WPH(I);
          } else {
            const double q = IDIR == 1 ? u : w;
            const double qI = IDIR == 1 ? h.UH(I) : h.WH(I);
            const double B = IDIR == 1 ? grid.UINT(k) : grid.WINT(k);
            const double Hlin = (h.WPH(I) - X2) * (B - qI) / (qI - q);
            if (std::abs(Hlin) < F02 * std::abs(H))
              Hn = 0.2 * H;
            else if (std::abs(Hlin) <= std::abs(H))
              Hn = Hlin;
            else
              Hn = H;
          }
          const auto advance = [&] { kwatch = IDIR == 1 ? (k < NINT ? k + 1 : 0) : (k > 1 ? k - 1 : 0); };
          if (IDIR == 2 && run.OPTFMI && std::abs(Hn) < 1e-7 * std::abs(X2)) {
            m.TD7(k) = t;
            H = std::copysign(std::abs(1e-6 * X2), Hn);
            HMIN = H;
            krecord = k;
            advance();
            skip_rest = true;
          } else if (IDIR == 2 && !run.OPTFMI && grid.WINT(k) >= h.WH(I)) {
            grid.WINT(k) = 0.9 * w;
          } else {
            krecord = k;
            advance();
            const double HMIN_saved = HMIN;
            H = Hn;
            HMIN = H;
            if (!ig.FCNOK) H *= 2.5;
            ig.IREPB = -1;
            s.bs.BULSTO(s.weq, ig.NEQ2, X2, Y2, H, HMIN, EPS, 0, YMAX2, ERR, KFLAG, ig.IREPB, ig.MEXT, 11);
            ig.IREPB = 0;
            HMIN = HMIN_saved;
            wp = X2;
            u = Y2[0];
            w = Y2[1];
            if (!std::isfinite(u) || !std::isfinite(w) || !std::isfinite(wp))
              core::fatal({fortio::list_record(fortio::out_items(" DIFFEQS: NO FINITE SOLUTION ON INTERVAL POINT", k,
                                                                  " R-CRIT=", -1.0 / (c.UC * RPHOT)))},
                          "DIFFEQS: INTEGRATION FAILED");
            if (w < 0.0) break;
          }
        } else if (on_boundary) {
          if (IDIR == 1)
            grid.UINT(k) *= 1.01;
          else
            grid.WINT(k) *= 0.99;
        }
      }

      if (!skip_rest && IDIR == 2 && !ig.OPTSUB) {
        const double r = -1.0 / (RPHOT * u);
        const double X = wp;
        const double last_dr = std::abs(1.0 / u - 1.0 / h.UH(I)) / RPHOT;
        if (X + H <= 0.0 || (r < F101 && (X + 3.0 * H <= 0.0 || last_dr > F00025))) {
          if (der.AMDOT < F001 && X + 3.0 * H <= 0.0) {
            H = -0.36 * X;
            HMIN = 0.12 * X;
          } else if (grid.OPTPN && (der.AMDOT >= F001 || X + 3.0 * H > 0.0)) {
            H = -0.1 * X;
            HMIN = 0.025 * X;
          } else {
            if (K == ig.ICRIT + 99 && r < 1.0 && J == 6 && schedule_report)
              fortio::print_list("H   -4A-CHANGED  ", K, H, HMIN, X);
            if (r < F101) {
              H = -0.175 * X;
              HMIN = 0.045 * X;
            } else if (w < F5EM7 * a2) {
              H = -0.4 * X;
              HMIN = 0.1 * X;
            } else if (w < F5EM5 * a2) {
              H = -0.2 * X;
              HMIN = 0.05 * X;
            } else {
              H = -0.15 * X;
              HMIN = 0.045 * X;
            }
          }
          if (K > 30) schedule_report = false;
        }
        // A step that has collapsed against w' is widened again.
        if (K > 10 && rescues > 0 && std::abs(H / X) < F0001) {
          if (J == 6 && first_rescue)
            fortio::print_list("H   -3-CHANGED  ", K, H, HMIN, X, -1.0 / (RPHOT * u));
          first_rescue = false;
          EPS *= 10.0;
          if (0.1 * std::sqrt(a2) >= std::sqrt(2.0 * w)) {
            H = std::copysign(std::abs(0.001 * X), H);
            EPS = std::min(EPS, 1e-9);
          } else {
            H = std::copysign(std::abs(0.01 * X), H);
            EPS = std::min(EPS, 1e-8);
            --rescues;
          }
          HMIN = 0.25 * std::abs(H);
        }
      }

      // Below the photosphere a step whose error estimate approaches a
      // twenty-fifth of the solution ends the direction.
      if (!skip_rest && -1.0 / u < RPHOT) {
        const double v = ig.OPTSUB ? w : u;
        if (std::abs((std::abs(v) - 25.0 * std::abs(ERR[0])) / v) <= 0.5) break;
      }
      ++K;
    }

    if (IDIR == 1) {
      const int lo = ig.ICRIT, hi = ig.ICRIT + K - 1;
      for (core::Array1<double>* A : {&h.WPH, &h.UH, &h.WH, &h.FCH, &h.TH, &h.WNEH, &h.FMH}) {
        reverse_range(*A, lo, hi);
        for (int i = 1; i <= K; ++i) (*A)(i) = (*A)(lo + i - 1);
      }
      if (run.OPTCFT || run.OPTNE) {
        reverse_range(h.NEH, lo, hi);
        for (int i = 1; i <= K; ++i) h.NEH(i) = h.NEH(lo + i - 1);
      }
      if (run.OPTCFT) {
        for (core::Array1<double>* A : {&h.OPARH, &h.GEFH, &h.TEMPH}) {
          reverse_range(*A, lo, hi);
          for (int i = 1; i <= K; ++i) (*A)(i) = (*A)(lo + i - 1);
        }
      }
      ig.ICRIT = K;
    }
  }
  NPT = ig.ICRIT + K - 1;
  if (!run.FIRSTIT && marked && J > 2) FMPCOR(h, s.star, s.fmtab);
}

}  // namespace hydro
