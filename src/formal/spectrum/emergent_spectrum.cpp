// \brief The continuum moments kept after the continuum pass, the emergent
// spectrum and the blocking factors after the line pass.
#include "formal/spectrum/emergent_spectrum.hpp"

#include <string>

#include "core/fatal.hpp"
#include "formal/spectrum/blocking_factors.hpp"

namespace formal {

void store_continuum(const std::vector<PointResult>& cont, bool OPTBLOCK, core::Array2<double>& XJ,
                     core::Array2<double>& XH) {
  for (std::size_t k = 0; k < cont.size(); ++k) {
    const PointResult& r = cont[k];
    const int K = static_cast<int>(k) + 1;
    // Window mode integrates the moments at the outermost depth alone, so only L = 1 holds values
    // worth keeping; blocking mode takes the full depth count from the array's upper bound.
    const int ND = OPTBLOCK ? r.J.bounds()[0].hi : 1;
    for (int L = 1; L <= ND; ++L) {
      XJ(K, L) = r.J(L);
      XH(K, L) = r.HP(L) - r.HM(L);
    }
  }
}

EmergentSpectrum emergent_spectrum(const std::vector<PointResult>& line, const core::Array2<double>& XH) {
  EmergentSpectrum e;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const int K = static_cast<int>(k) + 1;
    // Needs store_continuum to have filled XH first; depth 1 is set in both modes, and it is H+
    // minus H- just as HTOT is, so the ratio compares like quantities.
    const double hc = XH(K, 1);
    if (hc == 0.0) core::fatal("FORMAL: CONTINUUM FLUX ZERO AT GRID POINT " + std::to_string(K));
    e.HTOT.push_back(line[k].HTOT);
    e.HCONT.push_back(hc);
    e.FNORM.push_back(line[k].HTOT / hc);
  }
  return e;
}

void blocking_factors(const std::vector<PointResult>& line, int NTZ, const nlte::HYDGRID& hyd,
                      const core::Array2<double>& XJ, const core::Array2<double>& XH, KeptArrays& kept,
                      bool OPTNEB) {
  const int NFBL = static_cast<int>(line.size());
  const int N = NFBL > 0 ? line.front().J.bounds()[0].hi : 0;
  // Shared by all points: line_moments overwrites every depth, so nothing carries over from the
  // previous j.
  core::Array1<double> MJ(N), MH(N), MK(N), MN(N);
  for (int j = 1; j <= NFBL; ++j) {
    const PointResult& p = line[static_cast<std::size_t>(j - 1)];
    p.line_moments(MJ, MH, MK, MN);
    // Results land mirrored: with NFBL = 5, point j = 1 fills column 5 of BFC1 to BFC4.
    BLFACTOR(j, {MJ, MH, MK, MN, OPTNEB ? &p.ICEN : nullptr}, NFBL, NTZ, hyd, XJ, XH, kept);
  }
}

}  // namespace formal
