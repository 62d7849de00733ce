// \brief Force-multiplier interval points by object type, and the unit and
// order conversion of the 41-point model structure.
#include "hydro/interval_grid.hpp"

#include <array>

#include "core/fatal.hpp"

namespace hydro {

namespace {

// Turns a type name into interval points and flags, and moves the depth-point arrays between two
// unit systems. A constant table holds one row per object type; TGRID takes the matching row and
// scales it by RPHOT and VTHERM, which must therefore be set before the call. TTRANS is
// independent of the table and needs only RSTAR and TEFF.
struct ObjectType {
  const char* name;
  bool OPTPN, OPTOB, OPTWR;
  bool one_helium_electron;
  std::array<double, NINT> r;  // radii, stellar radii
  std::array<double, NINT> m;  // velocities, units of VTHERM
};

constexpr std::array<double, NINT> R_PN = {1.0755, 1.1155, 1.5, 2.0, 4.0, 8.0, 50.0};
constexpr std::array<double, NINT> M_PN = {0.9, 2.5, 3.0, 10.0, 20.0, 70.0, 80.0};
constexpr std::array<double, NINT> R_OB = {1.0055, 1.0155, 1.125, 1.5, 2.5, 6.0, 50.0};
constexpr std::array<double, NINT> M_OB = {1.01, 3.5, 10.0, 25.0, 50.0, 70.0, 80.0};
constexpr std::array<double, NINT> R_PC2 = {1.1, 1.25, 2.0, 5.0, 20.0, 40.0, 90.0};
constexpr std::array<double, NINT> M_PC2 = {2.0, 4.0, 10.0, 13.0, 20.0, 22.0, 23.0};

// Rows are filled by position, so the flags follow the member order OPTPN, OPTOB, OPTWR. The array
// size must equal the number of rows: a spare element would have a null name, which the string
// comparison in TGRID cannot take.
constexpr std::array<ObjectType, 11> TYPES = {{
    {"CPN", true, false, false, false, R_PN, M_PN},
    {"O/B", false, false, false, false, {1.0055, 1.0155, 1.125, 1.48, 2.95, 5.25, 50.0}, M_OB},
    {"OGE", true, false, false, true, R_PN, M_PN},
    {"PC1", true, false, false, true, {1.25, 1.75, 2.5, 5.0, 15.0, 50.0, 250.0},
     {4.0, 7.5, 10.0, 13.0, 20.0, 22.0, 23.0}},
    {"PC2", true, false, false, true, R_PC2, M_PC2},
    {"PCF", true, false, false, true, R_PC2, M_PC2},
    {"OBG", false, true, false, false, R_OB, M_OB},
    {"OBR", false, true, false, false, R_OB, M_OB},
    {"OBO", false, true, false, false, R_OB, M_OB},
    {"W/R", false, false, true, false, R_OB, M_OB},
    {"TSC", false, false, false, false, R_OB, {0.05, 2.0, 20.0, 35.0, 50.0, 70.0, 80.0}},
}};

}  // namespace

void TGRID(const std::string& OBJTYPE, const DerivedParams& der, StarParams& star, IntervalGrid& grid) {
  for (const auto& type : TYPES) {
    if (OBJTYPE != type.name) continue;
    grid.OPTPN = type.OPTPN;
    // OPTOB and OPTWR are only raised, so a value set before the call survives, whereas OPTPN is
    // overwritten.
    if (type.OPTOB) grid.OPTOB = true;
    if (type.OPTWR) grid.OPTWR = true;
    if (type.one_helium_electron) star.HEELEC = 1.0;
    for (int i = 1; i <= NINT; ++i) {
      const double v = type.m[i - 1] * der.VTHERM;
      grid.WINT(i) = 0.5 * v * v;
      // With u = -1/r, a radius factor of 2.0 gives -0.5/RPHOT and 50.0 gives -0.02/RPHOT, so u
      // rises towards zero going outward.
      grid.UINT(i) = -1.0 / (star.RPHOT * type.r[i - 1]);
    }
    return;
  }
  core::fatal({}, " WRONG TYP");
}

void TTRANS(bool to_working, core::Array1<double>& R, core::Array1<double>& RHO, core::Array1<double>& V,
            core::Array1<double>& T, core::Array1<double>& TD, core::Array1<double>& WNE, core::Array1<double>& FMLOG,
            const StarParams& star, core::OutputChannel& out) {
  constexpr int N = NDMAX;
  const double TEFF = star.TEFF;
  const double rscale = star.RSTAR * 6.96e10;
  for (int i = 1; i <= N; ++i) {
    if (to_working) {
      R(i) = R(i) * rscale;
      V(i) = V(i) * 1e5;
      if (T(i) < 0.35 * TEFF) {
        T(i) = 0.35 * TEFF;
        if (i == N) out.print_list(" TEMP WAS CUT AT ", 0.35, "*TEFF");
      }
    } else {
      R(i) = R(i) / rscale;
      V(i) = V(i) / 1e5;
    }
  }
  // The arrays are reversed together so that one index still means one point. Reversal is its own
  // inverse, hence the same loop serves both directions.
  for (core::Array1<double>* a : {&R, &RHO, &V, &T, &TD, &WNE, &FMLOG}) {
    core::Array1<double>& A = *a;
    for (int i = 1, j = N; i < j; ++i, --j) std::swap(A(i), A(j));
  }
}

}  // namespace hydro
