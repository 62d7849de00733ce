// \brief Reader of the X-ray atomic data file "ATOMIC" (ATREAD, ATRD): per
// element its ion records with ionisation energy, inner-shell threshold,
// photoionisation fit and emission lines, into the tables of XRAYDAT.
#pragma once

#include <string>

#include "fortio/text_input.hpp"
#include "nlterun/xray/blocks.hpp"

namespace nlte::xray {

// Reads the next element block into the read buffer `el` and sets NZ(NE).
void ATRD(int NE, fortio::TextInput& unit, XRAYDAT& xr, ELEMDAT& el);
// Reads N element blocks from the start of `unit` and copies each element's
// data into the per-element tables of `xr`.
void ATREAD(int N, fortio::TextInput& unit, XRAYDAT& xr, ELEMDAT& el);
// Copies element e's tables back into the current-element block, as the
// spectrum does before it computes the element: the line slots, and per ion
// record the energies, fit and line count; the bare nucleus (N+1) gets no
// ionisation energy and no lines.
void restore_element(const XRAYDAT& xr, int e, ELEMDAT& el);
// Opens ABDIR + "Atomic-Models-ASCII/ATOMIC" and reads its twelve blocks.
void read_xray_atomic_data(const std::string& ABDIR, XRAYDAT& xr, ELEMDAT& el);

}  // namespace nlte::xray
