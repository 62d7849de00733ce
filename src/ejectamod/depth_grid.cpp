// \brief MODEL41: the depth points of the envelope chosen on the start
// structure, with the density, the CAK parameter t and n_e/W there.
#include "ejectamod/depth_grid.hpp"

#include <cmath>
#include <optional>
#include <sstream>

#include "ejectamod/start_model.hpp"
#include "ejectamod/zones.hpp"
#include "fortio/format.hpp"
#include "hydro/smodel/depth_points.hpp"
#include "numerics/bounded_interpolation.hpp"

namespace ejectamod {

namespace {

// The groups of the 41 points of an envelope.
hydro::DepthGroups envelope_groups() {
  // The five counts add up to 39, two short of ND, and they are fixed numbers, so a change of
  // NDMAX does not carry over to them.
  hydro::DepthGroups g;
  g.ND = NDMAX;
  g.ND1 = 10, g.ND2 = 13, g.ND3 = 10, g.ND4 = 6, g.ND5 = 0;
  return g;
}

// The first velocity, walking inward in tenths of each interval, where the
// cubic of the Thomson depth over velocity reaches 1.
std::optional<double> photosphere_velocity(const core::Array1<double>& V, const core::Array1<double>& tau) {
  const int N = V.extent(1);
  core::Array1<double> B(N), C(N), D(N);
  numerics::bounded::MONPCF(V.data(), tau.data(), B.data(), C.data(), D.data(), N);
  for (int i = 1; i <= N - 1; ++i) {
    for (int s = 0; s <= 10; ++s) {
      const double d = s * (V(i + 1) - V(i)) / 10.0;
      // The first step at or past depth 1 is returned without refining the root, so the velocity
      // can lie up to a tenth of an interval inside the true crossing. With V falling from 2.0e9
      // to 1.9e9 cm/s, a hit at s = 3 has d = -3e7 and gives 1.97e9.
      if (tau(i) + d * (B(i) + d * (C(i) + d * D(i))) >= 1.0) return V(i) + d;
    }
  }
  return std::nullopt;
}

void print_electron_scattering(const core::Array1<double>& V, const core::Array1<double>& tau, double TAUMAX,
                               core::OutputChannel& out) {
  const int N = V.extent(1);
  const std::string eq(62, '=');
  out.print("(2X,A)", eq);
  out.print("(2X,A)", "Electron scattering:");
  out.print("(2X,'Taumin: ',E12.5)", tau(1));
  out.print("(2X,'Taumax: ',E12.5,' (input was ',F10.5,')')", tau(N), TAUMAX);
  // The test is on the requested depth, not on tau(N), so the structure may still end below depth
  // 1; the search then returns no value.
  if (TAUMAX > 1.0) {
    out.print("(2X,A)", "Electron scattering photosphere (tau=1) at");
    const std::optional<double> v = photosphere_velocity(V, tau);
    if (v)
      out.print("(2X,'  v= ',F10.2,' km/s')", *v / 1e5);
    else
      out.print("(2X,A)", "  v= not reached by the start structure");
  }
  out.print("(2X,A)", eq);
}

}  // namespace

Model41 MODEL41(const StartStructure& s, double TSEC, double TAUMAX, const Envelope& env,
                const core::Array1<double>& AWEIGHT, core::OutputChannel& out) {
  const int ND = s.ND();
  const double RS = env.RSTAR * RSUN;
  core::Array1<double> nin(ND), r(ND);
  for (int i = 1; i <= ND; ++i) {
    // XMUE is the mass per electron in amu, so this is the electron density in cm^-3.
    nin(i) = s.RHO(i) / (XMH * s.XMUE(i));
    r(i) = s.R(i) * RS;
  }
  out.print_list("  MODEL41: ND = ", NDMAX, "    NX = ", ND);
  const core::Array1<double> tau = TAUTHOMSON(r, nin, ND);
  out.print_list("MODEL41: Taumin:", tau(1));
  print_electron_scattering(s.V, tau, TAUMAX, out);

  core::Array1<double> RH = s.R, VH(ND);
  for (int i = 1; i <= ND; ++i) VH(i) = s.V(i) * 1e-5;
  hydro::DepthChoiceParams params;
  params.RMAX = s.R(1);
  params.OBJTYPE = "SN ";
  params.RSTAR = env.RSTAR;
  params.TEFF = env.TEFF;
  out.print_list(" --- START SMODEL --- ");
  std::ostringstream report;
  // The density handed over is nin, so RHOMOD comes back as electrons per cm^3, not as a mass
  // density.
  const hydro::DepthGrid dg =
      hydro::SMODEL(envelope_groups(), ND, RH, VH, hydro::DensitySource::envelope(nin), params, report, out);
  out.print_list(" --- END SMODEL --- ");

  Model41 m;
  m.outrub = report.str();
  // The grid runs from the outside in and the model from the inside out, hence the reversed index.
  // RR must be complete before the zone lookups below, which use it.
  for (int k = 1; k <= NDMAX; ++k) m.RR(k) = dg.RMOD(NDMAX + 1 - k) / RS;
  const core::Array1<double> mue = NEWMUE(env.RIN, env.MUEIN, env.NZ, m.RR);
  m.ABU = zone_abundances_at(env.RIN, env.ABUIN, env.NZ, m.RR);
  const double vth = std::sqrt(env.TEFF * 2.7612e-16 / XMH);
  for (int k = 1; k <= NDMAX; ++k) {
    const int i = NDMAX + 1 - k;
    double w = 0.0;
    for (int el = 1; el <= NELEM; ++el) w += AWEIGHT(el) * m.ABU(el, k);
    m.W(k) = w;
    m.NE(k) = dg.RHOMOD(i);
    m.V(k) = dg.VMOD(i) * 1e-5;
    // This undoes the division that gave nin, now with the mean mass of the zone at the new
    // radius.
    m.RHO(k) = m.NE(k) * XMH * mue(k);
    const double NH = m.RHO(k) / (w * XMH);
    // Homologous flow: dv/dr = 1/t.
    m.TD(k) = 7.986e-25 * NH * vth * TSEC;
    const double x = RS / dg.RMOD(i);
    // At r = 2 R* x is 0.5 and the dilution is (1 - 0.866) / 2 = 0.067. At or inside R* it is held
    // at 0.5, which also keeps the root's argument from going negative.
    const double dilution = m.RR(k) > 1.0 ? (1.0 - std::sqrt(1.0 - x * x)) / 2.0 : 0.5;
    m.WNE(k) = m.NE(k) / dilution;
  }
  return m;
}

}  // namespace ejectamod
