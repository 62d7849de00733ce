// \brief The choice of the continuum sources of the accelerated lambda
// operator: at the outermost point the stages of each element ranked by
// ground-level population, deeper points following that order, each listed
// stage with the edge data and populations of its levels; and the excited
// levels the operator treats, taken when the threshold optical depth of
// the ground continuum, integrated inwards from the point where the
// continuum turns thin with the opacity a power law of radius between
// points, exceeds 5.
#include "nlterun/alisel/ali_selection.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/matrix_vector.hpp"
#include "numerics/sorting.hpp"

namespace nlte {

namespace {

// A stage chosen at depth 1 that holds no population at depth L: the
// stage ranges of the depths disagree. I is the stage's rank in the
// element's list, N its entry.
[[noreturn]] void different_stages(int I, int K, int N, int L, const IONRANGE& r, int NTZ) {
  std::vector<int> ilow, imax;
  for (int l = 1; l <= NTZ; ++l) {
    ilow.push_back(r.ILOW(l, K));
    imax.push_back(r.IMAX(l, K));
  }
  core::fatal({fortio::list_line("STOP ", I, ": DIFFERENT IONISATION STAGES"),
               fortio::list_line("K=", K, " ITHR(NT)=", N, " NT=", L),
               fortio::list_line("ICMAX(I,K,NT)=", r.ICMAX(I, K, L), "ILOW(NT,K)=", ilow, " IMAX(NT,K)=", imax)},
              "DIFFERENT IONISATION STAGES IN T");
}

// The stages 1..IMAX of element K at depth 1 in order of falling ground
// population; a single stage is listed alone.
void rank_stages(int K, int IMAX, const core::Array2<double>& OCCST2, IONRANGE& r) {
  if (IMAX <= 1) {
    r.ICMAX(1, K, 1) = 1;
    r.ICMAX(2, K, 1) = 0;
    return;
  }
  std::array<double, atomic::KISN> pop{};
  std::array<int, atomic::KISN> indx{};
  for (int J = 1; J <= IMAX; ++J) pop[static_cast<std::size_t>(J - 1)] = OCCST2(1, J);
  numerics::INDEXX(IMAX, pop.data(), indx.data());
  for (int j = 1; j <= IMAX; ++j) r.ICMAX(j, K, 1) = indx[static_cast<std::size_t>(IMAX - j)];
}

// The stage order of depth 1 at depth L.
void copy_stage_order(int K, int L, int IMAX, IONRANGE& r) {
  if (IMAX <= 1) {
    r.ICMAX(1, K, L) = 1;
    r.ICMAX(2, K, L) = 0;
    return;
  }
  for (int j = 1; j <= IMAX; ++j) r.ICMAX(j, K, L) = r.ICMAX(j, K, 1);
}

// Levels 1..nlev of stage J as entry N at depth L. The edge data are those
// of depth 1, where the bound-free rates of the element were set up.
void list_levels(int N, int J, int nlev, int L, const SolvedStages& work, const SelectionModel& m, ALISEL& a) {
  const double T = m.T(L);
  const double ne = m.depth.EDENH(L) * m.depth.HYDN(L);
  for (int i = 1; i <= nlev; ++i) {
    if (L == 1) {
      a.EIPG(i, N) = work.EDGEIP(i, J);
      a.FQKTG(i, N) = work.EDGEFQ(i, J);
      a.ALF0G(i, N) = work.EDGEA0(i, J);
      a.SAHG(i, N) = work.EDGESG(i, J);
    }
    a.OCCG(i, N, L) = work.OCCST2(i, J);
    a.OCCOG(i, N, L) = work.OCCST1(i, J);
    // LTE ratio of the level to the ground level of the next stage (Saha).
    const double y = a.SAHG(i, N) * ne * std::exp(m.starcon.HCKT(L) * a.EIPG(i, N)) / (T * std::sqrt(T));
    a.OCCLOG(i, N, L) = y * work.OCCST1(1, J + 1);
    a.OCCLG(i, N, L) = y * work.OCCST2(1, J + 1);
  }
}

}  // namespace

void SELOPA(int K, int L, int& IE, const std::array<bool, 4>& SW, const SolvedStages& work, const SelectionModel& m,
            SelectionLists& lists) {
  ALISEL& a = lists.alisel;
  IONRANGE& r = lists.ionrange;
  const int IMAX = r.IMAX(L, K);
  a.NSTSEL(K) = std::min(m.optsel.OPTSELF ? 3 : 2, IMAX);
  // An element met with a full list has no entries: its first entry lies
  // beyond the last.
  a.ITHRK(K, L) = a.ITHR(L) + 1;
  if (L == 1) {
    if (a.ITHR(1) >= NALI) return;
    rank_stages(K, IMAX, work.OCCST2, r);
    if (IE >= 1 && IE <= NCALC && K != m.tdepth.ICALC(IE)) ++IE;
  } else {
    copy_stage_order(K, L, IMAX, r);
  }

  const bool excited = SW[2];
  // A 28th entry is never added.
  for (int j = 1; j <= a.NSTSEL(K) && a.ITHR(L) < NALI; ++j) {
    const int J = r.ICMAX(j, K, L);
    const int N = a.ITHR(L) + 1;
    a.ITHR(L) = N;
    if (J < 1) different_stages(j, K, N, L, r, m.NTZ);
    if (L == 1) {
      a.CELTXT[static_cast<std::size_t>(N - 1)] = m.basic.STRING1(K);
      a.ISTTHR(N) = J;
      if (m.optsel.OAUGER) a.KELTHR(N) = K;
      if (excited) lists.counts.LEVELEX(N) = lists.counts.LEVEXK(K, J);
    }
    list_levels(N, J, excited ? lists.counts.LEVEXK(K, J) + 1 : 1, L, work, m, a);
    if (L > 1 && excited && a.OCCG(1, N, L) == 0.0) different_stages(j, K, N, L, r, m.NTZ);
  }
  if (L > 1 && !excited)
    for (int N = a.ITHRK(K, L); N <= a.ITHR(L); ++N)
      if (a.OCCG(1, N, L) == 0.0) different_stages(N - a.ITHRK(K, L) + 1, K, N, L, r, m.NTZ);
}

void ExcitedLevelSelection::SELEX(int K, int L, const ThresholdModel& m, const ALISEL& a, const IONRANGE& r,
                                  AliLevelCounts& counts, core::OutputChannel& out) {
  const int NSTSEL = a.NSTSEL(K);
  const int first = a.ITHRK(K, L);
  if (NSTSEL < 1 || first < 1 || first + NSTSEL - 1 > a.ITHR(L))
    core::fatal({fortio::list_line(" SELEX: ELEMENT", K, " HAS NO ENTRIES IN THE CONTINUUM-SOURCE LIST AT DEPTH", L)},
                "SELEX: NO ENTRIES OF THE ELEMENT");
  const int NTEX = counts.NTEX;
  // Before the first sweep that located the thin continuum there is no
  // temperature for the stimulated emission at the edges.
  if (NTEX < 1) return;
  for (int j = 1; j <= NSTSEL; ++j) {
    const int N = first + j - 1;
    const int J = r.ICMAX(j, K, L);
    const int mlev = std::min(m.NLEVST(K, J), NALILEV);
    for (int i = 1; i <= mlev; ++i)
      CHI_(i, L, N) = a.ALF0G(i, N) * m.RR(L) *
                      (a.OCCG(i, N, L) - std::exp(-m.HCKT(NTEX) * a.FQKTG(i, N)) * a.OCCLG(i, N, L));
    if (L == NTEX) {
      bool stored = true;
      for (int l = NTEX + 1; l <= m.NTZ; ++l) stored = stored && CHI_(1, l, N) > 0.0;
      deferred_(N) = !stored;
      if (stored) integrate({K, L, j, N, J, mlev}, m, a, counts, out);
    } else if (L == m.NTZ && deferred_(N)) {
      deferred_(N) = false;
      integrate({K, L, j, N, J, mlev}, m, a, counts, out);
    }
  }
}

// The count of an entry from the
// threshold optical depth of its ground level at NTEX: a ground continuum
// thinner than 5 there leaves the excited levels to the ordinary rates.
void ExcitedLevelSelection::integrate(const ListedStage& e, const ThresholdModel& m, const ALISEL& a,
                                      AliLevelCounts& counts, core::OutputChannel& out) const {
  const int K = e.K, j = e.j, N = e.N, J = e.J;
  const int NTEX = counts.NTEX, NTZ = m.NTZ;
  // The opacity is a power law of radius between depth points, so each
  // interval adds its exact integral.
  std::array<double, core::NDMAX> x{}, y{}, s{};
  for (int l = NTEX; l <= NTZ; ++l) {
    if (!(CHI_(1, l, N) > 0.0))
      core::fatal({fortio::list_line(" SELEX: THRESHOLD OPACITY", CHI_(1, l, N), " OF ENTRY", N, " AT DEPTH", l)},
                  "SELEX: NO POSITIVE THRESHOLD OPACITY");
    x[static_cast<std::size_t>(l - 1)] = std::log10(m.RR(l) / m.SR);
    y[static_cast<std::size_t>(l - 1)] = std::log10(CHI_(1, l, N));
  }
  numerics::LINEAR1(x.data(), y.data(), s.data(), NTZ, NTEX);
  double TAU = CHI_(1, NTZ, N);
  for (int l = NTZ - 1; l >= NTEX; --l) {
    const double sl = s[static_cast<std::size_t>(l - 1)];
    const double q = m.RR(l + 1) / m.RR(l);
    // (RR(l+1) q^s - RR(l)) / (s + 1), written so that it stays accurate
    // as s approaches -1, where it becomes RR(l) ln q.
    const double lnq = std::log(q);
    const double step = m.RR(l) / m.SR * (sl == -1.0 ? lnq : std::expm1((sl + 1.0) * lnq) / (sl + 1.0));
    TAU += CHI_(1, l, N) * step;
  }
  if (TAU <= 5.0) {
    counts.LEVELEX(N) = 0;
    counts.LEVEXK(K, J) = 0;
    return;
  }
  out.print_list();
  out.print_list("LEVELS USED IN ALI-PROCEDURE :");
  out.print_list("LEVELEX = ", counts.LEVELEX);
  out.print_list("LEVEXK = ", counts.LEVEXK);
  out.print_list();

  // Each excited level in turn: one whose edge jump is small, or whose
  // threshold lies above a grid frequency still optically thick at NTEX,
  // joins the treated levels.
  const FREQGRID& g = m.grid;
  for (int i = 2; i <= e.mlev; ++i) {
    const double R = a.DTAUED(K, J) * a.OCCG(i, N, NTEX) / a.OCCG(1, N, NTEX);
    bool taken = R < 0.1;
    for (int F = 1; !taken && F < g.NF; ++F) taken = g.FREQ(F) <= a.FQKTG(i, N) && g.TAUCONT(F + 1, NTEX) >= 1000.0;
    if (!taken)
      core::fatal({"FREQUENCY OUT OF RANGE IN SELEX",
                   fortio::list_line("K=", K, "  IM=", j, "  ITHR=", a.ITHR(e.L), "  FREQG=", g.FREQ, "  FQKTG1=",
                                     a.FQKTG)},
                  "FREQUENCY OUT OF RANGE IN SELEX");
    counts.LEVELEX(N) = i - 1;
    counts.LEVEXK(K, J) = i - 1;
  }
}

}  // namespace nlte
