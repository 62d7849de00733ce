// \brief The depth structure of the start model from the model file.
#include "radtherm/start_model.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "radtherm/grey_temperature.hpp"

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

void MODELL(const STARPAR& star, const CONSTS& cs, const ELEMTAB& elem, const core::Array1<double>& AWEIGHT,
            bool OPTOUT, DEPTHMOD& model, STARTMOD& start, core::OutputChannel& gtout) {
  constexpr double AMH = 1.673e-24, SIGTH = 6.65e-25, RSOL = 6.96e10;
  start.RSTARCM = star.RSTAR * RSOL;
  double VMAX = model.V(1);
  bool VFINITE = true;
  for (int L = 1; L <= NDMAX; ++L) {
    VMAX = std::max(VMAX, model.V(L));
    VFINITE = VFINITE && std::isfinite(model.V(L));
  }
  const double R1 = model.R(1);
  for (int L = 1; L <= NDMAX; ++L) {
    model.R(L) *= star.RSTAR;  // solar radii for the outer term
    model.V(L) *= 1e5;
  }
  const double Y = elem.EPSEL(2);
  const double XNEH = (1.0 + Y * start.HEELEC) / ((1.0 + 4.0 * Y) * AMH);
  const double SIGE = XNEH * SIGTH;
  double AMU = 0.0;
  for (int K = 1; K <= NELEM; ++K) AMU += AWEIGHT(K) * elem.EPSEL(K);
  AMU *= AMH;
  // The start model needs gas at every point; it needs no motion: V only
  // leaves as v/vmax, and a static structure (a nebula's shell) has
  // vmax = 0, so its velocities stay zero instead of 0/0.
  double RHOMIN = model.RHO(1);
  for (int L = 2; L <= NDMAX; ++L) RHOMIN = std::min(RHOMIN, model.RHO(L));
  if (!(AMU > 0.0) || !(RHOMIN > 0.0) || !std::isfinite(AMU))
    core::fatal({fortio::list_line(" MODELL: MEAN MASS PER HYDROGEN ATOM=", AMU, " SMALLEST DENSITY=", RHOMIN)},
                "MODELL: NO MASS IN THE START MODEL");
  if (!VFINITE || VMAX < 0.0)
    core::fatal({fortio::list_line(" MODELL: VMAX=", VMAX)}, "MODELL: NO OUTFLOW VELOCITY SCALE IN THE START MODEL");
  const double VSCALE = VMAX > 0.0 ? VMAX * 1e5 : 1.0;
  // Three quarters of the Thomson depth outside the boundary for a density
  // falling as r^-2.
  start.TAUOUT = SIGE * model.RHO(1) * model.R(1) * RSOL / (4.0 * R1 * R1);
  for (int L = 1; L <= NDMAX; ++L) {
    model.XNH0(L) = model.RHO(L) / AMU;
    model.XNE(L) = XNEH * model.RHO(L) / model.XNH0(L);
  }
  core::Array1<double> CHI(NDMAX), Q(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    model.R(L) /= star.RSTAR;
    model.V(L) /= VSCALE;
    CHI(L) = SIGE * model.RHO(L) / (model.R(L) * model.R(L));
    Q(L) = 1.0;
  }
  const CubicFit fit = MONPCF(model.R, CHI);
  (void)TLUCY(model.R, CHI, fit, Q, model.T, star.TEFF, start.RSTARCM, start.TAUOUT, start.TMINF);
  for (int L = 1; L <= NDMAX; ++L) {
    model.HCKT(L) = cs.HCK / model.T(L);
    // A density beyond any star's gives no start model: stop before the
    // table, not after printing what cannot be computed.
    if (!std::isfinite(model.XNH0(L)) || !std::isfinite(model.XNE(L)) || !std::isfinite(model.T(L)) ||
        !(model.HCKT(L) > 0.0))
      core::fatal({fortio::list_line(" MODELL: DEPTH POINT", L, " RHO=", model.RHO(L), " N(H)=", model.XNH0(L),
                                     " N(E)/N(H)=", model.XNE(L), " T=", model.T(L))},
                  "MODELL: THE START MODEL CANNOT BE COMPUTED");
  }
  if (!OPTOUT) return;
  gtout.print_list("  R,V,RHO,TEMP,XNE=");
  for (int L = 1; L <= NDMAX; ++L)
    gtout.print("(I3,5(2X,E10.5))", L, model.R(L), model.V(L), model.RHO(L), model.T(L), model.XNE(L));
}

}  // namespace radtherm
