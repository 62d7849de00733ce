// \brief The ionisation edges of the iteration (ORDER): the edges of the
// chosen ion slots gathered, sorted by threshold and flagged when the grid
// must be rebuilt.
#pragma once

#include <array>

#include "nlterun/grid/blocks.hpp"

namespace nlte {

// ln n_l* of an edge level, n_l* = SAHG n_e T^-1.5 exp(hc nu_I/kT) N_+
// (N_+ the ground population of the next stage, nu_I the level's ionisation
// frequency, HCKT = hc/kT), formed from logarithms: in the cold gas of a
// nebula exp(hc nu_I/kT) overflows (80 eV at 1310 K) while n_l* times the
// stimulated-emission factor exp(-hc nu/kT) of the opacity is small and
// finite. -inf where N_+ is 0.
double edge_lte_log(double SAHG, double ne, double T, double HCKT, double EIPG, double Nup);

// Gathers the edges of the slots of phase NITC (NSLOT(1) slots in phase 1,
// NSLOT(2) + 1 in phase 2): every edge level of a slot when EXSW(4) is set,
// its ground level alone otherwise; sorts them by threshold wavenumber,
// forms their threshold energies and the departure coefficients at the
// innermost point. EDGNEW is set in iteration 1 of a phase, when the ion
// numbers of the sorted list differ from those of the list that last set
// it, and at iteration KILL4 of a later blocking pass (NITB > 0); it is
// never cleared here.
void ORDER(int NITC, int NIT, int NITB, int KILL4, const std::array<bool, 4>& EXSW, bool OAUGER, int NTZ,
           const SlotEdges& slots, EdgeList& edges);

}  // namespace nlte
