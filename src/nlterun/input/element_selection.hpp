// \brief The order of importance of the 30 elements and the nine elements
// of the continuum (INDATR).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// Element symbols in the order the iteration control lists them.
inline constexpr std::array<std::string_view, 16> ELSYM16 = {" H", "HE", " C", " N", " O", "NE", "MG", "SI",
                                                             " S", "CL", "AR", "CA", "CR", "MN", "FE", "NI"};

// The depth-averaged abundances in the new order and the element numbers in
// that order.
struct ElementOrder {
  core::Array1<double> ABAV{NELEM};
  core::Array1<double> ELORD{NELEM};
  int JABU = 0;  // elements with a mass fraction of at least XMIN at the innermost point
  int NABU = 0;  // the others
};

// Reads the element data "BASICN" under ABDIR, orders the elements (those
// with a mass fraction of at least 1e-5 at the innermost point first, each
// group by falling mean abundance over the 41 depth slots) into IELCON and,
// without OPTELEM, takes the first nine as ICALC; prints the ordering and
// the continuum elements. With fewer than two elements above 1e-5 the
// limit is lowered once to 1e-6.
ElementOrder INDATR(const std::string& ABDIR, const atomic::ELEMABU& elemabu, bool OPTABU, bool OPTELEM,
                    atomic::BASICDAT& basic, STARCON& starcon, TDEPTH& tdepth, core::OutputChannel& out);

}  // namespace nlte
