// \brief hydro, Linefit, Mixcomp, Radtherm (with its ion catalogue), split,
// Nebstruct and Ejectamod run on mutated inputs, and the driver prepares
// mutated model input files: a bounded, deterministic fuzz test of the
// properties every run must have (see fuzz_harness.hpp).
//
// Environment: CORVANE_FUZZ_RUNS runs per program (default 2000, 200 under
// the sanitizers), CORVANE_FUZZ_SEED the seed of the campaign (default 12),
// CORVANE_FUZZ_CASE one case number to run alone (as printed with a failure),
// CORVANE_FUZZ_TIMEOUT the time limit of a run in seconds (default 10).
// Case n is made from its own generator seeded with (seed, n), so any case
// is reproduced alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "fuzz/fuzz_harness.hpp"
#include "support/thomson_model.hpp"

namespace {

using namespace fuzz;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr long kDefaultRuns = 200;
constexpr long kCompanionRuns = 100;
#else
constexpr long kDefaultRuns = 2000;
constexpr long kCompanionRuns = 600;  // split, Nebstruct, Ejectamod: their inputs are small
#endif

long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

Bytes bytes_of(const fs::path& p) { return testsupport::slurp(p); }

// ------------------------------------------------------------------ seeds

// The wind program's good standard inputs: the start run of each object
// type and every option on an earlier model, and a dense wind.
const std::vector<std::pair<std::string, std::string>>& hydro_inputs() {
  static const std::vector<std::pair<std::string, std::string>> s = {
      {"O/B NO", "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'NO'\n0.1 0.6 0.05\n"},
      {"O/B TN", "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'TN'\n0.1 0.6 0.05\n"},
      {"O/B YE", "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'YE'\n"},
      {"O/B TE", "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'TE'\n"},
      {"O/B YI", "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'YI'\n"},
      {"O/B TI", "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'TI'\n"},
      {"CPN NO", "100000. 5.3 0.3 0. 50. 'CPN' 0.67 F 'TESTMOD' 'NO'\n0.2 0.65 0.05\n"},
      {"PCF NO", "100000. 5.3 0.3 0. 50. 'PCF' 0.67 T 'TESTMOD' 'NO'\n0.2 0.65 0.05\n"},
      {"OBG NO", "40000. 3.6 10. 0. 50. 'OBG' 0.67 F 'TESTMOD' 'NO'\n0.1 0.6 0.05\n"},
      {"OBO NO", "40000. 3.6 10. 0. 50. 'OBO' 0.67 F 'TESTMOD' 'NO'\n0.1 0.6 0.05\n"},
      {"W/R NO", "40000. 3.6 10. 100. 50. 'W/R' 0.67 F 'TESTMOD' 'NO'\n0.1 0.6 0.05\n"},
      {"dense NO", "45000. 3.8 14. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'NO'\n0.3 0.62 0.05\n"},
  };
  return s;
}

// H, He = 0.1, C = 1e-3.
Bytes hydro_abundances(const fs::path& scratch) {
  core::Array1<double> abu(30);
  abu(1) = 1.0;
  abu(2) = 0.1;
  abu(6) = 1e-3;
  core::abundan::write_uniform(abu, nullptr, scratch / "ABUNDAN");
  return bytes_of(scratch / "ABUNDAN");
}

// A good earlier model: the start run's records 1, 2 and 4, with the opacity
// structure of a Thomson-scattering continuum (record 3) and the start run's
// force multipliers (record 5), as the production cycle leaves them.
Bytes earlier_wind_model(const Bytes& abundan) {
  testsupport::ModelDir dir("fuzz-seed");
  Case c;
  c.stdin_text = hydro_inputs()[0].second;
  c.data["ABUNDAN"] = abundan;
  const Outcome o = run_case(Program::hydro, c, dir);
  if (!o.end.exited || o.end.status != 0 || o.after.count("TMODEL") == 0) {
    ADD_FAILURE() << "the start run of the seed model failed:\n" << o.out << o.err;
    return {};
  }
  const core::tmodel::TModelFile tm(dir.data() / "TMODEL");
  testsupport::write_thomson_model_records(tm);
  return bytes_of(dir.data() / "TMODEL");
}

// The model file as Linefit finds it: the earlier wind model with a line
// force table (record 6) on its 41 points, the force multiplier of a power
// law M = k t^-alpha (n_e/W/1e11)^delta with a little scatter, or the
// initial table of ones.
Bytes linefit_model(const Bytes& wind_model, bool initial) {
  testsupport::ScratchDir dir("fuzz-seed");
  testsupport::put_text(dir / "TMODEL", wind_model);
  const core::tmodel::TModelFile tm(dir / "TMODEL");
  const auto r2 = tm.read_depth_structure();
  core::tmodel::LineForceTable t(core::tmodel::NDMAX, core::tmodel::NXMAX);
  t.IXFM = 1;
  for (int j = 1; j <= core::tmodel::NDMAX; ++j) {
    // Record 6 runs inward from the outer boundary, as the NLTE program
    // writes it: t grows with the index.
    const int k = core::tmodel::NDMAX + 1 - j;
    t.TD(j) = std::pow(10.0, -4.0 + 0.15 * (j - 1));
    t.WNE(j) = r2.WNE(k) > 0.0 ? r2.WNE(k) : 1e11;
    t.RG(j) = r2.RG(k);
    t.VG(j) = r2.VG(k);
    t.RHO(j) = r2.RHO(k);
    t.T(j) = r2.T(k);
    t.EDENH(j) = 1.2;
  }
  int n = 0;
  for (int j = 1; j <= core::tmodel::NDMAX; ++j)
    for (int m = std::max(1, j - 1); m <= std::min(core::tmodel::NDMAX, j + 1); ++m) {
      ++n;
      t.XFM(n) = initial ? 1.0
                         : std::log10(0.12) - 0.62 * std::log10(t.TD(j)) + 0.07 * std::log10(1e-11 * t.WNE(m)) +
                               0.01 * std::sin(1.3 * n);
    }
  tm.write(t);
  return bytes_of(dir / "TMODEL");
}

Bytes solar_abundances(const fs::path& scratch) {
  const double sollog[30] = {12.0, 11.0, 1.1,  1.4,  2.55, 8.52, 7.92, 8.83, 4.56, 8.08,
                             6.33, 7.58, 6.47, 7.55, 5.45, 7.33, 5.5,  6.4,  5.12, 6.36,
                             3.17, 5.02, 4.0,  5.67, 5.39, 7.5,  4.92, 6.25, 4.21, 4.6};
  core::Array1<double> a(30);
  for (int i = 1; i <= 30; ++i) a(i) = std::pow(10.0, sollog[i - 1] - 12.0);
  core::abundan::write_uniform(a, nullptr, scratch / "ABUNDAN");
  return bytes_of(scratch / "ABUNDAN");
}

// Mixcomp's good inputs: every option, with the depth-dependent table of
// option 0 beside the data folder.
std::string thirty(const char* first, const char* second, const char* rest) {
  std::string s = std::string(first) + " " + second;
  for (int i = 3; i <= 30; ++i) s += std::string(i % 10 == 1 ? "\n" : " ") + rest;
  return s + "\n";
}

const std::vector<std::pair<std::string, std::string>>& mixcomp_inputs() {
  static const std::vector<std::pair<std::string, std::string>> s = {
      {"option 1", "1\n"},
      {"option 2", "2\n" + thirty("3.0", "1.5", "0.5")},
      {"option 3", "3\n1, 2, 1\n"},
      {"option 4", "4\n" + thirty("0.72", "0.27", "0.0003")},
      {"option 5", "5\n" + thirty("0.6", "0.38", "-1")},
      {"option 0", "0\n"},
  };
  return s;
}

// The grey-temperature program's good standard inputs (the NLTE program's
// input file): the shipped data below ABDIR, the groups before MODPARAM
// passed over, with and without the detailed listing.
const std::vector<std::pair<std::string, std::string>>& radtherm_inputs() {
  static const std::vector<std::pair<std::string, std::string>> s = {
      {"listing", "F\n40000. 3.6 10.\n&BASICPARAM OPTNOP=F /\n&MODPARAM OPTOUT=T /\n"},
      {"quiet", "F\n40000. 3.6 10.\n&MODPARAM OPTOUT=F, OPTABU=F, TAUDUM=1.0 /\n"},
      {"pure grey", "F 40000., 0.5, 10.\n&MODPARAM /\n"},
  };
  return s;
}

const char* kZones =
    "3\n"
    "0.7 0.28 0 0 0 0.003 0.001 0.01 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0.0013 0 0 0 0\n"
    "0.5 0.48 0.0 0.0 0.0 1e-7 0.0 0.02 0.0 0.002\n"
    "0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n"
    "0.1, 0.85, 0, 0, 0, 0.02, 0, 0.03, 22*0\n";

const fs::path kE2eFixtures = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures";

// The supernova program's good standard inputs: each density law, the
// external table beside the data folder.
const std::vector<std::pair<std::string, std::string>>& ejectamod_inputs() {
  static const std::vector<std::pair<std::string, std::string>> s = {
      {"W7", testsupport::slurp(kE2eFixtures / "ejectamod/w7.inp")},
      {"power law", testsupport::slurp(kE2eFixtures / "ejectamod/pwr.inp")},
      {"exponential", testsupport::slurp(kE2eFixtures / "ejectamod/exp.inp")},
      {"external table", testsupport::slurp(kE2eFixtures / "ejectamod/ext.inp")},
  };
  return s;
}

const std::vector<std::pair<std::string, std::string>>& nebstruct_inputs() {
  static const std::vector<std::pair<std::string, std::string>> s = {
      {"O star", "40000. 4.0 10. 0. 3. 'O/B' 0.67 T 'NEBULA' 'NO'\n0.1 0.6 0.05\n"},
      {"central star", "100000. 5.3 0.3 0. 1.5 'CPN' 0.67 F 'NEBULA' 'NO'\n"},
  };
  return s;
}

// ------------------------------------------------------------------ campaign

struct Seeds {
  Bytes hydro_abundan, solar_abundan, wind_model, fit_model, initial_fit_model;
  Files split_inputs;  // what a good split run leaves
  Files nebula;        // TMODEL and STWITHDN of a good Nebstruct run
  Bytes generalinfo;   // the shipped ion catalogue
};

// The files a good run of `p` on `stdin_text` leaves beside `data`.
Files good_run(Program p, const std::string& stdin_text, const Files& data) {
  testsupport::ModelDir dir("fuzz-seed");
  Case c;
  c.stdin_text = stdin_text;
  c.data = data;
  const Outcome o = run_case(p, c, dir);
  if (!o.end.exited || o.end.status != 0) ADD_FAILURE() << "the seed run of " << name_of(p) << " failed:\n" << o.out << o.err;
  return o.after;
}

const Seeds& seeds() {
  static const Seeds s = [] {
    // The grey-temperature program reads the shipped data below ABDIR.
    ::setenv("ABDIR", (std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/").c_str(), 1);
    testsupport::ScratchDir dir("fuzz-seed");
    Seeds x;
    x.hydro_abundan = hydro_abundances(dir.path());
    x.solar_abundan = solar_abundances(dir.path());
    x.wind_model = earlier_wind_model(x.hydro_abundan);
    x.fit_model = linefit_model(x.wind_model, false);
    x.initial_fit_model = linefit_model(x.wind_model, true);
    // The supernova program finds its explosion-model table below EXDIR.
    ::setenv("EXDIR", (std::string(CORVANE_SOURCE_DIR) + "/data/").c_str(), 1);
    x.split_inputs = good_run(Program::split, testsupport::slurp(kE2eFixtures / "companions/sample.INP"), {});
    Files neb = good_run(Program::Nebstruct, nebstruct_inputs()[0].second, {{"ABUNDAN", x.hydro_abundan}});
    x.nebula = {{"TMODEL", neb["TMODEL"]}, {"STWITHDN", neb["STWITHDN"]}};
    x.generalinfo = testsupport::slurp(std::string(CORVANE_SOURCE_DIR) +
                                       "/data/Ascii-Bin-DataInput/Atomic-Models-ASCII/generalinfo");
    return x;
  }();
  return s;
}

// The run environment: now and then a small file-size limit or standard
// output on a full device.
void mutate_limits(Rng& rng, Case& c) {
  c.limits.seconds = static_cast<double>(env_long("CORVANE_FUZZ_TIMEOUT", 10));
  const double r = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  if (r < 0.03) {
    static const long sizes[] = {0, 100, 248, 1000, 3296, 8000, 20000};
    c.limits.file_size = sizes[pick(rng, std::size(sizes))];
    c.log.push_back("file-size limit " + std::to_string(c.limits.file_size) + " bytes");
  } else if (r < 0.05) {
    c.limits.stdout_full = true;
    c.log.push_back("standard output on /dev/full");
  }
}

Case make_case(Program p, Rng& rng) {
  const Seeds& s = seeds();
  Case c;
  enum Target { STDIN, MODEL, ABUND, ROOT };
  std::vector<Target> targets;
  if (p == Program::hydro) {
    const auto& [name, text] = hydro_inputs()[pick(rng, hydro_inputs().size())];
    c.seed_name = name;
    c.stdin_text = text;
    c.data["ABUNDAN"] = s.hydro_abundan;
    c.data["TMODEL"] = s.wind_model;
    targets = {STDIN, STDIN, STDIN, MODEL, MODEL, ABUND};
  } else if (p == Program::Linefit) {
    const bool initial = chance(rng, 0.15);
    c.seed_name = initial ? "initial table" : "power-law table";
    c.data["ABUNDAN"] = s.solar_abundan;
    c.data["TMODEL"] = initial ? s.initial_fit_model : s.fit_model;
    targets = {MODEL, MODEL, MODEL, ABUND};
  } else if (p == Program::Radtherm) {
    const auto& [name, text] = radtherm_inputs()[pick(rng, radtherm_inputs().size())];
    c.seed_name = name;
    c.stdin_text = text;
    c.data["ABUNDAN"] = s.solar_abundan;
    c.data["TMODEL"] = s.wind_model;
    targets = {STDIN, STDIN, MODEL, MODEL, ABUND};
  } else if (p == Program::split) {
    c.seed_name = "sample model";
    c.stdin_text = testsupport::slurp(kE2eFixtures / "companions/sample.INP");
    c.data = s.split_inputs;  // the inputs of the job before
    targets = {STDIN};
  } else if (p == Program::Nebstruct) {
    const auto& [name, text] = nebstruct_inputs()[pick(rng, nebstruct_inputs().size())];
    c.seed_name = name;
    c.stdin_text = text;
    c.data = s.nebula;
    c.data["ABUNDAN"] = s.hydro_abundan;
    targets = {STDIN, STDIN, STDIN, ABUND};
  } else if (p == Program::Ejectamod) {
    const auto& [name, text] = ejectamod_inputs()[pick(rng, ejectamod_inputs().size())];
    c.seed_name = name;
    c.stdin_text = text;
    c.data["ABUNDAN"] = s.hydro_abundan;
    c.data["TMODEL"] = s.wind_model;
    c.root["dens.dat"] = testsupport::slurp(kE2eFixtures / "ejectamod/dens.dat");
    targets = {STDIN, STDIN, STDIN, ROOT, ABUND};
  } else {
    const auto& [name, text] = mixcomp_inputs()[pick(rng, mixcomp_inputs().size())];
    c.seed_name = name;
    c.stdin_text = text;
    c.data["ABUNDAN"] = s.solar_abundan;  // an earlier good file
    if (text == "0\n") {
      c.root["abundances.dat"] = kZones;
      targets = {STDIN, ROOT, ROOT};
    } else {
      targets = {STDIN};
    }
  }
  const std::size_t n = 1 + (chance(rng, 0.3) ? pick(rng, 3) : 0);
  for (std::size_t k = 0; k < n; ++k) {
    switch (targets[pick(rng, targets.size())]) {
      case STDIN: c.stdin_text = mutate_text(rng, c.stdin_text, c.log); break;
      case MODEL: c.data["TMODEL"] = mutate_tmodel(rng, c.data["TMODEL"], c.log); break;
      case ABUND: c.data["ABUNDAN"] = mutate_abundan(rng, c.data["ABUNDAN"], c.log); break;
      case ROOT: {
        const std::string file = c.root.begin()->first;
        Log l;
        c.root[file] = mutate_text(rng, c.root[file], l);
        for (auto& m : l) c.log.push_back(file + ": " + m.substr(6));
        break;
      }
    }
  }
  // Hydro's start runs also meet a folder without an earlier model.
  if (p == Program::hydro && c.stdin_text.find("'NO'") != std::string::npos && chance(rng, 0.2)) {
    c.data.erase("TMODEL");
    c.log.push_back("no earlier TMODEL");
  }
  // The grey-temperature program now and then meets an ion catalogue that
  // ends early or is damaged.
  if (p == Program::Radtherm && chance(rng, 0.15)) {
    const auto lines = testsupport::lines_of(s.generalinfo);
    if (chance(rng, 0.5)) {
      const std::size_t n = pick(rng, lines.size() + 1);
      std::string cut;
      for (std::size_t i = 0; i < n; ++i) cut += lines[i] + "\n";
      c.atomic["generalinfo"] = cut;
      c.log.push_back("generalinfo ends after " + std::to_string(n) + " records");
    } else {
      Log l;
      c.atomic["generalinfo"] = mutate_text(rng, s.generalinfo, l);
      for (auto& m : l) c.log.push_back("generalinfo: " + m.substr(6));
    }
  }
  mutate_limits(rng, c);
  return c;
}

std::string describe(Program p, const Case& c, long seed, long n, const Outcome& o) {
  std::ostringstream s;
  s << name_of(p) << " case " << n << " (seed " << seed << "), from " << c.seed_name << "\n  reproduce: CORVANE_FUZZ_SEED="
    << seed << " CORVANE_FUZZ_CASE=" << n << " test_fuzz --gtest_filter='*" << name_of(p) << "*'\n  mutations:";
  for (const auto& m : c.log) s << "\n    " << m;
  s << "\n  standard input:\n" << c.stdin_text;
  if (!c.stdin_text.empty() && c.stdin_text.back() != '\n') s << "\n";
  auto tail = [](const std::string& t) {
    const auto l = testsupport::lines_of(t);
    std::string r;
    for (std::size_t i = l.size() > 6 ? l.size() - 6 : 0; i < l.size(); ++i) r += "    | " + l[i] + "\n";
    return r;
  };
  s << "  status " << (o.end.exited ? std::to_string(o.end.status) : "-") << ", listing ends:\n" << tail(o.out);
  if (!o.err.empty()) s << "  standard error:\n" << tail(o.err);
  return s.str();
}

// Runs the cases shard, shard + shards, ... of the campaign of program p.
void campaign(Program p, long shard = 0, long shards = 1, long default_runs = kDefaultRuns) {
  ASSERT_FALSE(seeds().wind_model.empty());
  const long seed = env_long("CORVANE_FUZZ_SEED", 12);
  const long runs = env_long("CORVANE_FUZZ_RUNS", default_runs);
  const long only = env_long("CORVANE_FUZZ_CASE", -1);
  testsupport::ModelDir dir(std::string("fuzz-") + name_of(p));
  struct Class {
    long count = 0;
    std::string first;
  };
  std::map<std::string, Class> classes;
  long done = 0;
  for (long n = only >= 0 ? only : shard; n < (only >= 0 ? only + 1 : runs); n += shards) {
    if (only >= 0 && n % shards != shard) break;
    std::seed_seq sq{static_cast<std::uint64_t>(seed), static_cast<std::uint64_t>(n),
                     static_cast<std::uint64_t>(p)};
    Rng rng(sq);
    const Case c = make_case(p, rng);
    const Outcome o = run_case(p, c, dir);
    ++done;
    for (const Violation& v : check_run(p, c, o, dir.data())) {
      Class& k = classes[v.kind];
      if (k.count++ == 0) k.first = v.detail + "\n  " + describe(p, c, seed, n, o);
    }
  }
  std::cout << name_of(p) << " (shard " << shard << " of " << shards << "): " << done << " runs, " << classes.size() << " kinds of violation\n";
  for (const auto& [kind, k] : classes)
    ADD_FAILURE() << kind << " (" << k.count << " of " << done << " runs); first case:\n  " << k.first;
}

// One case of another seed's campaign, run again: the cases that found a
// fault once stay in the test after the fault is mended.
void replay(Program p, long seed, long n) {
  ASSERT_FALSE(seeds().wind_model.empty());
  testsupport::ModelDir dir(std::string("fuzz-replay-") + name_of(p));
  std::seed_seq sq{static_cast<std::uint64_t>(seed), static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(p)};
  Rng rng(sq);
  const Case c = make_case(p, rng);
  const Outcome o = run_case(p, c, dir);
  for (const Violation& v : check_run(p, c, o, dir.data()))
    ADD_FAILURE() << v.kind << "\n  " << v.detail << "\n  " << describe(p, c, seed, n, o);
}

TEST(FuzzedInputs, cases_that_found_a_fault_stay_mended) {
  struct Found {
    Program p;
    long seed, n;
    const char* fault;
  } found[] = {
      {Program::hydro, 7, 638, "a pass without a photosphere kept the photospheric point of the pass before"},
      {Program::hydro, 7, 1055, "an overflowing Rosseland depth printed NaN in a run that ended with status 0"},
      {Program::Mixcomp, 7, 1436, "the side table failed after ABUNDAN was replaced"},
      {Program::Radtherm, 12, 15, "TEFF = 1e300 printed NaN constants into GTOUT before the run stopped"},
      {Program::Radtherm, 12, 1034, "a density of 1e299 printed a NaN start model into GTOUT"},
      {Program::Radtherm, 12, 1577, "a file-size limit between records 2 and 3 left record 2 rewritten"},
  };
  for (const Found& f : found) {
    SCOPED_TRACE(f.fault);
    replay(f.p, f.seed, f.n);
  }
}

// The wind program's runs take longest: two shards, so that ctest runs them
// side by side.
TEST(FuzzedInputs, hydro_never_reports_a_broken_run_as_success_even_cases) { campaign(Program::hydro, 0, 2); }
TEST(FuzzedInputs, hydro_never_reports_a_broken_run_as_success_odd_cases) { campaign(Program::hydro, 1, 2); }
TEST(FuzzedInputs, Linefit_never_reports_a_broken_run_as_success) { campaign(Program::Linefit); }
TEST(FuzzedInputs, Mixcomp_never_reports_a_broken_run_as_success) { campaign(Program::Mixcomp); }
TEST(FuzzedInputs, Radtherm_never_reports_a_broken_run_as_success_even_cases) { campaign(Program::Radtherm, 0, 2); }
TEST(FuzzedInputs, Radtherm_never_reports_a_broken_run_as_success_odd_cases) { campaign(Program::Radtherm, 1, 2); }
TEST(FuzzedInputs, split_never_reports_a_broken_run_as_success) { campaign(Program::split, 0, 1, kCompanionRuns); }
TEST(FuzzedInputs, Nebstruct_never_reports_a_broken_run_as_success) {
  campaign(Program::Nebstruct, 0, 1, kCompanionRuns);
}
TEST(FuzzedInputs, Ejectamod_never_reports_a_broken_run_as_success) {
  campaign(Program::Ejectamod, 0, 1, kCompanionRuns);
}

// The harness itself: its detectors see what they must see, so that a
// green campaign means something.
TEST(FuzzHarness, detects_non_finite_words_and_not_words_that_contain_them) {
  struct {
    const char* text;
    bool bad;
  } cases[] = {{" 0.1E+01 NaN 2.0", true},   {"LOG(L/LS)= -Inf", true}, {"x=+Infinity\n", true},
               {"  nan", true},              {"INFORMATION", false},    {"ENDGUELTIGE SCHICHTUNG", false},
               {"FINAL 0.5E-03", false},     {"BANANA", false},         {"", false}};
  for (const auto& c : cases) EXPECT_EQ(has_non_finite_text(c.text), c.bad) << c.text;
}

TEST(FuzzHarness, sees_a_signal_a_hang_and_a_file_size_limit) {
  testsupport::ModelDir dir("fuzz-harness");
  testsupport::put_text(dir.root() / "in", "");
  const fs::path out = dir.root() / "out", err = dir.root() / "err";
  ChildLimits quick;
  quick.seconds = 0.5;
  testsupport::put_text(dir.root() / "loop.sh", "#!/bin/sh\nwhile :; do :; done\n");
  fs::permissions(dir.root() / "loop.sh", fs::perms::owner_all);
  const ChildEnd loop = run_child(dir.root() / "loop.sh", dir.data(), dir.root() / "in", out, err, quick);
  EXPECT_TRUE(loop.timed_out);
  testsupport::put_text(dir.root() / "kill.sh", "#!/bin/sh\nkill -SEGV $$\n");
  fs::permissions(dir.root() / "kill.sh", fs::perms::owner_all);
  const ChildEnd seg = run_child(dir.root() / "kill.sh", dir.data(), dir.root() / "in", out, err, {});
  EXPECT_FALSE(seg.exited);
  EXPECT_EQ(seg.signal, SIGSEGV);
  testsupport::put_text(dir.root() / "big.sh", "#!/bin/sh\nhead -c 5000 /dev/zero > f\n");
  fs::permissions(dir.root() / "big.sh", fs::perms::owner_all);
  ChildLimits small;
  small.file_size = 1000;
  const ChildEnd big = run_child(dir.root() / "big.sh", dir.data(), dir.root() / "in", out, err, small);
  // head dies by SIGXFSZ; the shell reports it as status 128 + 25.
  EXPECT_TRUE(!big.exited || big.status == 128 + SIGXFSZ) << big.status;
}

// A model whose record 1 rises over its first points is seen as broken, and
// a run that changed an earlier model and failed is seen too.
TEST(FuzzHarness, sees_a_disordered_record_1_and_a_changed_earlier_model) {
  testsupport::ModelDir dir("fuzz-harness");
  core::tmodel::HydroGrid r1(5);
  r1.MDOT = 1e-6;
  const double R[5] = {50.0, 3.0, 3.2, 1.5, 1.0};
  for (int i = 1; i <= 5; ++i) {
    r1.R(i) = R[i - 1];
    r1.V(i) = 2000.0 / i;
  }
  const core::tmodel::TModelFile tm(dir.data() / "TMODEL");
  tm.write(r1);
  tm.write(core::tmodel::DepthStructure{});
  tm.write(core::tmodel::IntervalPoints{});
  Case c;
  c.data["TMODEL"] = "earlier";
  Outcome o;
  o.end.exited = true;
  o.end.status = 0;
  o.after = files_in(dir.data());
  std::set<std::string> kinds;
  for (const Violation& v : check_run(Program::hydro, c, o, dir.data())) kinds.insert(v.kind);
  EXPECT_TRUE(kinds.count("hydro: status 0 with record 1 radii not strictly decreasing")) << testing::PrintToString(kinds);
  o.end.status = 1;
  kinds.clear();
  for (const Violation& v : check_run(Program::hydro, c, o, dir.data())) kinds.insert(v.kind);
  EXPECT_TRUE(kinds.count("hydro: failed run changed TMODEL")) << testing::PrintToString(kinds);
}

}  // namespace
