// \brief The model-file output of the wind: the hydrodynamic grid (record 1),
// the 41 depth points chosen on the wind with their report "OUTRUB"
// (record 2) and the seven interval points (record 4).
#pragma once

#include <filesystem>

#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "hydro/blocks.hpp"
#include "hydro/smodel/depth_points.hpp"

namespace hydro {

// Where the model output goes (the current directory).
struct ModelFiles {
  std::filesystem::path tmodel = "TMODEL";
  std::filesystem::path outrub = "OUTRUB";
};

// log10 force multipliers FMLOG41 at the depth points of `dg`: the cubic of
// the grid's FMH in density on the grid interval that holds the point's
// radius; zero beyond KLAST. A value that is not finite at a point up to
// KLAST stops the run naming the point.
void force_multipliers(const DepthGrid& dg, int KLAST, const HydroGrid& hyd, const WindStructure& wind,
                       ModelPoints& model);

// Records 1, 2 and 4 of a new model before they are written: radii
// strictly ordered (record 1 outermost first, the depth points innermost
// first), velocities and the mass-loss rate positive, every value finite.
// Otherwise stops naming the value and the inputs the wind was computed
// from (which the run option tells).
void check_wind_model(const RunInput& input, const RunControl& run, const core::tmodel::HydroGrid& r1,
                      const core::tmodel::DepthStructure& r2, const core::tmodel::IntervalPoints& r4);

// TOPEN: writes record 1 (the grid to the photospheric point, outermost
// first), chooses the 41 points (report in files.outrub), computes t, n_e/W,
// temperature and the log force multiplier there, writes records 2 and 4 of
// files.tmodel and prints the interval points and the 41 points. The grid
// UH, WH leaves in cm and cm/s up to the photospheric point. A report file
// that cannot be written stops with "TOPEN: NO OUTRUB". Nothing is written
// (report or record) before the whole model has passed check_wind_model.
void TOPEN(const RunInput& input, const StarParams& star, const DerivedParams& der, const FmParams& fm,
           const RunControl& run, const ContinuumTables& cont, const IntegrationState& integ, const WindStructure& wind,
           HydroGrid& hyd, ModelPoints& model, const ModelFiles& files, core::OutputChannel& out);

}  // namespace hydro
