// \brief The depth structure of the start model from the model file.
#include "radtherm/start_model.hpp"

namespace radtherm {

double helium_electrons(double TEFF) { return TEFF >= 25000.0 ? 2.0 : 1.3; }

double temperature_floor(double STMLR) { return STMLR < 15.0 ? 0.75 : 0.7; }

void depth_structure_input(const core::tmodel::DepthStructure& rec, const CONSTS& cs, STARPAR& star,
                           DEPTHMOD& model, STARTMOD& start, core::OutputChannel& out) {
  for (int L = 1; L <= NDMAX; ++L) {
    const int M = NDMAX + 1 - L;
    model.WNE(L) = rec.WNE(M);
    model.R(L) = rec.RG(M);
    model.V(L) = rec.VG(M);
    model.RHO(L) = rec.RHO(M);
  }
  start.HEELEC = helium_electrons(star.TEFF);
  // 4 pi r^2 rho v in g/s, to 1e-6 solar masses per year.
  constexpr int LM = 28;
  const double r = star.RSTAR * cs.RSUN * model.R(LM);
  star.STMLR = r * r * cs.PI4 * model.V(LM) * 1e5 * model.RHO(LM) * 3.1558e13 / 1.989e33;
  start.TMINF = temperature_floor(star.STMLR);
  start.IONISSC = 0;
  out.print("(' STMLR=',F10.2,' 10E-6 Msun/y',' Vterm=',F10.2,' km/s',/)", star.STMLR, model.V(1));
  out.print_list(star.LOGG < 1.0 ? " PURE GREY STRATIFICATION" : " FIT q(TAUR) to NLTE T(R)");
}

}  // namespace radtherm
