// \brief What the continuum takes from the shock X-ray emission: the merge of
// the shock frequency points into the grid and the detailed emissivity
// spectra per depth point. The shock emission implements it over its data; a
// run without those data has none, and a model that needs them stops.
#pragma once

#include "core/array.hpp"

namespace nlte {

class XrayServices {
 public:
  virtual ~XrayServices() = default;

  // Merges the shock frequencies into the ascending grid FREQ(1..NF) in one
  // ascending pass: a shock point takes the edge label NEFREQ of the point
  // that follows it (0 before the first, the last one's above the grid);
  // above the grid it stops once the Planck function at the innermost
  // temperature falls below 1e-125; a shock frequency equal to a grid point
  // goes after it. Inserted points are marked -1 in KSAMP, old ones 0.
  virtual void FRESH(core::Array1<double>& FREQ, core::Array1<int>& NEFREQ, int& NF,
                     core::Array1<int>& KSAMP) const = 0;

  // The shock frequency points (Kayser, ascending), 1..NSHFRQ.
  virtual int NSHFRQ() const = 0;
  virtual double SHFRQ(int k) const = 0;

  // The detailed shock emissivity at shock frequency point k and depth L.
  virtual double XETA(int k, int L) const = 0;
};

}  // namespace nlte
