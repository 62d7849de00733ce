// \brief Dielectronic recombination, Auger ionisation and collisional
// ionisation rates of the rate equations.
#include "nlterun/rates/dielectronic_auger.hpp"

#include <cblas.h>

#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/rates/radiation_field.hpp"

namespace nlte {

namespace {

// In cgs units. Frequencies here are wave numbers (Kayser), so H_PLANCK * C_LIGHT turns one into
// an energy.
constexpr double H_PLANCK = 6.6262e-27;
constexpr double C_LIGHT = 2.997925e10;
constexpr double PI4 = 12.566370614359172;
constexpr double LINE_FACTOR = 1.6789084e15;  // 4 pi (pi e^2/m c)/h, with nu in Kayser

}  // namespace

// XRAD must hold at least three values, as the first three are printed without a check of its
// size.
void BFSTOP(int ITYPE, double RIJV, double RJIV, std::span<const double> XRAD) {
  core::fatal({fortio::list_line("STOP ", ITYPE, ": RIJ ODER RJI NEGATIV !!!"),
               fortio::list_line("RIJ=", RIJV, "   RJI=", RJIV),
               fortio::list_line("XRAD=", XRAD[0], XRAD[1], XRAD[2])},
              "RIJ ODER RJI NEGATIV !!!");
}

void RJIDR(int I, int IPHOT, const IONWORK& ion, const atomic::ATDR& atdr, const DielectronicField& f,
           const core::Array1<double>& HCKT, int NTZ, std::span<const double> XLTE, double FQKT,
           std::span<const double> BOLTZ, core::Array1<double>& RJI, core::Array1<double>& RIJ, int& IDR) {
  const int j = IPHOT;
  if (atdr.DRLEV(IDR, j) != I) return;
  const int m1 = atdr.DRFIRST(IDR, j);
  int m2 = 0;
  // A group ends just before the next one starts; the last has no successor and ends at NDRTR, and
  // the cursor returns to 1 for the next pass. With groups starting at 1 and 4 and NDRTR = 6, the
  // ranges are 1 to 3 and 4 to 6.
  if (IDR == ion.NDRGRP) {
    m2 = ion.NDRTR;
    IDR = 1;
  } else {
    m2 = atdr.DRFIRST(IDR + 1, j) - 1;
    ++IDR;
  }
  const int NF = f.fg.NF;
  for (int m = m1; m <= m2; ++m) {
    const double fm = atdr.DRPB(m, j);
    // Written as a negation so that a NaN strength is skipped too.
    if (!(fm > 1e-7)) continue;
    const double nu = atdr.DRPA(m, j);
    const double X = fm * LINE_FACTOR / nu;
    const int k = f.KDR(m, j);
    if (k < 1 || k > NF)
      core::fatal({fortio::list_line(" RJIDR: ION SLOT=", j, " TRANSITION=", m, " FREQUENCY=", nu, " KDR=", k)},
                  "RJIDR: STABILISING TRANSITION NOT ON THE GRID");
    // Beyond the last grid frequency the field of the last point holds.
    const bool inside = k < NF;
    const double w = inside ? (nu - f.fg.FREQ(k)) / (f.fg.FREQ(k + 1) - f.fg.FREQ(k)) : 0.0;
    const double B = TWOHC_GRID * nu * nu * nu;
    for (int L = 1; L <= NTZ; ++L) {
      const double J = inside ? f.XJ2(k, L) + w * (f.XJ2(k + 1, L) - f.XJ2(k, L)) : f.XJ2(k, L);
      const double lte = XLTE[L - 1];
      // At a cold threshold XLTE already contains the threshold's Boltzmann factor, so only the
      // excess nu - FQKT may enter the exponent. Adding the logarithm first keeps a tiny
      // population factor and the exponential in one exponent; a factor of zero adds nothing and
      // must not reach the logarithm.
      if (!cold_threshold(BOLTZ[L - 1]))
        RJI(L) += (B + J) * X * lte * std::exp(-nu * HCKT(L));
      else if (lte > 0.0)
        RJI(L) += (B + J) * X * std::exp(std::log(lte) - (nu - FQKT) * HCKT(L));
      RIJ(L) += X * J;
    }
  }
  if (RJI(NTZ) < 0.0 || RIJ(NTZ) < 0.0)
    BFSTOP(3, RIJ(NTZ), RJI(NTZ), std::span<const double>(&RJI(1), 3));
}

// N is the number of electrons left in stage IS. For K = 6, stages 1 to 4 pass (N = 6 to 3) and
// stage 5, with N = 2, does not. AUGLEV stays 0 for three electrons or at the top stage, where
// NLEVST is not read.
AugerRate AugerIonisation::applies(int K, int IS, int IMAX, const core::Array2<int>& NLEVST) {
  AugerRate r;
  const int Z = K;
  const int N = Z - IS + 1;
  const bool listed = Z == 6 || Z == 7 || Z == 8 || Z == 10 || Z == 12 || Z == 14 || Z == 16;
  if (!(N >= 3 && listed)) return r;
  r.AUGFLAG = true;
  r.AUGLEV = (N == 3 || IS == IMAX) ? 0 : NLEVST(K, IS + 1);
  return r;
}

// The table holds four stages per element, counted from the lowest stage at depth point 1: with
// ILOW = 2, stages 2 to 5 take slots 1 to 4.
int AugerIonisation::stage_slot(int K, int IS, const IONRANGE& range) {
  const int is = IS - range.ILOW(1, K) + 1;
  if (is < 1 || is > 4)
    core::fatal({fortio::list_line(" RIJAUG: K=", K, " IS=", IS, " ILOW=", range.ILOW(1, K))},
                "RIJAUG: STAGE OUTSIDE THE STAGES OF DEPTH POINT 1");
  return is;
}

// Filled once per stage: a nonzero AUGSIG_ marks the constants as present, and later calls return
// at once.
void AugerIonisation::constants(int K, int IS, const IONRANGE& range, int ND) {
  const int Z = K;
  const int N = Z - IS + 1;
  const bool listed = Z == 6 || Z == 7 || Z == 8 || Z == 10 || Z == 12 || Z == 14 || Z == 16;
  if (!(N >= 3 && listed) || AUGSIG_(K, IS) != 0.0) return;
  if (Z > 16) core::fatal("CHANGE 1 DIM. OF RIJAU");
  if (range.IMAX(1, K) - range.ILOW(1, K) > 3) core::fatal("CHANGE 2 DIM. OF RIJAU");
  if (range.IMAX(1, K) != range.IMAX(ND, K)) core::fatal("CHANGE 3 DIM. OF RIJAU");
  const double lz = std::log10(static_cast<double>(Z));
  // E is in eV and is stored as a wave number. For Z = 6, N = 6 the exponent is about 2.447, so E
  // is about 280 and the cross section below about 1.06e-18.
  const double E = std::pow(10.0, 1.133539 + 2.0 * lz + (0.24 - 0.43 / lz) * std::log10(static_cast<double>(N)));
  AUGNU_(K, IS) = E * 8065.166545689169;
  AUGSIG_(K, IS) = 1e-18 * std::pow(10.0, 2.47 - std::log10(E));
  AUGS_(K, IS) = Z < 11 ? 2.5 : 3.0;
}

// The rates of all depth points: the field times the photoionisation cross
// section sigma (nu/x)^-S beyond the K-shell threshold x, integrated over
// the grid.
void AugerIonisation::tabulate(int K, int IS, int is, const AugerField& f) {
  const int ND = f.NTZ;
  const int NF = f.fg.NF;
  const double x = AUGNU_(K, IS);
  const double S = AUGS_(K, IS);
  int k = 0;
  const double nu1 = next_grid_frequency(f.fg, x, k);
  const double nu2 = f.fg.FREQ(k + 2);
  // Exact weights of J nu^-(S+1), J linear, over [x, nu1] and [nu1, nu2].
  const double p0 = std::pow(x, -S), p1 = std::pow(nu1, -S), p2 = std::pow(nu2, -S);
  // A1 and A2 integrate nu^-(S+1) over the two intervals, B1 and B2 nu^-S. C1 and C2 are the first
  // moments about the interval centres divided by the widths, so the lower end of an interval
  // weighs A/2 - C and the upper end A/2 + C.
  const double A1 = (p0 - p1) / S, A2 = (p1 - p2) / S;
  const double B1 = (x * p0 - nu1 * p1) / (S - 1.0), B2 = (nu1 * p1 - nu2 * p2) / (S - 1.0);
  const double C1 = (B1 - A1 * (x + nu1) / 2.0) / (nu1 - x);
  const double C2 = (B2 - A2 * (nu1 + nu2) / 2.0) / (nu2 - nu1);
  const double wx = A1 / 2.0 - C1;
  // The point nu1 closes the first interval and opens the second. The share of nu2 comes with its
  // table weight in the sum from k + 2.
  const double w1 = (A1 + A2) / 2.0 + C1 - C2;
  std::vector<double> T(ND);
  for (int l = 1; l <= ND; ++l) {
    const double Jx =
        f.XJ2(k, l) + (x - f.fg.FREQ(k)) / (f.fg.FREQ(k + 1) - f.fg.FREQ(k)) * (f.XJ2(k + 1, l) - f.XJ2(k, l));
    T[l - 1] = wx * Jx + w1 * f.XJ2(k + 1, l);
  }
  // The weights of nu^-(S+1) are column 2(S+1) - 1 of the tables.
  const int m = static_cast<int>(std::lround(2.0 * (S + 1.0))) - 1;
  const int first = k + 2, last = NF - 1;
  if (last >= first)
    cblas_dgemv(CblasColMajor, CblasTrans, last - first + 1, ND, 1.0, &f.XJ2(first, 1),
                static_cast<int>(f.XJ2.stride(2)), &f.bfg.WPOW(first, m), 1, 1.0, T.data(), 1);
  // Dividing the cross section by the photon energy gives sigma x^S nu^-(S+1) / h; the factors
  // free of nu are applied here, after the integration.
  const double c = PI4 * AUGSIG_(K, IS) * std::pow(x, S) / H_PLANCK;
  for (int l = 1; l <= ND; ++l) RIJAU_(l, K - 5, is) = c * T[l - 1];
}

// The call at L = 1 integrates the field for every depth point and the other depths only read the
// table, so depth point 1 must come first for each stage whenever the field changes.
AugerRate AugerIonisation::RIJAUG(int K, int IS, int L, int IMAX, const IONRANGE& range,
                                  const core::Array2<int>& NLEVST, const AugerField& f) {
  AugerRate r = applies(K, IS, IMAX, NLEVST);
  if (!r.AUGFLAG) return r;
  constants(K, IS, range, f.NTZ);
  // The integration needs two grid points above the threshold, so a threshold beyond point NF - 2
  // switches the process off.
  if (AUGNU_(K, IS) > f.fg.FREQ(f.fg.NF - 2)) {
    r.AUGFLAG = false;
    return r;
  }
  const int is = stage_slot(K, IS, range);
  if (L == 1) tabulate(K, IS, is, f);
  r.rate = RIJAU_(L, K - 5, is);
  return r;
}

// Read-only counterpart of RIJAUG: it fills nothing, so RIJAUG must already have run at depth
// point 1 for this stage and field.
AugerRate AugerIonisation::rate(int K, int IS, int L, int IMAX, const IONRANGE& range,
                                const core::Array2<int>& NLEVST, const AugerField& f) const {
  AugerRate r = applies(K, IS, IMAX, NLEVST);
  if (!r.AUGFLAG) return r;
  if (AUGSIG_(K, IS) == 0.0)
    core::fatal({fortio::list_line(" RIJAUG: K=", K, " IS=", IS, " L=", L, " CONSTANTS READ BEFORE THEIR FILL")},
                "RIJAUG: AUGER CONSTANTS READ BEFORE DEPTH POINT 1 FILLED THEM");
  if (AUGNU_(K, IS) > f.fg.FREQ(f.fg.NF - 2)) {
    r.AUGFLAG = false;
    return r;
  }
  r.rate = RIJAU_(L, K - 5, stage_slot(K, IS, range));
  return r;
}

// Adds to RIJ and RJI, but overwrites the heating terms, and those only when HCFLAG is set.
void CIJBF(int IS, double alpha0, double FQKT, std::span<const double> EXPU, std::span<const double> XLTE,
           const CollisionDepth& d, core::Array1<double>& RJI, core::Array1<double>& RIJ, CollisionalHeating& h,
           bool HCFLAG) {
  const double gbar = IS == 1 ? 0.1 : (IS == 2 ? 0.2 : 0.3);
  const double f = alpha0 * gbar;
  const double nu0 = FQKT;
  for (int L = 1; L <= d.NTZ; ++L) {
    const int l = L - 1;
    const double C = (f / nu0) * d.COLSEA(L) * d.EDENH(L) * EXPU[l];
    // For a cold threshold XLTE already includes EXPU, so the reverse rate leaves EXPU out rather
    // than count it twice.
    const bool cold = cold_threshold(EXPU[l]);
    RIJ(L) += C;
    RJI(L) += cold ? (f / nu0) * d.COLSEA(L) * d.EDENH(L) * XLTE[l] : C * XLTE[l];
    if (HCFLAG) {
      // The rate times the threshold energy h c nu0; nu0 cancels against the division in C.
      const double Q = f * H_PLANCK * C_LIGHT * d.COLSEA(L) * d.EDENH(L) * EXPU[l];
      const double QR = cold ? f * H_PLANCK * C_LIGHT * d.COLSEA(L) * d.EDENH(L) * XLTE[l] : Q * XLTE[l];
      h.HCOL(L) = Q;
      h.HREC(L) = QR;
      // The derivative takes Q as T^0.5 exp(-nu0 HCKT) with HCKT falling as 1/T, and QR as 1/T,
      // both at fixed EDENH.
      h.DHCOL(L) = Q * (nu0 * d.HCKT(L) + 0.5) / d.T(L);
      h.DHREC(L) = -QR / d.T(L);
    }
  }
}

}  // namespace nlte
