// \brief Runs a small Fortran program through gfortran as an independent
// oracle for formatted output and list-directed and namelist input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// True when the gfortran found at configure time can be run.
bool gfortran_available();

// Compiles the free-form Fortran source, runs it with the given standard
// input and returns its standard output; nullopt when gfortran is missing.
// A compile or run failure throws std::runtime_error with the compiler's
// messages, so a broken oracle program fails the test loudly.
std::optional<std::string> run_fortran(const std::string& source, const std::string& stdin_text = "");

// Writes each text as it stands to a file of its own and runs the program
// with the names of those files, one per line, as its standard input: an
// oracle that reads many small cases with one compilation.
std::optional<std::string> run_fortran_on_files(const std::string& source, const std::vector<std::string>& texts);

}  // namespace testsupport

// Skips the current test when there is no gfortran on the machine.
#define SKIP_WITHOUT_GFORTRAN()                                              \
  do {                                                                       \
    if (!::testsupport::gfortran_available()) GTEST_SKIP() << "no gfortran"; \
  } while (0)
