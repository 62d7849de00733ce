// \brief Effective Gaunt factors of the electron-impact excitation of the
// emission lines (GAUNT), fits by iso-electronic sequence and line slot.
#pragma once

#include "nlterun/xray/blocks.hpp"

namespace nlte::xray {

// g-bar of line j of stage I of element Z with excitation energy E [eV], at
// temperature T [K] and electron density DENE [cm^-3]. Reads FMET(1..4) of
// `el`: the beryllium-like lines 10 and 11 mix excitation from the ground and
// from the metastable level with FMET(1); four lines excited from a
// metastable level (Be-like 2, B-like 9, C-like 6, Mg-like 10) carry the
// metastable fraction FMET(1..4) of their stage as their weight.
double GAUNT(double T, double E, int Z, int I, int j, double DENE, const ELEMDAT& el);

}  // namespace nlte::xray
