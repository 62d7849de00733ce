// \brief The set-up of a formal-solution call from its mode and its control
// file ("IX1" in blocking mode, "IX2" for the spectral windows): the line
// strength limits, the resolution, the windows and the turbulence, the
// treatment of lines whose upper level is not in the model atom, and the
// lower-boundary choice, each reported on the listing.
#pragma once

#include <filesystem>

#include "core/output_channel.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// What the set-up takes of the NLTE run: the turbulence of the blocking mode
// (VMICRO km/s, ATURB as a fraction of the terminal velocity VINFCM, cm/s)
// and whether the run is a restart without radiation field.
struct ControlRun {
  bool OPTBLOCK = true;
  double VMICRO = 10.0;
  double ATURB = 0.0;
  double VINFCM = 0.0;
  bool OPTNOP = false;
};

// What the control file and the mode give besides FORMCTL: the grid mode
// RESOL of the line list, the spectral range (windows only), and the
// turbulence (cm/s) with its depth law IVTVAR.
struct ControlValues {
  int IOPTION = 3;
  double RESOL = -1.0;
  double ANGSTMI = 0.0, ANGSTMA = 0.0;
  double VTMAX = 0.0, VTMIN = 0.0;
  int IVTVAR = 1;
};

// Reads the control file at `path` and prints the run description. The
// first line gives STRMIN1, STRMIN2, ASWITCH and X (2 when the line holds
// three values); blocking mode reads nothing more. For the windows, |X|
// window lines (lower and upper wavelength, resolution) and a turbulence
// line (VTMAX as a fraction of the terminal velocity, VTMIN km/s, IVTVAR)
// follow. Stops: " STRMIN1 > STRMIN2", " WRONG INPUT IVTVAR", more windows
// than the table holds, and a missing, short or unreadable file (message
// naming it).
ControlValues read_control_file(const std::filesystem::path& path, const ControlRun& run, FORMCTL& ctl,
                                core::OutputChannel& out);

// Lines without an upper level in the model atom: sets one of OPTEXDEP,
// OPTSBNU, OPTTWOLV from IULFOR (0 ignored, 1 S = 0, 2 S = B_nu(T), 3
// extrapolated departure coefficients, 4 two-level approximation). The
// blocking mode always takes the two-level approximation; a restart
// without radiation field cannot, and takes 3 instead. An illegal value
// becomes 3 or 4 likewise; the changed IULFOR stays for later calls.
void choose_upper_level_treatment(bool OPTNOP, bool OPTBLOCK, int& IULFOR, FORMCTL& ctl, core::OutputChannel& out);

// The fixed switches of the formal solution and its lower boundary: the
// NLTE model's own emergent intensities ("VUR").
void choose_lower_boundary(FORMCTL& ctl, core::OutputChannel& out);

}  // namespace formal
