// \brief Writing the results of the grey-temperature program.
#include "radtherm/result_records.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace radtherm {

namespace {

// Stops at the first depth point whose value is infinite or NaN and prints its index. The index
// counts in program order (outer boundary first), not in the order of the model file.
void require_finite(const core::Array1<double>& a, const char* name) {
  for (int L = 1; L <= NDMAX; ++L)
    if (!std::isfinite(a(L)))
      core::fatal({fortio::list_line(" MAINOUT: ", name, "(", L, ")=", a(L))},
                  std::string("MAINOUT: ") + name + " IS NOT FINITE");
}

}  // namespace

void MAINOUT(bool OPTOUT, const core::tmodel::TModelFile& file, const core::Array1<double>& T, double EPSMAX,
             const GreyResult& res, const core::Array1<double>& ELNH, const core::Array1<double>& XNH,
             core::OutputChannel& gtout, core::OutputChannel& out) {
  require_finite(T, "T");
  require_finite(res.OPAROS, "OPAROS");
  require_finite(res.OPATHOM, "OPATHOM");
  require_finite(ELNH, "ELNH");
  require_finite(XNH, "XNH");
  if (!std::isfinite(res.FITA) || !std::isfinite(res.FITB))
    core::fatal({fortio::list_line(" MAINOUT: FITA=", res.FITA, " FITB=", res.FITB)},
                "MAINOUT: OPACITY FIT IS NOT FINITE");

  core::tmodel::DepthStructure rec2 = file.read_depth_structure();
  // The old temperatures are saved here because the loop below overwrites rec2.T; the OLD column
  // of the table needs them.
  const core::Array1<double> TF = rec2.T;
  core::tmodel::OpacityStructure rec3;
  for (int L = 1; L <= NDMAX; ++L) {
    // The file runs from the innermost point outwards, the program the other way: with 41 points,
    // L = 1 takes M = 41 and L = 41 takes M = 1.
    const int M = NDMAX + 1 - L;
    rec2.T(L) = T(M);
    rec3.OPAFLUX2(L) = res.OPAROS(M);
    rec3.OPAFLUX3(L) = res.OPAROS(M) - res.OPATHOM(M);
    rec3.OPAROSH(L) = res.OPAROS(M);
    // These three come from record 2, already in file order, so they are indexed with L and not M.
    rec3.RG(L) = rec2.RG(L);
    rec3.VG(L) = rec2.VG(L);
    rec3.RHO(L) = rec2.RHO(L);
    rec3.T(L) = T(M);
    rec3.EDENH(L) = ELNH(M);
    rec3.HYDN(L) = XNH(M);
  }
  rec3.C1 = res.FITA;
  rec3.C2 = res.FITB;
  core::check_listing(out);
  // Both records go through one update and the commit comes last, so a stop in either write
  // happens before it.
  core::tmodel::TModelUpdate update(file);
  update.file().write(rec2);
  update.file().write(rec3);
  update.commit();

  const std::string dashes(32, '-');
  out.print_list("                   GREY     OLD");
  out.print_list(dashes);
  // The 20 innermost points, innermost first.
  for (int L = 1; L <= 20; ++L) {
    constexpr const char* ROW = "(5X,'NT=',I3,2X,'TEMP=',2F8.0)";
    if (OPTOUT) gtout.print(ROW, L, rec2.T(L), TF(L));
    out.print(ROW, L, rec2.T(L), TF(L));
  }
  out.print_list(dashes);
  if (OPTOUT) gtout.print_list("  EPSMAX=", EPSMAX);
}

}  // namespace radtherm
