// \brief The formal solution's run (FORMAL), in blocking mode between the
// blocking passes and for the spectral windows at the end of the run: its
// set-up from the control file, the final model, the lower boundary, the
// rays, the Doppler widths, the line data and the continuum tables, and its
// closing outputs.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/driver/continuum_tables.hpp"
#include "formal/driver/control_file.hpp"
#include "formal/driver/outputs.hpp"
#include "formal/linelist/line_data.hpp"
#include "formal/model/blocks.hpp"
#include "formal/model/lower_boundary.hpp"
#include "formal/model/model_input.hpp"
#include "formal/model/ray_grid.hpp"
#include "formal/spectrum/line_opacity.hpp"
#include "formal/spectrum/emergent_spectrum.hpp"
#include "formal/spectrum/ray_integration.hpp"
#include "nltedata/blocks.hpp"

namespace formal {

// What a call takes of the NLTE run besides its memory: the data directory,
// the run's folder (control files, "FINFIELD", the model file, "INPUT_FLUX",
// "OPASEQ", "HNU_FLUX" and the spectrum files), the options, the number of
// core rays, the line-window factors and the abundances (element, NLTE
// depth), and in supernova mode the opacity ratio of the last continuum
// sweep (none otherwise: OPRATIO stays 0).
struct FormalOptions {
  std::string ABDIR;
  std::filesystem::path folder;
  double VMICRO = 10.0, ATURB = 0.0;
  double VINFCM = 0.0;  // terminal velocity (cm/s)
  bool OPTNOP = false;
  bool OPTALD = false;
  int ISAMP1 = 1;
  double SOPASN = 1.0;
  int IBSN = 0;
  bool OPTNEB = false;  // a nebula's shell
  double RATNEB = 0.0;  // a nebula: stellar over the shell's inner radius
  double FLUXFAC = 1.0;
  double WAVRED = 0.0;
  int NCORE = 5;
  double WFACLO = 1.0, WFACHI = 1.0;
  const core::Array2<double>& ABUNR;
  const SweepOpacityRatio* opratio = nullptr;
};

// The model side of a call (steps up to the Doppler widths): the mode, the
// control values, the final model, the rays and angle weights, the Doppler
// width ratios (element, depth) and the lower wavelength of the lines taken.
struct FormalModelSetup {
  bool OPTBLOCK = true;
  ControlValues control;
  FormalModel model;
  RayGrid rays;
  core::Array2<double> DOPRAT{NELEM, NDMAX};
  double WLMIN = 0.0;
  explicit FormalModelSetup(int NCORE) : rays(NDMAX, NCORE) {}
};

// The banner, the control file ("IX1" in blocking mode, "IX2" for the
// windows), the upper-level treatment (IULFOR may change for the rest of the
// run), the lower-boundary choice, the final model, the lower-boundary table
// (from the sampling points in blocking mode, `sampled`, else from
// "INPUT_FLUX"), the rays, the velocity-gradient depth of the line strengths
// and the Doppler widths.
FormalModelSetup prepare_model(bool OPTBLOCK, const FormalOptions& o, int& IULFOR, const SampledFluxes* sampled,
                               FormalBlocks& fb, core::OutputChannel& out);

// The line side of a call: the line data (grid, line list and index), the
// frequency weights WNU (Hz) of the grid, the continuum tables with every
// grid point's place in them (KOPAC, YOPAC), the inner boundary choice
// OPTDIFF, the dilution factors and the nine printed depths.
struct FormalLineSetup {
  LineData lines;
  core::Array1<double> WNU{NFLXMAX};
  FormalContinuum continuum;
  core::Array1<double> YOPAC{NFLXMAX};
  core::Array1<int> KOPAC{NFLXMAX};
  bool OPTDIFF = false;
  core::Array1<double> WDILF{NDMAX};
  std::array<int, 9> depths{};
};

// The line data (the kept arrays allocated anew; more than 200 lines acting
// on one grid point stop with "ILMAX.GT.200"), NFBL the grid size, the
// weights, the continuum tables (from `comlb4` in blocking mode, else from
// "OPASEQ", with the sweep's opacity ratio when it is given), the bottom optical depth and the per-depth preparations.
void prepare_lines(const FormalModelSetup& ms, const FormalOptions& o, const nlte::COMLB4* comlb4,
                   const StrengthField& field, FormalBlocks& fb, FLINES& flines, int& NFBL, FormalLineSetup& ls,
                   core::OutputChannel& out);

// The depth of the steepest velocity gradient over the model's index array
// (the last of equal ones), where the line strengths are reported.
struct SteepestGradient {
  double GRADMAX = 0.0;
  int LGRADMAX = 1;
};
SteepestGradient steepest_gradient(const core::Array1<double>& DVDR, const core::Array1<int>& IDXMOD);

// The geometric dilution factor (1 - sqrt(1 - 1/r^2))/2 per depth.
void dilution_factors(const core::Array1<double>& RR, core::Array1<double>& WDILF);

// What the two passes leave for the closing outputs: the emergent spectrum
// and, in blocking mode, the frequency integrals per depth.
struct FormalResults {
  EmergentSpectrum spectrum;
  FluxIntegrals integrals;
};

// What the passes take of the NLTE run besides the line data's field: the
// radiation-field arrays that receive the continuum pass's moments at the
// grid index K (formal depths: all of them in blocking mode, depth 1 for
// the windows) and give them back to the blocking factors and the
// normalised flux, the dilution data of the blocking factors, and the
// catalogue and level energies of the line opacities.
struct FormalField {
  core::Array2<double>& XJ;
  core::Array2<double>& XH;
  const nlte::HYDGRID& hyd;
  const atomic::IONCAT& ioncat;
  const atomic::LEVDAT& levdat;
};

// The strength printed for a line of the list (element 0 for none): the
// decimal logarithm of its opacity at the line-strength depth times its
// velocity ratio, -99.99 when that is not positive.
StrongLine strong_line(int j, const LineOpacityTable& lines, int LSTRENGTH);

// The two passes over the grid through the parallel loop: the continuum
// pass (its moments kept in XJ and XH, and in blocking mode its frequency
// integral), the line opacities, then the line pass with the emergent
// spectrum, in blocking mode the blocking grid, the blocking factors and
// the frequency integrals, and the per-frequency tables of both modes.
void run_passes(const FormalModelSetup& ms, const FormalLineSetup& ls, const FormalOptions& o,
                const StrengthField& field, const FormalField& ff, FormalBlocks& fb, const FLINES& flines,
                FormalResults& r, core::OutputChannel& out);

// After the line pass: the spectrum file ("STOMINE" in blocking mode, else
// "STOFLUX"), for the windows of a run with radiation field the merged
// spectrum, in blocking mode the flux test and, with OPTALD, the table of
// the J and H corrections.
void finish_formal(const FormalModelSetup& ms, const FormalLineSetup& ls, const FormalOptions& o,
                   const FormalResults& r, const FormalBlocks& fb, core::OutputChannel& out);

// FORMAL: the whole run of one call, from the control file to the outputs.
// In blocking mode `sampled` and `comlb4` are the NLTE run's sampling points
// and continuum tables (read, never changed); the windows read their files.
// IULFOR may change for the rest of the run (the line data see the changed
// value and the mode in their copy of `field`); NFBL becomes the grid size.
void FORMAL(bool OPTBLOCK, const FormalOptions& o, int& IULFOR, const SampledFluxes* sampled,
            const nlte::COMLB4* comlb4, StrengthField field, const FormalField& ff, FormalBlocks& fb,
            FLINES& flines, int& NFBL, core::OutputChannel& out);

}  // namespace formal
