// \brief The state of the NLTE program: its blocks, grouped by the subsystem
// that fills them, owned by main and handed to each routine block by block.
#pragma once

#include "nlterun/blocking/blocks.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/maininp.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

struct State {
  Options opt;          // run options of the standard input
  AtomicData atoms;     // shipped atomic data, abundances and input flux
  SetupBlocks setup;    // constants, depth structure, escape-probability tables
  ModelInput model;     // the model structure as read
  GridBlocks grid;      // frequency grid, edges, transfer depth grid, opacity memory
  LineBlocking blocking;  // sampling factors, strong-line counters, dynamic blocking, force counters
};

}  // namespace nlte
