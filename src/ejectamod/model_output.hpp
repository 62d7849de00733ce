// \brief The output of the supernova envelope: the printed model, the model
// file's records 1 and 2, the per-depth abundance file and the side files.
#pragma once

#include <string>

#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"
#include "ejectamod/depth_grid.hpp"

namespace ejectamod {

// Mass flux 4 pi r^2 v rho at the innermost point of the model, solar
// masses per year.
double STMLR(const Model41& m, double RSTAR);

// Stops the run, naming the point and the quantity, when a value of the
// model is not finite or a radius, velocity or density not positive:
// nothing is written from a model that cannot be computed.
void check_model(const Model41& m);

// The whole output of a run, written only after the model has been checked:
// "ABUNDAN" in its per-depth layout and "abundan.dat" (NEWABUGRID), the
// start model "Startmodel.dat" (when `startmodel` is not empty), "OUTRUB",
// and from OUTPUT the printed model, "output.dat", records 1 (outermost
// point first) and 2 of "TMODEL", and "gp.aux" for a start model.
void write_model(const Model41& m, const Envelope& env, const std::string& startmodel, const RunFiles& files,
                 core::OutputChannel& out);

}  // namespace ejectamod
