// \brief The opacity step of a pass: edges, grid, mean opacities and, in
// the final pass, the power-law fit of the true absorption.
#include "radtherm/opacity_driver.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "radtherm/bound_free_data.hpp"
#include "radtherm/frequency_grid.hpp"
#include "radtherm/level_populations.hpp"

namespace radtherm {

void add_frequency(double NU, double WNU, const MonoOpacity& op, const core::Array1<double>& T,
                   const core::Array1<double>& HCKT, double RSTAR, MeanSums& sums) {
  for (int ND = 1; ND <= NDMAX; ++ND) {
    const double x = HCKT(ND) * NU;
    const double B = 3.9729677e-16 * NU * NU * NU / std::expm1(x);
    const double DBDT = x * B / (T(ND) * -std::expm1(-x));
    sums.PINT(ND) += WNU * B;
    sums.PINTA(ND) += WNU * B * op.KABS(ND);
    // Far in the Wien tail dB/dT underflows to zero: nothing to add.
    if (!(DBDT > 0.0)) continue;
    sums.RINTR(ND) += WNU * DBDT / op.CHINU(ND);
    sums.RINTC(ND) += WNU * DBDT * RSTAR / op.CHINU(ND);
    sums.RINTA(ND) += WNU * DBDT / op.KABS(ND);
  }
}

void mean_opacities(const MeanSums& sums, const core::Array1<double>& T, OPACRES& res) {
  for (int ND = 1; ND <= NDMAX; ++ND) {
    const double C = 7.2193e-5 * T(ND) * T(ND) * T(ND);
    res.ROSSR(ND) = C / sums.RINTR(ND);
    res.OPAROS(ND) = C / sums.RINTC(ND);
    res.OPAREAL(ND) = C / sums.RINTA(ND);
    res.PLANCKM(ND) = sums.PINTA(ND) / sums.PINT(ND);
    const std::pair<std::string_view, double> means[] = {
        {"ROSSELAND MEAN OF THE TOTAL OPACITY", res.OPAROS(ND)},
        {"ROSSELAND MEAN OF THE TRUE ABSORPTION", res.OPAREAL(ND)},
        {"PLANCK MEAN OF THE TRUE ABSORPTION", res.PLANCKM(ND)}};
    for (const auto& [what, v] : means)
      if (!(v > 0.0) || !std::isfinite(v))
        core::fatal({fortio::list_line(" OPACITIE: DEPTH POINT", ND, " T=", T(ND), " ", what, "=", v)},
                    "OPACITIE: MEAN OPACITY NOT POSITIVE");
  }
}

Line LINREG(const double* X, const double* Y, int N) {
  double SX = 0.0, SY = 0.0, SXX = 0.0, SXY = 0.0;
  for (int k = 0; k < N; ++k) {
    SX += X[k];
    SY += Y[k];
    SXX += X[k] * X[k];
    SXY += X[k] * Y[k];
  }
  const double QXX = SXX - SX * SX / N;
  if (!(QXX > 0.0)) core::fatal({fortio::list_line(" LINREG: POINTS=", N)}, "LINREG: ALL ABSCISSAE EQUAL");
  Line l;
  l.slope = (SXY - SX * SY / N) / QXX;
  l.intercept = (SY - SX * l.slope) / N;
  return l;
}

namespace {

// Step 1: at every depth point the level populations, bound-free data,
// free-free ions and edge choice of the continuum elements.
void edges_of_all_depths(const OpacityInput& in, ATOMUNITS& units, OpacityState& st, core::OutputChannel& out) {
  const ContinuumDepth d{in.geom.XNH, in.ion.ELNH, in.model.T, in.model.HCKT};
  for (int ND = 1; ND <= NDMAX; ++ND) {
    st.sel.SELCOUNT = 0;
    st.ff.NION(ND) = 0;
    for (int i = 1; i <= NCALC; ++i) {
      const int K = in.elem.ICALC(i);
      if (in.ion.NLEV(K, in.elem.IONMAX(K)) == 0) continue;
      const int JLOW = in.ion.ILOW(ND, K), JHIGH = in.ion.IMAX(ND, K);
      const LevelPops pops = NLTERUN(ND, K, in.elem, in.ion, in.atoms.lev, in.model.HCKT, in.geom,
                                     in.atoms.basic.JSTATWK);
      OCCBF(ND, K, JLOW, JHIGH, in.elem, in.ion, in.atoms, in.cs.SAHAREC, st.photo, units, st.edgetab);
      OCCFF(ND, pops.FRACST, in.geom.XNH(ND), JLOW, JHIGH, st.ff);
      SELOPA({K, ND, JHIGH, pops, st.edgetab}, d, in.ion, st.sel, out);
    }
    if (ND == 1) st.sel.NSELECT = st.sel.SELCOUNT;
  }
}

// Step 8: the fit of the true absorption per unit electron scattering and
// density as a power of temperature over the points inward of the first
// rise above 0.75 TEFF.
void fit_true_absorption(const OpacityInput& in, OPACRES& res, core::OutputChannel& out) {
  const core::Array1<double>& T = in.model.T;
  int LLMAX = 0;
  for (int ND = 1; ND < NDMAX && LLMAX == 0; ++ND)
    if (T(ND) > 0.75 * in.star.TEFF && T(ND + 1) > T(ND)) LLMAX = ND;
  if (LLMAX == 0) {
    out.print_list("LLMAX NOT FOUND");
    LLMAX = 1;
  }
  const int N = NDMAX + 1 - LLMAX;
  std::vector<double> X(N), Y(N);
  for (int k = 1; k <= N; ++k) {
    const int ND = LLMAX + k - 1;
    if (!(res.OPATHOM(ND) > 0.0))
      core::fatal({fortio::list_line(" OPACITIE: DEPTH POINT", ND, " ELECTRON SCATTERING=", res.OPATHOM(ND))},
                  "OPACITIE: NO ELECTRON SCATTERING FOR THE OPACITY FIT");
    X[k - 1] = std::log10(T(ND));
    Y[k - 1] = std::log10(res.OPAREAL(ND) / res.OPATHOM(ND) / in.model.RHO(ND));
    res.OPASUM(k) = Y[k - 1];
  }
  const Line fit = LINREG(X.data(), Y.data(), N);
  res.FITB = fit.slope;
  res.FITA = std::pow(10.0, fit.intercept);
}

void print_mean_table(const OpacityInput& in, const OPACRES& res, core::OutputChannel& out) {
  out.print_list(" RATIOS - MEAN-OPA(ROSS...)/DENSITY");
  out.print("(/,A,A,A,A)", " NT    REAL OPA    THOM OPA ", "  OPA-ROSS.    REAL/TH.  ", "  REAL+TH.   R/RSTAR     ",
            "  TEMP       N(H)     DENSITY N(E)/N(H)");
  out.print_list("                             =========== ");
  for (int ND = 1; ND <= NDMAX; ++ND)
    out.print("(1X,I3,6(1X,F11.7),1X,F10.2,2(1X,E10.3),E10.3)", ND, res.OPAREAL(ND), res.OPATHOM(ND), res.OPAROS(ND),
              res.OPAREAL(ND) / res.OPATHOM(ND), res.OPAREAL(ND) + res.OPATHOM(ND), in.model.R(ND), in.model.T(ND),
              in.geom.XNH(ND), in.model.RHO(ND), in.ion.ELNH(ND));
  out.print_list("                             =========== ");
}

}  // namespace

void OPACITIE(const OpacityInput& in, ATOMUNITS& units, OpacityState& st, OPACRES& res, core::OutputChannel& out) {
  const core::Array1<double>& T = in.model.T;
  const double RSTAR = in.star.RSTAR;

  edges_of_all_depths(in, units, st, out);
  ORDER(in.run.ITER, st.sel, st.edges, st.grid);
  if (st.grid.GRIDNEW || in.run.ITER == 1) {
    FREGRID(in.run.ITER, st.edges, in.flux.WLFLUX, st.grid, out);
    grid_weights(st.grid);
    st.grid.GRIDNEW = false;
  }

  // The Gaunt-factor fits are made once, at the temperatures of the first
  // pass, before the first frequency.
  if (!st.gaunt.GAUNTSET) fill_gaunt_cache(T, st.gaunt);
  const ContinuumDepth d{in.geom.XNH, in.ion.ELNH, T, in.model.HCKT};
  MeanSums sums;
  MonoOpacity op;
  for (int IF = 1; IF <= st.grid.NF; ++IF) {
    OPACITY(IF, st.edges, st.grid, st.ff, d, RSTAR, in.cs.CLIGHT, st.gaunt, op);
    add_frequency(st.grid.FR(IF), st.grid.WNU(IF), op, T, in.model.HCKT, RSTAR, sums);
  }
  for (int ND = 1; ND <= NDMAX; ++ND) res.OPATHOM(ND) = op.ESCAT(ND);

  // The diffusion flux at the innermost interval against the nominal
  // Eddington flux, and sigma T^4 / pi against the Planck integral.
  const core::Array1<double>& R = in.model.R;
  const double FLUXROSS =
      (T(NDMAX) - T(NDMAX - 1)) * sums.RINTC(NDMAX) / ((R(NDMAX - 1) - R(NDMAX)) * RSTAR) / 3.0;
  res.CORFC = 4.511693e-06 * std::pow(in.star.TEFF, 4) / FLUXROSS;
  res.PLRATIO = 1.8048e-5 * std::pow(T(1), 4) / sums.PINT(1);
  mean_opacities(sums, T, res);

  if (in.run.ISTAGE != 2) return;
  fit_true_absorption(in, res, out);
  out.print("(/,' NIT =',I4,/,/,' ST.-B. PLANCK-INT/PLANCK-NUM.INT =',F10.3,/,' CORFC=FLUX(NOMINAL)/FLUXROSS     =',"
            "F10.3,/)",
            in.run.ITER, res.PLRATIO, res.CORFC);
  for (int ND = 1; ND <= NDMAX; ++ND) {
    res.OPAROS(ND) /= in.model.RHO(ND);
    res.OPAREAL(ND) /= in.model.RHO(ND);
    res.OPATHOM(ND) /= in.model.RHO(ND);
    res.OPASUM(ND) = res.OPAREAL(ND) + res.OPATHOM(ND);
  }
  print_mean_table(in, res, out);
}

}  // namespace radtherm
