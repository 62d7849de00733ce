// \brief What the sample model's acceptance test measures and its references:
// the star's parameters from the model's files, its luminosity, mass,
// Eddington factor and escape speed, the mass-loss recipe of Vink et al.
// (2000), the flux-conservation table of the NLTE listing, the frequency
// integral of the merged spectrum and the first difference of two runs.
// The readers throw std::runtime_error on a file or listing they cannot use.
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sampletest {

// The whole file as bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& p);

// One measured value of an acceptance test, on a line starting "sample: "
// where scripts/test-sample collects them.
inline void report(const std::string& line) { std::cout << "sample: " << line << std::endl; }

// The values written one after another, five significant digits.
template <class... T>
std::string str(const T&... v) {
  std::ostringstream s;
  s.precision(5);
  (s << ... << v);
  return s.str();
}

// The star as the programs of a model were given it.
struct Star {
  double TEFF = 0.0;        // effective temperature, K
  double LOGG = 0.0;        // log10 of the surface gravity, cgs
  double RSTAR_RSUN = 0.0;  // photospheric radius, solar radii
  double YHE = 0.0;         // helium abundance by number, n_He/n_H
};

// Teff, log g and R/Rsun from the first record of the wind program's input
// "INP4" and YHE from the abundance file "ABUNDAN" of the data folder.
Star read_star(const std::filesystem::path& data);

double radius(const Star& s);      // cm
double luminosity(const Star& s);  // erg/s, 4 pi R^2 sigma Teff^4
double mass(const Star& s);        // g, g R^2 / G

// Electron-scattering opacity per gram of fully ionised hydrogen and helium
// with n_He/n_H = YHE: sigma_T (1 + 2 YHE) / (m_H (1 + 4 YHE)), cm^2/g.
double electron_scattering_opacity(double YHE);

// Gamma_e = sigma_e L / (4 pi c G M) of a star of luminosity L (erg/s) and
// mass M (g).
double eddington_factor(double L, double M, double YHE);

// sqrt(2 G M (1 - Gamma_e) / R), cm/s, for M in g and R in cm.
double escape_speed(double M, double R, double gamma_e);

// The arguments of the mass-loss recipe.
struct VinkStar {
  double L_LSUN = 0.0;          // luminosity, solar luminosities
  double M_MSUN = 0.0;          // mass, solar masses
  double VINF_OVER_VESC = 0.0;  // terminal over escape speed
  double TEFF = 0.0;            // K
  double Z_ZSUN = 1.0;          // metallicity, solar units
};

// log10 of the mass-loss rate in solar masses per year on the hot side of
// the bistability jump (27.5 kK < Teff < 50 kK), Vink, de Koter & Lamers
// (2000, A&A 362, 295), their eq. 24.
double vink_log_mdot(const VinkStar& s);

// The column "L-S/Lc" (total over stellar-core luminosity) of the last
// "FLUXRATIOS" table in the NLTE program's listing, one value per depth
// point in the table's order; empty when the listing has no such table.
std::vector<double> last_luminosity_ratios(const std::string& listing);

// The merged spectrum "MERGESPEC": wavelengths (Angstrom, descending) and
// the Eddington flux H_nu (erg/(cm^2 s Hz)) of each row, with the star's
// flux HSTAR, Teff and the factor FLXSCAL of its header (the merged flux's
// integral over HSTAR before the rows were divided by it).
struct MergedSpectrum {
  std::vector<double> lambda;
  std::vector<double> H;
  double HSTAR = 0.0;
  double TEFF = 0.0;
  double FLXSCAL = 0.0;
};
MergedSpectrum read_merged_spectrum(const std::filesystem::path& file);

// The trapezoidal integral of f over frequency nu = c / lambda for a grid of
// wavelengths in Angstrom, in either order.
double frequency_integral(const std::vector<double>& lambda, const std::vector<double>& f);

// The boundary values of the last sweep, "INPUT_FLUX": wavelengths
// (Angstrom) and the intensity entering along the central ray at the inner
// boundary (erg/(cm^2 s Hz sr)): in the nebula the star's emergent 4 H_nu.
struct InputFlux {
  std::vector<double> lambda;
  std::vector<double> XICORE;
};
InputFlux read_input_flux(const std::filesystem::path& file);

// The number of photons per second and unit area of a surface whose
// emergent flux is pi I_nu, counted shortward of lambda_max (Angstrom):
// pi times the trapezoidal integral of I_nu / (h nu) over frequency, the
// grid (Angstrom, either order) cut at lambda_max with I_nu taken linear.
double photon_flux_shortward(const std::vector<double>& lambda, const std::vector<double>& I_nu, double lambda_max);

// The case B recombination coefficient of hydrogen, cm^3/s, at T (K): the
// fit of Hui & Gnedin (1997, MNRAS 292, 27) to the rates of Ferland et al.
// (1992, ApJ 387, 95).
double alpha_B(double T);

// The radius at which `ratio` (one value per radius) first falls below half
// its value at the first radius, linear between the bracketing points;
// nothing when it does not within the grid.
std::optional<double> half_value_radius(const std::vector<double>& r, const std::vector<double>& ratio);

// Hydrogen's ionised fraction H II/H per depth point (index 0 = depth point
// 1, the innermost) from the last pass of the ionisation report "IONTEST":
// under "Depth Point: L T", the line of element 1 holds H I/H and H II/H as
// its first two fractions. Throws when the report has no complete pass.
std::vector<double> hydrogen_ionised_fraction(const std::string& iontest);

// One complete job of the driver, headless: the input file copied into the
// model folder (made anew; the model takes its name from the folder's),
// the model kind ("hot-star", "supernova" or "nebula") and the number of
// threads; the driver's listing goes to "headless.txt" of the folder.
struct JobRun {
  unsigned threads = 0;
  std::filesystem::path model;
  int status = -1;
  double seconds = 0.0;
};
JobRun run_complete_job(const std::filesystem::path& model, const std::filesystem::path& input,
                        const std::string& kind, unsigned threads);

// The text without the lines that hold "CPU-TIME" (a run's timings).
std::string without_cpu_time_lines(const std::string& text);

// Where `b` first differs from `a` ("line N: 'a's line' against 'b's line"),
// nothing when they are equal byte for byte.
std::optional<std::string> first_difference(const std::string& a, const std::string& b);

// The first difference between the model folders of two runs: the files of
// their "data" folders (the set of names, then each file's bytes in name
// order) and their listings "out.txt" without the CPU-time lines; the
// message names the file and the line. Nothing when they agree.
std::optional<std::string> first_difference_of_runs(const std::filesystem::path& a, const std::filesystem::path& b);

// The departure coefficients of every level at depth point L (1 = the
// innermost) from "ODQSEQ", the NLTE program's table of 151 levels x 30
// elements x 41 depth points behind a record with the depth count; the
// slots of levels that no element has hold 0 and are left out.
struct DepartureCoefficient {
  int element = 0;  // atomic number
  int level = 0;    // index in the element's level list
  double b = 0.0;
};
std::vector<DepartureCoefficient> departure_coefficients_at(const std::filesystem::path& odqseq, int L);

// One complete job of the sample's convergence loop as scripts/run-sample
// prints it: "run-sample: job N: Mdot X Msun/yr, v_inf Y km/s, k K, alpha
// A, delta D, max|L/Lc-1| F before the renormalisation, T s".
struct SampleJob {
  int job = 0;
  double MDOT = 0.0, VINF = 0.0, K = 0.0, ALPHA = 0.0, DELTA = 0.0, FLUX_ERROR = 0.0, SECONDS = 0.0;
};
std::vector<SampleJob> sample_jobs(const std::string& run_sample_output);

}  // namespace sampletest
