// \brief The flux-grid model and the Hopf parameters of the start model.
#include "nlterun/input/start_model.hpp"

#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// Chooses the start model's grid entries from TEFF and log g: a model number of the flux grid and
// the three Hopf parameters. Both searches first settle on a temperature that occurs in the grid
// and then pass it to nearest_row, which picks a row by gravity. PHOFLUX takes one grid
// temperature, while HOPFPM inside its table looks up a row on each side of TEFF through MHOPFG
// and blends them. A search that finds nothing ends the run through no_model, and the results are
// printed on the output channel.
const std::string RULE = " " + std::string(99, '=');

// TEFF, log g, YHE, q(infinity), q(0), gamma; the same grid serves both
// helium abundances.
constexpr double HOPFTAB[75][6] = {
    {9000.0, 1.0, 0.1, 0.67, 0.41, 3.0},  // 1
    {9000.0, 1.25, 0.1, 0.75, 0.43, 3.0},  // 2
    {9500.0, 1.25, 0.1, 0.67, 0.41, 3.0},  // 3
    {9500.0, 1.5, 0.1, 0.7, 0.42, 3.0},  // 4
    {10000.0, 1.0, 0.1, 0.5, 0.36, 3.0},  // 5
    {10000.0, 1.25, 0.1, 0.61, 0.38, 3.0},  // 6
    {10000.0, 1.5, 0.1, 0.66, 0.4, 3.0},  // 7
    {20000.0, 2.25, 0.1, 0.73, 0.36, 14.0},  // 8
    {20000.0, 2.5, 0.1, 0.74, 0.35, 13.0},  // 9
    {20000.0, 2.7, 0.1, 0.74, 0.34, 3.66},  // 10
    {20000.0, 3.0, 0.1, 0.79, 0.34, 2.1},  // 11
    {20000.0, 3.2, 0.1, 0.85, 0.32, 1.35},  // 12
    {22500.0, 2.5, 0.1, 0.89, 0.38, 3.79},  // 13
    {22500.0, 2.7, 0.1, 0.85, 0.37, 3.34},  // 14
    {22500.0, 3.0, 0.1, 0.8, 0.35, 4.36},  // 15
    {22500.0, 3.2, 0.1, 0.8, 0.35, 4.4},  // 16
    {25000.0, 2.7, 0.1, 0.9, 0.38, 3.2},  // 17
    {25000.0, 3.0, 0.1, 0.9, 0.38, 2.67},  // 18
    {25000.0, 3.2, 0.1, 0.9, 0.38, 1.5},  // 19
    {25000.0, 3.5, 0.1, 0.9, 0.38, 1.0},  // 20
    {27500.0, 2.7, 0.1, 1.03, 0.49, 11.0},  // 21
    {27500.0, 3.0, 0.1, 1.02, 0.36, 3.13},  // 22
    {27500.0, 3.2, 0.1, 0.95, 0.39, 3.15},  // 23
    {27500.0, 3.5, 0.1, 1.18, 0.35, 1.31},  // 24
    {27500.0, 3.7, 0.1, 1.1, 0.36, 1.71},  // 25
    {30000.0, 3.0, 0.1, 0.93, 0.44, 10.42},  // 26
    {30000.0, 3.2, 0.1, 0.94, 0.44, 5.26},  // 27
    {30000.0, 3.5, 0.1, 1.0, 0.42, 3.4},  // 28
    {30000.0, 3.7, 0.1, 1.16, 0.4, 1.5},  // 29
    {30000.0, 4.0, 0.1, 1.22, 0.37, 1.3},  // 30
    {32500.0, 3.0, 0.1, 0.86, 0.46, 11.5},  // 31
    {32500.0, 3.2, 0.1, 0.91, 0.46, 8.92},  // 32
    {32500.0, 3.5, 0.1, 0.98, 0.46, 3.5},  // 33
    {32500.0, 3.7, 0.1, 1.06, 0.45, 2.3},  // 34
    {32500.0, 4.0, 0.1, 1.17, 0.43, 1.7},  // 35
    {35000.0, 3.2, 0.1, 0.85, 0.41, 11.5},  // 36
    {35000.0, 3.5, 0.1, 0.85, 0.43, 11.43},  // 37
    {35000.0, 3.7, 0.1, 0.95, 0.48, 4.4},  // 38
    {35000.0, 4.0, 0.1, 1.05, 0.47, 2.7},  // 39
    {35000.0, 4.5, 0.1, 1.2, 0.29, 3.0},  // 40
    {37500.0, 3.5, 0.1, 0.86, 0.44, 7.0},  // 41
    {37500.0, 3.7, 0.1, 0.86, 0.46, 4.5},  // 42
    {37500.0, 4.0, 0.1, 0.95, 0.49, 4.1},  // 43
    {37500.0, 4.5, 0.1, 1.09, 0.5, 3.2},  // 44
    {40000.0, 3.5, 0.1, 0.81, 0.4, 12.55},  // 45
    {40000.0, 3.7, 0.1, 0.8, 0.41, 12.34},  // 46
    {40000.0, 4.0, 0.1, 0.83, 0.44, 9.72},  // 47
    {40000.0, 4.5, 0.1, 0.95, 0.48, 5.69},  // 48
    {42500.0, 3.5, 0.1, 0.8, 0.38, 12.0},  // 49
    {42500.0, 3.7, 0.1, 0.82, 0.42, 9.35},  // 50
    {42500.0, 4.0, 0.1, 0.84, 0.46, 6.95},  // 51
    {42500.0, 4.5, 0.1, 0.93, 0.49, 2.7},  // 52
    {45000.0, 3.5, 0.1, 0.88, 0.36, 11.5},  // 53
    {45000.0, 3.7, 0.1, 0.77, 0.38, 13.19},  // 54
    {45000.0, 4.0, 0.1, 0.76, 0.4, 12.41},  // 55
    {45000.0, 4.5, 0.1, 0.82, 0.45, 8.64},  // 56
    {47500.0, 3.7, 0.1, 0.79, 0.38, 13.5},  // 57
    {47500.0, 4.0, 0.1, 0.81, 0.4, 11.86},  // 58
    {47500.0, 4.5, 0.1, 0.83, 0.46, 5.7},  // 59
    {50000.0, 4.0, 0.1, 0.74, 0.37, 13.63},  // 60
    {50000.0, 4.5, 0.1, 0.79, 0.43, 12.47},  // 61
    {52500.0, 3.8, 0.2, 1.0, 0.45, 1.68},  // 62
    {52500.0, 4.0, 0.1, 1.0, 0.45, 1.68},  // 63
    {52500.0, 4.2, 0.1, 1.0, 0.45, 1.68},  // 64
    {52500.0, 4.4, 0.2, 1.0, 0.45, 1.68},  // 65
    {55000.0, 4.0, 0.1, 1.0, 0.45, 1.68},  // 66
    {55000.0, 4.2, 0.1, 1.0, 0.45, 1.68},  // 67
    {55000.0, 4.4, 0.2, 1.0, 0.45, 1.68},  // 68
    {57500.0, 4.2, 0.1, 1.0, 0.45, 1.68},  // 69
    {57500.0, 4.4, 0.1, 1.0, 0.45, 1.68},  // 70
    {60000.0, 4.2, 0.1, 1.0, 0.45, 1.68},  // 71
    {60000.0, 4.35, 0.1, 1.0, 0.45, 1.68},  // 72
    {60000.0, 4.4, 0.1, 1.0, 0.45, 1.68},  // 73
    {75000.0, 4.6, 0.1, 0.45, 0.39, 2.0},  // 74
    {80000.0, 4.85, 0.1, 0.55, 0.37, 2.0},  // 75
};

// Callers depend on this not returning: after a failed search PHOFLUX would otherwise go on to
// read TEFFS(N + 1).
[[noreturn]] void no_model(const char* line, const char* routine) { core::fatal({fortio::list_line(line)}, routine); }

// The nearer of two grid values to x, the lower when x is not above their
// mid-point.
bool take_lower(double x, double lo, double hi) { return x <= lo + 0.5 * (hi - lo); }

// The row for temperature T and gravity g among N rows ordered by
// temperature and, within one temperature, by gravity; 0 when none fits.
template <class TeffOf, class LoggOf>
int nearest_row(double T, double g, int N, bool last_row_direct, TeffOf teff, LoggOf logg) {
  for (int j = 1; j <= N; ++j) {
    // The comparison is exact, so T must be a value copied from the grid, never a computed one.
    if (teff(j) != T) continue;
    if (last_row_direct && j == N) return N;
    // A gravity at or below the lowest of this temperature takes its first row. Past this test g
    // lies above logg(j), so the pairs below can start at j.
    if (g <= logg(j)) return j;
    if (j + 1 == N) return N;
    for (int k = j + 1; k <= N; ++k) {
      // The rows of T have ended with g at or above their highest gravity, so the last of them
      // serves. In the Hopf table 20000 K with log g 3.5 reaches row 13, which is 22500 K, and
      // gives row 12.
      if (teff(k) != T) return k - 1;
      // For 20000 K and log g 2.8 the pair is 2.7 and 3.0 with mid-point 2.85, which gives row 10.
      if (logg(k - 1) <= g && g < logg(k)) return take_lower(g, logg(k - 1), logg(k)) ? k - 1 : k;
    }
  }
  // Rows count from 1, so 0 is free to mean no match; PHOFLUX and MHOPFG both turn it into a stop.
  return 0;
}

}  // namespace

void PHOFLUX(const core::Array1<double>& TEFFS, double TEFF, const core::Array1<double>& LOGGS, double LOGG,
             int& MODEL, int N, core::OutputChannel& out) {
  if (MODEL == 0) {
    double Tstar = 0.0;
    // There is no extrapolation: a TEFF at or beyond either end of the grid takes the end
    // temperature.
    if (TEFF <= TEFFS(1)) {
      Tstar = TEFFS(1);
    } else if (TEFF >= TEFFS(N)) {
      Tstar = TEFFS(N);
    } else {
      // Neighbouring rows of equal temperature form an empty interval and are passed over, so i
      // ends on the last row of the lower temperature and i + 1 on the first row of the next.
      int i = 1;
      while (i < N && !(TEFFS(i) <= TEFF && TEFF < TEFFS(i + 1))) ++i;
      // TEFF lies strictly between the first and last grid values here, so some pair brackets it
      // unless a NaN is involved.
      if (i == N) no_model(" NO MODEL FOUND (1)", "PHOFLUX");
      Tstar = take_lower(TEFF, TEFFS(i), TEFFS(i + 1)) ? TEFFS(i) : TEFFS(i + 1);
    }
    MODEL = nearest_row(Tstar, LOGG, N, false, [&](int j) { return TEFFS(j); }, [&](int j) { return LOGGS(j); });
    if (MODEL == 0) no_model(" NO MODEL FOUND (2)", "PHOFLUX");
  }
  out.print_list("              MODEL NO.=", MODEL);
}

HopfRow hopf_row(int M) {
  // M counts from 1 like the numbers beside the table and must lie within 1 to NHOPF, as it is
  // used as an index directly.
  const double* r = HOPFTAB[M - 1];
  return {r[0], r[1], r[2], r[3], r[4], r[5]};
}

int MHOPFG(double T, double LOGG, int IH) {
  (void)IH;
  // The table's last temperature, 80000 K, has a single row, and the flag returns it for every
  // gravity. Without the flag a log g above 4.85 would end in 0 and stop the run.
  const int M = nearest_row(T, LOGG, NHOPF, true, [](int j) { return HOPFTAB[j - 1][0]; },
                            [](int j) { return HOPFTAB[j - 1][1]; });
  if (M == 0) no_model(" NO HOPF-MODEL FOUND (2)", "MHOPFG");
  return M;
}

HopfParameters HOPFPM(double TEFF, double LOGG, double YHE, HopfParameters given, bool OPTHOPF,
                      core::OutputChannel& out) {
  HopfParameters p = given;
  int M = 0, M1 = 0;
  if (!OPTHOPF) {
    const int IH = YHE > 0.15 ? 2 : 1;
    // At or beyond the ends of the table all three parameters come from one row and M1 stays 0.
    // For 7000 K and log g 1.1 that is row 1.
    if (TEFF <= hopf_row(1).TEFF || TEFF >= hopf_row(NHOPF).TEFF) {
      const double T = TEFF <= hopf_row(1).TEFF ? hopf_row(1).TEFF : hopf_row(NHOPF).TEFF;
      M = MHOPFG(T, LOGG, IH);
      p = {hopf_row(M).QINF, hopf_row(M).Q0, hopf_row(M).GAMMA};
    } else {
      int r = 2;
      while (r <= NHOPF && !(hopf_row(r - 1).TEFF <= TEFF && TEFF < hopf_row(r).TEFF)) ++r;
      if (r > NHOPF) no_model(" NO HOPF-MODEL FOUND (1)", "HOPFPM");
      const double T = hopf_row(r).TEFF;
      // The bracketing test makes the divisor positive and keeps FRAC from 0 up to but not
      // including 1; a TEFF equal to a grid temperature gives 0 and so the values of row M1.
      const double FRAC = (TEFF - hopf_row(r - 1).TEFF) / (T - hopf_row(r - 1).TEFF);
      M = MHOPFG(T, LOGG, IH);
      M1 = MHOPFG(hopf_row(r - 1).TEFF, LOGG, IH);
      // GAMMA and the difference Q0 - QINF are not interpolated but come from the row nearer in
      // temperature, the upper one at FRAC 0.5.
      const HopfRow near = hopf_row(FRAC >= 0.5 ? M : M1);
      // For 31000 K and log g 3.5, M1 is 28, M is 33 and FRAC is 0.4, so QINFH = 1.0 + 0.4 (0.98 -
      // 1.0) = 0.992. Row 28 is the nearer, giving Q0H = 0.42 - 1.0 + 0.992 = 0.412 and GAMH =
      // 3.4.
      p.QINFH = hopf_row(M1).QINF + FRAC * (hopf_row(M).QINF - hopf_row(M1).QINF);
      p.Q0H = near.Q0 - near.QINF + p.QINFH;
      p.GAMH = near.GAMMA;
    }
  }
  out.line(RULE);
  // Both numbers print as 0 when OPTHOPF kept the given parameters.
  out.print_list(" OLD HOPF-MODEL: MODEL=", M, " MODEL1=", M1);
  out.line("");
  out.print_list(" QINF  Q0   GAMMA");
  out.print_list("----- ----- -----");
  out.print("(3F6.3)", p.QINFH, p.Q0H, p.GAMH);
  out.print_list("----- ----- -----");
  out.line(RULE);
  return p;
}

}  // namespace nlte
