// \brief Object types of the wind program: the force-multiplier interval
// points and the type flags.
#pragma once

#include <string>

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// Sets UINT, WINT (from RPHOT and VTHERM) and the type flags of `grid` for
// the three-letter object type (compared exactly, upper case), and HEELEC = 1
// for OGE, PC1, PC2 and PCF. A type not in the table stops the program with
// " WRONG TYP".
void TGRID(const std::string& OBJTYPE, const DerivedParams& der, StarParams& star, IntervalGrid& grid);

// Converts the 41-point structure in place between the model file's form
// (radius in stellar radii, velocity in km/s, innermost point first) and the
// working form (cm, cm/s, outermost point first). Reading also floors the
// temperature at 0.35 TEFF (said when the innermost point is raised).
void TTRANS(bool to_working, core::Array1<double>& R, core::Array1<double>& RHO, core::Array1<double>& V,
            core::Array1<double>& T, core::Array1<double>& TD, core::Array1<double>& WNE, core::Array1<double>& FMLOG,
            const StarParams& star, core::OutputChannel& out);

}  // namespace hydro
