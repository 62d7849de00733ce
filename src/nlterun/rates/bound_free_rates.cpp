// \brief Bound-free rates, heating and cooling of one transition over the
// continuum grid.
#include "nlterun/rates/bound_free_rates.hpp"

#include <cblas.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/capacities.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

constexpr double H_PLANCK = 6.6262e-27;
constexpr double C_LIGHT = 2.997925e10;
constexpr double PI4 = 12.566370614359172;
constexpr double C2 = 1.4387521282682698;  // hc/k (cm K)

// Bit-for-bit equality of n values (a NaN equals itself, 0 and -0 differ).
bool same_bits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }
bool same_bits(double a, double b) { return same_bits(&a, &b, 1); }

int table_index(double p) { return static_cast<int>(std::lround(2.0 * p)) - 1; }

// One value per depth point. The rates of a transition are formed a few
// hundred thousand times in a run, and their scratch on the stack spares
// the two or three dozen heap blocks per call that the sums' own work
// hardly outweighs.
using DepthColumn = std::array<double, core::NDMAX>;

// The last grid point of the sums of J and of the recombination factor
// from IFRT + 2: they run in blocks of B frequencies until a block ends
// where the integrand of the first J sum at the outer point is below 1/f
// of its mean so far. In a nebula the test holds at every depth point:
// beyond the ionisation front the outer point's Lyman continuum holds only
// the diffuse emission just above the edge, while the star's light reaches
// 50 eV at the inner points, and the outer point alone ended their sums at
// 16 eV, with a fifth of hydrogen's photoionisation heating. The test reads
// only the running J sum on weight column m_test, from its edge terms J0
// (per depth): one dot product per block at the outer point, or one
// product over the depth points in a nebula.
int sums_end(const BoundFreeField& f, int IFRT, int NTZ, int B, double cut, bool every_depth, int m_test,
             const DepthColumn& J0) {
  const int NF = f.fg.NF;
  const int ld = static_cast<int>(f.XJ2.stride(2));
  DepthColumn S = J0;
  double& outer = S[static_cast<std::size_t>(NTZ - 1)];
  for (int i0 = IFRT + 2; i0 <= NF - 1; i0 += B) {
    const int q = std::min(i0 + B - 1, NF - 1);
    const int n = q - i0 + 1;
    if (every_depth)
      cblas_dgemv(CblasColMajor, CblasTrans, n, NTZ, 1.0, &f.XJ2(i0, 1), ld, &f.bfg.WPOW(i0, m_test), 1, 1.0,
                  S.data(), 1);
    else
      outer += cblas_ddot(n, &f.XJ2(i0, NTZ), 1, &f.bfg.WPOW(i0, m_test), 1);
    const double w = cut * f.bfg.WPOW(q, m_test) / (f.fg.FREQ(q) - f.fg.FREQ(q - 1));
    const double span = f.fg.FREQ(q) - f.fg.FREQ(IFRT);
    if (!(w * f.XJ2(q, NTZ) < outer / span)) continue;
    bool settled = true;
    for (int L = 1; every_depth && L < NTZ && settled; ++L) {
      const double tail = w * f.XJ2(q, L);
      settled = tail < S[static_cast<std::size_t>(L - 1)] / span || tail == 0.0;
    }
    if (settled) return q;
  }
  return NF - 1;
}

// The grid part of a rate's integrals: J and the recombination factor
// summed from IFRT + 2 to q on the power-law tables ms times their
// coefficients, each table's sum the difference of its tails at IFRT + 2
// and q + 1 (PHOGFIX): a few columns of depth points per table, where a
// product with the field would read the whole range of both fields.
struct GridSums {
  DepthColumn J{}, R{};  // per depth point
};
GridSums grid_sums(const BoundFreeField& f, int IFRT, int NTZ, int q, std::span<const int> ms,
                   std::span<const double> coef) {
  GridSums g;
  const int i0 = IFRT + 2;
  if (q < i0) return g;
  const int NF = f.fg.NF;
  std::array<double, GRID_TAIL_DEPTHS> a, b;
  for (int field = 0; field < 2; ++field) {
    DepthColumn& sum = field == 0 ? g.J : g.R;
    for (std::size_t k = 0; k < ms.size(); ++k) {
      grid_sum_tail(f.bfg, NF, field == 1, ms[k], i0, a.data());
      grid_sum_tail(f.bfg, NF, field == 1, ms[k], q + 1, b.data());
      const double c = coef[k];
      for (int l = 0; l < NTZ; ++l) sum[l] += c * (a[l] - b[l]);
    }
  }
  return g;
}

// Below this Boltzmann factor of the threshold a depth point's
// recombination sums are formed relative to the threshold. The grid's
// recombination terms (J + 2hc nu^3) exp(-hc nu/kT) times their weights
// nu^-(s+1) dnu then lie below the smallest normal double and keep only a
// few digits, or none: in the cold neutral zone of a nebula exp(-hc nu/kT)
// is 1e-296 at the Mg III edge (80 eV, 1365 K), the terms come to 1e-316,
// and the difference of the two power-law sums of the Seaton law, blown up
// by the LTE ratio of 1e+280, made a recombination rate of -3e-10/s; below
// 1250 K the threshold's factor itself is 0. Relative to the threshold the
// terms are of order 2hc nu^3 dnu/nu^(s+1), and their factor is the finite
// Saha factor: the caller's where the threshold is cold (cold_threshold),
// the LTE ratio times the threshold's factor above. Far above any factor of
// a hot gas, so the rates there are formed as before to the last bit.
constexpr double SMALL_BOLTZ = 1e-150;

// Beyond exp(-RELATIVE_END) of the threshold's Boltzmann factor the
// recombination terms add nothing a double can hold.
constexpr double RELATIVE_END = 745.0;

// The Boltzmann factor of grid point i at depth L relative to the
// threshold's, from their logarithms (the factors themselves underflow).
struct RelativeBoltzmann {
  double hckt = 0.0;  // hc/kT
  double lnB = 0.0;   // ln of the threshold's Boltzmann factor
  double exponent(double nu) const { return -hckt * nu - lnB; }
};

// The sums of a depth point formed relative to the threshold, one per
// weight column ms of W (n-th column on the n-th hat weight): the
// threshold's value v0 and the first grid point's v1 (its relative
// Boltzmann factor included) on the hats EDWA and EDWB of the transition,
// then w(i, m) v(i) e(i) over the grid from IFRT + 2, e(i) the relative
// Boltzmann factor, until it has fallen below anything a double holds.
template <class Value>
std::vector<double> relative_sums(const FREQGRID& fg, const core::Array2<double>& W, const PhotoTransition& tr,
                                  const RelativeBoltzmann& r, std::span<const int> ms, double v0, double v1,
                                  Value v) {
  std::vector<double> sums(ms.size());
  for (std::size_t n = 0; n < ms.size(); ++n) sums[n] = v0 * tr.EDWA[n] + v1 * tr.EDWB[n];
  for (int i = tr.IFRT + 2; i <= fg.NF - 1; ++i) {
    const double x = r.exponent(fg.FREQ(i));
    if (x < -RELATIVE_END) break;
    const double ve = v(i) * std::exp(x);
    for (std::size_t n = 0; n < ms.size(); ++n) sums[n] += W(i, ms[n]) * ve;
  }
  return sums;
}

}  // namespace

bool ali_correction_applies(const AliSwitch& a) {
  return a.OPTALI && !a.excluded && a.k == 1 && a.Lp <= a.operator_levels && a.caller != 0 && a.NIT != 1 &&
         a.has_slot;
}

void BFWCONT(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeField& f, const BoundFreeControl& c,
             const AliLevel* ali, std::span<const double> LTE, const core::Array1<double>& T, BoundFreeRates& res,
             core::OutputChannel& out) {
  const int NTZ = c.NTZ;
  const int NF = f.fg.NF;
  const int IFRT = tr.IFRT;
  if (IFRT < 1 || IFRT >= NF)
    core::fatal({fortio::list_line(" BFWCONT: ELEM=", K, " IONISST=", J, " LEVEL=", Lp, " IFRT=", IFRT, " NF=", NF)},
                "BFWCONT: THRESHOLD OUTSIDE THE FREQUENCY GRID");
  if (NTZ < 1 || NTZ > core::NDMAX)
    core::fatal({fortio::list_line(" BFWCONT: ELEM=", K, " IONISST=", J, " LEVEL=", Lp, " NTZ=", NTZ)},
                "BFWCONT: DEPTH POINTS OUTSIDE 1..NDMAX");
  if (f.bfg.JTAIL.extent(1) < NTZ || f.bfg.XJ2_by_depth.extent(2) != NF)
    core::fatal({fortio::list_line(" BFWCONT: ELEM=", K, " IONISST=", J, " LEVEL=", Lp, " NTZ=", NTZ, " NF=", NF)},
                "BFWCONT: GRID TABLES NOT MADE FOR THIS FIELD");
  const double nu0 = tr.FQKT, s = tr.S, beta = tr.BETA;
  const double cut = (c.OSHOCK && nu0 > 438000.0 && c.caller == 2 && Lp <= 5) ? 1e9 : 1e4;
  const int B = !c.large_blocks ? 64 : (c.BLKON ? 512 : 128);
  const int m1 = table_index(s + 1.0), m2 = table_index(s + 2.0), m0 = table_index(s);
  const bool A = ali != nullptr;
  const bool thin = A && f.fg.TAUCONT(IFRT, 1) < 0.1;

  const double Pt = TWOHC_GRID * nu0 * nu0 * nu0;
  const double P1 = f.bfg.PL3F(IFRT + 1);
  const double fr = (nu0 - f.fg.FREQ(IFRT)) / (f.fg.FREQ(IFRT + 1) - f.fg.FREQ(IFRT));
  DepthColumn Jt{}, Rt{}, db{};
  for (int L = 1; L <= NTZ; ++L) {
    Jt[L - 1] = f.XJ2(IFRT, L) + (f.XJ2(IFRT + 1, L) - f.XJ2(IFRT, L)) * fr;
    Rt[L - 1] = (Jt[L - 1] + Pt) * tr.BOLTZ[L - 1];
    if (A) db[L - 1] = ali->b[L - 1] - ali->b0[L - 1];
  }

  // The depth points whose recombination sums are formed relative to the
  // threshold, and the factor of those sums, the Saha factor: the caller's
  // where the threshold is cold, the LTE ratio times the threshold's
  // Boltzmann factor above. The threshold's logarithm comes from its
  // Boltzmann factor while that is a normal double, from hc nu0/kT beyond.
  std::array<char, core::NDMAX> relative{};
  std::array<RelativeBoltzmann, core::NDMAX> rel{};
  DepthColumn lte{};
  std::copy_n(LTE.begin(), NTZ, lte.begin());
  bool any_relative = false;
  for (int L = 1; L <= NTZ; ++L) {
    const int l = L - 1;
    const double B0 = tr.BOLTZ[l];
    if (!(B0 < SMALL_BOLTZ)) continue;
    relative[l] = 1;
    any_relative = true;
    const double hckt = C2 / T(L);
    rel[l] = {hckt, B0 >= std::numeric_limits<double>::min() ? std::log(B0) : -hckt * nu0};
    if (!cold_threshold(B0)) lte[l] = LTE[l] * B0;
  }
  auto e_rel = [&](int i, int l) { return std::exp(rel[l].exponent(f.fg.FREQ(i))); };

  // SJ and SR hold the edge terms (and the whole sums where they are formed
  // point by point), `grid` the grid sums of the thick edge's rates.
  std::array<DepthColumn, 2> SJ{}, SR{};
  GridSums grid;
  DepthColumn C3{}, C4{};
  // The grid point where the sums of a thick edge end: the heating's sums
  // start from the same edge terms and end there too.
  int q_thick = 0;
  // Where the recombination sums are relative and the edge is thick, they
  // are those of the field itself on the weights of s + 1 and s + 2, the
  // first two of the cooling's: with the cooling due, one walk over the grid
  // forms all three (on the weight of s too) and the cooling takes them.
  const std::array<int, 3> field_ms{m1, m2, m0};
  const std::span<const int> field_weights(field_ms.data(), c.TCCALL ? 3 : 2);
  const std::array<int, 2> rate_ms{m1, m2};
  std::vector<std::vector<double>> field_sums(any_relative ? NTZ : 0);
  const auto& EA = tr.EDWA;
  const auto& EB = tr.EDWB;

  if (!thin) {
    for (int L = 1; L <= NTZ; ++L) {
      const int l = L - 1;
      SJ[0][l] = Jt[l] * EA[0] + f.XJ2(IFRT + 1, L) * EB[0];
      SJ[1][l] = Jt[l] * EA[1] + f.XJ2(IFRT + 1, L) * EB[1];
      SR[0][l] = Rt[l] * EA[0] + f.XJ(IFRT + 1, L) * EB[0];
      SR[1][l] = Rt[l] * EA[1] + f.XJ(IFRT + 1, L) * EB[1];
      if (A) {
        const double B0 = tr.BOLTZ[l], e1 = f.bfg.EXPF(IFRT + 1, L), b0 = ali->b0[l];
        const double ct = Pt * f.bfg.ALIW(IFRT, L) * B0 * db[l] / (b0 - B0);
        const double c1 = P1 * f.bfg.ALIW(IFRT + 1, L) * e1 * db[l] / (b0 - e1);
        C3[l] = EA[0] * ct + EB[0] * c1;
        C4[l] = EA[1] * ct + EB[1] * c1;
      }
    }
    q_thick = sums_end(f, IFRT, NTZ, B, cut, c.OPTNEB, m1, SJ[0]);
    const std::array<double, 2> coef{beta, (1.0 - beta) * nu0};
    grid = grid_sums(f, IFRT, NTZ, q_thick, rate_ms, coef);
    if (A) {
      // The correction is summed over the whole grid: no cut-off.
      for (int i = IFRT + 2; i <= NF - 1; ++i)
        for (int L = 1; L <= NTZ; ++L) {
          const int l = L - 1;
          const double e = f.bfg.EXPF(i, L);
          const double cc = f.bfg.ALIW(i, L) * e * db[l] / (ali->b0[l] - e);
          C3[l] += f.bfg.WPOWP(i, m1) * cc;
          C4[l] += f.bfg.WPOWP(i, m2) * cc;
        }
    }
    for (int L = 1; L <= NTZ; ++L) {
      const int l = L - 1;
      if (!relative[l]) continue;
      const double e1 = e_rel(IFRT + 1, l);
      const double R1 = (f.XJ2(IFRT + 1, L) + P1) * e1;
      field_sums[l] = relative_sums(f.fg, f.bfg.WPOW, tr, rel[l], field_weights, Jt[l] + Pt, R1,
                                    [&](int i) { return f.XJ2(i, L) + f.bfg.PL3F(i); });
      SR[0][l] = field_sums[l][0];
      SR[1][l] = field_sums[l][1];
      if (!A) continue;
      const double b0 = ali->b0[l];
      const double ct = Pt * f.bfg.ALIW(IFRT, L) * db[l] / (b0 - tr.BOLTZ[l]);
      const double c1 = P1 * f.bfg.ALIW(IFRT + 1, L) * e1 * db[l] / (b0 - f.bfg.EXPF(IFRT + 1, L));
      const std::vector<double> cs =
          relative_sums(f.fg, f.bfg.WPOWP, tr, rel[l], rate_ms, ct, c1,
                        [&](int i) { return f.bfg.ALIW(i, L) * db[l] / (b0 - f.bfg.EXPF(i, L)); });
      C3[l] = cs[0];
      C4[l] = cs[1];
    }
  } else {
    // Optically thin edge: the field the operator leaves once the level's
    // own emission is taken out.
    auto Jp = [&](double Jv, double P, double e, double w, int l) { return Jv - w * P * e / (ali->b[l] - e); };
    for (int L = 1; L <= NTZ; ++L) {
      const int l = L - 1;
      const double e0 = tr.BOLTZ[l], e1 = f.bfg.EXPF(IFRT + 1, L);
      const double w0 = f.bfg.ALIW(IFRT, L), w1 = f.bfg.ALIW(IFRT + 1, L);
      const double J0 = Jp(Jt[l], Pt, e0, w0, l), J1 = Jp(f.XJ2(IFRT + 1, L), P1, e1, w1, l);
      const double R0 = (Pt * (1.0 - w0) + J0) * e0, R1 = (P1 * (1.0 - w1) + J1) * e1;
      SJ[0][l] = J0 * EA[0] + J1 * EB[0];
      SJ[1][l] = J0 * EA[1] + J1 * EB[1];
      SR[0][l] = R0 * EA[0] + R1 * EB[0];
      SR[1][l] = R0 * EA[1] + R1 * EB[1];
    }
    // Blocks of 8 until one adds less than 1/f of the sum at the outer
    // point (in a nebula at every depth point, as in sums_end, for which
    // alone every depth's sum before the block is kept).
    DepthColumn before{};
    for (int i0 = IFRT + 2; i0 <= NF - 1; i0 += 8) {
      const int q = std::min(i0 + 7, NF - 1);
      const double before_outer = SJ[0][NTZ - 1];
      if (c.OPTNEB) before = SJ[0];
      for (int i = i0; i <= q; ++i)
        for (int L = 1; L <= NTZ; ++L) {
          const int l = L - 1;
          const double e = f.bfg.EXPF(i, L), w = f.bfg.ALIW(i, L), P = f.bfg.PL3F(i);
          const double Jv = Jp(f.XJ2(i, L), P, e, w, l);
          const double Rv = (P * (1.0 - w) + Jv) * e;
          SJ[0][l] += f.bfg.WPOW(i, m1) * Jv;
          SJ[1][l] += f.bfg.WPOW(i, m2) * Jv;
          SR[0][l] += f.bfg.WPOW(i, m1) * Rv;
          SR[1][l] += f.bfg.WPOW(i, m2) * Rv;
        }
      if (!(cut * (SJ[0][NTZ - 1] - before_outer) < SJ[0][NTZ - 1])) continue;
      bool settled = true;
      for (int l = 0; c.OPTNEB && l < NTZ - 1 && settled; ++l) {
        const double added = SJ[0][l] - before[l];
        settled = cut * added < SJ[0][l] || added == 0.0;
      }
      if (settled) break;
    }
    for (int L = 1; L <= NTZ; ++L) {
      const int l = L - 1;
      if (!relative[l]) continue;
      const double e0 = tr.BOLTZ[l], e1 = f.bfg.EXPF(IFRT + 1, L);
      const double w0 = f.bfg.ALIW(IFRT, L), w1 = f.bfg.ALIW(IFRT + 1, L);
      const double R0 = Pt * (1.0 - w0) + Jp(Jt[l], Pt, e0, w0, l);
      const double R1 = (P1 * (1.0 - w1) + Jp(f.XJ2(IFRT + 1, L), P1, e1, w1, l)) * e_rel(IFRT + 1, l);
      const std::vector<double> sr = relative_sums(f.fg, f.bfg.WPOW, tr, rel[l], rate_ms, R0, R1, [&](int i) {
        const double e = f.bfg.EXPF(i, L), w = f.bfg.ALIW(i, L), P = f.bfg.PL3F(i);
        return P * (1.0 - w) + Jp(f.XJ2(i, L), P, e, w, l);
      });
      SR[0][l] = sr[0];
      SR[1][l] = sr[1];
    }
  }

  if (c.NIT < c.LASTIT)
    for (int l = 0; l < NTZ; ++l) {
      SR[0][l] += C3[l];
      SR[1][l] += C4[l];
    }

  const double C = PI4 * tr.SIG0 * std::pow(nu0, s) / H_PLANCK;
  for (int L = 1; L <= NTZ; ++L) {
    const int l = L - 1;
    // Relative sums hold the whole grid already.
    const double gR = relative[l] ? 0.0 : grid.R[l];
    res.RIJ(L) = C * (beta * SJ[0][l] + (1.0 - beta) * nu0 * SJ[1][l] + grid.J[l]);
    res.RJI(L) = C * (beta * SR[0][l] + (1.0 - beta) * nu0 * SR[1][l] + gR) * lte[l];
    if (!std::isfinite(res.RIJ(L)) || !std::isfinite(res.RJI(L)))
      core::fatal({fortio::list_line(" BFWCONT: ELEM=", K, " IONISST=", J, " LEVEL=", Lp, " L=", L)},
                  "BFWCONT: RATE NOT FINITE");
  }

  if (c.NIT < c.LASTIT && c.caller == 2 && c.NIT > 27 && A && !thin) {
    const int l = NTZ - 1;
    const double X = C * (beta * C3[l] + (1.0 - beta) * nu0 * C4[l]) * lte[l];
    const double R = res.RJI(NTZ);
    if (R < 5.0 * X || (X < 0.0 && std::abs(X / R) > 0.25)) {
      out.line("");
      out.print_list(" ELEM=", K, " IONISST=", J, " LEVEL=", Lp, " NT=", NTZ, " NIT=", c.NIT, " RIJ=", res.RIJ(NTZ),
                     " RJI(J)=", R - X, " RJI(S-S0)=", X);
      out.print_list(" SOURCE=", ali->b[l], " SOURCE0=", ali->b0[l]);
    }
  }

  if (!c.TCCALL) return;
  // Heating and cooling always with the field itself.
  std::array<DepthColumn, 3> H{}, G{};
  for (int L = 1; L <= NTZ; ++L) {
    const int l = L - 1;
    for (int n = 0; n < 3; ++n) {
      H[n][l] = Jt[l] * EA[n] + f.XJ2(IFRT + 1, L) * EB[n];
      G[n][l] = Rt[l] * EA[n] + f.XJ(IFRT + 1, L) * EB[n];
    }
  }
  const int q_heat = thin ? sums_end(f, IFRT, NTZ, B, cut, c.OPTNEB, m1, H[0]) : q_thick;
  const std::array<int, 3> heat_ms{m0, m1, m2};
  const std::array<double, 3> heat_coef{beta, nu0 * (1.0 - 2.0 * beta), (beta - 1.0) * nu0 * nu0};
  const GridSums heat = grid_sums(f, IFRT, NTZ, q_heat, heat_ms, heat_coef);
  for (int L = 1; L <= NTZ; ++L) {
    const int l = L - 1;
    if (!relative[l]) continue;
    if (thin) {
      const double R1 = (f.XJ2(IFRT + 1, L) + P1) * e_rel(IFRT + 1, l);
      field_sums[l] = relative_sums(f.fg, f.bfg.WPOW, tr, rel[l], field_weights, Jt[l] + Pt, R1,
                                    [&](int i) { return f.XJ2(i, L) + f.bfg.PL3F(i); });
    }
    for (int n = 0; n < 3; ++n) G[n][l] = field_sums[l][n];
  }
  const double Cp = PI4 * C_LIGHT * tr.SIG0 * std::pow(nu0, s);
  for (int L = 1; L <= NTZ; ++L) {
    const int l = L - 1;
    const double gR = relative[l] ? 0.0 : heat.R[l];
    res.heating(L) =
        Cp * (beta * H[2][l] + nu0 * (1.0 - 2.0 * beta) * H[0][l] + (beta - 1.0) * nu0 * nu0 * H[1][l] + heat.J[l]);
    res.cooling(L) = Cp * lte[l] *
                     (beta * G[2][l] + nu0 * (1.0 - 2.0 * beta) * G[0][l] + (beta - 1.0) * nu0 * nu0 * G[1][l] + gR);
    res.cleared(L) = 0.0;
    res.dcooling(L) = -1.5 * res.cooling(L) / T(L);
  }
}

void BoundFreeAhead::add(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeControl& c,
                         const AliLevel* ali, std::span<const double> LTE, const core::Array1<double>& T) {
  running_.reset();  // the items may be refilled
  if (used_ == items_.size()) items_.push_back(std::make_unique<Item>());
  Item& it = *items_[used_];
  const auto n = static_cast<std::size_t>(c.NTZ);
  it.K = K;
  it.J = J;
  it.Lp = Lp;
  it.tr = tr;
  it.c = c;
  it.BOLTZ.assign(tr.BOLTZ.begin(), tr.BOLTZ.begin() + static_cast<std::ptrdiff_t>(n));
  it.tr.BOLTZ = std::span<const double>(it.BOLTZ);
  it.ali = ali != nullptr;
  if (it.ali) {
    it.b.assign(ali->b.begin(), ali->b.begin() + static_cast<std::ptrdiff_t>(n));
    it.b0.assign(ali->b0.begin(), ali->b0.begin() + static_cast<std::ptrdiff_t>(n));
  }
  it.LTE.assign(LTE.begin(), LTE.begin() + static_cast<std::ptrdiff_t>(n));
  it.T.assign(&T(1), &T(1) + n);
  it.done = false;
  it.listing.clear();
  index_.push_back({{K, J, Lp}, used_});
  ++used_;
}

void BoundFreeAhead::append(BoundFreeAhead& part) {
  running_.reset();  // the items may move
  part.running_.reset();
  for (std::size_t i = 0; i < part.used_; ++i) {
    if (used_ == items_.size()) items_.push_back(std::make_unique<Item>());
    // The items trade places, so each list keeps its storage for the next
    // listing; an item's factors travel with it, and its view of them too.
    std::swap(items_[used_], part.items_[i]);
    const Item& it = *items_[used_];
    index_.push_back({{it.K, it.J, it.Lp}, used_});
    ++used_;
  }
  part.clear();
}

void BoundFreeAhead::compute(const BoundFreeField& f) {
  running_.reset();
  std::sort(index_.begin(), index_.end());
  field_.emplace(f);
  // In listing order, the order in which the set-up takes them.
  std::vector<int> order(used_);
  for (std::size_t i = 0; i < used_; ++i) order[i] = static_cast<int>(i);
  running_ = std::make_unique<core::BackgroundLoop>(order, [this](int i) {
    Item& it = *items_[static_cast<std::size_t>(i)];
    const BoundFreeField& field = *field_;
    const int NTZ = it.c.NTZ;
    core::Array1<double> RIJ(NTZ), RJI(NTZ), heating(NTZ), cooling(NTZ), cleared(NTZ), dcooling(NTZ), T(NTZ);
    for (int L = 1; L <= NTZ; ++L) T(L) = it.T[static_cast<std::size_t>(L - 1)];
    BoundFreeRates res{RIJ, RJI, heating, cooling, cleared, dcooling};
    const AliLevel level{it.b, it.b0};
    core::OutputChannel listing;
    try {
      BFWCONT(it.K, it.J, it.Lp, it.tr, field, it.c, it.ali ? &level : nullptr, it.LTE, T, res, listing);
    } catch (...) {
      return;
    }
    auto keep = [&](const core::Array1<double>& a, std::vector<double>& v) { v.assign(&a(1), &a(1) + NTZ); };
    keep(RIJ, it.RIJ);
    keep(RJI, it.RJI);
    if (it.c.TCCALL) {
      keep(heating, it.heating);
      keep(cooling, it.cooling);
      keep(cleared, it.cleared);
      keep(dcooling, it.dcooling);
    }
    it.listing = listing.text();
    it.done = true;
  });
}

bool BoundFreeAhead::same_inputs(const Item& it, const PhotoTransition& tr, const BoundFreeControl& c,
                                 const AliLevel* ali, std::span<const double> LTE,
                                 const core::Array1<double>& T) const {
  const BoundFreeControl& a = it.c;
  // BFWCONT reads LASTIT only as NIT < LASTIT.
  if (a.NTZ != c.NTZ || a.NIT != c.NIT || (a.NIT < a.LASTIT) != (c.NIT < c.LASTIT) || a.caller != c.caller ||
      a.large_blocks != c.large_blocks || a.BLKON != c.BLKON || a.OSHOCK != c.OSHOCK || a.TCCALL != c.TCCALL ||
      a.OPTNEB != c.OPTNEB)
    return false;
  const PhotoTransition& p = it.tr;
  if (p.KUP != tr.KUP || p.IFRT != tr.IFRT || !same_bits(p.SIG0, tr.SIG0) || !same_bits(p.BETA, tr.BETA) ||
      !same_bits(p.S, tr.S) || !same_bits(p.FQKT, tr.FQKT) || !same_bits(p.PL3, tr.PL3) ||
      !same_bits(p.EDWA.data(), tr.EDWA.data(), 3) || !same_bits(p.EDWB.data(), tr.EDWB.data(), 3))
    return false;
  const auto n = static_cast<std::size_t>(c.NTZ);
  if (tr.BOLTZ.size() < n || LTE.size() < n || !same_bits(it.BOLTZ.data(), tr.BOLTZ.data(), n) ||
      !same_bits(it.LTE.data(), LTE.data(), n) || !same_bits(it.T.data(), &T(1), n))
    return false;
  if (it.ali != (ali != nullptr)) return false;
  return !it.ali || (ali->b.size() >= n && ali->b0.size() >= n && same_bits(it.b.data(), ali->b.data(), n) &&
                     same_bits(it.b0.data(), ali->b0.data(), n));
}

bool BoundFreeAhead::take(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeControl& c,
                          const AliLevel* ali, std::span<const double> LTE, const core::Array1<double>& T,
                          BoundFreeRates& res, core::OutputChannel& out) const {
  const std::array<int, 3> key{K, J, Lp};
  const auto first = std::lower_bound(index_.begin(), index_.end(), key,
                                      [](const auto& e, const std::array<int, 3>& k) { return e.first < k; });
  for (auto e = first; e != index_.end() && e->first == key; ++e) {
    const Item& it = *items_[e->second];
    if (!same_inputs(it, tr, c, ali, LTE, T)) continue;  // inputs kept before the start
    if (running_) running_->run_or_wait_for(static_cast<int>(e->second));
    if (!it.done) continue;
    out.write(it.listing);
    ++taken_;
    // Whole columns at a time: the results lie in another core's cache,
    // and a copy per array streams them in.
    const auto n = static_cast<std::size_t>(c.NTZ);
    std::copy_n(it.RIJ.data(), n, res.RIJ.data());
    std::copy_n(it.RJI.data(), n, res.RJI.data());
    if (c.TCCALL) {
      std::copy_n(it.heating.data(), n, res.heating.data());
      std::copy_n(it.cooling.data(), n, res.cooling.data());
      std::copy_n(it.cleared.data(), n, res.cleared.data());
      std::copy_n(it.dcooling.data(), n, res.dcooling.data());
    }
    return true;
  }
  return false;
}

void BoundFreeAhead::clear() {
  running_.reset();
  used_ = 0;
  taken_ = 0;
  index_.clear();
}

int BoundFreeAhead::worked_out() const {
  if (running_) running_->wait_all();
  int n = 0;
  for (std::size_t i = 0; i < used_; ++i) n += items_[i]->done ? 1 : 0;
  return n;
}

}  // namespace nlte
