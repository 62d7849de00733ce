// \brief Photoionisation data per ion: laws and thresholds, Boltzmann and
// Planck factors at threshold, edge weights, and the grid tables of the
// bound-free rates.
#include "nlterun/rates/photo_data.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "atomic/photoionisation.hpp"
#include "core/capacities.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"
#include "numerics/vector_lanes.hpp"

namespace nlte {

namespace {

// The integer of a two-column field of a designation (blanks read as 0).
int two_digit_field(const std::string& text, std::size_t first) {
  int v = 0;
  bool negative = false;
  for (std::size_t c = first; c < first + 2 && c < text.size(); ++c) {
    const char ch = text[c];
    if (ch == '-') negative = true;
    if (std::isdigit(static_cast<unsigned char>(ch))) v = 10 * v + (ch - '0');
  }
  return negative ? -v : v;
}

// The position of transition (L', k) in the slot tables.
int transition_position(int Lp, int k, const PHOTAB& photab) {
  const int place = Lp + 50 * (k - 1);
  if (place < 1 || place > NPHPOS)
    core::fatal({fortio::list_line(" PHOTOCS: LEVEL=", Lp, " RANK=", k)}, "PHOTOCS: TRANSITION OUTSIDE THE MAP");
  const int p = photab.IPHPOS(place);
  if (p < 1 || p > NPHTR)
    core::fatal({fortio::list_line(" PHOTOCS: LEVEL=", Lp, " RANK=", k, " POSITION=", p)},
                "PHOTOCS: TRANSITION POSITION OUT OF RANGE");
  return p;
}

}  // namespace

bool setup_pass(int L, const PhotoIteration& it) {
  return (L == 1 && it.NIT == it.KILL4 && it.OPT6) || (it.NITB == 0 && it.NIT == 1 && L == 1);
}

bool PHINIT(int i, int s, int L, const PhotoIteration& it, bool OPTPHO, const atomic::IONCAT& ioncat,
            const atomic::IONCAT2& ioncat2, PhotoSources& src, PHOTAB& photab, PHOWORK& work,
            core::OutputChannel& out) {
  const bool setup = setup_pass(L, it);
  if (setup) {
    for (int n = 1; n <= 50; ++n) {
      photab.IPHPOS(n) = n;
      photab.MERKL(n, s) = 1;
    }
    photab.MERKL(51, s) = 0;
  }
  if (!OPTPHO) return setup;

  work.NPH = ioncat2.NPHI(i);
  if (setup) {
    if (work.NPH >= 107)
      core::fatal({fortio::list_line(" ION N=", i, " NPH=", work.NPH)}, "NUMBER OF PH-DATA IS TOO LARGE");
    if (work.NPH > 0)
      src.files.SUB11(i, work.NPH, std::span<int>(work.LPH.data(), atomic::NPHMAX),
                      std::span<double>(work.SIG0.data(), atomic::NPHMAX),
                      std::span<double>(work.BETPH.data(), atomic::NPHMAX),
                      std::span<double>(work.SPH.data(), atomic::NPHMAX), work.KUPS, photab.IPHPOS, photab.MERKL,
                      ioncat2.NPHI, ioncat.IONSLOT, src.phoslot, src.atompho, out);
  }
  work.NDES = ioncat2.NDS(i);
  if (setup && work.NDES > 0) {
    if (work.NDES > atomic::NDESMAX)
      core::fatal({fortio::list_line(" ION N=", i, " NDES=", work.NDES)}, "PHINIT: TOO MANY DESIGNATIONS");
    src.files.SUB12(i, work.NDES, std::span<int>(work.LDES.data(), atomic::NDESMAX),
                    std::span<std::string>(work.CDES.data(), atomic::NDESMAX), ioncat2.NDS, ioncat.IONSLOT,
                    src.phoslot, src.atomlev, out);
    for (int j = 1; j <= work.NDES; ++j) {
      work.DESNQ(j, i) = two_digit_field(work.CDES(j), 3);
      work.DESUP(j, i) = two_digit_field(work.CDES(j), 9);
    }
  }
  return setup;
}

NextIon TRANSIT(int i, int K, int J, int JHIGH, bool OPTPHO, int s, const atomic::IONCAT& ioncat,
                const atomic::IONTAB& iontab, const atomic::LEVDAT& lev, const atomic::BASICDAT& basic,
                const PHOWORK& work) {
  NextIon up;
  if (OPTPHO) {
    for (int n = 1; n <= work.NPH; ++n) up.LEXPAR = up.LEXPAR || work.KUPS(n, s) != 1;
    for (int n = 1; n <= work.NDES; ++n) up.LEXPAR = up.LEXPAR || work.DESUP(n, i) != 1;
  }
  const int inext = J < atomic::KISN ? ioncat.IONNO(K, J + 1) : 0;
  const int nnext = inext != 0 ? std::min(iontab.NLEVEL(K, J + 1), atomic::LPHN) : 0;
  if (J < JHIGH) {
    if (nnext == 0)
      core::fatal({fortio::list_line(" TRANSIT: ELEMENT K=", K, " STAGE J=", J + 1, " HAS NO LEVELS")},
                  "TRANSIT: NEXT ION WITHOUT LEVELS");
    for (int n = 1; n <= nnext; ++n) {
      up.EUP(n) = lev.XLEVEL(n, inext);
      up.NQUP(n) = lev.NQLEV(n, inext);
      up.GUP(n) = lev.GLEV(n, inext);
    }
    return up;
  }
  // Above the highest stage treated: its ground level, with the weight that
  // the next ion's own level data give where the catalogue has them (the
  // weight above the highest listed stage belongs to the bare ion only).
  up.GUP(1) = nnext > 0 ? lev.GLEV(1, inext) : basic.JSTATWK(K);
  return up;
}

TransitionLaw BETASFR(int K, int J, int Lp, int JHIGH, bool OPTPHO, int i, int s, const atomic::IONPOT& ionpot,
                      const atomic::LEVDAT& lev, const NextIon& up, const PHOWORK& work) {
  TransitionLaw t;
  if (work.NPH > 0 && OPTPHO && Lp == work.LPH(work.IPHP)) {
    t.has_data = true;
    t.beta = work.BETPH(work.IPHP);
    t.s = work.SPH(work.IPHP);
    t.KUP = J == JHIGH ? 1 : work.KUPS(work.IPHP, s);
  } else if (J != JHIGH && work.NDES > 0 && OPTPHO && Lp == work.LDES(work.IDESP)) {
    t.KUP = work.DESUP(work.IDESP, i);
  }
  t.s = atomic::seaton_exponent(t.s);
  if (t.KUP < 1 || t.KUP > atomic::LPHN)
    core::fatal({fortio::list_line(" BETASFR: ION N=", i, " LEVEL", Lp, " UPPER LEVEL", t.KUP)},
                "BETASFR: UPPER LEVEL OUT OF RANGE");
  t.FQKT = ionpot.IONPOT(K, J) - lev.XLEVEL(Lp, i) + up.EUP(t.KUP);
  if (!(t.FQKT > 0.0))
    core::fatal({"FQKT IN BETASFR LESS OR EQUAL 0!", fortio::list_line("K=", K, " IS=", J, " I=", Lp),
                 fortio::list_line("ENERGY(K,IS)=", ionpot.IONPOT(K, J), " XLEVEL(I)=", lev.XLEVEL(Lp, i))},
                "FQKT<=0");
  return t;
}

double threshold_factors(double nu0, int NTZ, const core::Array1<double>& HCKT, double* BOLTZ) {
  for (int L = 1; L <= NTZ; ++L) BOLTZ[L - 1] = std::exp(-nu0 * HCKT(L));
  return TWOHC_GRID * nu0 * nu0 * nu0;
}

void PHOTOCS(int NLEV, int K, int J, int JHIGH, int i, int s, bool setup, bool OPTPHO, const PhotoDepth& d,
             const atomic::IONPOT& ionpot, const atomic::LEVDAT& lev, const atomic::BASICDAT& basic,
             const NextIon& up, const FREQGRID& fg, PHOWORK& work, PHOTAB& photab) {
  if (setup) {
    for (int Lp = 1; Lp <= NLEV; ++Lp) {
      for (int k = 1; k <= photab.MERKL(Lp, s); ++k) {
        const TransitionLaw t = BETASFR(K, J, Lp, JHIGH, OPTPHO, i, s, ionpot, lev, up, work);
        const int n = lev.NQLEV(Lp, i);
        if (n < 1)
          core::fatal({fortio::list_line(" PHOTOCS: ION N=", i, " LEVEL", Lp, " N=", n)},
                      "PHOTOCS: LEVEL WITHOUT A PRINCIPAL QUANTUM NUMBER");
        const int zeta = atomic::NELF(Lp, i, n, basic);
        double sigma0 = 0.0;
        if (t.has_data) {
          sigma0 = work.SIG0(work.IPHP);
          work.IPHP = work.IPHP == work.NPH ? 1 : work.IPHP + 1;
        }
        if (work.NDES > 0 && OPTPHO && Lp == work.LDES(work.IDESP)) {
          if (!t.has_data) sigma0 = 8.6723e-13 * work.DESNQ(work.IDESP, i) / (n * t.FQKT);
          work.IDESP = work.IDESP == work.NDES ? 1 : work.IDESP + 1;
        } else if (!t.has_data) {
          sigma0 = 4.336145e-13 * lev.GLEV(Lp, i) * zeta / (static_cast<double>(n) * n * n * t.FQKT);
        }
        const int p = transition_position(Lp, k, photab);
        photab.KUPT(p, s) = t.KUP;
        photab.FQT(p, s) = t.FQKT;
        photab.SIGT(p, s) = sigma0;
        photab.BETAT(p, s) = t.beta;
        photab.ST(p, s) = t.s;
      }
    }
  }
  // An ion that only the pass at fixed radiation field treats is set up
  // there alone, after the temperature corrections and grid rebuilds of the
  // iteration have been announced and cleared: its factors are renewed
  // whenever they were made for other temperatures or another grid, or its
  // LTE ratios and threshold terms would keep the temperature of the first
  // pass while the LTE reference follows the corrected one (a factor
  // exp(h nu0 dT/kT^2) between adjacent stages, 2-4 for the sulfur edges at
  // a 6 % correction of 50 kK).
  const bool boltzmann = setup || (d.L == 1 && (d.TCHANGED || boltzmann_stale(photab, s, d.NTZ, d.HCKT)));
  const bool edges = d.EDGNEW || (d.L == 1 && edges_stale(photab, s, fg));
  if (!boltzmann && !edges) return;
  for (int Lp = 1; Lp <= NLEV; ++Lp) {
    for (int k = 1; k <= photab.MERKL(Lp, s); ++k) {
      const int p = transition_position(Lp, k, photab);
      const double nu0 = photab.FQT(p, s);
      if (boltzmann) photab.PL3T(p, s) = threshold_factors(nu0, d.NTZ, d.HCKT, &photab.BOLTZT(1, p, s));
      if (edges) {
        const EdgeWeights w = edge_weights(nu0, photab.ST(p, s), fg);
        photab.IFRT(p, s) = w.IFRT;
        for (int m = 1; m <= 3; ++m) {
          photab.EDWA(p, m, s) = w.EDWA[m - 1];
          photab.EDWB(p, m, s) = w.EDWB[m - 1];
        }
      }
    }
  }
  if (boltzmann) photab.boltzmann_of[static_cast<std::size_t>(s)].assign(&d.HCKT(1), &d.HCKT(1) + d.NTZ);
  if (edges) photab.edges_of[static_cast<std::size_t>(s)].assign(&fg.FREQ(1), &fg.FREQ(1) + fg.NF);
}

bool boltzmann_stale(const PHOTAB& photab, int s, int NTZ, const core::Array1<double>& HCKT) {
  const std::vector<double>& made = photab.boltzmann_of[static_cast<std::size_t>(s)];
  if (made.empty()) return false;
  return made.size() != static_cast<std::size_t>(NTZ) || std::memcmp(made.data(), &HCKT(1), made.size() * sizeof(double)) != 0;
}

bool edges_stale(const PHOTAB& photab, int s, const FREQGRID& fg) {
  const std::vector<double>& made = photab.edges_of[static_cast<std::size_t>(s)];
  if (made.empty()) return false;
  return made.size() != static_cast<std::size_t>(fg.NF) ||
         std::memcmp(made.data(), &fg.FREQ(1), made.size() * sizeof(double)) != 0;
}

PhotoTransition PHOTOCS1(int Lp, int k, int NTZ, int s, const PHOTAB& photab) {
  const int p = transition_position(Lp, k, photab);
  PhotoTransition t;
  t.KUP = photab.KUPT(p, s);
  t.SIG0 = photab.SIGT(p, s);
  t.BETA = photab.BETAT(p, s);
  t.S = photab.ST(p, s);
  t.FQKT = photab.FQT(p, s);
  t.PL3 = photab.PL3T(p, s);
  t.IFRT = photab.IFRT(p, s);
  for (int m = 1; m <= 3; ++m) {
    t.EDWA[m - 1] = photab.EDWA(p, m, s);
    t.EDWB[m - 1] = photab.EDWB(p, m, s);
  }
  t.BOLTZ = std::span<const double>(&photab.BOLTZT(1, p, s), static_cast<std::size_t>(NTZ));
  return t;
}

PhotoTransition PHOTOCS1_renewed(int Lp, int k, int s, const PhotoDepth& d, const FREQGRID& fg,
                                 const PHOTAB& photab, std::vector<double>& BOLTZ) {
  PhotoTransition t = PHOTOCS1(Lp, k, d.NTZ, s, photab);
  // As PHOTOCS will renew them at depth point 1.
  if (d.L == 1 && (d.TCHANGED || boltzmann_stale(photab, s, d.NTZ, d.HCKT))) {
    BOLTZ.resize(static_cast<std::size_t>(d.NTZ));
    t.PL3 = threshold_factors(t.FQKT, d.NTZ, d.HCKT, BOLTZ.data());
    t.BOLTZ = std::span<const double>(BOLTZ);
  }
  if (d.EDGNEW || (d.L == 1 && edges_stale(photab, s, fg))) {
    const EdgeWeights w = edge_weights(t.FQKT, t.S, fg);
    t.IFRT = w.IFRT;
    t.EDWA = w.EDWA;
    t.EDWB = w.EDWB;
  }
  return t;
}

double power_integral(double a, double b, double q) {
  if (q == 1.0) return std::log(b / a);
  return (std::pow(a, 1.0 - q) - std::pow(b, 1.0 - q)) / (q - 1.0);
}

HatMoments hat_moments(double a, double b, double q) {
  const double D = b - a;
  const double M = 0.5 * (a + b);
  const double I = power_integral(a, b, q);
  // nu^-q (nu - M)/D integrated: the odd part that tilts the hat.
  const double K = (power_integral(a, b, q - 1.0) - M * I) / D;
  return {0.5 * I - K, 0.5 * I + K};
}

EdgeWeights edge_weights(double nu0, double s, const FREQGRID& fg) {
  const int NF = fg.NF;
  const double* F = &fg.FREQ(1);
  // Last grid point at or below the threshold.
  const int IFRT = static_cast<int>(std::upper_bound(F, F + NF, nu0) - F);
  if (IFRT < 1)
    core::fatal({fortio::list_line(" EDGE WEIGHTS: THRESHOLD=", nu0, " FIRST GRID POINT=", fg.FREQ(1))},
                "PHOTOCS: THRESHOLD BELOW THE FREQUENCY GRID");
  const double nu1 = IFRT < NF ? fg.FREQ(IFRT + 1) : nu0 + 1e6;
  const double nu2 = IFRT > NF - 2 ? nu1 + 1e6 : fg.FREQ(IFRT + 2);
  EdgeWeights w;
  w.IFRT = IFRT;
  const std::array<double, 3> q{s + 1.0, s + 2.0, s};
  for (int m = 0; m < 3; ++m) {
    const HatMoments first = hat_moments(nu0, nu1, q[m]);
    const HatMoments second = hat_moments(nu1, nu2, q[m]);
    w.EDWA[m] = first.falling;
    w.EDWB[m] = first.rising + second.falling;
  }
  return w;
}

namespace {

bool same_values(const std::vector<double>& kept, const double* now, int n) {
  return kept.size() == static_cast<std::size_t>(n) &&
         (n == 0 || std::memcmp(kept.data(), now, kept.size() * sizeof(double)) == 0);
}

// The number of blocks of TAIL_BLOCK points over the grid points 1..NF-1.
int tail_blocks(int NF) { return (NF - 1 + TAIL_BLOCK - 1) / TAIL_BLOCK; }

using v4 = double __attribute__((vector_size(32)));

// Weight tables whose tails are summed in one pass over a field.
constexpr int TAIL_TABLES = 3;

// The tails TAIL(L, j, m) of field F (depth first, F(L, i), depth points
// padded to a multiple of four) on the weight tables m0..m1 (at most
// TAIL_TABLES), block by block from the last interval's point downwards,
// the high frequencies' small terms first; each block of the field is
// read once for all the tables. The running sum is carried in two doubles,
// the sum and the rounding errors of its additions (Knuth's two-sum, exact
// in round-to-nearest), so that every stored tail is its terms' sum
// rounded once: the difference of two tails then carries the rounding of
// those two alone, not that of the thousands of additions before them, and
// cancels no more than the terms between them allow. Four depth points at
// a time.
void sum_tails(int NF, int m0, int m1, const core::Array2<double>& W, const core::Array2<double>& F,
               core::Array3<double>& TAIL) {
  const int NB = tail_blocks(NF);
  const int lanes = F.extent(1) / 4;
  numerics::vector_lanes([&]() CORVANE_LANES {
    std::array<std::array<v4, (core::NDMAX + 3) / 4>, TAIL_TABLES> sum{}, err{};
    for (int m = m0; m <= m1; ++m) {
      double* none = &TAIL(1, NB + 1, m);
      for (int l = 0; l < 4 * lanes; ++l) none[l] = 0.0;
    }
    for (int j = NB; j >= 1; --j) {
      const int first = (j - 1) * TAIL_BLOCK + 1, last = std::min(j * TAIL_BLOCK, NF - 1);
      const double* f = &F(1, first);
      for (int m = m0; m <= m1; ++m) {
        const double* w = &W(first, m);
        double* t = &TAIL(1, j, m);
        auto& S = sum[static_cast<std::size_t>(m - m0)];
        auto& E = err[static_cast<std::size_t>(m - m0)];
        for (int c = 0; c < lanes; ++c) {
          // The block's sum from its last point down.
          v4 b = {0.0, 0.0, 0.0, 0.0};
          for (int k = last - first; k >= 0; --k) {
            v4 x;
            __builtin_memcpy(&x, f + 4 * (k * lanes + c), sizeof x);
            b += w[k] * x;
          }
          const v4 s = S[c] + b;
          const v4 bv = s - S[c];
          E[c] += (S[c] - (s - bv)) + (b - bv);
          S[c] = s;
          const v4 tail = s + E[c];
          __builtin_memcpy(t + 4 * c, &tail, sizeof tail);
        }
      }
    }
  });
}

bool tail_shape(int NTZ, int NF, const BoundFreeGrid& bfg) {
  const int NTZP = (NTZ + 3) / 4 * 4;
  return bfg.JTAIL.extent(1) == NTZP && bfg.JTAIL.extent(2) == tail_blocks(NF) + 1 &&
         bfg.XJ2_by_depth.extent(2) == NF;
}

// Whether field F (NF frequencies at each of NTZ depth points) differs from
// the copy `kept` (frequency first) bit for bit, column by column: a
// changed field differs within its first columns.
bool field_differs(int NTZ, int NF, const core::Array2<double>& F, const std::vector<double>& kept) {
  if (kept.size() != static_cast<std::size_t>(NF) * static_cast<std::size_t>(NTZ)) return true;
  for (int L = 1; L <= NTZ; ++L)
    if (std::memcmp(&F(1, L), kept.data() + static_cast<std::ptrdiff_t>(L - 1) * NF,
                    static_cast<std::size_t>(NF) * sizeof(double)) != 0)
      return true;
  return false;
}

// The tails of the grid sums on XJ2 and on XJ, each unless it is null (both
// where the tables have another shape), for every weight table; each field
// kept as it was.
void grid_sum_tails(int NTZ, int NF, const core::Array2<double>* XJ2, const core::Array2<double>* XJ,
                    BoundFreeGrid& bfg) {
  if (NTZ < 1 || NF < 1) return;
  if (NTZ > core::NDMAX)
    core::fatal({fortio::list_line(" PHOGFIX: NTZ=", NTZ)}, "PHOGFIX: DEPTH POINTS OUTSIDE 1..NDMAX");
  const int NB = tail_blocks(NF);
  const int NTZP = (NTZ + 3) / 4 * 4;
  if (!tail_shape(NTZ, NF, bfg)) {
    if (XJ2 == nullptr || XJ == nullptr)
      core::fatal({fortio::list_line(" PHOGFIX: NTZ=", NTZ, " NF=", NF)},
                  "PHOGFIX: TAILS OF ONE FIELD ASKED ON TABLES OF ANOTHER SHAPE");
    bfg.JTAIL = core::Array3<double>(core::left_unset, NTZP, NB + 1, NWPOW);
    bfg.RTAIL = core::Array3<double>(core::left_unset, NTZP, NB + 1, NWPOW);
    bfg.XJ2_by_depth = core::Array2<double>(NTZP, NF);  // the padding stays 0
    bfg.XJ_by_depth = core::Array2<double>(NTZP, NF);
  }
  const auto size = static_cast<std::size_t>(NF) * static_cast<std::size_t>(NTZ);
  if (XJ2 != nullptr) bfg.intensity_of.resize(size);
  if (XJ != nullptr) bfg.recombination_of.resize(size);
  core::OutputChannel unused;
  // Depth first in runs of frequencies, each item writing its own columns.
  constexpr int RUN = 256;
  core::parallel_for(1, (NF + RUN - 1) / RUN, unused, [&](int r, core::OutputChannel&) {
    const int first = (r - 1) * RUN + 1, last = std::min(r * RUN, NF);
    auto take = [&](const core::Array2<double>& F, std::vector<double>& kept, core::Array2<double>& by_depth) {
      for (int L = 1; L <= NTZ; ++L) {
        std::copy(&F(first, L), &F(last, L) + 1, kept.begin() + static_cast<std::ptrdiff_t>(L - 1) * NF + (first - 1));
        for (int i = first; i <= last; ++i) by_depth(L, i) = F(i, L);
      }
    };
    if (XJ2 != nullptr) take(*XJ2, bfg.intensity_of, bfg.XJ2_by_depth);
    if (XJ != nullptr) take(*XJ, bfg.recombination_of, bfg.XJ_by_depth);
  });
  // Items of a few tables each, on the fields asked for.
  constexpr int groups = (NWPOW + TAIL_TABLES - 1) / TAIL_TABLES;
  std::vector<int> items;
  for (int n = 1; n <= 2 * groups; ++n)
    if ((n <= groups ? XJ2 : XJ) != nullptr) items.push_back(n);
  core::parallel_for(1, static_cast<int>(items.size()), unused, [&](int it, core::OutputChannel&) {
    const int n = items[static_cast<std::size_t>(it - 1)];
    const bool recombination = n > groups;
    const int g = recombination ? n - groups : n;
    const int m0 = (g - 1) * TAIL_TABLES + 1, m1 = std::min(g * TAIL_TABLES, NWPOW);
    sum_tails(NF, m0, m1, bfg.WPOW, recombination ? bfg.XJ_by_depth : bfg.XJ2_by_depth,
              recombination ? bfg.RTAIL : bfg.JTAIL);
  });
}

}  // namespace

void PHOGFIX(int NTZ, double GAMF, const FREQGRID& fg, const core::Array1<double>& HCKT,
             const core::Array2<double>& XJ2, BoundFreeGrid& bfg, core::Array2<double>& XJ) {
  const int NF = fg.NF;
  core::OutputChannel unused;
  // The tables of the grid alone, and the Boltzmann factors of the grid and
  // the temperatures, stay as they are while those do.
  const bool same_grid = NF >= 1 && same_values(bfg.grid_of, &fg.FREQ(1), NF);
  const bool same_temperatures = same_grid && NTZ >= 1 && same_values(bfg.temperatures_of, &HCKT(1), NTZ);
  if (!same_grid) {
    for (int i = 1; i < NF; ++i) {
      bfg.DFREQ(i) = fg.FREQ(i + 1) - fg.FREQ(i);
      bfg.MFREQ(i) = 0.5 * (fg.FREQ(i + 1) + fg.FREQ(i));
    }
    for (int i = 1; i <= NF; ++i) bfg.PL3F(i) = TWOHC_GRID * fg.FREQ(i) * fg.FREQ(i) * fg.FREQ(i);
    // The hat moments of nu^-p, p = 1, 1.5, ..., 7: the falling part of
    // interval i and the rising part of interval i - 1 belong to point i.
    core::parallel_for(1, NWPOW, unused, [&](int m, core::OutputChannel&) {
      const double p = 0.5 * (m + 1);
      double rising_before = 0.0;
      for (int i = 1; i < NF; ++i) {
        const HatMoments h = hat_moments(fg.FREQ(i), fg.FREQ(i + 1), p);
        bfg.WPOW(i, m) = h.falling + rising_before;
        rising_before = h.rising;
      }
      bfg.WPOW(NF, m) = rising_before;
      for (int i = 1; i <= NF; ++i) bfg.WPOWP(i, m) = bfg.PL3F(i) * bfg.WPOW(i, m);
    });
  }
  for (int i = 1; i <= NF; ++i) bfg.GAMREF(i) = GAMF * fg.TAUCONT(i, 1);
  core::parallel_for(1, NTZ, unused, [&](int L, core::OutputChannel&) {
    if (!same_temperatures)
      for (int i = 1; i <= NF; ++i) {
        const double x = -HCKT(L) * fg.FREQ(i);
        bfg.EXPF(i, L) = x <= -1000.0 ? 0.0 : std::exp(x);
      }
    for (int i = 1; i <= NF; ++i) {
      if (!(bfg.GAMREF(i) > 0.0)) {
        bfg.ALIW(i, L) = 0.0;
        continue;
      }
      const double x = -fg.TAUCONT(i, L) / bfg.GAMREF(i);
      bfg.ALIW(i, L) = x <= -50.0 ? 1.0 : 1.0 - std::exp(x);
    }
    for (int i = 1; i <= NF; ++i) XJ(i, L) = (XJ2(i, L) + bfg.PL3F(i)) * bfg.EXPF(i, L);
  });
  // The tails of the grid sums stay while the grid and the fields do: the
  // tables are made for every new iteration key, often on a field that no
  // sweep has changed.
  const bool shape = tail_shape(NTZ, NF, bfg);
  const bool new_J = !shape || !same_grid || field_differs(NTZ, NF, XJ2, bfg.intensity_of);
  const bool new_R = !shape || !same_grid || field_differs(NTZ, NF, XJ, bfg.recombination_of);
  if (new_J || new_R) grid_sum_tails(NTZ, NF, new_J ? &XJ2 : nullptr, new_R ? &XJ : nullptr, bfg);
  bfg.grid_of.assign(&fg.FREQ(1), &fg.FREQ(1) + std::max(NF, 0));
  bfg.temperatures_of.assign(&HCKT(1), &HCKT(1) + std::max(NTZ, 0));
}

bool intensity_tails_stale(int NTZ, const FREQGRID& fg, const core::Array2<double>& XJ2, const BoundFreeGrid& bfg) {
  if (NTZ < 1 || fg.NF < 1) return false;
  return !tail_shape(NTZ, fg.NF, bfg) || field_differs(NTZ, fg.NF, XJ2, bfg.intensity_of);
}

void renew_intensity_tails(int NTZ, const FREQGRID& fg, const core::Array2<double>& XJ2,
                           const core::Array2<double>& XJ, BoundFreeGrid& bfg) {
  grid_sum_tails(NTZ, fg.NF, &XJ2, tail_shape(NTZ, fg.NF, bfg) ? nullptr : &XJ, bfg);
}

void grid_sum_tail(const BoundFreeGrid& bfg, int NF, bool recombination, int m, int i, double* tail) {
  const core::Array3<double>& TAIL = recombination ? bfg.RTAIL : bfg.JTAIL;
  const core::Array2<double>& F = recombination ? bfg.XJ_by_depth : bfg.XJ2_by_depth;
  const int n = TAIL.extent(1);
  if (i >= NF) {
    std::fill_n(tail, n, 0.0);
    return;
  }
  // The block's first point reads its tail; a later one the next block's
  // tail and its own block's terms from the block's last point down to it.
  const int j = (i - 1) / TAIL_BLOCK + 1;
  const int first = (j - 1) * TAIL_BLOCK + 1;
  if (i == first) {
    std::copy_n(&TAIL(1, j, m), n, tail);
    return;
  }
  const int last = std::min(j * TAIL_BLOCK, NF - 1);
  const double* next = &TAIL(1, j + 1, m);
  for (int c = 0; c < n; c += 4) {
    v4 part = {0.0, 0.0, 0.0, 0.0};
    for (int k = last; k >= i; --k) {
      v4 x;
      __builtin_memcpy(&x, &F(1 + c, k), sizeof x);
      part += bfg.WPOW(k, m) * x;
    }
    v4 t;
    __builtin_memcpy(&t, next + c, sizeof t);
    t += part;
    __builtin_memcpy(tail + c, &t, sizeof t);
  }
}

}  // namespace nlte
