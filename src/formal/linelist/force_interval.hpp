// \brief The wavelength interval that holds 99 % of the approximate line
// force of the reduced list, found record by record from the running sums.
#pragma once

#include <span>

#include "core/output_channel.hpp"
#include "formal/linelist/line_tables.hpp"

namespace formal {

// WL005 and WL995 (Angstrom): the wavelengths below which 0.5 % and 99.5 %
// of the force sum FMSUM lie.
struct ForceInterval {
  double WL005 = 0.0, WL995 = 0.0;
};

// From the running sums FMC of `list` (records of IRECL1 lines): the last
// record that starts at or below 0.5 % of FMSUM and the last record that
// starts at or below 99.5 % (the scan over the records' first sums ending
// at the first above it); within each, the last line whose running sum does
// not exceed the fraction (the first line at least). Prints the interval.
ForceInterval force_interval(std::span<const KeptLine> list, int IRECL1, double FMSUM, core::OutputChannel& out);

}  // namespace formal
