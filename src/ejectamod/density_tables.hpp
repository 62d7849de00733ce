// \brief The density tables of explosion models: the shipped table of a
// deflagration model at its reference epoch and an external table of the
// model's own, both scaled homologously to the model epoch.
#pragma once

#include <filesystem>
#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"

namespace ejectamod {

// A density table at the model epoch, innermost point first: radius (solar
// radii), homologous velocity r/t (km/s) and density (g/cm^3) of NZ points.
struct DensityTable {
  int NZ = 0;
  core::Array1<double> R, V, RHO;
};

// READW7: the 19 points of the explosion-model table FILE (log10 radius in
// solar radii and log10 density at 31.535 days), scaled to the epoch TSEC
// (s); prints the table's mass and kinetic energy. `file_name` is the name
// as the run built it, for the messages.
DensityTable READW7(double TSEC, const std::filesystem::path& file, const std::string& file_name,
                    core::OutputChannel& out);

// READDENSITY: the external table FILE (a count and an epoch, then radius in
// solar radii and density per point, at most 1000 points). A table whose
// epoch differs from EPOCH (days) by 1e-6 or more is taken at its own epoch,
// which replaces EPOCH after a warning. Prints the table's mass and kinetic
// energy.
DensityTable READDENSITY(const std::filesystem::path& file, const std::string& file_name, double& EPOCH,
                         core::OutputChannel& out);

}  // namespace ejectamod
