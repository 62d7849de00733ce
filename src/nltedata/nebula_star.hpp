// \brief The star at the centre of a nebula's cavity as the transfer's
// central ray carries it: the star's radius is far below the shell's inner
// radius, so no core ray of the grid can resolve its disk. The central ray
// alone stands for the star, with the angle-moment weight of the star's true
// solid angle; the other rays through the cavity cross it empty.
#pragma once

namespace nlte {

// The weight of the central ray in J, H, K and N at radius r (units of the
// shell's inner radius) for a star of radius RRATIO (same units): the
// dilution (RRATIO/r)^2/4 of a distant disk, as a weight of the ray's mean
// of outward and inward intensity, (I+ + I-)/2.
inline double nebula_star_weight(double RRATIO, double r) { return RRATIO * RRATIO / 2.0 / (r * r); }

}  // namespace nlte
