// \brief Readers of the atomic model files: element and ion constants
// "BASICN" (BASICR2), levels "atomnl2" (SUBNL2), lines "atomgf3" (RLINE),
// dielectronic data "atomnldr" (RLINEDR) and collision data "atomcol"
// (SUB13), each compared record by record with the ion catalogue, with the
// level-pair index of every line and collision transition.
#pragma once

#include <string_view>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"

namespace atomic {

// Reads the namelist group BASICN of "Atomic-Models-ASCII/BASICN" under
// ABDIR and checks the five dimensions it declares (149, 30, 8, 50, 394);
// a mismatch stops with "CHECK BASIC DATA!".
void BASICR2(std::string_view ABDIR, BASICDAT& basic);

// The listing of the BASICN data (the entry point that prints them): the
// dimensions, one row per element and one per ion.
void print_basic_data(const BASICDAT& basic, core::OutputChannel& out);

// Level lists from "atomnl2" (unit 4, rewound first) for every ion with
// NLEVI(i) > 0.
void SUBNL2(const core::Array1<int>& NLEVI, LEVDAT& levdat, fortio::TextInput& unit4);

// Lines from "atomgf3" (unit 8), read only while NITB = 0, after which
// "RLINE" and the process's CPU time are printed to `out`; on every call the
// level-pair index LINTR(j, s) of each line of each treated ion, and
// XMULTIJ(1, s) := 0 for all slots. OPTJSIN false stops after that.
void RLINE(const core::Array1<int>& NLINI, const core::Array1<int>& NLEVI,
           const core::Array1<int>& ISLOT, int NITB, bool OPTJSIN, ATLINE& atline,
           core::Array2<int>& LINTR, core::Array2<double>& XMULTIJ, fortio::TextInput& unit8,
           core::OutputChannel& out);

// Dielectronic data from "atomnldr" (unit 9, rewound first); the counts per
// ion are NDRLEV and NDRTR of ATDR.
void RLINEDR(const core::Array1<int>& ISLOT, ATDR& atdr, fortio::TextInput& unit9);

// Collision data from "atomcol" (unit 13), read only while NITB = 0, after
// which "SUB13" and the process's CPU time are printed to `out`; on every
// call the level-pair index COLTR(j, s) of each collision transition.
void SUB13(const core::Array1<int>& NCOLI, const core::Array1<int>& NLEVI,
           const core::Array1<int>& ISLOT, int NITB, ATCOL& atcol, core::Array2<int>& COLTR,
           fortio::TextInput& unit13, core::OutputChannel& out);

// Position (from 1) of the level pair (low, up) among all pairs low < up of
// an ion, ordered by lower and then upper level, built for the transitions
// of one slot grouped by lower level in increasing order: for k = 1 to
// nlev - 1, the NPERLV(k) transitions starting at the running pointer get
// the index when the pointer's lower level is k. Transitions found out of
// place keep index 0.
void build_pair_index(int ntrans, int nlev, int s, const core::Array2<int>& LOW,
                      const core::Array2<int>& UP, const core::Array2<int>& NPERLV,
                      core::Array2<int>& INDEX);

}  // namespace atomic
