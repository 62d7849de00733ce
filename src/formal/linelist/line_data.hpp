// \brief The line data of one formal-solution run (OPAIND): the model's
// densities and stages, the level tables of the catalogue, the pass over the
// binary line list that reduces it, the core half-width of the strongest
// line, the wavelength grid, the statistics of the reduced list and the
// index of the lines acting at every grid point.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/linelist/frequency_grid.hpp"
#include "formal/linelist/line_reduction.hpp"
#include "formal/linelist/line_strength.hpp"
#include "formal/linelist/line_tables.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// What a run asks of the line data: the data directory and the model file,
// the effective temperature, the lines per record of the reduced list, the
// lower wavelength of the lines taken, the spectral range and the grid mode
// (see frequency_grid), blocking mode or spectral windows, and of the NLTE
// run the line-window factors and whether it has a radiation field
// (OPTNOP: none).
struct LineDataRequest {
  std::string ABDIR;
  std::filesystem::path tmodel = "TMODEL";
  int ND = NDMAX;
  double TEFF = 0.0;
  int IRECL1 = IRECL1_DEFAULT;
  double WLMIN = 0.0;
  double ANGSTMI = 0.0, ANGSTMA = 0.0, RESOL = -1.0;
  bool OPTBLOCK = true;
  double WFACLO = 1.0, WFACHI = 1.0;
  bool OPTNOP = false;
};

// What the formal solution gets back: the bin edges, the electron and
// hydrogen densities and the stages treated (formal depth order), the reduced
// list (in wavelength order) with its records, the limits of the lines
// taken, the core half-width XCORE of the strongest line in Doppler widths,
// the range and step as the grid mode left them, the grid and the line
// index with MAXNL.
struct LineData {
  VelocityBins VFRAC{};
  core::Array1<double> XNEF{NDMAX}, HYDN{NDMAX};
  core::Array2<int> ILOW{NDMAX, NELEM}, IMAX{NDMAX, NELEM};
  std::vector<KeptLine> lines;
  int NLINES = 0;
  RecordLayout records;
  double WLMIN = 0.0, WLMAX = 0.0;
  double XCORE = 1.0;
  double ANGSTMI = 0.0, ANGSTMA = 0.0, RESOL = 0.0;
  WavelengthGrid grid;
  LineIndex index;
};

// The upper wavelength of the lines taken: ANGSTMA in blocking mode, else
// widened by the terminal velocity and five hydrogen Doppler widths.
double upper_line_limit(double ANGSTMA, bool OPTBLOCK, double VMAX, double VDOP1);

// The pass over the binary line list "Line-List-Bin-Source/" under ABDIR:
// from the first block that reaches above reduction's WLMIN, every block to
// the reduction until it has finished or the list has ended. Returns the
// number of blocks read.
int line_list_pass(const std::string& ABDIR, double WLMIN, LineReduction& reduction, core::OutputChannel& out);

// The x at which a Gaussian line of central strength SMAX becomes optically
// thin, SMAX exp(-x^2)/sqrt(pi) = 1; at least 1.
double core_half_width(double SMAX);

// OPAIND. Fills the level tables of `flines` (the offsets only for the
// elements the model treats; the others keep theirs). `field` is the NLTE
// run's radiation field and populations. Stops: "IRECL1 TOO LARGE",
// "WRONG DIMENSION IN HYDNO", and those of the reduction, the grid, the
// statistics and the index.
LineData OPAIND(const LineDataRequest& req, FLINES& flines, const FormalBlocks& fb, const StrengthField& field,
                core::OutputChannel& out);

}  // namespace formal
