// \brief Spectrum of an optically thin thermal plasma: lines of the twelve
// elements, bremsstrahlung, recombination and two-photon continua.
#include "nlterun/xray/plasma_spectrum.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "nlterun/xray/atomic_data.hpp"
#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {

namespace {

// Value in eV per kelvin, so 1e7 K gives kT = 861.7 eV. The rate-coefficient routines use T/11590
// instead, which differs by about 0.1 per cent, so exponentials from the two files need not agree
// to the last digit.
constexpr double KT_EV = 86.17e-6;  // kT in eV per K

// Gaunt-factor correction of the bremsstrahlung: rows by 1000 gamma^2 (nodes
// 1, 1.7783, 3, 5.6234, 10, 30, 100), columns by u = E/kT (up to 0.03, 0.3,
// 1, 5, 15, beyond); g = g0 (A0 + A1 u + A2 u^2).
using GauntTable = std::array<std::array<double, 6>, 7>;
constexpr GauntTable FBGA0 = {{{1.001, 1.004, 1.017, 1.036, 1.056, 1.121},
                               {1.001, 1.005, 1.017, 1.046, 1.073, 1.115},
                               {0.9991, 1.005, 1.03, 1.055, 1.102, 1.176},
                               {0.997, 1.005, 1.035, 1.069, 1.134, 1.186},
                               {0.9962, 1.004, 1.042, 1.1, 1.193, 1.306},
                               {0.9874, 0.9962, 1.047, 1.156, 1.327, 1.485},
                               {0.9681, 0.9755, 0.8363, 1.208, 1.525, 1.955}}};
constexpr GauntTable FBGA1 = {{{0.3029, 0.1616, 0.04757, 0.013, 0.0049, -0.0032},
                               {0.4905, 0.2155, 0.08357, 0.02041, 0.00739, 0.00029},
                               {0.654, 0.2833, 0.08057, 0.03257, 0.00759, -0.00151},
                               {1.029, 0.391, 0.1266, 0.05149, 0.01274, 0.00324},
                               {0.9569, 0.4891, 0.1764, 0.05914, 0.01407, -0.00024},
                               {1.269, 0.7579, 0.326, 0.1077, 0.028, 0.00548},
                               {1.327, 1.017, 1.398, 0.205, 0.0605, 0.00187}}};
constexpr GauntTable FBGA2 = {{{-1.323, -0.254, -0.01571, -0.001, -0.000184, 8e-05},
                               {-4.762, -0.3386, -0.03571, -0.001786, -0.0003, 1e-05},
                               {-8.349, -0.4206, -0.02571, -0.003429, -0.000234, 5e-05},
                               {-13.231, -0.59, -0.04571, -0.005714, -0.000445, -4e-05},
                               {-7.672, -0.6852, -0.0643, -0.005857, -0.00042, 4e-05},
                               {-7.143, -0.9947, -0.12, -0.01007, -0.000851, -4e-05},
                               {-3.175, -1.116, -0.8414, -0.01821, -0.001729, 0.00023}}};

// Recombination continua by the number of electrons NN (1..20) of the
// recombined ion: ground-state factor, the line slots whose upper levels are
// the two excited levels recombined into, and those levels' weights.
struct RecombinedIon {
  double GSW;
  // Slots count from 1 within the lines of the stage; 0 means there is no such level, and RECEMS
  // skips it.
  std::array<int, 2> EXLEV;
  std::array<double, 2> EXWT;
};
// Indexed with NN - 1, so the twenty rows are what limits RECEMS to stages with at most 20
// electrons.
constexpr std::array<RecombinedIon, 20> RECTAB = {{{2.0, {0, 0}, {0.0, 0.0}},   {0.5, {8, 5}, {2.0, 3.0}},
                                                   {2.0, {1, 5}, {2.0, 3.0}},   {0.5, {2, 4}, {1.75, 3.0}},
                                                   {6.0, {4, 0}, {3.0, 0.0}},   {2.5, {4, 0}, {3.0, 0.0}},
                                                   {2.22, {5, 0}, {3.0, 0.0}},  {2.25, {2, 0}, {3.0, 0.0}},
                                                   {0.667, {2, 0}, {3.0, 0.0}}, {0.167, {3, 0}, {3.0, 0.0}},
                                                   {2.0, {1, 5}, {3.0, 4.0}},   {0.5, {1, 4}, {2.83, 4.0}},
                                                   {6.0, {3, 5}, {2.67, 4.0}},  {2.5, {1, 3}, {2.5, 4.0}},
                                                   {2.22, {1, 4}, {2.33, 4.0}}, {2.25, {1, 3}, {2.17, 4.0}},
                                                   {0.667, {1, 3}, {2.0, 4.0}}, {0.167, {1, 2}, {1.83, 4.0}},
                                                   {2.0, {4, 0}, {4.0, 0.0}},   {0.5, {6, 0}, {4.0, 0.0}}}};

// One recombination edge: its first bin, its prefactor and the shape of its
// continuum (ground state from the photoionisation fit, excited level flat,
// hydrogenic shell n with its Gaunt factor).
struct Edge {
  // The default matters: RECEMS sets nothing but Q on an excited-level edge and relies on kind
  // staying flat.
  enum class Kind { fit, flat, hydrogenic } kind = Kind::flat;
  int KS = 0;
  // PRE is the edge's strength in bin KS relative to the width of bin 1; Q is the threshold energy
  // in eV.
  double PRE = 0.0, Q = 0.0;
  std::array<double, 4> PA{};
  int n = 0;
};

// Shape of an edge's continuum at photon energy E; `first` marks the
// significance estimate at the edge's first bin, whose large-v switch is
// strict.
double edge_shape(const Edge& e, double E, bool first) {
  switch (e.kind) {
    case Edge::Kind::fit: {
      // At threshold y = 1 and the shape is the plain sum of the four coefficients; above it y
      // falls below 1, so the first term grows with E while the last two fade.
      const double y = e.Q / E;
      return e.PA[0] / y + e.PA[1] + e.PA[2] * y + e.PA[3] * y * y;
    }
    case Edge::Kind::flat:
      return 1.0;
    case Edge::Kind::hydrogenic: {
      const double v = E / e.Q;
      const double nv = e.n * v;
      // Expansion about the threshold. For n = 1 at v = 1 it gives 1 - 0.1728 - 0.0496 = 0.7776.
      double g = 1.0 + 0.1728 * (v - 2.0) * std::pow(nv, -2.0 / 3.0) -
                 0.0496 * std::pow(nv, -4.0 / 3.0) * (v * v - 2.0 * v / 3.0 + 2.0 / 3.0);
      if (first ? v > 100.0 : v >= 100.0) g = 7.0 / std::sqrt(v);
      // The cap depends on the shell: 1.0 for n = 1 and about 1.065 for n = 2.
      return std::min(g, 1.1 - 1.0 / (10.0 * std::pow(e.n, 1.5)));
    }
  }
  // The switch has no default, so this return covers a kind that matches no case.
  return 0.0;
}

// The Born free-free Gaunt factor's K0 series below x = 2.
double born_gaunt_small(double x) {
  // Polynomial for the Bessel function I0, needed because K0 has a logarithmic part equal to
  // -ln(x/2) I0(x). That logarithm diverges at zero, so x must be positive.
  const double t = x / 3.75, t2 = t * t;
  const double I0 =
      1.0 + t2 * (3.5156229 + t2 * (3.0899424 + t2 * (1.2067492 + t2 * (0.2659732 + t2 * (0.0360768 + t2 * 0.0045813)))));
  const double v = x / 2.0, v2 = v * v;
  const double K0 = -std::log(v) * I0 - 0.57721566 +
                    v2 * (0.4227842 + v2 * (0.23069758 + v2 * (0.0348859 + v2 * (0.00262698 + v2 * (0.0001075 + v2 * 7.4e-06)))));
  return 0.5513 * std::exp(x) * K0;
}

}  // namespace

// Two expansions that meet at x = 2, where both give about 0.464. In the upper branch the e^x of
// the definition has already cancelled the decay of K0, so large x neither overflows nor
// underflows.
double born_gaunt(double x) {
  if (x <= 2.0) return born_gaunt_small(x);
  const double s = 2.0 / x;
  return 0.5513 / std::sqrt(x) *
         (1.2533141 + s * (-0.07832358 + s * (0.02189568 + s * (-0.01062446 + s * (0.00587872 + s * (-0.0025154 + s * 0.00053208))))));
}

// Interpolates linearly in G = 1000 gamma2 between two table rows while the u column stays fixed.
// For gamma2 = 0.02, G = 20 lies between nodes 10 and 30, so t = 0.5 and the result is the mean of
// rows 5 and 6. BREMS calls it for gamma2 from 0.001 to 0.1, the range of the nodes; beyond it the
// end interval would be extrapolated.
double FBG(double u, double gamma2, double g0) {
  const int J = u <= 0.03 ? 1 : u <= 0.3 ? 2 : u <= 1.0 ? 3 : u <= 5.0 ? 4 : u <= 15.0 ? 5 : 6;
  static constexpr std::array<double, 6> GL = {1.0, 1.7783, 3.0, 5.6234, 10.0, 30.0};
  // Interval widths: differences of successive GL nodes, the last one running to 100. Change them
  // together with GL, or the interpolation jumps at the nodes.
  static constexpr std::array<double, 6> GD = {0.7783, 1.2217, 2.6234, 4.3766, 20.0, 70.0};
  const double G = 1000.0 * gamma2;
  const int I = G <= 1.7783 ? 1 : G <= 3.0 ? 2 : G <= 5.6234 ? 3 : G <= 10.0 ? 4 : G <= 30.0 ? 5 : 6;
  auto p = [&](int row) {
    const auto r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(J - 1);
    return g0 * (FBGA0[r][c] + FBGA1[r][c] * u + FBGA2[r][c] * u * u);
  };
  const double t = (G - GL[static_cast<std::size_t>(I - 1)]) / GD[static_cast<std::size_t>(I - 1)];
  return (1.0 - t) * p(I) + t * p(I + 1);
}

void bin_factors(double T, const XRAYDAT& xr, core::Array1<double>& BINW, BinFactors& f) {
  const double kT = T * KT_EV;
  for (int i = 1; i <= xr.NBIN; ++i) {
    // Upper edge of bin i times (1 - 10^-DLEBIN), which is upper edge minus lower edge.
    BINW(i) = xr.EBIN0 * std::pow(10.0, i * xr.DLEBIN) * (1.0 - std::pow(10.0, -xr.DLEBIN));
    f.XKT(i) = 0.5 * xr.EBIN0 * (std::pow(10.0, (i - 1) * xr.DLEBIN) + std::pow(10.0, i * xr.DLEBIN)) / kT;
    // Half of E/kT, because born_gaunt takes E/(2 kT).
    f.GFFB(i) = born_gaunt(f.XKT(i) / 2.0);
  }
  // exp(-E/kT) stepped from one bin centre to the next.
  if (xr.NBIN >= 1) f.BOLTZ(1) = std::exp(-BINW(1) / kT);
  // Neighbouring centres lie half the sum of their widths apart.
  for (int i = 2; i <= xr.NBIN; ++i) f.BOLTZ(i) = f.BOLTZ(i - 1) * std::exp(-(BINW(i - 1) + BINW(i)) / (2.0 * kT));
  // The width ratio goes in after the recursion has finished; inside it, the ratio of bin i - 1
  // would be carried into bin i and compound.
  for (int i = 1; i <= xr.NBIN; ++i) f.BOLTZ(i) *= BINW(i) / BINW(1);
}

void BREMS(double T, int N, double kT, const BinFactors& f, const XRAYDAT& xr, const ELEMDAT& el,
           const core::Array1<double>& BINW, core::Array1<double>& BINBR) {
  // Stops at the bin holding EBIN0 + 46 kT, since exp(-46) is about 1e-20.
  const int IMAX =
      std::min(xr.NBIN, static_cast<int>(std::log10((46.0 * kT + xr.EBIN0) / xr.EBIN0) / xr.DLEBIN + 1.0));
  // Abundances are logarithms on the scale where hydrogen is 12, so ABCUR = 8 gives 1e-4.
  const double ab = std::pow(10.0, xr.ABCUR - 12.0);
  const double T6 = T / 1e6;
  const double W1 = BINW(1);
  // With BOLTZ this is ab 1.6453e-3 T6^-1/2 exp(-E/kT) W(i) per ion
  // fraction, squared charge and Gaunt factor.
  const double C = 20.4 * 86.17 * ab * std::sqrt(T6) / kT * W1 * std::exp(-xr.EBIN0 / kT) *
                   std::exp(W1 / (2.0 * kT)) / HC_EV_A;
  for (int k = 1; k <= N; ++k) {
    // CONC(k + 1) is the ion of charge k, so the neutral stage is never counted. The negated test
    // also skips a NaN fraction.
    if (!(el.CONC(k + 1) > 1e-5)) continue;
    const double k2 = static_cast<double>(k) * k;
    const double gamma2 = 0.158 * k2 / T6;
    const double w = C * el.CONC(k + 1) * k2;
    for (int i = 1; i <= IMAX; ++i) {
      const double x = f.XKT(i);
      double g = 0.0;
      // Three regimes in gamma2 = 0.158 k^2/T6. Hydrogen at 1e6 K has 0.158 and takes the power
      // law; at 1e7 K it has 0.0158 and takes the corrected table, unless x is below 0.003; above
      // about 1.6e8 K the plain Born factor is used.
      if (gamma2 > 0.1) {
        g = 1.5 * std::pow(3.0 * x, -0.134 / std::pow(gamma2, 0.2097));
      } else if (gamma2 < 0.001 || x < 0.003) {
        g = f.GFFB(i);
      } else {
        g = FBG(x, gamma2, f.GFFB(i));
      }
      BINBR(i) += w * g * f.BOLTZ(i);
    }
  }
}

// Collects the element's edges, sums their shapes without the Boltzmann factor into BINSCR, then
// applies that factor once for all of them. BREMS must have run for this element first, because
// the significance test compares with BINBR.
void RECEMS(double T, int N, const BinFactors& f, const XRAYDAT& xr, const ELEMDAT& el,
            const core::Array1<double>& BINBR, core::Array1<double>& BINRC, const core::Array1<double>& BINW,
            core::Array1<double>& BINSCR) {
  const double kT = T * KT_EV;
  // The centre of bin i is EBIN0 10^((i-1) DLEBIN) A/2; the limits and first_bin below invert
  // this.
  const double A = 1.0 + std::pow(10.0, xr.DLEBIN);
  const int IMAX =
      std::min(xr.NBIN, static_cast<int>(std::log10(2.0 * 46.0 * kT / (xr.EBIN0 * A)) / xr.DLEBIN) + 2);
  // Also the exit for NBIN = 0, before BINW(1) is read.
  if (IMAX < 1) return;
  // First bin of an edge at Q: the first whose centre lies above Q.
  auto first_bin = [&](double Q) { return std::max(1, static_cast<int>(std::log10(2.0 * Q / (xr.EBIN0 * A)) / xr.DLEBIN) + 2); };
  const double ab = std::pow(10.0, xr.ABCUR - 12.0);
  const double T6 = T / 1e6;
  const double W1 = BINW(1);
  const double CR = ab * W1 * std::exp(-xr.EBIN0 / kT) * std::exp(W1 / (2.0 * kT)) / std::pow(T6, 1.5);
  const double CA = 1.31e-8 * CR;
  const double CB = 6.52 * CR / HC_EV_A;
  const double CC = 0.000528 * CR * std::pow(static_cast<double>(N), 4);
  // The threshold loosens with charge: 1 per cent of the continuum for hydrogen, about 0.2 per
  // cent for N = 26.
  const double FRAC = 0.01 / std::sqrt(static_cast<double>(N));
  auto centre = [&](int i) { return f.XKT(i) * kT; };
  constexpr std::size_t MAXEDGE = 25;
  std::vector<Edge> edges;
  // An edge whose first-bin emission is a small part of the continuum there
  // is left out; at most 25 are taken.
  auto offer = [&](Edge e, double pre_per_W) {
    // Q is not positive when the stage has no ionisation energy or the excited level lies at or
    // above the limit. Once the list is full, later offers are dropped, so the order of the calls
    // decides which edges survive.
    if (edges.size() >= MAXEDGE || !(e.Q > 0.0)) return;
    e.KS = first_bin(e.Q);
    if (e.KS >= IMAX) return;
    e.PRE = pre_per_W * BINW(e.KS) / W1;
    const double EM1 = e.PRE * edge_shape(e, centre(e.KS), true) *
                       std::exp(-(xr.EBIN0 * std::pow(10.0, e.KS * xr.DLEBIN) - xr.EBIN0) / kT);
    // BINRC still holds just the recombination of species handled earlier, since this element's
    // share is added at the end. An edge is therefore not weighed against its siblings.
    if (EM1 >= FRAC * (BINBR(e.KS) + BINRC(e.KS))) edges.push_back(e);
  };
  int L0 = 0;
  for (int K = 1; K <= N - 1; ++K) {
    const int off = L0;
    // Advance the line offset before any continue; skipped stages own slots too, and a missed step
    // would shift ELIN for the stages after them.
    L0 += 3 * el.NJ(K);
    // Keeps NN within the 20 rows of RECTAB: for N = 26 the first stage used is K = 7.
    if (K < std::max(1, N - 19)) continue;
    const int NN = N - K + 1;
    const double XR = el.CONC(K + 1);
    if (XR < 1e-4) continue;
    const RecombinedIon& r = RECTAB[static_cast<std::size_t>(NN - 1)];
    Edge g;
    g.kind = Edge::Kind::fit;
    g.Q = el.IP(K);
    g.PA = {el.PA1(K), el.PA2(K), el.PA3(K), el.PA4(K)};
    // The fit's shape is used unnormalised, so the sum of the coefficients
    // that would normalise it drops out of the prefactor.
    offer(g, CA * XR * r.GSW * std::pow(g.Q, 3) * std::exp(g.Q / kT));
    for (int m = 0; m < 2; ++m) {
      const int LV = r.EXLEV[static_cast<std::size_t>(m)];
      // Rejects the 0 marker and a slot beyond this stage's lines, which would belong to the next
      // stage.
      if (LV <= 0 || LV > 3 * el.NJ(K)) continue;
      const double X = el.ELIN(off + LV);
      if (X < 1.0) continue;
      Edge x;
      x.Q = el.IP(K) - X;
      offer(x, CB * XR * r.EXWT[static_cast<std::size_t>(m)] * (x.Q / 13.6) * (x.Q / 13.6) * std::exp(x.Q / kT));
    }
  }
  // Capture by the bare nucleus, which the loop above leaves out by ending at K = N - 1. For
  // hydrogen that loop is empty and these two shells are the whole continuum.
  const double XB = el.CONC(N + 1);
  if (XB >= 1e-6 && (N == 2 || XB >= 1e-4)) {
    for (int n = 1; n <= 2; ++n) {
      Edge h;
      h.kind = Edge::Kind::hydrogenic;
      h.n = n;
      h.Q = 13.6 * (static_cast<double>(N) / n) * (static_cast<double>(N) / n);
      offer(h, CC * XB * std::exp(h.Q / kT) / (n * n * n));
    }
  }
  if (edges.empty()) return;
  // Sorting puts the lowest first bin in front, which KMIN relies on.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.KS < b.KS; });
  const int KMIN = edges.front().KS;
  for (int i = KMIN; i <= IMAX; ++i)
    for (const Edge& e : edges)
      if (e.KS <= i) BINSCR(i) += e.PRE * BINW(i) / BINW(e.KS) * edge_shape(e, centre(i), false);
  // The Boltzmann factor of the sum, taken up from the bin below KMIN.
  const double F = KMIN == 1 ? W1
                             : BINW(KMIN - 1) *
                                   std::exp(-(xr.EBIN0 * std::pow(10.0, (KMIN - 1) * xr.DLEBIN) - xr.EBIN0) / kT) /
                                   f.BOLTZ(KMIN - 1);
  for (int i = KMIN; i <= IMAX; ++i) {
    // BOLTZ carries W(i)/W(1) and F carries W(1); dividing by BINW(i) removes the surplus width
    // and leaves the one that BINSCR brought in.
    BINRC(i) += BINSCR(i) * f.BOLTZ(i) * F / BINW(i);
    // The next call adds into BINSCR, so it must be left at zero.
    BINSCR(i) = 0.0;
  }
}

// Does the hydrogen continuum first, then runs the elements in table order, loading the saved ion
// fractions before SINGLE and storing the new ones after it. HRATIO must be set beforehand, as
// GENSPEC does.
void FELINE(double T, double DENE, int NUM, XRAYDAT& xr, SpectrumWork& w) {
  ELEMDAT& el = w.el;
  xr.ABCUR = 12.0;
  // HRATIO is ionised over neutral hydrogen, so a ratio of 3 gives an ionised fraction of 0.75.
  el.CONC(2) = el.HRATIO / (el.HRATIO + 1.0);
  const double kT = T * KT_EV;
  BinFactors f;
  if (xr.NBIN >= 1) {
    bin_factors(T, xr, w.BINW, f);
    for (int i = 1; i <= xr.NBIN; ++i) w.BINBR(i) = w.BINRC(i) = w.BINTP(i) = w.BINEM(i) = w.BINSCR(i) = 0.0;
    BREMS(T, 1, kT, f, xr, el, w.BINW, w.BINBR);
    RECEMS(T, 1, f, xr, el, w.BINBR, w.BINRC, w.BINW, w.BINSCR);
  }
  // Holds references, so two-photon power added through it lands directly in w.BINTP.
  const TwoPhotonBins bins{w.BINTP, w.BINW};
  for (int e = 1; e <= NUM; ++e) {
    const int N = xr.NZ(e);
    restore_element(xr, e, el);
    for (int k = 1; k <= N + 1; ++k) el.CONC(k) = w.CONCEL(e, k);
    SINGLE(T, DENE, e, false, w.ids, true, true, bins, xr, el);
    // Element 1 is helium. Its neutral and singly ionised fractions are kept for the
    // charge-transfer rates of the elements that follow, so it has to come first.
    if (e == 1) {
      el.FHE1 = el.CONC(1);
      el.FHE2 = el.CONC(2);
    }
    for (int k = 1; k <= N + 1; ++k) w.CONCEL(e, k) = el.CONC(k);
    // Nuclear charges 18, 20 and 28 get no bremsstrahlung or recombination continuum here; their
    // lines are still stored below.
    if (xr.NBIN > 0 && N != 18 && N != 20 && N != 28) {
      BREMS(T, N, kT, f, xr, el, w.BINW, w.BINBR);
      RECEMS(T, N, f, xr, el, w.BINBR, w.BINRC, w.BINW, w.BINSCR);
    }
    for (int K = 1; K <= NXLINE; ++K) xr.XEMIS(e, K) = el.EMIS(K);
  }
  for (int i = 1; i <= xr.NBIN; ++i) w.BINEM(i) += w.BINBR(i) + w.BINRC(i) + w.BINTP(i);
}

void GENSPEC(double T, double DENE, const ShockAbundances& ab, XRAYDAT& xr, SpectrumWork& w) {
  if (ab.OPTABU) core::fatal("GENSPEC AND OPTABU NOT COMPATIBLE YET");
  // Number ratio to the scale with hydrogen at 12: a ratio of 1e-4 becomes 8.
  for (int e = 1; e <= NXEL; ++e) xr.ABLOG(e) = std::log10(ab.ABUNR(IZX[static_cast<std::size_t>(e - 1)], 1)) + 12.0;
  // Hydrogen in collisional equilibrium: ionisation against recombination.
  const double C = CION(1, 1, 13.6, T);
  const double y = 157890.0 / T;
  // Radiative recombination coefficient of hydrogen, with y its ionisation energy over kT; at T =
  // 157890 K, y = 1 and a is about 4.65e-14.
  const double a = 2.06e-11 * (0.4288 + 0.5 * std::log(y) + 0.469 * std::pow(y, -0.33333)) / std::sqrt(T);
  // Both rates are proportional to the electron density, so it cancels. CION returns 0 below about
  // 1800 K, and the ratio is then 0.
  w.el.HRATIO = C / a;
  for (int i = 1; i <= xr.NBIN; ++i) w.BINEM(i) = 0.0;
  FELINE(T, DENE, NXEL, xr, w);
}

}  // namespace nlte::xray
