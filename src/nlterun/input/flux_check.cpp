// \brief The input-flux check.
#include "nlterun/input/flux_check.hpp"

#include <cmath>
#include <string>

#include "numerics/integration_weights.hpp"

namespace nlte {

// Replaces the flux at short wavelengths by black bodies of given temperatures and measures how
// that changes the wavelength integral. The integral is taken once before the loop alters FLUXKUR1
// and once after it; the fourth root of their ratio turns the change into a new effective
// temperature. In one pass over the wavelengths the loop finds the radiation temperature, applies
// the window and forms the slope.
void KURMOD(const FluxWindows& win, core::Array1<double>& TEFFS, int MODEL, int MODSCKM, const STARCON& starcon,
            atomic::FLUXTAB& ft, core::OutputChannel& out) {
  constexpr int N = atomic::NFLUXW;
  constexpr double TWOHC2 = 1.1910666467986475e-05, HC = 1.9864850635e-16, BK = 1.3807e-16, C = 2.997925e10;
  const std::string RULE = " " + std::string(99, '=');
  const double TM = TEFFS(MODEL);
  core::Array1<double> W(N), TRAD(N), TRKUR(N), EMFKUR(N);
  const double HOLD = numerics::FREINT(ft.FLUXKUR1.data(), W.data(), 1, N, N, ft.WAVEKUR.data(), 1, "NEW");

  out.line("");
  out.line(RULE);
  out.print_list(" FLUX CONSERVATION");
  out.print_list(" =================");
  out.print("(' HFLUX-RI/HFLUX-R=',F8.3,/)", HOLD / starcon.HSTAR * std::pow(starcon.TEFF / TM, 4));
  out.print("(2X,'NO.',7X,'WAVEL',7X,'EMFLUX(N)',7X,'TRAD',9X,'EMF-KUR',7X,'TR-KUR')");

  for (int J = 1; J <= N; ++J) {
    const double lambda = ft.WAVEKUR(J);
    const double WL = lambda * 1e8;
    const double B = TWOHC2 / std::pow(lambda, 5);
    const double u = HC / (BK * lambda);
    if (ft.FLUXKUR1(J) != 0.0) {
      // Solves flux = 0.25 B / (e^(u/T) - 1) for T, the same relation that rebuilds the flux in a
      // window below. Zero flux is passed over, as it would be a divisor.
      TRAD(J) = u / std::log(1.0 + 0.25 * B / ft.FLUXKUR1(J));
      TRKUR(J) = TRAD(J);
      EMFKUR(J) = ft.FLUXKUR1(J);
    }
    const bool in_window = WL < win.WAV3;
    // A wavelength equal to a limit belongs to the next window. TRM3 is also picked beyond WAV3,
    // but in_window keeps it from being used there.
    const double TRM = WL < win.WAV1 ? win.TRM1 : WL < win.WAV2 ? win.TRM2 : win.TRM3;
    if (in_window) {
      if (TRM != 0.0) TRAD(J) = TRM;
      // A point without flux and without a window temperature stays dark.
      ft.FLUXKUR1(J) = TRAD(J) > 0.0 ? 0.25 * B / (std::exp(u / TRAD(J)) - 1.0) : 0.0;
    }
    // The slope is set one point behind, when both of its ends already carry their changed flux;
    // the last point has no right neighbour and copies the slope before it.
    if (J > 1) ft.FLUXKUR2(J - 1) = (ft.FLUXKUR1(J - 1) - ft.FLUXKUR1(J)) / (ft.WAVEKUR(J - 1) - ft.WAVEKUR(J));
    if (J == N) ft.FLUXKUR2(N) = ft.FLUXKUR2(N - 1);
    if (WL < win.WAV3 + 500.0)
      out.print("(2X,I3,2X,E12.4,2X,E12.4,2X,F12.3,2X,E12.4,2X,F12.3)", J, WL, ft.FLUXKUR1(J) * lambda * lambda / C,
                TRAD(J), EMFKUR(J) * lambda * lambda / C, TRKUR(J));
  }

  const double HNEW = numerics::FREINT(ft.FLUXKUR1.data(), W.data(), 1, N, N, ft.WAVEKUR.data(), 1, "OLD");
  const double R = HNEW / HOLD;
  // Flux goes with the fourth power of temperature: R = 1.0406 raises TM = 40000 to about 40400.
  const double TNEW = std::pow(R, 0.25) * TM;
  if (MODSCKM == 1) TEFFS(MODEL) = TNEW;
  out.print_list(" FLUX CONSERVATION");
  out.print_list(" =================");
  out.print("(' HFLUX-M/HFLUX-RI=',F8.3,' TEF_M=',E11.4,' HFLUX-MC/HFLUX=',E11.4)", R, TNEW,
            HNEW / starcon.HSTAR * std::pow(starcon.TEFF / TNEW, 4));
  out.line(RULE);
  out.line("");
}

}  // namespace nlte
