// \brief The files behind the dialogs' lists, kept for the whole run of the
// driver: a grid or region file chosen once stays the one the dialog uses.
#pragma once

#include <filesystem>

#include "driver/core/parameter_grid.hpp"
#include "driver/core/spectral_regions.hpp"

namespace driverqt {

struct DialogFiles {
  std::filesystem::path grid_file;    // the parameter grid of the basic-parameter dialog
  driver::ParameterGrid grid;         // its list, as the dialog left it
  std::filesystem::path region_file;  // the region library of the spectral-window dialog

  static DialogFiles installation(const std::filesystem::path& driver_folder) {
    return {driver_folder / driver::GRID_FILE, {}, driver_folder / driver::REGION_FILE};
  }
};

}  // namespace driverqt
