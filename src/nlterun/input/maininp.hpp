// \brief The input driver of the NLTE program (MAININP): the standard input
// and its echo, the shipped data, the model structure, and the set-up of
// constants, input flux, start model, elements and depth structure in their
// fixed order.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "atomic/flux_grid.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/input/escape_tables.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/xray/shock_services.hpp"

namespace nlte {

// The tables of the shipped data.
struct AtomicData {
  atomic::IONCAT ioncat;
  atomic::IONCAT2 ioncat2;
  atomic::ATDR atdr;
  atomic::IONTAB iontab;
  atomic::IONPOT ionpot;
  atomic::LEVDAT levdat;
  atomic::BASICDAT basicdat;
  atomic::ELEMABU elemabu;
  atomic::FLUXTAB fluxtab;
  atomic::FluxGridParameters fluxgrid;
};

// The blocks of the set-up.
struct SetupBlocks {
  STARCON starcon;
  DEPCON depcon;
  STARPAR starpar;
  DEPTHSTR depthstr;
  HYDGRID hydgrid;
  HYDPAR hydpar;
  WINDVEL windvel;
  MUETAB muetab;
  std::unique_ptr<xray::ShockEmission> shock;  // the detailed shock emission (OSHOCK2)
};

// What the driver hands back to the main program: the first two depth
// arrays of the model (index 1 innermost), its density, the stellar radius
// (cm after the set-up), the data-location logical and the renormalisation
// flag.
struct ModelInput {
  core::Array1<double> TD{NDMAX};
  core::Array1<double> WNE{NDMAX};
  core::Array1<double> RHO{NDMAX};
  double RSTAR = 0.0;
  bool OPTLOCAL = true;
  bool ICOUNT = false;
  // The initial line-force record that REDUCE made of the structure; the
  // main program writes it once all input has been read (none in a
  // restart).
  std::optional<core::tmodel::LineForceTable> initial_line_force;
};

// The files of the model folder that the input reads.
struct InputFiles {
  std::filesystem::path tmodel = "TMODEL";
  std::filesystem::path abundan = "ABUNDAN";
  std::filesystem::path stwithdn = "STWITHDN";
  std::filesystem::path tmodsn = "TMODSN";
};

// Reads all input and sets up every block the iteration needs. ABDIR is
// the environment variable's value. With the detailed shock emission
// (OSHOCK2) it also reads the X-ray atomic data of the shocked wind; the
// shock emission reads T_run, the run's temperature, while the program runs.
void MAININP(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const InputFiles& files, Options& opt,
             const core::Array1<double>& T_run, AtomicData& atoms, SetupBlocks& setup, ModelInput& model,
             core::OutputChannel& out);

}  // namespace nlte
