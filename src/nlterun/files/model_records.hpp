// \brief What the NLTE program writes to the model file: the initial
// line-force record of the input (REDUCE, with the temperature floor
// TEMPH1), the records of the end of a run or of a blocking pass (the model
// part of STWITFIN), and the result files of the final structure,
// "FINFIELD" and "BHOPFP".
#pragma once

#include <filesystem>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"

namespace nlte::files {

// The depth arrays of the model structure as read (index 1 innermost).
using StructureArrays = core::tmodel::StructureColumns;

// TEMPH1: the outer layers of a 41-point model are kept at 0.45 TEFF at
// least, from the first point (counted from the inside) cooler than that
// outwards; a model whose two outermost temperatures are equal has been
// treated before and is left as it is.
void TEMPH1(int NTZ, core::Array1<double>& T, double TEFF, core::OutputChannel& out);

// REDUCE: 14 and 21 depth points take every third (from point 2) or every
// second point of the 41 read, a 41-point model gets its temperature
// floor, and the fields are printed. Returns the initial line-force record
// (unit electron ratios and line-force values) for write_initial_line_force.
core::tmodel::LineForceTable REDUCE(const StructureArrays& s, int NTZ, double TEFF, core::OutputChannel& out);

// Writes REDUCE's record and says so.
void write_initial_line_force(const core::tmodel::TModelFile& tmodel, const core::tmodel::LineForceTable& rec,
                              core::OutputChannel& out);

// The mean opacities of the flux checks per unit volume, cm^-1 (per unit
// mass once the records are written).
struct MeanOpacities {
  core::Array1<double>& OPAFLUX2;
  core::Array1<double>& OPAFLUX3;
  core::Array1<double>& OPAROSH;
};

// The state of the model that the records carry.
struct FinalModel {
  int NTZ = 0;
  const core::Array1<double>& T;      // K
  const core::Array1<double>& EDENH;  // electrons per hydrogen nucleus
  const core::Array1<double>& HYDN;   // cm^-3
  const core::Array2<int>& ILOW;      // (depth, element)
  const core::Array2<int>& IMAX;
  const core::Array1<double>& XFM;    // line-force table
  int NX = 0;
  int IXFM = 0;
};

// Steps 1 to 7 of STWITFIN: records 2 (41 points only), 6, 7 and 3 with the
// current temperatures, electron ratios, ionisation ranges, line force and
// mean opacities, which become mass opacities (divided by the density of
// record 6). Every record read and every value is checked before the first
// is written, so a stop leaves the model file as it was. Returns record 6
// as written.
core::tmodel::LineForceTable update_model_records(const core::tmodel::TModelFile& tmodel, const FinalModel& m,
                                                  const MeanOpacities& opa, core::OutputChannel& out);

// The stellar parameters of "FINFIELD" and "BHOPFP".
struct StarSummary {
  double TEFF = 0.0, LOGG = 0.0;
  double RSTAR = 0.0;  // solar radii
  double YHE = 0.0;    // helium abundance
  double MDOT = 0.0;   // 1e-6 solar masses per year
  double QINFH = 0.0, Q0H = 0.0, GAMH = 0.0;  // Hopf parameters
};

// Step 8 of STWITFIN: "FINFIELD" (the structure of record 6 with the
// current temperatures and Rosseland depths) and "BHOPFP", each written
// whole, with their tables on the listing.
void write_final_fields(const std::filesystem::path& folder, const StarSummary& star,
                        const core::tmodel::LineForceTable& rec6, const core::Array1<double>& T,
                        const core::Array1<double>& TAUROS, core::OutputChannel& out);

}  // namespace nlte::files
