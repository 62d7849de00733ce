// \brief The files that the NLTE program keeps open through a run (its unit
// table): the opacities and boundary values of the last sweep for the formal
// solution ("OPASEQ", "INPUT_FLUX", "OPACITY.DAT"), the flux blocks
// ("HNU_FLUX") and the ionisation report ("IONTEST").
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "core/array.hpp"
#include "fortio/record_file.hpp"
#include "nlterun/files/restart_files.hpp"

namespace nlte::files {

// What the transfer hands over for frequency IFR of a sweep (all per
// stellar radius, as the transfer uses them).
struct SweepFrequency {
  int NITC = 0, NIT = 0, LASTIT = 0;  // phase, iteration, last iteration of the phase
  std::span<const double> chi;        // total continuum extinction chi(L), NTZ values
  std::span<const double> etaJ2;      // emission with the scattering term taken with XJ2
  std::span<const double> ETAFJ;      // emission with the scattering term taken with XJ
  double WLCM = 0.0;                  // wavelength, cm
  int IFR = 0, NF = 0;                // frequency index and count of the sweep
  double V1 = 0.0, V2 = 0.0;          // boundary value of the transfer, radiation temperature (K)
  int KSAMP = 0;                      // sampling point of the frequency, 0 for none
  double RSTAR = 0.0;                 // cm
  double CHIC1 = 0.0;                 // extinction at depth point 1 with the line-blocking terms
  double OPASNR = 0.0;                // supernova opacity scale of the sweep
};

// The formal-solution columns of the continuum and line tables that the
// sweep fills at the sampling points: the boundary values per column and
// the extinction, emissivity and emission with XJ per depth and column.
struct SamplingColumns {
  core::Array1<double>& FSVAL1;
  core::Array1<double>& FSVAL2;
  core::Array1<double>& FSVAL3;
  core::Array2<double>& CHILB;
  core::Array2<double>& ETALB;
  core::Array2<double>& FSTAB;
};

// One block of "HNU_FLUX": the emergent flux per frequency and the
// Rosseland depth scale with the luminosity ratio per depth point.
struct FluxBlock {
  int NTZ = 0, NF = 0, NSFIRST = 0, NSLAST = 0;
  const core::Array1<double>& LLCORE;  // luminosity ratio per depth point
  const core::Array1<double>& FREQ;    // Kayser
  const core::Array2<double>& XH;      // Eddington flux (frequency, depth)
  const core::Array1<double>& XHOUT;   // flux at the outer grid point
  const core::Array1<double>& R;       // radius per depth point
  const core::Array1<double>& TAUROS;  // Rosseland optical depth
  double HSTAR = 0.0, RSTAR = 0.0, TEFF = 0.0;
};

// The unit table (SUBOPEN): "IONTEST" and "HNU_FLUX" are begun empty and
// collect the whole run; "OPASEQ", "INPUT_FLUX" and "OPACITY.DAT" are
// written whole at the end of the sweep that writes them, so that an
// earlier run's copies stay until new ones are complete. "OCCSEQ",
// "ODQSEQ", "OPASAMP" and "FLUXCORR" are written whole by their writers.
class ResultFiles {
 public:
  ResultFiles(RunFolder folder, bool OPTSN);
  ~ResultFiles();
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;

  const RunFolder& folder() const { return folder_; }

  // The opacities, emissivities and boundary values of frequency f.IFR in
  // the final iteration of phase 2 (NIT > LASTIT): "OPASEQ", "INPUT_FLUX"
  // and, for a supernova, "OPACITY.DAT"; the first frequency starts the
  // files anew and KJCT1 becomes KJCT + 1 once; a sampling point fills its
  // column NSAMP - KSAMP + 1 of `cols`. Nothing happens in other iterations.
  void OPAWRIT(const SweepFrequency& f, int NTZ, int NSAMP, int KJCT, int& KJCT1, const SamplingColumns& cols);

  // One block of "HNU_FLUX", numbered from 1 in the run.
  void FLUXWRIT(const FluxBlock& b);

  // "IONTEST": the element line with the nine stage values, the header of
  // blocking pass NITB and the line of depth point L.
  void IONWRIT(int K, const std::array<double, 9>& A);
  void IONWRIT_pass(int NITB);
  void IONWRIT_depth(int L, double T, double LLCORE);

  // SUBREW: the intermediate files start from their beginning again (a
  // sweep left unfinished is dropped).
  void SUBREW();
  // SUBCLOS: the end of the run; a failed write of the reports stops it.
  void SUBCLOS();

 private:
  struct Sweep;
  void append(std::ofstream& f, const char* name, const std::string& text);

  RunFolder folder_;
  bool OPTSN_;
  std::ofstream iontest_, hnu_flux_;
  int block_ = 1;
  std::unique_ptr<Sweep> sweep_;
};

}  // namespace nlte::files
