// \brief The state of the NLTE program: its blocks, grouped by the subsystem
// that fills them, owned by main and handed to each routine block by block.
#pragma once

#include "nlterun/blocking/blocks.hpp"
#include "nlterun/grid/blocks.hpp"
#include "core/tmodel.hpp"
#include "nlterun/control/blocks.hpp"
#include "nlterun/files/result_files.hpp"
#include "nlterun/input/maininp.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

struct State {
  Options opt;           // run options of the standard input, read-only after the input
  RunState run;          // what changes while the program runs: flags, temperature, Hopf parameters
  AtomicData atoms;      // shipped atomic data, abundances and input flux
  SetupBlocks setup;     // constants, depth structure, escape-probability tables
  ModelInput model;      // the model structure as read
  GridBlocks grid;       // frequency grid, edges, transfer depth grid, opacity memory
  RateBlocks rates;      // ionisation ranges, bound-free rate tables, LTE flags, continuum-source lists
  IterationBlocks iter;  // the NLTE iteration's blocks and bookkeeping
  LineBlocking blocking;  // sampling factors, strong-line counters, dynamic blocking, force counters
};

// Where the control writes: the model file and the files of the unit table.
struct RunFiles {
  core::tmodel::TModelFile tmodel;
  files::ResultFiles& units;
};

}  // namespace nlte
