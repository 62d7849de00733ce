// \brief The model's input file "in.qiv" and its preparation for a job: the
// comment-free copy "INP" that `split` divides into the programs' inputs,
// the values of the basic-parameter dialog read from and written into their
// lines, and the input of a spectral-window run.
//
// The file holds comment lines ("#" not followed by "*"), section markers
// ("#*MIXCOMP", "#*BASIC", "#*HYDRO", ...), block separators ("&*") and data
// lines. Three separators divide it into three blocks: the lines of blocks 1
// and 2 are shown in the input window, those of block 3 only go to "INP";
// the second separator goes nowhere, the third ends the model input.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "driver/core/front_end.hpp"
#include "driver/core/settings.hpp"
#include "driver/core/startup.hpp"

namespace driver {

struct PrepResult {
  bool ok = true;
  std::string problem;  // when not ok: what could not be done
};

// PREPINPUT: copies the input file line by line into "INX" (the new full
// copy, which then replaces the input file) and, without comments, into
// "INP" and the input window, both in the data folder. In "#*HYDRO" the
// placeholder "***" of the first data line becomes the model name in double
// quotes (in "INP" only). With `read_values` the stellar parameters, helium
// and metal abundance and the force multipliers are read from their lines
// into BASICPARS (and the solved model's values from "TMODEL" when it is
// there); with `substitute` BASICPARS is written into those lines (a zero
// Teff, N(He)/N(H) or k leaves its line as it is). Lines after the third
// separator are kept in the input file unchanged.
PrepResult PREPINPUT(const Workplace& place, DriverState& state, FrontEnd& front, bool substitute, bool read_values);

// SPECINP: prepares a spectral-window run: "INP3" asks the NLTE program for
// a restart from its stored occupation numbers (" OPTNOP=T," after the line
// that opens the group BASICPARAM, any earlier OPTNOP line dropped), and the
// formal solution's control file "IX2" gets the window table.
PrepResult SPECINP(const Workplace& place, const SPECWIN& windows, FrontEnd& front);

// READTMODEL: the solved wind of the model file (records 1 and 5) and the
// values that follow from it with the dialog's stellar parameters. A file
// that cannot be read leaves BASICPARS as it is; so do, for the derived
// values, a star or wind that is not there (Teff, R, Z, v_inf or Mdot not
// positive) and, for v_inf/v_esc, an Eddington factor of 1 or more.
void READTMODEL(const std::filesystem::path& tmodel, BASICPARS& basic);

// BASICINPUT: the basic-parameter sequence: read the values from the input
// file, run the dialog, write its values back (for a hot star; the other
// kinds only see the dialog).
PrepResult BASICINPUT(const Workplace& place, DriverState& state, FrontEnd& front);

// The two header lines of the input window.
void input_window_header(TextWindow& window);

}  // namespace driver
