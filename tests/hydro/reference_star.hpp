// \brief The reference star of the wind tests (Teff 40000 K, log g 3.6,
// R = 10 Rsun, He/H = 0.1, k = 0.1, alpha = 0.6, delta = 0.05, no rotation)
// set up by the program's own set-up from standard input and an abundance
// file in a scratch directory, its listing kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/abundan.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "hydro/run_control.hpp"
#include "support/scratch_dir.hpp"

namespace hydrotest {

struct ReferenceStar {
  testsupport::ScratchDir dir{"hydro-unit"};
  std::unique_ptr<hydro::State> s = std::make_unique<hydro::State>();
  core::OutputChannel out;  // the listing of the set-up and of what the test runs

  // The run parameters as standard input; option NO (Thomson scattering as
  // the only continuum force) unless another input is given.
  // A set-up that reads an earlier model finds it written by prepare into
  // the scratch directory.
  explicit ReferenceStar(const std::string& input =
                             "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'NO'\n"
                             "0.1 0.6 0.05\n",
                         const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    if (prepare) prepare(dir.path());
    core::Array1<double> abu(30);
    abu(1) = 1.0;
    abu(2) = 0.1;
    abu(6) = 1e-3;
    core::abundan::write_uniform(abu, nullptr, dir / "ABUNDAN");
    auto in = fortio::TextInput::from_string(input, "standard input");
    hydro::RunFiles files;
    files.tmodel = dir / "TMODEL";
    files.abundan = dir / "ABUNDAN";
    files.outrub = dir / "OUTRUB";
    hydro::setup_run(*s, in, files, out);
  }

  // The blocks that the wind equation reads.
  hydro::WindInputs inputs() const { return hydro::wind_inputs(*s); }
};

}  // namespace hydrotest
