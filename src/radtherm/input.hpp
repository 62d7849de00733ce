// \brief The input routine of the grey-temperature program (MAININP):
// banner, standard input, shipped data, abundances, flux table, the
// listing "GTOUT", the depth structure, constants, mean abundances, the
// start model and the continuum elements, in this order.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "radtherm/blocks.hpp"
#include "radtherm/data_input.hpp"

namespace radtherm {

// Where the run finds its model files and writes its listing (the current
// directory).
struct RunFiles {
  std::filesystem::path tmodel = "TMODEL";
  std::filesystem::path abundan = "ABUNDAN";
  std::filesystem::path gtout = "GTOUT";
};

// The whole state of a run.
struct State {
  RUNCTL run;
  STARPAR star;
  CONSTS cs;
  STARTMOD start;
  ELEMTAB elem;
  ATOMDATA atoms;
  DEPTHMOD model;
  GEOM geom;
  IONIS ion;
  FLUX59 flux;
};

// The listing "GTOUT", open from MAININP to MAINOUT.
struct Listing {
  std::unique_ptr<std::ofstream> file;
  std::unique_ptr<core::OutputChannel> channel;
};

// Reads everything and builds the start model; returns the open data units
// and the listing. ABDIR is the environment variable's value.
ATOMUNITS MAININP(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const RunFiles& files, State& s,
                  Listing& gtout, core::OutputChannel& out);

}  // namespace radtherm
