// \brief The printed departure coefficients (NLTE over LTE* populations) of
// one depth point: a table per population rank of the report elements'
// stages, each element in its own text column.
#include "nlterun/reports/departure_report.hpp"

#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// One table: the stage of rank r for report columns r..16, indented by the
// 8-column width of the columns it leaves out so that each element stays
// in its text column.
void stage_table(int r, int NR, const DepartureTables& tables, const std::array<std::string_view, NREPEL>& DEPSYM,
                 core::OutputChannel& out) {
  const int ncol = NREPEL - r + 1;
  const std::string n = std::to_string(ncol);
  const std::string lead = std::to_string(3 + 8 * (r - 1)) + "X";
  std::vector<fortio::OutValue> head;
  for (int k = r; k <= NREPEL; ++k) head.emplace_back(static_cast<long long>(DepartureTables::IELDEP[k - 1]));
  for (int k = r; k <= NREPEL; ++k) {
    head.emplace_back(DEPSYM[k - 1]);
    head.emplace_back(static_cast<long long>(tables.DEPST(k, r)));
  }
  out.line(fortio::cached_format("(" + lead + "," + n + "(3X,I2,3X),/," + lead + "," + n + "(3X,A2,I1,2X),/,3X,128('='))")
               .write(head));
  const std::string row = r == 1 ? "(1X,I2," + n + "(1X,E7.2))"
                                 : "(1X,I2," + std::to_string(8 * (r - 1)) + "X," + n + "(1X,E7.2))";
  std::vector<fortio::OutValue> items;
  for (int i = 1; i <= NR; ++i) {
    items.clear();
    items.emplace_back(static_cast<long long>(i));
    for (int k = r; k <= NREPEL; ++k) items.emplace_back(tables.DEPRAT(k, r, i));
    out.line(fortio::cached_format(row).write(items));
  }
}

}  // namespace

void DEPOUT(int NIT, int L, double SR, int NROWMAX, const core::Array1<double>& R, const DepartureTables& tables,
            const std::array<std::string_view, NREPEL>& DEPSYM, bool OPTALD, bool OPTDEP, core::OutputChannel& out) {
  const int NR = OPTALD ? NROWMAX : 15;
  if (NR < 1 || NR > NREPLEV)
    core::fatal({fortio::list_line(" DEPOUT: ROWS", NR, " OUTSIDE 1 ..", NREPLEV)}, "DEPOUT: ROW COUNT");
  if (OPTALD) out.line("1");
  out.print("(/,' NIT=',I3,' NT=',I3,' R(',I3,')= ',F6.2,'   NLTE/LTE* RATIOS FOR THE MOST IMPORTANT ',"
            "'IONISATION STAGES')",
            NIT, L, L, R(L) / SR);
  stage_table(1, NR, tables, DEPSYM, out);
  if (!OPTDEP) return;
  for (int r = 2; r <= 3; ++r) {
    if (OPTALD) out.line("1");
    out.print(r == 2 ? "(/,'                                 2ND STAGE')"
                     : "(/,'                                 3RD STAGE')");
    stage_table(r, NR, tables, DEPSYM, out);
  }
}

}  // namespace nlte
