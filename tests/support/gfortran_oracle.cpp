// \brief Compiling and running the Fortran oracle programs of the tests.
#include "support/gfortran_oracle.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// An empty string stands for a build configured without a compiler path; gfortran_available()
// turns it into false.
std::string compiler() {
#ifdef CORVANE_GFORTRAN
  return CORVANE_GFORTRAN;
#else
  return "";
#endif
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps parallel test processes apart and the counter keeps calls within one
// process apart: the third call in process 812 gets "corvane-oracle-812-2". The caller removes the
// directory.
fs::path scratch_dir() {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("corvane-oracle-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::create_directories(dir);
  return dir;
}

}  // namespace

bool gfortran_available() {
  const std::string fc = compiler();
  // CMake's find_program leaves a value ending in "-NOTFOUND" when its search fails, so a
  // non-empty path alone proves nothing.
  return !fc.empty() && fc.find("NOTFOUND") == std::string::npos && fs::exists(fc);
}

std::optional<std::string> run_fortran(const std::string& source, const std::string& stdin_text) {
  if (!gfortran_available()) return std::nullopt;
  const fs::path dir = scratch_dir();
  {
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before the shell commands read them.
    std::ofstream(dir / "oracle.f90") << source;
    std::ofstream(dir / "stdin.txt") << stdin_text;
  }
  const std::string d = dir.string();
  const std::string build = compiler() + " -o '" + d + "/oracle' '" + d + "/oracle.f90' > '" + d +
                            "/compile.log' 2>&1";
  if (std::system(build.c_str()) != 0) {
    // The log has to be read before its directory goes, as the exception carries its text.
    const std::string log = slurp(dir / "compile.log");
    fs::remove_all(dir);
    throw std::runtime_error("gfortran failed:\n" + log);
  }
  const std::string run = "cd '" + d + "' && ./oracle < stdin.txt > stdout.txt 2> stderr.txt";
  const int rc = std::system(run.c_str());
  // Both outputs are read before the exit status is judged, because the cleanup serves success and
  // failure alike.
  std::string out = slurp(dir / "stdout.txt");
  const std::string err = slurp(dir / "stderr.txt");
  fs::remove_all(dir);
  if (rc != 0) throw std::runtime_error("oracle program failed:\n" + err);
  return out;
}

std::optional<std::string> run_fortran_on_files(const std::string& source, const std::vector<std::string>& texts) {
  if (!gfortran_available()) return std::nullopt;
  const fs::path dir = scratch_dir();
  std::string paths;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // The names carry the directory because run_fortran starts the program in a different scratch
    // directory.
    const fs::path p = dir / ("case" + std::to_string(k) + ".txt");
    std::ofstream(p, std::ios::binary) << texts[k];
    paths += p.string() + "\n";
  }
  std::optional<std::string> out;
  try {
    // The case files must outlast the run, and a throw from a failed compile or run must still
    // remove them.
    out = run_fortran(source, paths);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  return out;
}

}  // namespace testsupport
