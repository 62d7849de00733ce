// \brief The sample model's measures and references: the star from its
// files, the Vink et al. (2000) recipe, the escape speed, the listing's flux
// table, the merged spectrum's frequency integral and run comparisons.
#include "sample/sample_checks.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/abundan.hpp"
#include "core/constants.hpp"
#include "fortio/list_read.hpp"
#include "fortio/record_file.hpp"
#include "fortio/text_input.hpp"

namespace sampletest {

namespace fs = std::filesystem;
namespace cst = core::constants;

// A file that cannot be opened gives an empty string, not an exception; callers notice it by what
// they then fail to find in the text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Turns a failed read status into an exception, so a reader below cannot go on with values that
// were not read.
void require(const fortio::IoStatus& st) {
  if (!st.ok()) throw std::runtime_error(st.message);
}

fortio::TextInput open_text(const fs::path& file) {
  fortio::TextInput in(file);
  if (!in.is_open()) throw std::runtime_error("cannot open " + file.string());
  return in;
}

// A newline at the end of the text adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream s(line);
  return {std::istream_iterator<std::string>(s), std::istream_iterator<std::string>()};
}

// The carriage return counts as blank, so an empty line with a CR LF ending still ends a table.
bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The regular files of a folder by name, sorted.
std::set<std::string> file_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

// An empty list becomes "none", which keeps the message of first_difference_of_runs readable when
// one side has no extra files.
std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
  return s.empty() ? "none" : s;
}

}  // namespace

Star read_star(const fs::path& data) {
  Star s;
  fortio::TextInput in = open_text(data / "INP4");
  require(fortio::read_list(in, s.TEFF, s.LOGG, s.RSTAR_RSUN));
  if (!fs::exists(data / core::abundan::DEFAULT_FILE))
    throw std::runtime_error("no abundance file in " + data.string());
  // Entries 1 and 2 are hydrogen and helium. Their quotient is helium per hydrogen nucleus,
  // whatever common factor the abundances carry.
  const core::Array1<double> ABU = core::abundan::read_uniform(data / core::abundan::DEFAULT_FILE);
  s.YHE = ABU(2) / ABU(1);
  return s;
}

double radius(const Star& s) { return s.RSTAR_RSUN * cst::RSUN; }

double luminosity(const Star& s) {
  const double R = radius(s);
  return 4.0 * cst::PI * R * R * cst::SIGMA_SB * std::pow(s.TEFF, 4);
}

// Solves g = G M / R^2 for M. LOGG is the decimal logarithm of g in cgs units, so the result is in
// grams.
double mass(const Star& s) {
  const double R = radius(s);
  return std::pow(10.0, s.LOGG) * R * R / cst::GRAV;
}

// For YHE = 0.1 the factor on SIGMA_E / MHYD is 1.2 / 1.4, about 0.857.
double electron_scattering_opacity(double YHE) {
  // One electron per hydrogen nucleus and two per helium nucleus, over the
  // mass of one hydrogen and YHE helium nuclei (4 m_H each).
  return cst::SIGMA_E * (1.0 + 2.0 * YHE) / (cst::MHYD * (1.0 + 4.0 * YHE));
}

// L and M are in cgs units here, unlike the solar units of VinkStar.
double eddington_factor(double L, double M, double YHE) {
  return electron_scattering_opacity(YHE) * L / (4.0 * cst::PI * cst::CLIGHT * cst::GRAV * M);
}

// Radiation pressure on electrons lowers the effective mass by the factor 1 - gamma_e. At gamma_e
// = 1 the speed is zero, and above 1 the square root gives NaN.
double escape_speed(double M, double R, double gamma_e) { return std::sqrt(2.0 * cst::GRAV * M * (1.0 - gamma_e) / R); }

// Each term is scaled to a reference star: at 40000 K, 1e5 Lsun, 30 Msun, a speed ratio of 2 and
// solar metallicity the logarithms vanish and the result is -6.697. The arguments must be
// positive.
double vink_log_mdot(const VinkStar& s) {
  const double t = std::log10(s.TEFF / 40000.0);
  return -6.697 + 2.194 * std::log10(s.L_LSUN / 1e5) - 1.313 * std::log10(s.M_MSUN / 30.0) -
         1.226 * std::log10(s.VINF_OVER_VESC / 2.0) + 0.933 * t - 10.92 * t * t + 0.85 * std::log10(s.Z_ZSUN);
}

std::vector<double> last_luminosity_ratios(const std::string& listing) {
  const std::vector<std::string> lines = lines_of(listing);
  // The backward search leaves i one past the last line with the tag, so 0 means that no table
  // exists and lines[i] is the line after the tag.
  std::size_t i = lines.size();
  while (i > 0 && lines[i - 1].find("FLUXRATIOS:") == std::string::npos) --i;
  if (i == 0) return {};
  // The header names the columns; the rows follow it up to the next blank line.
  std::size_t column = 0;
  for (; i < lines.size(); ++i) {
    const std::vector<std::string> head = words_of(lines[i]);
    const auto at = std::find(head.begin(), head.end(), "L-S/Lc");
    if (at != head.end()) {
      column = static_cast<std::size_t>(at - head.begin());
      break;
    }
  }
  if (i == lines.size()) throw std::runtime_error("the last FLUXRATIOS table has no column L-S/Lc");
  ++i;
  while (i < lines.size() && is_blank(lines[i])) ++i;
  std::vector<double> ratios;
  for (; i < lines.size() && !is_blank(lines[i]); ++i) {
    const std::vector<std::string> row = words_of(lines[i]);
    // A row too short for the column gives an empty text, from which strtod converts nothing, so
    // it ends in the same exception as a malformed number.
    const char* text = row.size() > column ? row[column].c_str() : "";
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0')
      throw std::runtime_error("a row of the last FLUXRATIOS table without its L-S/Lc value: '" + lines[i] + "'");
    ratios.push_back(value);
  }
  return ratios;
}

MergedSpectrum read_merged_spectrum(const fs::path& file) {
  fortio::TextInput in = open_text(file);
  MergedSpectrum s;
  int block = 0, NTOT = 0, IFSAMP = 0, ILSAMP = 0;
  double RSTAR = 0.0;
  require(fortio::read_list(in, block, NTOT, s.FLXSCAL, IFSAMP, ILSAMP, s.HSTAR, RSTAR, s.TEFF));
  // The trapezoidal sum in frequency_integral needs two rows for one interval; with fewer it would
  // quietly return zero.
  if (NTOT < 2) throw std::runtime_error(file.string() + " holds " + std::to_string(NTOT) + " rows");
  for (int r = 0; r < NTOT; ++r) {
    // The last two columns are read to complete the row and then dropped.
    double lambda = 0.0, H = 0.0, continuum = 0.0, relative = 0.0;
    require(fortio::read_list(in, lambda, H, continuum, relative));
    s.lambda.push_back(lambda);
    s.H.push_back(H);
  }
  return s;
}

// Trapezoidal rule in frequency over a wavelength grid in Angstrom. The absolute width lets the
// grid run either way: from 1000 to 2000 Angstrom the step is about 1.5e15 Hz.
double frequency_integral(const std::vector<double>& lambda, const std::vector<double>& f) {
  if (lambda.size() != f.size()) throw std::invalid_argument("frequency_integral: grid and values differ in length");
  const double c_angstrom = cst::CLIGHT * 1e8;
  double sum = 0.0;
  for (std::size_t i = 1; i < lambda.size(); ++i)
    sum += 0.5 * (f[i - 1] + f[i]) * std::abs(c_angstrom / lambda[i] - c_angstrom / lambda[i - 1]);
  return sum;
}

InputFlux read_input_flux(const fs::path& file) {
  fortio::TextInput in = open_text(file);
  InputFlux f;
  int NF = 0;
  require(fortio::read_list(in, NF));
  if (NF < 2) throw std::runtime_error(file.string() + " holds " + std::to_string(NF) + " frequencies");
  for (int i = 0; i < NF; ++i) {
    int index = 0;
    double lambda = 0.0, XICORE = 0.0, TRAD = 0.0;
    require(fortio::read_list(in, index, lambda, XICORE, TRAD));
    f.lambda.push_back(lambda);
    f.XICORE.push_back(XICORE);
  }
  return f;
}

// Integrates pi I_nu / (h nu) over the frequencies above c / lambda_max, giving photons per unit
// area and time. The factor pi turns an intensity uniform over the outward hemisphere into a flux.
double photon_flux_shortward(const std::vector<double>& lambda, const std::vector<double>& I_nu, double lambda_max) {
  if (lambda.size() != I_nu.size())
    throw std::invalid_argument("photon_flux_shortward: grid and values differ in length");
  const double c_angstrom = cst::CLIGHT * 1e8;
  const auto photons = [&](double l, double I) { return I / (cst::HPLANCK * c_angstrom / l); };
  double sum = 0.0;
  for (std::size_t i = 1; i < lambda.size(); ++i) {
    double l1 = lambda[i - 1], l2 = lambda[i], I1 = I_nu[i - 1], I2 = I_nu[i];
    // Ordering the two ends by wavelength makes the cut at lambda_max work for rising and falling
    // grids alike.
    if (l1 > l2) std::swap(l1, l2), std::swap(I1, I2);
    if (l1 >= lambda_max) continue;
    if (l2 > lambda_max) {
      // The interval across the limit is cut there with a linearly interpolated intensity. Between
      // 900 and 920 Angstrom with the limit 911.753, I2 takes the weight 11.753 / 20 = 0.588.
      I2 = I1 + (I2 - I1) * (lambda_max - l1) / (l2 - l1);
      l2 = lambda_max;
    }
    sum += 0.5 * (photons(l1, I1) + photons(l2, I2)) * (c_angstrom / l1 - c_angstrom / l2);
  }
  return cst::PI * sum;
}

// Fit to hydrogen's case B recombination coefficient in cm^3/s, with T in K; at 10000 K lambda is
// 31.56 and the result about 2.59e-13.
double alpha_B(double T) {
  const double lambda = 2.0 * 157807.0 / T;
  return 2.753e-14 * std::pow(lambda, 1.5) / std::pow(1.0 + std::pow(lambda / 2.740, 0.407), 2.242);
}

// Half is measured against the first value, not against 1. The crossing is interpolated linearly:
// from 1.0 to 0.2 it lies 0.5 / 0.8 = 0.625 of the way along the step. Without a value below half
// the result is empty.
std::optional<double> half_value_radius(const std::vector<double>& r, const std::vector<double>& ratio) {
  if (r.size() != ratio.size() || r.empty()) throw std::invalid_argument("half_value_radius: bad grid");
  const double half = 0.5 * ratio.front();
  for (std::size_t i = 1; i < r.size(); ++i)
    if (ratio[i] < half) return r[i - 1] + (r[i] - r[i - 1]) * (ratio[i - 1] - half) / (ratio[i - 1] - ratio[i]);
  return std::nullopt;
}

std::vector<double> hydrogen_ionised_fraction(const std::string& iontest) {
  // The text may hold several passes; the last tag starts the final one.
  const std::size_t pass = iontest.rfind("NITB=");
  if (pass == std::string::npos) throw std::runtime_error("IONTEST: no pass");
  std::istringstream in(iontest.substr(pass));
  std::vector<double> fraction;
  std::string line;
  int depth = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Depth") {
      std::string point;
      words >> point >> depth;
      // Depth points must come as 1, 2, 3 and so on, so that a fraction's index is its depth point
      // minus one.
      if (!words || depth != static_cast<int>(fraction.size()) + 1)
        throw std::runtime_error("IONTEST: depth point out of order: '" + line + "'");
      // No real fraction is negative, so -1 marks a depth point whose hydrogen row has not come
      // yet; the check after the loop looks for it.
      fraction.push_back(-1.0);
    } else if (first == "1" && depth > 0) {
      double neutral = 0.0, ionised = 0.0;
      if (!(words >> neutral >> ionised)) throw std::runtime_error("IONTEST: no hydrogen fractions: '" + line + "'");
      fraction.back() = ionised;
    }
  }
  if (fraction.empty() || std::find(fraction.begin(), fraction.end(), -1.0) != fraction.end())
    throw std::runtime_error("IONTEST: the last pass lacks hydrogen at some depth point");
  return fraction;
}

JobRun run_complete_job(const fs::path& model, const fs::path& input, const std::string& kind, unsigned threads) {
  JobRun r;
  r.threads = threads;
  r.model = model;
  // Removing an earlier run keeps its files from being taken for results of this one.
  fs::remove_all(model);
  fs::create_directories(model);
  fs::copy_file(input, model / "in.qiv");
  // The quotes hold paths with spaces together, the thread count is set for this one command, and
  // both output streams go to headless.txt.
  const std::string cmd = "cd '" + model.parent_path().string() + "' && OMP_NUM_THREADS=" + std::to_string(threads) +
                          " '" + CORVANE_BIN_DIR + "/Corvane-headless' '" + (model / "in.qiv").string() + "' '" +
                          CORVANE_SOURCE_DIR + "/data/Ascii-Bin-DataInput' complete " + kind + " > '" +
                          (model / "headless.txt").string() + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // If the shell did not exit normally there is no exit code, and -1 keeps that from passing as
  // the success status 0.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// Each kept line gets a newline back, so a missing newline at the end of the text makes no
// difference to the comparison.
std::string without_cpu_time_lines(const std::string& text) {
  std::string kept;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);)
    if (l.find("CPU-TIME") == std::string::npos) kept += l + '\n';
  return kept;
}

std::optional<std::string> first_difference(const std::string& a, const std::string& b) {
  if (a == b) return std::nullopt;
  // Limiting the range to the shorter text keeps mismatch from reading past b. If one text begins
  // with the other, the difference lies at the shorter one's end.
  const std::size_t n = std::min(a.size(), b.size());
  const std::size_t at = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
  // The search starts before the differing byte, which may itself be a newline. For "ab\ncd"
  // against "ab\nxd" the difference is at 3, the newline at 2, and the line reported is 2.
  const std::size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = (start == std::string::npos || at == 0) ? 0 : start + 1;
  const long line = 1 + std::count(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(from), '\n');
  // Both texts agree up to the difference, so one offset starts the same line in each. Lines are
  // cut at 160 characters.
  auto line_at = [from](const std::string& t) -> std::string {
    if (from >= t.size()) return "<end of file>";
    const std::string l = t.substr(from, std::min<std::size_t>(t.find('\n', from) - from, 160));
    return "'" + l + "'";
  };
  return "line " + std::to_string(line) + ": " + line_at(a) + " against " + line_at(b);
}

std::optional<std::string> first_difference_of_runs(const fs::path& a, const fs::path& b) {
  const std::set<std::string> in_a = file_names(a / "data"), in_b = file_names(b / "data");
  // File names are compared first because the loop below takes its names from the first run and
  // expects them in the second.
  if (in_a != in_b) {
    std::vector<std::string> only_a, only_b;
    std::set_difference(in_a.begin(), in_a.end(), in_b.begin(), in_b.end(), std::back_inserter(only_a));
    std::set_difference(in_b.begin(), in_b.end(), in_a.begin(), in_a.end(), std::back_inserter(only_b));
    return "the data folders hold different files: only in " + a.string() + ": " + joined(only_a) + "; only in " +
           b.string() + ": " + joined(only_b);
  }
  for (const std::string& name : in_a)
    if (auto d = first_difference(slurp(a / "data" / name), slurp(b / "data" / name))) return "data/" + name + ", " + *d;
  // CPU times vary between runs of equal results, so those lines are left out.
  if (auto d = first_difference(without_cpu_time_lines(slurp(a / "out.txt")),
                                without_cpu_time_lines(slurp(b / "out.txt"))))
    return "out.txt without its CPU-TIME lines, " + *d;
  return std::nullopt;
}

std::vector<DepartureCoefficient> departure_coefficients_at(const fs::path& odqseq, int L) {
  constexpr int NLEV = 151, NEL = 30, ND = 41;
  if (L < 1 || L > ND) throw std::runtime_error("depth point " + std::to_string(L) + " outside 1..41");
  fortio::SequentialFile f;
  require(f.open(odqseq, fortio::SequentialFile::Mode::Read));
  fortio::Bytes head, table;
  // The first record is read just to reach the table in the second.
  require(f.read(head, 4));
  require(f.read(table));
  if (table.size() != sizeof(double) * NLEV * NEL * ND)
    throw std::runtime_error(odqseq.string() + ": the table has " + std::to_string(table.size()) +
                             " bytes, not 151 x 30 x 41 doubles");
  std::vector<double> b(static_cast<std::size_t>(NLEV) * NEL * ND);
  // Copying the bytes avoids reading doubles through a buffer that need not be aligned for them.
  std::memcpy(b.data(), table.data(), table.size());
  std::vector<DepartureCoefficient> out;
  for (int k = 1; k <= NEL; ++k)
    for (int i = 1; i <= NLEV; ++i) {
      // The level i runs fastest, then k, then the depth point: L = 2, k = 1, i = 1 is element
      // 4530, and the last entry is 185729.
      const double v = b[static_cast<std::size_t>((i - 1) + NLEV * (k - 1) + NLEV * NEL * (L - 1))];
      // Zero entries are left out, so the result can be shorter than 151 x 30.
      if (v != 0.0) out.push_back({k, i, v});
    }
  return out;
}

std::vector<SampleJob> sample_jobs(const std::string& text) {
  std::vector<SampleJob> jobs;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    SampleJob j;
    char tail[64] = {};
    // Nine conversions are the eight numbers and the word after the seconds, so a line cut off
    // before that word is not counted as a job. The width 63 leaves room for the terminating null
    // in tail.
    if (std::sscanf(line.c_str(),
                    "run-sample: job %d: Mdot %lf Msun/yr, v_inf %lf km/s, k %lf, alpha %lf, delta %lf, "
                    "max|L/Lc-1| %lf before the renormalisation, %lf %63s",
                    &j.job, &j.MDOT, &j.VINF, &j.K, &j.ALPHA, &j.DELTA, &j.FLUX_ERROR, &j.SECONDS, tail) == 9)
      jobs.push_back(j);
  }
  return jobs;
}

}  // namespace sampletest
