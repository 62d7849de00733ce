// \brief Rosseland depth scales, photospheric radius and flux correction.
#include "nlterun/transfer/rosseland.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

// Turns the accumulated sums in RSUMI into Rosseland mean opacities in place and integrates them
// inward to two depth scales, plain and weighted by 1/r^2. The flux correction comes first because
// it reads RSUMI(1) while that is still a sum, so a second call needs RSUMI summed afresh. The
// weighted scale then gives the three depth indices, and from NT23 the photospheric radius is
// interpolated.
bool TAUROSC(const RosselandInput& in, core::Array1<double>& RSUMI, SAMPOPA& sampopa, RosselandScale& scale,
             FluxCorrection& fc, core::OutputChannel& out) {
  const int NTZ = in.NTZ;
  const auto& R = in.R;
  if (in.OPTCORR && !in.OPTBL1) {
    const double X = (in.IBSN == 2 || in.IBSN == 3) ? in.RSUMSN : RSUMI(1);
    // The diffusion flux at the innermost point: (1/3) (1/chi_R) dB/dr.
    const double diffusion = R(1) * R(1) * X * (in.T(1) - in.T(2)) / (R(2) - R(1)) / 3.0;
    // Zero would make the quotient below infinite; equal radii R(1) and R(2) end in the finiteness
    // test.
    if (!(diffusion != 0.0) || !std::isfinite(diffusion))
      core::fatal({fortio::list_line(" TAUROSC: DIFFUSION FLUX AT THE INNER BOUNDARY=", diffusion),
                   fortio::list_line(" ROSSELAND SUM=", X, " T(1)=", in.T(1), " T(2)=", in.T(2))},
                  "TAUROSC: NO DIFFUSION FLUX");
    fc.FLUXCORR = in.HSTAR / diffusion;
    out.print("('TAUROSC: FLUXCORR=', E12.4, ' NITB=', I2, ' NIT=', I2)", fc.FLUXCORR, in.NITB, in.NIT);
  } else {
    fc.FLUXCORR = 1.0;
  }
  const bool final_pass = in.NIT > in.LASTIT && (in.NITB == in.ITBLOCK || in.LASTBP);

  core::Array1<double> chiQ(NDMAX);
  for (int L = 1; L <= NTZ; ++L) {
    if (!(RSUMI(L) != 0.0))
      core::fatal({fortio::list_line(" TAUROSC: L=", L, " RSUMI=", RSUMI(L))}, "TAUROSC: EMPTY ROSSELAND SUM");
    RSUMI(L) = in.RSUMD(L) / RSUMI(L);
    chiQ(L) = RSUMI(L) / (R(L) * R(L));
  }
  auto& TAUROS = sampopa.TAUROS;
  auto& TAUQ = scale.TAUQ;
  // The start values are the integrals from R(NTZ) to infinity for an opacity falling as 1/r^2:
  // chi R, and chi/(3R) with the extra 1/r^2 weight.
  TAUROS(NTZ) = RSUMI(NTZ) * R(NTZ);
  TAUQ(NTZ) = chiQ(NTZ) * R(NTZ) / 3.0;
  for (int L = NTZ - 1; L >= 1; --L) {
    TAUROS(L) = TAUROS(L + 1) + 0.5 * (RSUMI(L + 1) + RSUMI(L)) * (R(L + 1) - R(L));
    TAUQ(L) = TAUQ(L + 1) + 0.5 * (chiQ(L + 1) + chiQ(L)) * (R(L + 1) - R(L));
  }
  // A boundary that is not thin leaves the indices at the outermost point.
  scale.NT75 = scale.NT23 = scale.NT50 = NTZ;
  // Running inward, later points overwrite earlier guesses. TAUQ of 0.1, 0.5, 2 and 8 at L = 10,
  // 9, 8, 7 gives NT75 = 10, NT23 = 9, NT50 = 8.
  for (int L = NTZ; L >= 1; --L) {
    if (TAUQ(L) <= 0.15) {
      scale.NT75 = L;
      scale.NT23 = std::max(L - 1, 1);
      scale.NT50 = std::max(L - 2, 1);
    } else if (TAUQ(L) <= 0.6667) {
      scale.NT23 = L;
      scale.NT50 = std::max(L - 1, 1);
    } else if (TAUQ(L) <= 5.0) {
      scale.NT50 = L;
    }
  }
  const int n = scale.NT23;
  if (n == 1) {
    fc.R23 = R(1);
  } else {
    // Linear in TAUQ: 0.4667 at n and 0.8667 at n-1 give x = 0.5, the mean of both radii.
    const double x = (0.6667 - TAUQ(n)) / (TAUQ(n - 1) - TAUQ(n));
    fc.R23 = (1.0 - x) * R(n) + x * R(n - 1);
  }
  if (scale.NT50 == scale.NT23 || scale.NT75 == scale.NT23)
    out.print_list(" TAUROSC NT50= ", scale.NT50, " NT23= ", scale.NT23, " NT75= ", scale.NT75);
  if (final_pass) {
    const std::string bar = " " + std::string(99, '=');
    out.line(bar);
    // Constant luminosity and mass: R23 = 4 halves TEFF and lowers log g by 1.204.
    out.print("('  TROS:   NITB, NIT= ', 2I3, /, /, '        R(2/3)=', F10.4, ' Teff(2/3)=', F8.0, "
              "' log g(2/3)=', F8.3)",
              in.NITB, in.NIT, fc.R23, in.TEFF / std::sqrt(fc.R23), in.LOGG - 2.0 * std::log10(fc.R23));
    if (std::abs(fc.R23 - R(1)) / R(1) > 0.1) {
      out.print_list("   check whether");
      out.print_list("   R    (1)=Rphot/     (R(2/3))");
      out.print_list("   Teff (1)=Teff * sqrt(R(2/3))");
      out.print_list("   log g(1)=log g+2*log(R(2/3))");
      out.print_list("   should be modified");
    }
    out.line(bar);
  }
  return final_pass;
}

}  // namespace nlte
