// \brief Angle quadrature of the impact-parameter rays: piecewise-linear
// intensity in z and flux in p, integrated exactly.
#include "nlterun/transfer/ray_weights.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nltedata/nebula_star.hpp"

namespace nlte {

namespace {

void check_grid(const RayGrid& g) {
  const int ND = g.ND, NP = g.NP;
  bool ok = ND >= 3 && NP - ND >= 2 && g.RINT.extent(1) >= ND && g.PIMP.extent(1) >= NP &&
            g.ZRAY.extent(1) >= ND && g.ZRAY.extent(2) >= NP && g.PIMP(1) == 0.0;
  for (int l = 1; ok && l < ND; ++l) ok = g.RINT(l) > g.RINT(l + 1);
  for (int j = 1; ok && j < NP; ++j) ok = g.PIMP(j) < g.PIMP(j + 1);
  if (!ok)
    core::fatal({fortio::list_line(" WEIGH11: ND=", ND, " NP=", NP)},
                "WEIGH11: RADII MUST FALL AND IMPACT PARAMETERS RISE, WITH AT LEAST TWO CORE RAYS");
}

// The weight integrals of a hat in p centred on pc with feet pl (< pc) and
// pr (> pc): D/6 = integral of hat * p dp, E/20 = integral of hat * p^3 dp.
struct HatIntegrals {
  double D, E;
};

HatIntegrals hat(double pl, double pc, double pr) {
  const double D = (pl + pc + pr) * (pr - pl);
  const double E = (pc - pl) * ((pl + 2.0 * pc) * pl * pl + (3.0 * pl + 4.0 * pc) * pc * pc) +
                   (pr - pc) * ((pr + 2.0 * pc) * pr * pr + (3.0 * pr + 4.0 * pc) * pc * pc);
  return {D, E};
}

// Only the rising half of the hat, up to pc.
HatIntegrals rising_half(double pl, double pc) {
  return {(pc - pl) * (2.0 * pc + pl), (pc - pl) * ((2.0 * pc + pl) * pl * pl + (3.0 * pl + 4.0 * pc) * pc * pc)};
}

void mean_intensity_weights(const RayGrid& g, RayWeights& w) {
  const auto& z = g.ZRAY;
  for (int l = 1; l <= g.ND; ++l) {
    const double r = g.RINT(l), r3 = r * r * r;
    for (int j = 1; j <= w.NRL(l); ++j) {
      if (j == 1) {
        const double a = r, b = z(l, 2);
        w.WJ(l, j) = (a - b) / (2.0 * r);
        w.WK(l, j) = ((3.0 * a * a - b * b) * a - (a * a + b * b) * b) / (12.0 * r3);
      } else if (w.ends_tangent(j) && w.NZR(j) == l) {
        const double a = z(l, j - 1);
        w.WJ(l, j) = a / (2.0 * r);
        w.WK(l, j) = a * a * a / (12.0 * r3);
      } else {
        const double a = z(l, j - 1), c = z(l, j), b = z(l, j + 1);
        w.WJ(l, j) = (a - b) / (2.0 * r);
        w.WK(l, j) = ((a * a - b * b) * c + (a * a + c * c) * a - (c * c + b * b) * b) / (12.0 * r3);
      }
      // The ray tangent to the outer boundary carries no intensity of its
      // own: at the outer point the last ray takes its share, u being the
      // same on both (the incident field), so that the weights still sum
      // to 1 and 1/3 there.
      if (l == 1 && j == w.NRAY) {
        const double c = z(l, j);
        w.WJ(l, j) += c / (2.0 * r);
        w.WK(l, j) += c * c * c / (12.0 * r3);
      }
    }
  }
}

void flux_weights(const RayGrid& g, RayWeights& w) {
  const auto& p = g.PIMP;
  const int ND = g.ND;
  const double r1 = g.RINT(1);
  for (int j = 1; j <= w.NRAY; ++j) {
    const HatIntegrals full = j == 1 ? HatIntegrals{p(2) * p(2), p(2) * p(2) * p(2) * p(2)}
                                     : hat(p(j - 1), p(j), p(j + 1));
    // Next to its tangent point the ray's hat ends halfway to the next ray,
    // where the interface radius lies.
    const HatIntegrals near_tangent =
        w.ends_tangent(j) ? hat(p(j - 1), p(j), 0.5 * (p(j) + p(j + 1))) : full;
    w.WH(1, j) = full.D / (6.0 * r1 * r1);
    w.WN(1, j) = w.WH(1, j) - full.E / (20.0 * r1 * r1 * r1 * r1);
    for (int l = 1; l <= w.NZR(j) - 1; ++l) {
      const double m = 0.5 * (g.RINT(l) + g.RINT(l + 1)), m2 = m * m;
      const HatIntegrals& h = (l == w.NZR(j) - 1) ? near_tangent : full;
      w.WH(l + 1, j) = h.D / (6.0 * m2);
      w.WN(l + 1, j) = w.WH(l + 1, j) - h.E / (20.0 * m2 * m2);
    }
    if (j <= w.NRL(ND)) {
      const HatIntegrals h = j == w.NRL(ND) ? rising_half(p(j - 1), p(j)) : full;
      w.WH(ND + 1, j) = h.D / 6.0;
      w.WN(ND + 1, j) = h.D / 6.0 - h.E / 20.0;
    }
  }
}

void midpoint_coefficients(const RayGrid& g, MidpointCoefficients& c) {
  constexpr double LOG2 = 0.3010299956639812;
  for (int l = 1; l <= g.ND - 2; ++l) {
    const double r = g.RINT(l + 1), r2 = r * r;
    const double ma = 0.5 * (g.RINT(l) + g.RINT(l + 1)), mb = 0.5 * (g.RINT(l + 1) + g.RINT(l + 2));
    const double w = (g.RINT(l + 1) - g.RINT(l)) / (g.RINT(l + 2) - g.RINT(l));
    const double beta = (std::log10(g.RINT(l) + g.RINT(l + 1)) - std::log10(r) - LOG2) / std::log10(ma / mb);
    c.LINA(l) = (1.0 - w) / r2;
    c.LINB(l) = w / r2;
    c.LIN2A(l) = ma * ma * (1.0 - w) / r2;
    c.LIN2B(l) = mb * mb * w / r2;
    c.EXPB(l) = beta;
    c.POWF(l) = 1.0 / r2;
    c.POW2F(l) = std::pow(ma, 2.0 * (1.0 - beta)) * std::pow(mb, 2.0 * beta) / r2;
  }
}

}  // namespace

RayWeights WEIGH11(const RayGrid& g) {
  check_grid(g);
  const int ND = g.ND, NP = g.NP;
  for (int l = 1; l <= ND - 2; ++l)
    if (std::abs(g.RINT(l) - 1.0) < 1e-11) g.RINT(l) = 1.0;

  RayWeights w;
  w.ND = ND;
  w.NP = NP;
  w.NRAY = NP - 1;
  w.NZR = core::Array1<int>(NP);
  w.NRL = core::Array1<int>(ND);
  for (int j = 1; j <= NP; ++j) w.NZR(j) = std::min(ND, NP + 1 - j);
  w.NRL(1) = w.NRAY;
  for (int l = 2; l <= ND; ++l) w.NRL(l) = w.NRAY + 2 - l;
  w.WJ = core::Array2<double>(ND, w.NRAY);
  w.WK = core::Array2<double>(ND, w.NRAY);
  w.WH = core::Array2<double>(ND + 1, w.NRAY);
  w.WN = core::Array2<double>(ND + 1, w.NRAY);
  for (auto* a : {&w.RMIDC.LINA, &w.RMIDC.LINB, &w.RMIDC.LIN2A, &w.RMIDC.LIN2B, &w.RMIDC.EXPB,
                  &w.RMIDC.POWF, &w.RMIDC.POW2F})
    *a = core::Array1<double>(ND - 2);

  mean_intensity_weights(g, w);
  flux_weights(g, w);
  midpoint_coefficients(g, w.RMIDC);
  return w;
}

RayWeights WEIGHPN(const RayGrid& g, double RRATIO) {
  RayWeights w = WEIGH11(g);
  for (int l = 1; l <= g.ND; ++l) w.WJ(l, 1) = w.WK(l, 1) = nebula_star_weight(RRATIO, g.RINT(l));
  w.WH(1, 1) = w.WN(1, 1) = nebula_star_weight(RRATIO, g.RINT(1));
  for (int l = 1; l <= g.ND - 1; ++l)
    w.WH(l + 1, 1) = w.WN(l + 1, 1) = nebula_star_weight(RRATIO, 0.5 * (g.RINT(l) + g.RINT(l + 1)));
  w.WH(g.ND + 1, 1) = w.WN(g.ND + 1, 1) = nebula_star_weight(RRATIO, 1.0);
  return w;
}

}  // namespace nlte
