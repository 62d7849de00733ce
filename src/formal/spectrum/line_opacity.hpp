// \brief Opacity and source function of the lines of the reduced list at
// every depth of the formal solution (OPACITL): from the NLTE occupation
// numbers with stimulated emission, an upper level outside the model atom
// treated as the run chose, and near-inverted populations replaced by their
// local-equilibrium values.
#pragma once

#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/linelist/frequency_grid.hpp"
#include "formal/linelist/line_strength.hpp"
#include "formal/linelist/line_tables.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// The data of every line of the reduced list that the rays need, column j
// for line j of the list: the frequency-integrated opacity OPAL, measured in
// units of the terminal-velocity shift and per R* (OPAL x_l exp(-x^2)/sqrt(pi)
// is the opacity per R* at x Doppler widths from the centre, x_l the Doppler
// widths per unit of that shift; OPAL over the gradient of the projected
// velocity, in VMAX per R*, is the Sobolev optical depth), the source
// function SLINE (erg cm^-2 s^-1 Hz^-1 sr^-1) per formal depth, the terminal
// velocity over the element's reference Doppler velocity VRATIO, the line
// wavelength WLSLOT (Angstrom), IELION = 10 element + stage and the element
// KEL. A line that acts at no grid point is left empty.
struct LineOpacityTable {
  int NLINES = 0;
  core::Array2<double> OPAL, SLINE;
  core::Array1<double> VRATIO, WLSLOT;
  core::Array1<int> IELION, KEL;
  explicit LineOpacityTable(int nlines, int ND = NDMAX)
      : NLINES(nlines),
        OPAL(ND, nlines > 0 ? nlines : 0),
        SLINE(ND, nlines > 0 ? nlines : 0),
        VRATIO(nlines > 0 ? nlines : 0),
        WLSLOT(nlines > 0 ? nlines : 0),
        IELION(nlines > 0 ? nlines : 0),
        KEL(nlines > 0 ? nlines : 0) {}
};

// What the line opacities read: the hydrogen density and temperature per
// formal depth (1 = outermost), the control values (OPTTWOLV, OPTEXDEP,
// OPTSBNU) and model scalars (VMAX, TFLOW, VDOP), the NLTE run (occupation
// numbers, departure coefficients, radiation field and per-depth factors,
// in the NLTE depth order; its OPTBLOCK says blocking mode), the ion
// catalogue and level energies, the level offsets; OPTNOP when the run has
// no radiation field, OPTALD to report inverted populations.
struct LineOpacityInput {
  const core::Array1<double>& XNH;
  const core::Array1<double>& TEMP;
  const FORMCTL& ctl;
  const FORMPAR& par;
  const StrengthField& field;
  const atomic::IONCAT& ioncat;
  const atomic::LEVDAT& levdat;
  const FLINES& flines;
  bool OPTNOP = false;
  bool OPTALD = false;
  int N = NDMAX;  // depth points
};

// Fills column j of `t` for `line`. Populations within 10 % of inversion
// (and zero ones) give the line its LTE opacity and Planck source
// function; a negative upper population, and with OPTALD an inversion or
// near inversion, is reported once. Stops: a line without upper level to
// be treated as a two-level atom in a run without radiation field; a level
// outside the occupation table.
void OPACITL(int j, const KeptLine& line, const LineOpacityInput& in, LineOpacityTable& t, core::OutputChannel& out);

// OPACITL for every line that acts at some grid point 1..NFACT (the lines
// of the index spans of the velocity bins), each once, before the
// wavelength points run in parallel: the lines side by side, their reports
// and the first stop in list order, as in a run line after line.
LineOpacityTable line_opacities(const std::vector<KeptLine>& lines, const LineIndex& index, int NFACT,
                                const LineOpacityInput& in, core::OutputChannel& out);

// The first and last line of the list that act at grid point K (from the
// first velocity bin to the last); last < first when none does.
struct ActingRange {
  int first = 1, last = 0;
};
ActingRange acting_lines(const LineIndex& index, int K, int NLINES);

}  // namespace formal
