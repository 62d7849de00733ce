// \brief The restart files of the NLTE program: the occupation numbers
// ("OCCSEQ") and departure coefficients ("ODQSEQ") of the last blocking
// pass, the flux-correction factor ("FLUXCORR") and the sampled line
// opacities ("OPASAMP"), their writers and the readers of a later run
// (RESTORE, SAMPREAD).
#pragma once

#include <filesystem>

#include "core/array.hpp"
#include "core/capacities.hpp"
#include "core/output_channel.hpp"

namespace nlte {

inline constexpr int NLEVMAX = 151;   // levels of one element
inline constexpr int NSAMPMAX_FILE = 2000;  // sampling points a file may hold

// Departure coefficients and occupation numbers (cm^-3) per level, element
// and depth point.
struct OCCDAT {
  core::Array3<double> DEPCO{NLEVMAX, core::NELEM, core::NDMAX};
  core::Array3<double> OCC{NLEVMAX, core::NELEM, core::NDMAX};
};

namespace files {

// The names of the files in the model's data folder.
struct RunFolder {
  std::filesystem::path dir;
  std::filesystem::path operator/(const char* name) const { return dir / name; }
};

// "OCCSEQ" or "ODQSEQ": a record holding NTZ, then the whole table
// A(151, 30, 41) as one record (OCCCRAY, DEPCRAY with the NTZ record).
void write_level_table(const std::filesystem::path& path, int NTZ, const core::Array3<double>& A);

// Reads such a file: returns its depth count and fills the whole table.
// A missing, short or damaged file stops the run naming it.
int read_level_table(const std::filesystem::path& path, core::Array3<double>& A);

// "FLUXCORR": one list-directed line with the flux-correction factor.
void write_flux_correction(const std::filesystem::path& path, double FLUXCORR);
double read_flux_correction(const std::filesystem::path& path);

// RESTORE: the flux correction, the occupation numbers and the departure
// coefficients of an earlier run, with the lines that report the depth
// counts of the two tables. A missing or short file stops the run.
void RESTORE(const RunFolder& folder, double& FLUXCORR, OCCDAT& occ, core::OutputChannel& out);

// The sampled line opacity and emissivity per depth point and sampling
// point.
struct OpacitySample {
  core::Array1<double> XSAMP{NSAMPMAX_FILE};               // sampling wavelengths, Angstrom
  core::Array2<double> OPAS1{core::NDMAX, NSAMPMAX_FILE};  // line opacity (L, j)
  core::Array2<double> OPAS2{core::NDMAX, NSAMPMAX_FILE};  // line emissivity (L, j)
};

// The sampling count and the window of the lines sampled (Angstrom).
struct SamplingWindow {
  int NSAMP = 0;
  double WAVBLUE = 0.0, WAVRED = 0.0;
};

// "OPASAMP" of the sampling of the line list: the counts and the window,
// then 1.2 HYDN(L), XSAMP and both tables for NTZ depth points.
void write_opacity_sample(const std::filesystem::path& path, int NTZ, const SamplingWindow& w,
                          const core::Array1<double>& HYDN, const OpacitySample& s);

// SAMPREAD: the window and the tables from "OPASAMP" for a run of NTZ
// depth points. A file of another depth count stops the run; a sampling
// count other than the run's replaces it, with a line saying so. Returns
// the first and last sampling wavelengths (SLFIRST, SLLAST).
struct SampleLimits {
  double SLFIRST = 0.0, SLLAST = 0.0;
};
SampleLimits SAMPREAD(const std::filesystem::path& path, int NTZ, SamplingWindow& w, OpacitySample& s,
                      core::OutputChannel& out);

}  // namespace files
}  // namespace nlte
