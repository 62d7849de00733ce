// \brief The mean intensity of the last continuum sweep at any frequency
// (CJNUE) and the next grid frequency above a frequency: what the rates and
// the formal solution read of the continuum field between grid points.
#pragma once

#include "core/array.hpp"
#include "nltedata/blocks.hpp"

namespace nlte {

// CJNUE(L, X, K, "RJ"): the mean intensity XJ2 of depth L at wavenumber X,
// linear between the grid frequencies around X, extrapolated from the first
// interval below FREQ(2). K is set to the interval (FREQ(K) <= X <
// FREQ(K+1), 1 below FREQ(2)). At or above the last grid frequency the run
// stops with "XJC IS WRONG".
double CJNUE(const FREQGRID& fg, const core::Array2<double>& XJ2, int L, double X, int& K);

// CJNUE(1, X, K, "BF"): the first grid frequency strictly above X
// (FREQ(2) below it), with K its interval as above; at or above the last
// grid frequency X + 1e6 and K = NF.
double next_grid_frequency(const FREQGRID& fg, double X, int& K);

}  // namespace nlte
