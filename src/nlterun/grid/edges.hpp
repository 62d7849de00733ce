// \brief The ionisation edges of the iteration (ORDER): the edges of the
// chosen ion slots gathered, sorted by threshold and flagged when the grid
// must be rebuilt.
#pragma once

#include <array>

#include "nlterun/grid/blocks.hpp"

namespace nlte {

// A threshold is cold where its Boltzmann factor exp(-hc nu0/kT) is below
// COLD_BOLTZ, i.e. where hc nu0/kT exceeds COLD_EXPONENT = 300 ln 10: the
// LTE population n_l* ~ exp(+hc nu0/kT) of its level overflows, or nearly
// (80 eV at 1310 K), while the terms it multiplies underflow. There the
// opacity takes n_l* and the stimulated-emission factor as one factor, and
// the recombination rates carry the Saha factor (n_I/n_u)* exp(-hc nu0/kT),
// finite at any temperature, with every Boltzmann factor of a recombination
// term taken relative to the threshold's. Elsewhere both are formed as
// ordinary doubles, to the last bit as they always were.
inline constexpr double COLD_BOLTZ = 1e-300;
inline constexpr double COLD_EXPONENT = 690.77552789821368;
inline bool cold_threshold(double BOLTZ) { return BOLTZ < COLD_BOLTZ; }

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
