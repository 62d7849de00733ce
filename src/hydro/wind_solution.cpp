// \brief Placeholder of the wind solution: the critical point, the
// integration of the wind equation and the model output are not part of
// this build, so a run stops after the set-up and says so.
#include "hydro/wind_solution.hpp"

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace hydro {

namespace {

[[noreturn]] void not_built(const char* step) {
  core::fatal({fortio::list_record(fortio::out_items(" HYDRO: THE WIND SOLUTION IS NOT BUILT (", step, ")"))},
              "WIND SOLUTION NOT BUILT");
}

}  // namespace

void solve_wind_pass(State&) { not_built("CRITICAL POINT AND INTEGRATION"); }
void report_wind_pass(State&) { not_built("WIND STRUCTURE AND REPORT"); }
void write_wind_model(State&) { not_built("MODEL-FILE OUTPUT"); }

}  // namespace hydro
