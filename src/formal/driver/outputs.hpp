// \brief What a formal-solution call leaves behind besides the kept arrays:
// the spectrum file ("STOMINE" in blocking mode, "STOFLUX" for the windows),
// the per-frequency tables of the line pass with their zero-flux check, the
// frequency integrals per depth and the flux test of the blocking mode, the
// blocking grid and the table of the J and H corrections.
#pragma once

#include <array>
#include <filesystem>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/model/blocks.hpp"
#include "formal/spectrum/emergent_spectrum.hpp"

namespace formal {

// The strongest line met on a stretch of the central ray: element (0 for
// none), ionisation stage, wavelength (Angstrom) and its strength LINESTR.
struct StrongLine {
  int element = 0;
  int stage = 0;
  double wavelength = 0.0;
  double LINESTR = 0.0;
};

// What the line pass of one grid point hands to the tables: the moments J,
// H+ and H- and the line-force sum D per formal depth (depth 1 only for the
// windows); on the central ray, the strongest line of the interval starting
// at each depth with that interval's optical depth, the point where the
// optical depth from the observer first exceeds 1 with the strongest line of
// the interval starting there (blocking mode), and, for the windows, the
// point where the march ended and the strongest line met before optical
// depth 1 with its sub-step optical depth OPAMAX.
struct LinePassPoint {
  core::Array1<double> J{NDMAX}, Hplus{NDMAX}, Hminus{NDMAX}, D{NDMAX};
  std::array<StrongLine, NDMAX> zone{};
  core::Array1<double> zone_tau{NDMAX};
  int tau1_point = 0;
  StrongLine tau1_line;
  int march_end = 0;
  StrongLine thick_line;
  double OPAMAX = 0.0;
};

// The spectrum file: the point count, two empty lines, then per point the
// wavelength, HTOT, HCONT and FNORM (point K at index K - 1 of `s`). Replaces an earlier file whole; a
// failed write stops with "FORMAL: CANNOT WRITE <file>".
void write_spectrum_file(const std::filesystem::path& path, const core::Array1<double>& WAVEL, int NFACT,
                         const EmergentSpectrum& s);

// The blocking grid: FREQBL(NFACT + 1 - K) = 1e8 / WAVEL(K), ascending in
// wavenumber.
void fill_FREQBL(const core::Array1<double>& WAVEL, int NFACT, KeptArrays& kept);

// The nine depths of the blocking table: 1 and IDXMOD(6), ..., IDXMOD(41).
std::array<int, 9> printed_depths(const core::Array1<int>& IDXMOD);

// The depth-dependent model values the tables read (formal depth order).
struct TableModel {
  const core::Array1<double>& RR;     // r/R*
  const core::Array1<double>& WDILF;  // geometric dilution factor
  int NSOUND = 0;
};

// The announcement of the blocking table, printed before the line pass.
void print_blocking_preamble(core::OutputChannel& out);

// Blocking mode, grid point K of the line pass: the zero-flux check at the
// nine depths and, for K = 1, every 20th K or every K with OPTALD, the
// table rows against the continuum moments XJ(K, L), XH(K, L) and the
// tau = 1 line. Stops with " FLUX.EQ.ZERO AND J.NE.0 IN NLTE !!!!" where the
// flux vanishes and the mean intensity does not.
void print_blocking_point(int K, double WAVELK, const std::array<int, 9>& depths, const TableModel& m,
                          const LinePassPoint& p, const core::Array2<double>& XJ, const core::Array2<double>& XH,
                          bool OPTALD, core::OutputChannel& out);

// The header of the window table, printed before the line pass.
void print_window_header(core::OutputChannel& out);

// Window mode, grid point K: the zero-flux check at depth 1 and the row
// with the radiation temperatures of J and H, the moments and FNORM(K).
void print_window_point(int K, double WAVELK, const TableModel& m, const LinePassPoint& p, double FNORMK,
                        core::OutputChannel& out);

// The frequency integrals per depth of the blocking mode (weights WNU in
// Hz): the continuum-pass flux and, of the line pass, H = H+ - H-, H+, H-
// and the line-force sum D. Added grid point by grid point in K order.
struct FluxIntegrals {
  core::Array1<double> HC{NDMAX}, H{NDMAX}, Hplus{NDMAX}, Hminus{NDMAX}, D{NDMAX};
  void add_continuum(int K, double WNUK, const core::Array2<double>& XH);
  void add_line(double WNUK, const LinePassPoint& p);
};

// The stellar values of the flux test.
struct FluxTestStar {
  double TEFF = 0.0;     // K
  double RSTARCM = 0.0;  // cm
  const core::Array1<double>& XNE;  // electron density per formal depth
};

// The flux test of the blocking mode: per depth, from the innermost point
// out, the luminosity with and without lines over the nominal one, the ratio
// of the inward to the outward flux and the line acceleration over the
// electron-scattering acceleration (log10), the sonic point marked.
void print_flux_test(const FluxIntegrals& f, const TableModel& m, const FluxTestStar& star, core::OutputChannel& out);

// The table of CORRJ and CORRH at depths 41, 2 and 1 per grid point.
void print_corrections(const core::Array1<double>& WAVEL, int NFACT, const KeptArrays& kept,
                       core::OutputChannel& out);

}  // namespace formal
