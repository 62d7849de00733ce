// \brief The depth grid of the NLTE calculation (HYDTRAN): radius and
// velocity in cgs units, hydrogen density, Sobolev anisotropy, the dilution
// of the core's radiation and its moments, the mass-loss rate and the
// temperature-law parameter, the shock parameters of the wind plasma, and
// the per-depth factors and escape-probability tables that follow.
#pragma once

#include <filesystem>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/escape_tables.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {
namespace xray {
class ShockEmission;
}

// Mass per hydrogen nucleus (in atomic mass units), nuclei per hydrogen
// nucleus and the electron-scattering opacity per gram, per depth slot.
struct MassPerHydrogen {
  core::Array1<double> AMU{NDMAX};
  core::Array1<double> ANUM{NDMAX};
  core::Array1<double> SIGEM{NDMAX};
};
MassPerHydrogen mass_per_hydrogen(const atomic::ELEMABU& elemabu, const atomic::BASICDAT& basic);

// The shock parameters (RG and VG still in stellar radii and km/s, RS the
// stellar radius in cm): HYDPAR, VTERM in cm/s and ISHK in SHOCKPAR, with
// their lines and the table per depth point. Stops when OPTABU is set.
void shock_parameters(const DEPTHSTR& depth, const MassPerHydrogen& mass, double RS, const STARCON& starcon,
                      bool OPTABU, int NTZ, SHOCKPAR& shockpar, HYDPAR& hydpar, core::OutputChannel& out);

// NTDIL from the file "TMODSN" (one record: the point count, which must be
// 41, and NTDIL). A missing or malformed file stops.
int read_dilution_core(const std::filesystem::path& path, int NTZ);

// The dilution factor and the cosine of the core's limb seen from a point
// at X2 = (RC/r)^2: thin (W = X2/4), inside or at the core (W just below
// 1/2), or exact.
struct Dilution {
  double MUSTAR;
  double W;
};
Dilution core_dilution(double X2);

// The depth loop: RG, VG to cm and cm/s, SIGSOB, HYDN, RCRSQ, MUSTAR and
// WDIL. RC is the core radius and RS the stellar radius in cm; NTDIL > 0
// takes the core radius from depth point NTDIL. The innermost radius at or
// below 1 is raised by 1e-11 first; beyond the second radius it stops with
// "HYDTRAN:R-PROBLEM".
void depth_grid(const core::Array1<double>& RHO, const core::Array1<double>& TD, const MassPerHydrogen& mass,
                double RS, double RC, double VTH, int NTDIL, int NTZ, DEPTHSTR& depth);

// MDOT (4 pi r^2 rho v at the point two thirds out) and TALPHA, printed.
void mass_loss_and_temperature_law(const DEPTHSTR& depth, const core::Array1<double>& RHO, double TEFF,
                                   int NTZ, STARPAR& starpar, core::OutputChannel& out);

// The dilution moments DILM0..DILM17 and the radiation field of the bare
// core, DILM18..DILM21, and NJSCAT (the outermost depth with W > 0.01).
void dilution_moments(const DEPTHSTR& depth, int NTZ, HYDGRID& hydgrid, core::OutputChannel& out);

// What the depth structure writes.
struct DepthBlocks {
  DEPTHSTR& depth;
  HYDGRID& hydgrid;
  HYDPAR& hydpar;
  STARPAR& starpar;
  WINDVEL& windvel;
  DEPCON& depcon;
  MUETAB& muetab;
  xray::ShockEmission* shock;  // the detailed shock emission (OSHOCK2), else null
};

// The atomic data it reads.
struct DepthAtomicData {
  const atomic::ELEMABU& elemabu;
  const atomic::BASICDAT& basic;
  const atomic::IONPOT& ionpot;
};

// The whole set-up of the depth structure in its order. RSTAR comes in
// solar radii and goes out in cm; RHO and TD are the density and the CAK
// depth parameter of the model. "TMODSN" is read from `tmodsn` with OPTDIL.
// With OSHOCK2 it ends with the emissivity of the shocked wind and the
// factor FRAYM that scales the simple shock model to it.
void HYDTRAN(double& RSTAR, const core::Array1<double>& RHO, const core::Array1<double>& TD, Options& opt,
             const STARCON& starcon, const DepthAtomicData& atoms, const std::filesystem::path& tmodsn,
             const DepthBlocks& out_blocks, core::OutputChannel& out);

}  // namespace nlte
