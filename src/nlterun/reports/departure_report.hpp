// \brief The departure-coefficient report of one depth point (DEPOUT): the
// NLTE/LTE* ratios of the lowest levels of the most important ionisation
// stages of the sixteen report elements.
#pragma once

#include <array>
#include <string_view>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/reports/departure_tables.hpp"

namespace nlte {

// The column symbols of the report elements (DepartureTables::IELDEP),
// upper case, one-letter symbols with a leading blank.
inline constexpr std::array<std::string_view, NREPEL> DEPSYM = {" H", "HE", " C", " N", " O", "NE", "MG", "SI",
                                                                " S", "CL", "AR", "CA", "CR", "MN", "FE", "NI"};

// The report of depth point L at iteration NIT: 15 rows of the most
// important stage, or NROWMAX rows each table preceded by the page mark
// "1" with OPTALD; with OPTDEP the second and third stages follow, each
// element keeping its text column. R(L)/SR is the radius printed.
void DEPOUT(int NIT, int L, double SR, int NROWMAX, const core::Array1<double>& R, const DepartureTables& tables,
            const std::array<std::string_view, NREPEL>& DEPSYM, bool OPTALD, bool OPTDEP, core::OutputChannel& out);

}  // namespace nlte
