// \brief The grey-temperature program as a whole.
#include "radtherm/greytemp.hpp"

#include <vector>

#include "core/fatal.hpp"
#include "radtherm/level_populations.hpp"
#include "radtherm/lte_ionisation.hpp"

namespace radtherm {

int next_stage(int ITER, int ISTAGE, double EPSMAX) {
  if (ITER == MAX_PASSES - 1) return 2;
  return EPSMAX < EPS_CONVERGED ? ISTAGE + 1 : ISTAGE;
}

void run_passes(RUNCTL& run, const std::function<double()>& one_pass,
                const std::function<void()>& take_new_temperature) {
  run.ITER = 1;
  for (;;) {
    run.EPSMAX = one_pass();
    if (run.ISTAGE == 2 || run.ITER == MAX_PASSES) return;
    run.ISTAGE = next_stage(run.ITER, run.ISTAGE, run.EPSMAX);
    take_new_temperature();
    ++run.ITER;
  }
}

namespace {

// The LTE stage populations (relative to hydrogen) of the continuum
// elements at the outer, middle and inner depth point, the treated stages
// and the ground level of the stage above them.
void print_lte_populations(const State& s, core::OutputChannel& out) {
  out.print("(/,A)", " LTE POPULATIONS OF THE CONTINUUM ELEMENTS, N(J)/N(H), FIRST PASS");
  out.print("(A)", "   L   K   STAGES   POPULATIONS");
  for (const int L : {1, (NDMAX + 1) / 2, NDMAX}) {
    for (int KK = 1; KK <= NCALC; ++KK) {
      const int K = s.elem.ICALC(KK);
      if (K == 0 || s.ion.IMAX(L, K) == 0 || s.ion.NLEV(K, s.elem.IONMAX(K)) == 0) continue;
      const LevelPops pops = NLTERUN(L, K, s.elem, s.ion, s.atoms.lev, s.model.HCKT, s.geom, s.atoms.basic.JSTATWK);
      std::vector<double> frac;
      for (int J = s.ion.ILOW(L, K); J <= s.ion.IMAX(L, K) + 1; ++J) frac.push_back(pops.FRACST(J));
      out.print("(2I4,I4,'-',I1,3X,9(1PE11.3))", L, K, s.ion.ILOW(L, K), s.ion.IMAX(L, K) + 1, frac);
    }
  }
}

}  // namespace

void GREYTEMP(State& s, fortio::TextInput& in, const std::optional<std::string>& ABDIR, const RunFiles& files,
              core::OutputChannel& out) {
  Listing gtout;
  ATOMUNITS units = MAININP(in, ABDIR, files, s, gtout, out);
  const auto one_pass = [&]() -> double {
    HYDTRAN(s.star, s.model, s.elem, s.atoms.basic.AWEIGHT, s.cs, s.run.ITER, s.geom);
    GROUND1(s.star, s.cs, s.elem, s.atoms.lev, s.atoms.basic.JSTATWK, s.flux, s.geom, s.run, s.start.IONISSC,
            s.model, s.ion, *gtout.channel, out);
    print_lte_populations(s, out);
    gtout.channel->flush();
    core::fatal({" THE OPACITY STEP OF THE GREY TEMPERATURE ITERATION IS NOT BUILT YET:",
                 " THE RUN ENDS AFTER THE LTE POPULATIONS OF THE FIRST PASS; TMODEL IS UNCHANGED"},
                "GREYTEMP: OPACITY STEP NOT BUILT");
  };
  const auto take_new_temperature = [&] {
    for (int L = 1; L <= NDMAX; ++L) {
      s.model.T(L) = s.model.TNEW(L);
      s.model.HCKT(L) = s.cs.HCK / s.model.TNEW(L);
    }
  };
  run_passes(s.run, one_pass, take_new_temperature);
  (void)units;
}

}  // namespace radtherm
