// \brief The radiation quantities the rates, the opacities and the inner
// boundary need away from the transfer solution: the photospheric input
// intensity from the tabulated stellar flux (EMINT) and the radiation
// temperature of an intensity (TRADFUN); the mean intensity of the last
// sweep at any frequency (CJNUE) and the next grid frequency above a
// frequency come with nltedata/mean_intensity.hpp.
// The Planck function of a depth point is EDDPLA of the continuum opacity.
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nltedata/mean_intensity.hpp"
#include "nlterun/grid/blocks.hpp"

namespace nlte {

// The first point of the flux table with a non-zero flux, 0 when none has.
int first_flux_point(const atomic::FLUXTAB& flux);
// The table interval i (1..341) with WAVEKUR(i) <= X < WAVEKUR(i+1), 0 when
// X lies outside the table or on its last wavelength.
int flux_interval(const atomic::FLUXTAB& flux, double X);

// The photospheric intensity per unit frequency at a wavelength (cm): the
// flux table interpolated linearly inside, the Planck function of a
// short-wavelength temperature at and below the first wavelength with flux,
// and of the brightness temperature of the last table point beyond it.
// Built once per run, before any parallel loop; the construction prints the
// two temperatures and stops with "ERROR IN FCN WAVE" when the table holds
// no flux.
class PhotosphericIntensity {
 public:
  // T and NTZ are the depth temperatures: the short-wavelength temperature
  // is min(TEFF, T(1)) for up to 14 points, else min(TEFF, (T(1)+T(NTZ))/2).
  PhotosphericIntensity(const atomic::FLUXTAB& flux, double TEFF, const core::Array1<double>& T, int NTZ,
                        core::OutputChannel& out);

  // EMINT(X, K): K = 0 on entry searches the table interval (the one with
  // WAVEKUR(K) <= X); a non-zero K is used as the interval. On return K is
  // the interval, the first flux point below the table, 342 beyond it. The
  // last table wavelength belongs to the last interval; an interval index
  // outside the table stops the run ("NO FLUX FOUND: EMINT").
  double EMINT(double X, int& K) const;
  double EMINT(double X) const {
    int K = 0;
    return EMINT(X, K);
  }

  int ISTART() const { return ISTART_; }
  double Tshort() const { return Tshort_; }
  double Tlong() const { return Tlong_; }

 private:
  const atomic::FLUXTAB& flux_;
  int ISTART_ = 1;
  double WLMIN_ = 0.0, WLMAX_ = 0.0;
  double Tshort_ = 0.0, Tlong_ = 0.0;
};

// TRADFUN(A, B, X): the temperature whose Planck function (2hc =
// 3.972970127e-16) equals the intensity A*B at wavelength X (cm).
double TRADFUN(double A, double B, double X);

}  // namespace nlte
