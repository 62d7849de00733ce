// \brief The standard input of the NLTE program and its run options: the
// data-location logical, TEFF, LOG G and R*, the six namelist groups with
// their defaults and the values derived from them, the consistency tests and
// the echo of the options.
#pragma once

#include <optional>
#include <string>

#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// What the standard input gives beyond the option blocks.
struct StarInput {
  bool OPTLOCAL = true;  // the shipped data lie under "./"
  double RSTAR = 0.0;    // solar radii; the inner radius of a nebula in nebula mode
  double EPOCH = 0.0;    // days, supernova mode
};

// The sampling window by TEFF, before the namelists.
struct SamplingWindow {
  double WAVBLUE;
  double WAVRED;
};
SamplingWindow default_window(double TEFF);

// Reads the whole standard input in its order and applies the defaults and
// derivations that go with each group: TEFF into STARCON, LOG G into
// STARPAR; supernova mode for R* above 500 solar radii; the nebula radius.
// ABDIR is the environment variable's value, taken when the first item is
// false. Stops: an unreadable item or group, or a group member that the
// group does not have ("MAININP: BAD STANDARD INPUT" after the reader's
// message); ITBLOCK < ITBMIN; ITEMP >= 4.
StarInput read_standard_input(fortio::TextInput& in, const std::optional<std::string>& ABDIR, Options& opt,
                              STARCON& starcon, STARPAR& starpar, core::OutputChannel& out);

// The first echo of the options (TEFF, LOG G, R*, blocking, temperature
// correction and sampling parameters).
void echo_run_options(const Options& opt, const STARCON& starcon, const STARPAR& starpar, double RSTAR,
                      core::OutputChannel& out);

// Moves the sampling window by DLAM sampling steps; DLAM becomes the shift
// in Angstrom.
void shift_sampling_window(NLTECTL& nltectl, BLKSAMP& blksamp);

// Dynamic blocking and line blocking both need the self-consistent
// treatment of the lines: either without OPTSELF stops.
void check_line_options(const OPTSEL& optsel, const MODOPT& modopt);

// The second echo (shock parameters and the switches) and the notes on the
// inner boundary.
void echo_switches(const Options& opt, core::OutputChannel& out);

}  // namespace nlte
