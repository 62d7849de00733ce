// \brief The main routine of the wind program: standard input, run options,
// model-file and abundance records, stellar quantities, the analytic
// mass-loss estimate and the mass-loss iteration.
#pragma once

#include <filesystem>
#include <string>

#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "hydro/state.hpp"

namespace hydro {

// Where the run finds "TMODEL" and "ABUNDAN" and writes "OUTRUB" (the
// current directory).
struct RunFiles {
  std::filesystem::path tmodel = "TMODEL";
  std::filesystem::path abundan = "ABUNDAN";
  std::filesystem::path outrub = "OUTRUB";
};

// The whole run: set-up, mass-loss iteration and model output, with the
// listing on `out`.
void STATHYDRO(State& s, fortio::TextInput& in, core::OutputChannel& out, const RunFiles& files = {});

// The set-up of a run, up to the mass-loss iteration: the banner, standard
// input, run options, stellar quantities, interval grid, model-file records
// (record 5 rewritten), abundances, continuum tables and the analytic
// mass-loss estimate, with their report lines.
void setup_run(State& s, fortio::TextInput& in, const RunFiles& files, core::OutputChannel& out);

// Decodes a two-letter run option into the flags; false for an unknown one.
bool decode_run_option(const std::string& RUNOPT, RunControl& run, FmParams& fm);

// Stellar quantities from TEFF, LOGG, RSTAR and VROT as read: VTHERM, GRAV,
// RPHOT, STMASS, XLUM and VROT as the squared specific angular momentum.
void stellar_quantities(StarParams& star, DerivedParams& der);

// Eddington factors, escape velocity, sound speed and the analytic CAK
// mass-loss estimate with the factors the integration starts from; with
// option NO (neither OPTNE nor OPTCFT) also UE and AMEAN. Stops with
// "KLEMPNER" when the Thomson Eddington factor exceeds 1.
void analytic_mass_loss(const RunControl& run, const FmParams& fm, StarParams& star, DerivedParams& der,
                        core::OutputChannel& out);

// The header that each pass after the first prints for the run option.
void print_pass_header(const std::string& RUNOPT, core::OutputChannel& out);

// The mass-loss iteration: at most NPASS passes of wind solution, finite-cone
// table and report.
void mass_loss_iteration(State& s, core::OutputChannel& out);

}  // namespace hydro
