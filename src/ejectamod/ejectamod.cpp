// \brief EJECTAMOD: the envelope of a type Ia supernova from an epoch and a
// density law (or an earlier model), on 41 depth points.
#include "ejectamod/ejectamod.hpp"

#include "ejectamod/depth_grid.hpp"
#include "ejectamod/input.hpp"
#include "ejectamod/masses.hpp"
#include "ejectamod/model_output.hpp"
#include "ejectamod/start_model.hpp"
#include "ejectamod/zones.hpp"

namespace ejectamod {

void EJECTAMOD(fortio::TextInput& in, const Environment& environment, const RunFiles& files,
               core::OutputChannel& out) {
  out.print("(/,A,/,A,/,A,/)", "=============", "   VIzovuv   ", "=============");
  Envelope env;
  InputValues v = INPUT(in, environment, files, env, out);

  StartStructure s;
  std::string startmodel;
  if (!env.OPTTMOD) {
    out.print("(/,2X,A,/)", "--- Startmodel called ---");
    StartModel sm = STARTMODEL(v, env, out);
    s.R = std::move(sm.R);
    s.V = std::move(sm.V);
    s.RHO = std::move(sm.RHO);
    s.XMUE = std::move(sm.XMUE);
    startmodel = std::move(sm.table);
  } else {
    s.R = v.R;
    s.V = v.V;
    s.RHO = v.RHO;
    s.XMUE = core::Array1<double>(NDMAX);
    for (int i = 1; i <= NDMAX; ++i) s.XMUE(i) = env.MUEIN(NDMAX + 1 - i);
  }

  Model41 m = MODEL41(s, v.TSEC, v.TAUMAX, env, atomic_weights(environment.ABDIR.value_or("")), out);
  if (!env.OPTTMOD) {
    for (int k = 1; k <= NDMAX; ++k) m.T(k) = env.TEFF;
  } else {
    // The earlier model's temperatures at the radii of the new points.
    core::Array1<double> T(NDMAX);
    for (int k = 1; k <= NDMAX; ++k) T(k) = v.T(NDMAX + 1 - k);
    m.T = zone_values_at(env.RIN, T.data(), NDMAX, m.RR);
  }
  write_model(m, env, startmodel, files, out);
}

}  // namespace ejectamod
