// \brief The model-file start of the envelope: the 41 points of an earlier
// opacity structure, their mean mass per electron, and the Rosseland and
// Thomson depths of the model.
#include "ejectamod/model_file_start.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "ejectamod/start_model.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"

namespace ejectamod {

using numerics::bounded::MONPCF;

namespace {

constexpr double TAU_ROSS_LEVEL = 0.666666;  // the photosphere, as the Rosseland depth is reported
constexpr double TAU_ROSS_OUTER = 1e-6;

// Y at the level x of the monotone cubic of Y over the increasing depths
// X(1..N), on the interval that begins at the last point above the level
// (the first point K with X(K + 1) >= x, K >= `first`). A level the depths
// do not cross has no value.
std::optional<double> at_level(double x, const core::Array1<double>& X, const core::Array1<double>& Y, int first) {
  const int N = X.extent(1);
  int K = 0;
  for (int i = first + 1; i <= N; ++i) {
    if (X(i) >= x) {
      K = i - 1;
      break;
    }
  }
  if (K < 1) return std::nullopt;
  core::Array1<double> B(N), C(N), D(N);
  MONPCF(X.data(), Y.data(), B.data(), C.data(), D.data(), N);
  const double d = x - X(K);
  return Y(K) + d * (B(K) + d * (C(K) + d * D(K)));
}

// A reported value, or the note that the model does not reach its level.
std::string level_line(const char* label, std::optional<double> v, double scale, const char* unit) {
  if (!v) return std::string(label) + " not reached by the model";
  return fortio::format("(A,F12.3,A)", label, *v / scale, unit);
}

}  // namespace

void start_from_model_file(const std::filesystem::path& tmodel, InputValues& in, Envelope& env,
                           core::OutputChannel& out) {
  constexpr int N = NDMAX;
  out.print_list("--- Reading TMODEL ---");
  env.NZ = N;
  const core::tmodel::OpacityStructure r3 = core::tmodel::TModelFile(tmodel).read_opacity_structure(N);
  env.RIN = core::Array1<double>(N);
  env.MUEIN = core::Array1<double>(N);
  core::Array1<double> ne(N), chi(N), r(N);
  for (int k = 1; k <= N; ++k) {
    env.RIN(k) = r3.RG(k);
    const double electrons = r3.EDENH(k) * r3.HYDN(k);
    env.MUEIN(k) = r3.RHO(k) / (electrons * XMH);
    if (!(env.MUEIN(k) > 0.0) || !std::isfinite(env.MUEIN(k)))
      core::fatal({fortio::list_line(" EJECTAMOD: POINT", k, "OF STWITROS HAS RHO=", r3.RHO(k), " EDENH=", r3.EDENH(k),
                                     " HYDN=", r3.HYDN(k))},
                  "EJECTAMOD: NO MEAN MASS PER ELECTRON IN STWITROS");
  }
  for (int i = 1; i <= N; ++i) {
    const int j = N + 1 - i;
    in.R(i) = r3.RG(j);
    in.V(i) = r3.VG(j) * 1e5;
    in.RHO(i) = r3.RHO(j);
    in.T(i) = r3.T(j);
    ne(i) = r3.EDENH(j) * r3.HYDN(j);
    chi(i) = r3.OPAROSH(j) * r3.RHO(j);
    r(i) = in.R(i) * RSUN * env.RSTAR;
  }
  // Rosseland depth: the exact integral of the cubic of chi over radius.
  core::Array1<double> B(N), C(N), D(N), tauR(N);
  MONPCF(r.data(), chi.data(), B.data(), C.data(), D.data(), N);
  tauR(1) = TAU_ROSS_OUTER;
  for (int i = 2; i <= N; ++i) {
    const double h = r(i) - r(i - 1);
    tauR(i) = tauR(i - 1) - h * (chi(i - 1) + h * (B(i - 1) / 2.0 + h * (C(i - 1) / 3.0 + h * D(i - 1) / 4.0)));
  }
  const std::optional<double> vRoss = at_level(TAU_ROSS_LEVEL, tauR, in.V, 1);
  const std::optional<double> TRoss = at_level(TAU_ROSS_LEVEL, tauR, in.T, 1);
  const core::Array1<double> tauTh = TAUTHOMSON(r, ne, N);
  const std::optional<double> vThom = at_level(1.0, tauTh, in.V, 0);

  out.line("");
  out.print("(3A)", "        R/Rstar", "        V [km/s]        OPAROSS", "          Tau_ross          greyTemp           Ne");
  for (int i = 1; i <= N; ++i)
    out.print("(6E17.8)", in.R(i), in.V(i) / 1e5, chi(i) / in.RHO(i), tauR(i), in.T(i), ne(i));
  out.line("");
  out.print("('  Tau_Rossland at inner radius: ',F12.6)", tauR(N));
  out.print("('  Tau_Thomson at inner radius : ',F12.6,/)", tauTh(N));
  out.line(level_line("  V(Tau_ros=2/3)=           ", vRoss, 1e5, " km/s"));
  out.line(level_line("  Teff(Tau_ros=2/3)=        ", TRoss, 1.0, " K"));
  out.line("");
  out.line(level_line("  V(Tau_thom=1) =           ", vThom, 1e5, " km/s"));
}

}  // namespace ejectamod
