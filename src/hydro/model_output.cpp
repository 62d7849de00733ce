// \brief The records 1, 2 and 4 of "TMODEL" from the final wind: the grid,
// the 41 depth points with t, n_e/W, temperature and force multiplier there,
// and the seven interval points, with their tables in the listing.
#include "hydro/model_output.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>

#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "fortio/format.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/smodel/depth_points.hpp"
#include "hydro/interval_grid.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

using numerics::FINTVL;
using numerics::bounded::MONPCF;

namespace {

constexpr double F1EM10 = static_cast<double>(1e-10f);

// The groups of the depth points by object type.
DepthGroups depth_groups(const std::string& OBJTYPE) {
  DepthGroups g;
  if (OBJTYPE == "OBG") {
    g.ND1 = 10, g.ND2 = 10, g.ND3 = 14, g.ND4 = 5, g.ND5 = 0;
  } else if (OBJTYPE == "OBO") {
    g.ND1 = 7, g.ND2 = 6, g.ND3 = 13, g.ND4 = 0, g.ND5 = 13;
  } else {
    g.ND1 = 9, g.ND2 = 18, g.ND3 = 7, g.ND4 = 5, g.ND5 = 0;
  }
  return g;
}

// The report "OUTRUB" written from its finished text; a file that cannot
// be written whole stops the run naming it.
void write_report(const std::filesystem::path& path, const std::string& text) {
  std::ofstream outrub(path, std::ios::trunc);
  if (!outrub) core::fatal({fortio::list_line(" TOPEN: CANNOT OPEN ", path.string())}, "TOPEN: NO OUTRUB");
  outrub << text;
  outrub.close();
  if (!outrub) core::fatal({fortio::list_line(" TOPEN: CANNOT WRITE ", path.string())}, "TOPEN: NO OUTRUB");
}

}  // namespace

// A broken structure would be passed on to every later program.
void check_wind_model(const RunInput& input, const RunControl& run, const core::tmodel::HydroGrid& r1,
                      const core::tmodel::DepthStructure& r2, const core::tmodel::IntervalPoints& r4) {
  const std::string source = run.OPTCFT  ? "THE EARLIER MODEL (STWITHD1, STWITROS, STWITHD, STWPARA)"
                             : run.OPTNE ? "THE EARLIER MODEL (STWITHD, STWPARA)"
                                         : "THE RUN PARAMETERS AND FORCE MULTIPLIERS OF STANDARD INPUT";
  auto stop = [&](const std::string& what, int i, double v, const std::string& text) {
    core::fatal({fortio::list_line(" TOPEN: ", what, "(", i, ")=", v, " OF THE NEW MODEL"),
                 " TOPEN: THE WIND COMPUTED FROM " + source + " FOR RUN OPTION " + input.RUNOPT + " IS BROKEN"},
                text);
  };
  if (!std::isfinite(r1.MDOT) || !(r1.MDOT > 0.0)) stop("MDOT", 1, r1.MDOT, "HYDRO: MASS-LOSS RATE NOT POSITIVE");
  // Record 1 runs inward from the outermost point.
  for (int i = 1; i <= r1.ND1(); ++i) {
    if (!std::isfinite(r1.R(i)) || (i > 1 && !(r1.R(i) < r1.R(i - 1))))
      stop("R", i, r1.R(i), "HYDRO: RADII OF THE WIND NOT ORDERED");
    if (!std::isfinite(r1.V(i)) || !(r1.V(i) > 0.0)) stop("V", i, r1.V(i), "HYDRO: VELOCITIES OF THE WIND NOT POSITIVE");
  }
  // The depth points run outward from the photosphere.
  for (int k = 1; k <= NDMAX; ++k) {
    if (!std::isfinite(r2.RG(k)) || (k > 1 && !(r2.RG(k) > r2.RG(k - 1))))
      stop("RG", k, r2.RG(k), "HYDRO: RADII OF THE WIND NOT ORDERED");
    if (!std::isfinite(r2.VG(k)) || !(r2.VG(k) > 0.0))
      stop("VG", k, r2.VG(k), "HYDRO: VELOCITIES OF THE WIND NOT POSITIVE");
    const std::pair<const char*, double> rest[] = {
        {"TD", r2.TD(k)}, {"WNE", r2.WNE(k)}, {"RHO", r2.RHO(k)}, {"T", r2.T(k)}};
    for (const auto& [name, v] : rest)
      if (!std::isfinite(v)) stop(name, k, v, "HYDRO: NEW MODEL NOT FINITE");
  }
  for (int i = 1; i <= NINT; ++i) {
    const std::pair<const char*, double> all[] = {
        {"TD7", r4.TD(i)}, {"WNE7", r4.WNE(i)}, {"R7", r4.RG(i)}, {"V7", r4.VG(i)}, {"RHO7", r4.RHO(i)}};
    for (const auto& [name, v] : all)
      if (!std::isfinite(v)) stop(name, i, v, "HYDRO: NEW MODEL NOT FINITE");
  }
}

// t, n_e/W and temperature at the depth points; KLAST is the last point
// with a non-negative t.
struct PointQuantities {
  core::Array1<double> TDMOD{NDMAX}, WNEMOD{NDMAX}, TEMPMOD{NDMAX};
  int KLAST = 0;
};

PointQuantities point_quantities(const DepthGrid& dg, const StarParams& star, const DerivedParams& der,
                                 const RunControl& run, const ContinuumTables& cont, const IntegrationState& integ) {
  constexpr int ND = NDMAX;
  const double RPHOT = star.RPHOT;
  PointQuantities q;
  for (int K = 1; K <= ND; ++K) {
    q.TDMOD(K) = integ.TCON * dg.TINV(K);
    if (q.TDMOD(K) >= 0.0) q.KLAST = K;
  }
  for (int K = 1; K <= ND; ++K) {
    const double r = dg.RMOD(K), v = dg.VMOD(K), u = -1.0 / r;
    double NEMOD = 1.0;
    // The sound speed of the earlier model gives the temperature; the
    // continuum force evaluated with it is not needed here.
    const SoundSpeed S = run.OPTCFT ? SFCFT(cont, star, u, 0) : SoundSpeed{};
    if (run.OPTCFT)
      NEMOD = GFCFT(cont, star, der, S, u, 0).NE;
    else if (run.OPTNE)
      NEMOD = EDEN(cont, star, u, 0).NE;
    const double Y = integ.WNECON * NEMOD * std::sqrt(2.0) / (r * r * v);
    if (r > RPHOT) {
      const double x = (RPHOT / r) * (RPHOT / r);
      q.WNEMOD(K) = x >= F1EM10 ? Y / (x / (1.0 + std::sqrt(1.0 - x))) : 2.0 * Y / x;
    } else {
      q.WNEMOD(K) = Y;
    }
    q.TEMPMOD(K) = run.OPTCFT ? S.S0 / cont.RGASMU : star.TEFF;
  }
  return q;
}

// Record 4 of the seven interval points: t, n_e/W, radius, velocity and
// density.
core::tmodel::IntervalPoints interval_points(const core::Array1<double>& TD, const core::Array1<double>& WNE,
                                             const core::Array1<double>& RG, const core::Array1<double>& VG,
                                             const core::Array1<double>& RHO) {
  core::tmodel::IntervalPoints r;
  r.TD = TD;
  r.WNE = WNE;
  r.RG = RG;
  r.VG = VG;
  r.RHO = RHO;
  return r;
}

// The seven interval points, old and (interval-wise parameters) new.
void print_interval_points(const RunControl& run, const IntegrationState& integ, const WindStructure& wind,
                           const ModelPoints& m, core::OutputChannel& out) {
  out.print_list("");
  out.print("(5X,A,A,A,A,A,A)", "7 OLD ITERATION INTERVALS FOR VARIABLE F.M.COEF", "`", "S",
            " (7 NEW ITERATION INTERVALS FOR VARIABLE F.M.COEF", "`", "S)");
  out.print_list("");
  for (int I = 1; I <= NINT; ++I) {
    out.print(
        "(5X,'T(',I1,')=',E8.3,2X,'(N(E)/W)(',I1,')=',E8.3,2X,'M(T',I1,')=',F7.4,2X,'R/R*(',I1,')=',E8.3,"
        "2X,'V(',I1,')=',E8.3,2X,'DENSITY(',I1,')=',E8.3)",
        I, m.TD7(I), I, m.WNE7(I), I, integ.FMLOG7(I), I, m.R7(I), I, m.V7(I), I, m.RHO7(I));
    if (run.OPTFMI)
      out.print("(9X,'(',E8.3,')',12X,'(',E8.3,')',23X,'(',E8.3,')',5X,'(',E8.3,')',11X,'(',E8.3,')')", wind.TD7NEW(I),
                wind.WNE7NEW(I), wind.R7NEW(I), wind.V7NEW(I), wind.RHO7NEW(I));
    out.print("(5X,A)", std::string(104, '-'));
  }
}

// The 41 points of the new model.
void print_depth_points(const DepthGrid& dg, const PointQuantities& q, const ModelPoints& m, core::OutputChannel& out) {
  out.print_list("");
  out.print("(5X,A)", "41  ITERATION POINTS FOR F.M. CALCULATIONS");
  out.print("(1X,A)", std::string(125, '-'));
  for (int K = 1; K <= NDMAX; ++K)
    out.print(
        "(1X,'T(',I2,')=',E9.3,1X,'(N(E)/W)(',I2,')=',E8.3,1X,'M(T',I2,')=',F7.4,1X,'R/R*(',I2,')=',E9.4,"
        "1X,'V(',I2,')=',E8.3,1X,'DENSITY(',I2,')=',E8.3,1X,'TEMP(',I2,')=',F7.0)",
        K, q.TDMOD(K), K, q.WNEMOD(K), K, m.FMLOG41(K), K, dg.RMOD(K), K, dg.VMOD(K), K, dg.RHOMOD(K), K, q.TEMPMOD(K));
  out.print("(1X,A)", std::string(125, '-'));
}

// The parameters used per interval of the interval-wise option.
void print_interval_constants(const FmParams& fm, const IntegrationState& integ, core::OutputChannel& out) {
  out.print_list("");
  out.print_list("");
  out.print("(20X,A)", "USED T-DEPENDENT  CONSTANTS");
  out.print_list("");
  for (int I = 1; I <= NFMINT; ++I) {
    out.print_list("");
    out.print("(20X,'ALPHA(',I1,')=',F5.3,2X,'DELTA(',I1,')=',F5.3,2X,'K(',I1,')=',F5.3,2X,'KC(',I1,')=',F5.3)", I,
              integ.ALPHAS(I), I, integ.DELTAS(I), I, fm.CKI(I), I, integ.CKS(I));
    out.print_list("");
    out.print("(20X,A)", std::string(55, '-'));
  }
}

// log10 force multiplier at the depth points from the cubic of the grid's
// values in density, on the grid interval found by radius; zero beyond
// KLAST.
void force_multipliers(const DepthGrid& dg, int KLAST, const HydroGrid& hyd, const WindStructure& wind,
                       ModelPoints& model) {
  constexpr int ND = NDMAX;
  const int NPH = wind.NPH;
  core::Array1<double> B(ND1MAX), C(ND1MAX), D(ND1MAX);
  MONPCF(wind.RHOH.data(), hyd.FMH.data(), B.data(), C.data(), D.data(), NPH);
  for (int K = 1; K <= ND; ++K) {
    int I = 1;
    FINTVL(dg.RMOD(K), hyd.UH.data(), NPH, I);
    const double t = dg.RHOMOD(K) - wind.RHOH(I);
    model.FMLOG41(K) = hyd.FMH(I) + t * (B(I) + t * (C(I) + t * D(I)));
    // A force multiplier that is no number means the wind or its depth
    // points went wrong upstream; it is not replaced by a neighbour.
    if (K <= KLAST && !std::isfinite(model.FMLOG41(K)))
      core::fatal({fortio::list_line(" K=", K, " R=", dg.RMOD(K), " RHO=", dg.RHOMOD(K), " GRID POINT", I,
                                     " FMH=", hyd.FMH(I))},
                  "TOPEN: FORCE MULTIPLIER OF DEPTH POINT " + std::to_string(K) + " IS NOT FINITE");
  }
  for (int K = KLAST + 1; K <= ND; ++K) model.FMLOG41(K) = 0.0;
}

void TOPEN(const RunInput& input, const StarParams& star, const DerivedParams& der, const FmParams& fm,
           const RunControl& run, const ContinuumTables& cont, const IntegrationState& integ, const WindStructure& wind,
           HydroGrid& hyd, ModelPoints& model, const ModelFiles& files, core::OutputChannel& out) {
  const int IPHOT = wind.IPHOT;
  if (IPHOT < 2)
    core::fatal({fortio::list_line(" TOPEN: THE PHOTOSPHERIC POINT IS GRID POINT", IPHOT)},
                "TOPEN: NO PHOTOSPHERE ON THE HYDRODYNAMIC GRID");

  // Mass-loss rate in solar masses per year.
  const double XMDOT = integ.XMDOT * 1e-6;
  const core::tmodel::TModelFile tm(files.tmodel);
  // Record 1 is written with records 2 and 4, once the depth points are
  // placed, so that a run that stops there leaves the model file as it was.
  core::tmodel::HydroGrid r1(IPHOT);
  r1.MDOT = XMDOT;
  for (int i = 1; i <= IPHOT; ++i) {
    r1.R(i) = hyd.UH(i);
    r1.V(i) = hyd.WH(i);
  }

  // The report of the depth points is kept until the whole model has been
  // computed and checked.
  std::ostringstream report;
  DepthGrid dg = SMODEL(depth_groups(input.OBJTYPE), IPHOT, hyd.UH, hyd.WH, DensitySource::wind(XMDOT, star.YHE),
                        {input.RMAX, input.OBJTYPE, star.RSTAR, star.TEFF}, report, out);
  PointQuantities q = point_quantities(dg, star, der, run, cont, integ);
  force_multipliers(dg, q.KLAST, hyd, wind, model);
  TTRANS(false, dg.RMOD, dg.RHOMOD, dg.VMOD, q.TEMPMOD, q.TDMOD, q.WNEMOD, model.FMLOG41, star, out);

  core::tmodel::DepthStructure r2;
  r2.TD = q.TDMOD;
  r2.WNE = q.WNEMOD;
  r2.RG = dg.RMOD;
  r2.VG = dg.VMOD;
  r2.RHO = dg.RHOMOD;
  r2.T = q.TEMPMOD;
  // The new interval points of the interval-wise parameters, else the old.
  const auto& m = model;
  const core::tmodel::IntervalPoints r4 =
      run.OPTFMI ? interval_points(wind.TD7NEW, wind.WNE7NEW, wind.R7NEW, wind.V7NEW, wind.RHO7NEW)
                 : interval_points(m.TD7, m.WNE7, m.R7, m.V7, m.RHO7);
  check_wind_model(input, run, r1, r2, r4);
  core::check_listing(out);
  write_report(files.outrub, report.str());
  core::tmodel::TModelUpdate update(tm);
  update.file().write(r1);
  update.file().write(r2);
  update.file().write(r4);
  update.commit();

  if (input.RUNOPT != "NO" && input.RUNOPT != "TN") print_interval_points(run, integ, wind, m, out);
  print_depth_points(dg, q, m, out);
  if (run.OPTFMI) print_interval_constants(fm, integ, out);
}

}  // namespace hydro
