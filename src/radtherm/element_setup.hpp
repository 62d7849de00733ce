// \brief The element set-up of the grey-temperature program: the element
// and ion tables from the ion catalogue, the physical constants (SETCONS),
// the mass-weighted mean abundances (MEANABUND) and the choice of the
// continuum elements (INDATR).
#pragma once

#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// IONNO, NLEVIN, IONMAX, ENERGY, the storage slots ISLOT = ISLOTOLD as read
// and NTAB = 0, from the catalogue and the ionisation energies. An element
// with level data for its highest stage must have them for every lower
// stage (its partition functions would vanish otherwise): a stage without
// levels stops with a message naming the element and the stage.
void element_tables(const atomic::IONCAT& ioncat, const atomic::IONTAB& iontab, const atomic::IONPOT& ionpot,
                    ELEMTAB& elem);

// The physical constants, the three that depend on TEFF included; with
// OPTOUT they are listed on `gtout`.
CONSTS SETCONS(double TEFF, bool OPTOUT, core::OutputChannel& gtout);

// The abundances averaged over mass shells: EPSDEP(K, L), RCM(L) (cm) and
// RHOF(L) in file order (L = 1 the innermost point, which carries the whole
// sphere inside the first mid-radius). A total mass that is not positive
// stops.
core::Array1<double> MEANABUND(const core::Array2<double>& EPSDEP, const core::Array1<double>& RCM,
                               const core::Array1<double>& RHOF);

// The nine most abundant elements, most abundant first, listed on `gtout`
// and on `out`.
core::Array1<int> INDATR(const core::Array1<double>& EPSEL, const core::Array1<std::string>& STRING1,
                         core::OutputChannel& gtout, core::OutputChannel& out);

}  // namespace radtherm
