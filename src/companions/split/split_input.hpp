// \brief `split`: divides the comment-free model input "INP" into the
// standard inputs of the programs of the pipeline and the control files of
// the formal solution.
//
// "INP" consists of sections, each opened by a line "#*NAME" and ended by the
// next section or a block separator "&*":
//   #*MIXCOMP  the abundance option and its values       -> INP1
//   #*BASIC    Teff, log g, R/Rsun
//   #*HYDRO    line 1: the wind parameters with the model name; line 2: the
//              run options of the first wind run, of the runs inside the
//              pre-iteration cycle and of the run after the force-multiplier
//              fit; line 3: k, alpha, delta
//                        -> INP2, INP5, INP4 (the stellar line, line 1, the
//                           run's option, line 3)
//   #*NLTE     the data-location logical, then the namelist groups
//                        -> INP3 (the logical, the stellar line, the groups)
//   #*IX1, #*IX2  the control files of the formal solution -> IX1, IX2
#pragma once

#include <map>
#include <string>
#include <vector>

namespace companions {

// The sections of the input, by name ("MIXCOMP", ...), in input order.
std::map<std::string, std::vector<std::string>> read_sections(const std::vector<std::string>& lines);

// The files to write, by name, each as its text. Stops (core::fatal) when a
// section or a line of one is missing, naming it.
std::map<std::string, std::string> split_input(const std::vector<std::string>& lines);

}  // namespace companions
