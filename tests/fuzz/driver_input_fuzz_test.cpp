// \brief The driver's preparation of mutated model input files ("in.qiv")
// with the dialog's values, in-process: a bounded, deterministic fuzz test.
// Whatever the file and the values, a preparation that fails leaves the
// file byte for byte and names it; one that succeeds writes no field of
// asterisks and nothing non-finite that the file did not hold, keeps what
// follows the model input byte for byte, and gives a file that a plain copy
// leaves as it is.
//
// Environment as in fuzz_test.cpp: CORVANE_FUZZ_RUNS (default 2000),
// CORVANE_FUZZ_SEED, CORVANE_FUZZ_CASE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "driver/core/input_file.hpp"
#include "driver/scripted_front_end.hpp"
#include "fuzz/fuzz_harness.hpp"

namespace {

using namespace fuzz;
namespace fs = std::filesystem;

// Runs the driver's input preparation on randomly damaged files and collects broken promises by
// kind. Each case draws a text and dialog values from its own generator, check_preparation writes
// the text to a clean directory, prepares it and compares the file before and after, and the test
// reports one failure per kind once the loop is over. The number of runs, the seed and a single
// case come from the environment, where an unset or empty variable gives the fallback. The order
// of random draws is part of a case: an added draw changes what an old case number stands for.
long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// What follows the third block separator, or nothing when the file has no
// third one.
std::string after_model_input(const std::string& text) {
  int separators = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    // e is one past the line feed, or the end of the text for an unfinished last line, so the loop
    // always moves on and ends. Only the first two characters of a line are compared, so CRLF line
    // ends do not matter.
    e = e == std::string::npos ? text.size() : e + 1;
    if (text.compare(at, 2, "&*") == 0 && ++separators == 3) return text.substr(e);
    at = e;
  }
  return "";
}

double dialog_value(Rng& rng, double good) {
  static const double odd[] = {0.0, -1.0, 1e8, 12.0, 10.0, 99999.0, 1e-5, 1e300, -1e300, NAN, INFINITY, 9.996};
  // For 40000 the usual draw lies between 20000 and 60000. The other branch picks an extreme
  // value, among them NAN and INFINITY.
  return chance(rng, 0.7) ? good * std::uniform_real_distribution<double>(0.5, 1.5)(rng) : odd[pick(rng, std::size(odd))];
}

struct DriverCase {
  std::string text;
  driver::BASICPARS values;
  Log log;
};

DriverCase make_driver_case(Rng& rng) {
  // Static, so the two seed files are read once, at the first call, and not for each of the runs.
  static const std::string seeds[] = {
      testsupport::slurp(fs::path(CORVANE_SOURCE_DIR) / "data/sample/in.qiv"),
      testsupport::slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/driver/input_files/model.qiv")};
  DriverCase c;
  c.text = seeds[pick(rng, std::size(seeds))];
  // The line ends are changed before the mutations, so these also work on CRLF text.
  if (chance(rng, 0.2)) {
    std::string crlf;
    for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    c.text = crlf;
    c.log.push_back("CRLF line ends");
  }
  // At least one mutation, at times up to three; each works on the result of the one before and
  // adds to the log.
  const std::size_t n = 1 + (chance(rng, 0.3) ? pick(rng, 3) : 0);
  for (std::size_t k = 0; k < n; ++k) c.text = mutate_text(rng, c.text, c.log);
  // A braced list is evaluated from left to right, so the draws come in a fixed order. Ordinary
  // function arguments would not promise that.
  c.values = {dialog_value(rng, 40000.0), dialog_value(rng, 4.0),  dialog_value(rng, 10.0), dialog_value(rng, 0.1),
              dialog_value(rng, 1.0),     dialog_value(rng, 0.12), dialog_value(rng, 0.6),  dialog_value(rng, 0.05)};
  return c;
}

std::vector<Violation> check_preparation(const DriverCase& c, const fs::path& root) {
  std::vector<Violation> v;
  // Anything left from the case before would falsify the checks, as the caller also looks for
  // M/data/INP.
  fs::remove_all(root / "M");
  fs::create_directories(root / "M/data");
  const fs::path qiv = root / "M/in.qiv";
  testsupport::put_text(qiv, c.text);
  const driver::Workplace place = driver::workplace_of(qiv, root / "bin", root / "data", "");
  driver::DriverState state;
  state.basic = c.values;
  drivertest::ScriptedFrontEnd front;
  driver::PrepResult r;
  try {
    r = driver::PREPINPUT(place, state, front, true, false);
  } catch (const std::exception& e) {
    v.push_back({"driver: the preparation threw", e.what()});
    return v;
  }
  const std::string now = testsupport::slurp(qiv);
  if (!r.ok) {
    if (now != c.text) v.push_back({"driver: failed preparation changed in.qiv", r.problem});
    if (r.problem.find("in.qiv") == std::string::npos) v.push_back({"driver: failure without naming in.qiv", r.problem});
    return v;
  }
  std::string line;
  if (has_non_finite_text(now, &line) && !has_non_finite_text(c.text))
    v.push_back({"driver: non-finite value written into in.qiv", line});
  // Asterisks are counted, not forbidden, because the "&*" separator lines contain them; only an
  // increase is a violation.
  if (std::count(now.begin(), now.end(), '*') > std::count(c.text.begin(), c.text.end(), '*'))
    v.push_back({"driver: asterisks written into in.qiv", now});
  if (after_model_input(now) != after_model_input(c.text))
    v.push_back({"driver: the text after the model input changed", after_model_input(now)});
  driver::DriverState plain;
  // The second preparation starts from the file the first one wrote, with a default state. If it
  // fails, || reports that without reading the file.
  if (!driver::PREPINPUT(place, plain, front, false, false).ok || testsupport::slurp(qiv) != now)
    v.push_back({"driver: a plain copy of the rewritten file changed it", ""});
  return v;
}

TEST(FuzzedInputs, driver_input_file_is_never_destroyed) {
  const long seed = env_long("CORVANE_FUZZ_SEED", 12);
  const long runs = env_long("CORVANE_FUZZ_RUNS", 2000);
  const long only = env_long("CORVANE_FUZZ_CASE", -1);
  testsupport::ScratchDir dir("fuzz-driver");
  std::map<std::string, std::pair<long, std::string>> classes;
  long done = 0, refused = 0;
  for (long n = only >= 0 ? only : 0; n < (only >= 0 ? only + 1 : runs); ++n) {
    // The generator depends on the seed and the case number alone, so one case can be run again
    // without those before it.
    std::seed_seq sq{static_cast<std::uint64_t>(seed), static_cast<std::uint64_t>(n), std::uint64_t{100}};
    Rng rng(sq);
    const DriverCase c = make_driver_case(rng);
    ++done;
    const auto found = check_preparation(c, dir.path());
    // Counts a case as refused when the file is unchanged and no INP was made; the number is only
    // printed.
    if (fs::exists(dir.path() / "M/in.qiv") && testsupport::slurp(dir.path() / "M/in.qiv") == c.text &&
        !fs::exists(dir.path() / "M/data/INP"))
      ++refused;
    for (const Violation& v : found) {
      auto& k = classes[v.kind];
      // Only the first case of a kind builds the long message; later ones just raise the count.
      if (k.first++ == 0) {
        std::string m = v.detail + "\n  case " + std::to_string(n) + " (seed " + std::to_string(seed) + "), mutations:";
        for (const auto& l : c.log) m += "\n    " + l;
        k.second = m;
      }
    }
  }
  std::cout << "driver input file: " << done << " preparations, " << refused << " refused, " << classes.size()
            << " kinds of violation\n";
  for (const auto& [kind, k] : classes) ADD_FAILURE() << kind << " (" << k.first << " of " << done << "): " << k.second;
}

}  // namespace
