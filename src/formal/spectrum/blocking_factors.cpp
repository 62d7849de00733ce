// \brief Blocking factors of one wavelength point from the moments of the
// line-blanketed radiation field.
#include "formal/spectrum/blocking_factors.hpp"

#include <string>

#include "core/fatal.hpp"
#include "nltedata/field_laws.hpp"

namespace formal {

void BLFACTOR(int j, const FieldMoments& m, int NFBL, int NTZ, const nlte::HYDGRID& hyd,
              const core::Array2<double>& XJ, const core::Array2<double>& XH, KeptArrays& kept) {
  const int jr = NFBL + 1 - j;
  for (int L = 1; L <= NTZ; ++L) {
    const int d = NTZ + 1 - L;
    const double J = m.MJ(d), H = m.MH(d), K = m.MK(d), N = m.MN(d);
    auto D = [&](int k) { return hyd.dilm(k, L); };
    // The limb-law split divides moment differences by D14 = (1 - mu*^2)^3
    // and resolves the disk only where it fills more than one per cent of
    // the sky (W = D7 > 0.01). Without a point that far in (a nebula far
    // from its star) NJSCAT keeps its start value, which would put every
    // depth into the split: at W ~ 1e-12, D14 ~ 1e-34 turns the rounding of
    // J and K into coefficients of 1e19 and more. Such depths take the
    // radially beamed description.
    if (L <= hyd.NJSCAT && nlte::disk_resolved(D(7))) {
      // The parts of the field that neither isotropy nor a linear limb law
      // carry: both vanish for I = a + b mu.
      const double a = 3.0 * K - J;
      const double b = 5.0 * N - 3.0 * H;
      const double c = (a * D(13) - b * D(12)) / D(14);
      const double e = (a * D(11) + b * D(10)) / D(14);
      const double g = 3.0 * H - 3.0 * c * D(6);
      kept.BFC1(L, jr) = e * D(8) + g;
      kept.BFC2(L, jr) = g - e * D(5);
      kept.BFC3(L, jr) = c * D(9) + J - e * D(6);
      kept.BFC4(L, jr) = J - c * D(7) - e * D(6);
    } else if (m.IC) {
      // A nebula: the diffuse field outshines the star's disk by many
      // orders of magnitude and peaks outward in the outer shell, so the
      // flux tells nothing of the disk's intensity. The disk keeps the
      // central ray's intensity, the sky the rest of J and H.
      const auto v = nlte::nebula_field_laws(J, H, (*m.IC)(d), hyd, L);
      kept.BFC1(L, jr) = v[1];
      kept.BFC2(L, jr) = v[0];
      kept.BFC3(L, jr) = v[3];
      kept.BFC4(L, jr) = v[2];
    } else {
      kept.BFC1(L, jr) = 0.0;
      const double g = (D(3) * H + J - 3.0 * K) * D(4);
      kept.BFC2(L, jr) = g;
      const double h = H / D(6) - g * D(2);
      kept.BFC3(L, jr) = h * D(9) + J + g * D(6);
      kept.BFC4(L, jr) = J - h * D(7) + g * D(6);
    }
    const double xj = XJ(j, d);
    if (!(xj > 0.0))
      core::fatal("BLFACTOR: CONTINUUM MEAN INTENSITY NOT POSITIVE AT GRID POINT " + std::to_string(j) +
                  ", DEPTH " + std::to_string(d));
    kept.CORRJ(jr, L) = J / xj;
    kept.CONTJ(jr, L) = xj;
    kept.CORRH(jr, L) = XH(j, d) > 0.0 ? H / XH(j, d) : 0.0;
  }
}

}  // namespace formal
