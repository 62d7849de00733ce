// \brief The grey-temperature program as a whole.
#include "radtherm/greytemp.hpp"

#include "radtherm/grey_temperature.hpp"
#include "radtherm/lte_ionisation.hpp"
#include "radtherm/opacity_driver.hpp"
#include "radtherm/result_records.hpp"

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

void GREYTEMP(State& s, fortio::TextInput& in, const std::optional<std::string>& ABDIR, const RunFiles& files,
              core::OutputChannel& out) {
  Listing gtout;
  ATOMUNITS units = MAININP(in, ABDIR, files, s, gtout, out);
  OpacityState kept;  // grid, stores and fits carried from pass to pass
  OPACRES opa;
  const auto one_pass = [&]() -> double {
    HYDTRAN(s.star, s.model, s.elem, s.atoms.basic.AWEIGHT, s.cs, s.run.ITER, s.geom);
    GROUND1(s.star, s.cs, s.elem, s.atoms.lev, s.atoms.basic.JSTATWK, s.flux, s.geom, s.run, s.start.IONISSC,
            s.model, s.ion, *gtout.channel, out);
    OPACITIE({s.run, s.star, s.cs, s.elem, s.atoms, s.ion, s.model, s.geom, s.flux}, units, kept, opa, out);
    core::Array1<double> ROSSR = opa.ROSSR;  // TEMPR divides it by r^2
    (void)TEMPR(s.model.R, ROSSR, s.model.TNEW, s.star, 1.0, s.start.TAUOUT, s.start.TMINF, s.run.ISTAGE, out);
    return DIFF(s.model.T, s.model.TNEW, out);
  };
  const auto take_new_temperature = [&] {
    for (int L = 1; L <= NDMAX; ++L) {
      s.model.T(L) = s.model.TNEW(L);
      s.model.HCKT(L) = s.cs.HCK / s.model.TNEW(L);
    }
  };
  run_passes(s.run, one_pass, take_new_temperature);

  GreyResult res;
  res.OPAROS = opa.OPAROS;
  res.OPATHOM = opa.OPATHOM;
  res.FITA = opa.FITA;
  res.FITB = opa.FITB;
  MAINOUT(s.run.OPTOUT, core::tmodel::TModelFile(files.tmodel), s.model.T, s.run.EPSMAX, res, s.ion.ELNH, s.geom.XNH,
          *gtout.channel, out);
}

}  // namespace radtherm
