// \brief The depth grid, dilution geometry, mass-loss rate, temperature
// law and shock parameters of the NLTE program's model.
#include "nlterun/input/depth_structure.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/fatal.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "fortio/record_file.hpp"
#include "nlterun/input/constants.hpp"
#include "nlterun/xray/shock_services.hpp"
#include "numerics/integration_weights.hpp"
#include "numerics/shock_band.hpp"

namespace nlte {

namespace {

// Turns the model's radii, velocities and densities into the depth structure that the rest of the
// run works with. HYDTRAN drives the steps, which share the depth blocks and change them in place:
// radii go from stellar radii to cm and velocities from km/s to cm/s in depth_grid. Shock
// parameters are therefore formed before that step, while the mass-loss rate, the dilution moments
// and SETCDEP come after it. The detailed shock spectrum is last, as it needs both the densities
// and the shock law. Inconsistent input stops the run through core::fatal.
const std::string RULE = " " + std::string(99, '=');

}  // namespace

MassPerHydrogen mass_per_hydrogen(const atomic::ELEMABU& elemabu, const atomic::BASICDAT& basic) {
  MassPerHydrogen m;
  // All NDMAX slots are filled, not just the NTZ in use. Hydrogen 1 at weight 1 and helium 0.1 at
  // weight 4 give AMU = 1.4 and ANUM = 1.1.
  for (int L = 1; L <= NDMAX; ++L) {
    double amu = 0.0, anum = 0.0;
    for (int k = 1; k <= NELEM; ++k) {
      amu += elemabu.ABUNR(k, L) * basic.AWEIGHT(k);
      anum += elemabu.ABUNR(k, L);
    }
    m.AMU(L) = amu;
    m.ANUM(L) = anum;
    m.SIGEM(L) = 0.476988 / amu;
  }
  return m;
}

void shock_parameters(const DEPTHSTR& depth, const MassPerHydrogen& mass, double RS, const STARCON& starcon,
                      bool OPTABU, int NTZ, SHOCKPAR& sh, HYDPAR& hp, core::OutputChannel& out) {
  // UE below is taken from the abundances of depth 1 alone, which cannot stand for a composition
  // that varies with depth.
  if (OPTABU) core::fatal("OSHOCK AND OPTABU NOT COMPATIBLE YET");
  const auto& RG = depth.RG;
  const auto& VG = depth.VG;
  const double UE = mass.AMU(1) / (1.2 * sh.EDHA + mass.ANUM(1));
  const double SHN = 2.0 / (sh.TURBVR * sh.TURBVR);
  // VTERM is replaced in place, from km/s to cm/s, with zero meaning the outermost velocity. A
  // second call on the same block would scale it again.
  sh.VTERM = sh.VTERM != 0.0 ? sh.VTERM * 1e5 : VG(NTZ) * 1e5;
  const double V2 = sh.VTERM * sh.VTERM;
  hp.HLUMF = std::pow(starcon.PI4 * RS * RG(NTZ), 2);
  hp.XRL = std::pow(10.0, sh.XLBOLL) * starcon.PI4 * starcon.PI4 * RS * RS * starcon.HSTAR;
  const double QSH = 0.0105618 * SHN / (UE * V2);
  hp.ALPHA = 316634400.0 * SHN / (UE * V2);
  const double TSH0 = 1.438856 / hp.ALPHA;
  const double ASOUND = 9084.2 * std::sqrt(starcon.TEFF / UE);
  const double B = 1.1 * std::pow(1.291 * ASOUND, 2) * SHN / V2;

  hp.RMIN = 1.0;
  // Going inward, the first point slower than VMINLM sound speeds sets RMIN. If there is none,
  // RMIN stays 1.
  for (int L = NTZ; L >= 1; --L)
    if (VG(L) * 1e5 < sh.VMINLM * ASOUND) {
      hp.RMIN = RG(L);
      break;
    }
  hp.RMIN = std::max(hp.RMIN, 1.0);
  for (int L = NTZ; L >= 1; --L)
    if (VG(L) <= sh.VMAXM * VG(NTZ) * 1.000001) {
      sh.ISHK = L;
      break;
    }
  // This is the law of D(L) below, taken at RMIN.
  hp.DMIN = B + std::pow(1.0 - 1.0 / hp.RMIN, 2.0 * sh.BETAS);
  const double VNUE = sh.VTERM / (SHN * ASOUND);

  double A = numerics::AINTF(hp.ALPHA);
  // The subtraction can cancel to zero or less. A divides F and L0, so the full integral at ALPHA
  // then takes its place, with a warning.
  if (hp.ALPHA / hp.DMIN < 6.25e-06) A -= numerics::AINTF(hp.ALPHA / hp.DMIN);
  if (A <= 0.0) {
    A = numerics::AINTF(hp.ALPHA);
    out.print_list(" WARNING - AINT!");
  }
  const double F = hp.XRL * RS * QSH / (78.956835 * A);
  hp.L0 = QSH * hp.XRL / A;

  out.print("(/,' UE=',E11.4,' SHN=',E11.4,' VTERM=',E11.4,' XR-L=',E11.4,' ALPHA=',E11.4)", UE, SHN,
            sh.VTERM / 1e5, hp.XRL, hp.ALPHA);
  out.print("(/,' B=',E11.4,' RMIN=',E11.4,' A=',E11.4,' F=',E11.4,' L0=',E11.4,' DMIN=',E11.4,/)", B, hp.RMIN, A,
            F, hp.L0, hp.DMIN);
  out.print("(/,8X,'RG',10X,'VG',10X,'T-SH',8X,'NUE',10X,'D',10X,'ETAR',/)");
  for (int L = 1; L <= NTZ; ++L) {
    // At RG = 1, y is 0 and ETAR would divide by zero. The shock arrays keep their earlier
    // contents at the skipped points.
    if (RG(L) <= 1.0) continue;
    const double y = 1.0 - 1.0 / RG(L);
    hp.D(L) = B + std::pow(y, 2.0 * sh.BETAS);
    double TSH = TSH0 * hp.D(L);
    const double v = VG(L) * 1e5;
    // The floor TEFF TMINSH applies just to points at or above VMINM sound speeds. Slower ones are
    // scaled by TMINSM or TMINLM according to their range, and below VMINLM the law stands
    // unchanged. The ranges are half open, so with ascending limits a point on a limit falls into
    // one of them: with VMINSM = 0.5 and VMINM = 1, v = 0.7 ASOUND takes TMINSM.
    if (TSH < starcon.TEFF * sh.TMINSH && v >= sh.VMINM * ASOUND) TSH = starcon.TEFF * sh.TMINSH;
    if (sh.VMINSM * ASOUND <= v && v < sh.VMINM * ASOUND) TSH *= sh.TMINSM;
    if (sh.VMINLM * ASOUND <= v && v < sh.VMINSM * ASOUND) TSH *= sh.TMINLM;
    hp.TSH(L) = TSH;
    const double NUE = VNUE * std::pow(y, sh.BETAS);
    // The last two factors multiply to sqrt(D(L)), so ETAR = F / (r^4 y^2 sqrt(D)) with r in cm.
    hp.ETAR(L) = F / (std::pow(RG(L) * RS, 4) * y * y * std::pow(y, sh.BETAS) *
                      std::sqrt(1.0 + B / std::pow(y, 2.0 * sh.BETAS)));
    if (L <= sh.ISHK && RG(L) > hp.RMIN) out.print("(1X,72('-'))");
    out.print("(1X,I2,1X,6(E11.5,1X))", L, RG(L), VG(L), TSH, NUE, hp.D(L), hp.ETAR(L));
  }
  out.line("");
}

int read_dilution_core(const std::filesystem::path& path, int NTZ) {
  fortio::SequentialFile f;
  fortio::Bytes rec;
  std::int32_t count = 0, NTDIL = 0;
  fortio::IoStatus st = f.open(path, fortio::SequentialFile::Mode::Read);
  // Each step runs only if the one before succeeded, so st keeps the first failure for the message
  // below. The record is two 32-bit integers, 8 bytes.
  if (st) st = f.read(rec, 8);
  if (st) {
    fortio::RecordReader r(rec, path.string(), 1);
    st = r.get_int32(count, "point count");
    if (st) st = r.get_int32(NTDIL, "NTDIL");
  }
  if (!st)
    core::fatal({" HYDTRAN: " + st.message, " EXPECTED IN " + path.string() +
                                                ": ONE RECORD OF THE POINT COUNT AND THE CORE DEPTH INDEX"},
                "HYDTRAN: BAD FILE TMODSN");
  if (count != 41) core::fatal("DIFFERENT DIMENSIONS");
  // The index is used on RG in depth_grid, so it must be a depth point of this run.
  if (NTDIL < 1 || NTDIL > NTZ)
    core::fatal({fortio::list_line(" HYDTRAN: NTDIL=", static_cast<int>(NTDIL), " NTZ=", NTZ)},
                "HYDTRAN: NTDIL IS NO DEPTH POINT");
  return NTDIL;
}

Dilution core_dilution(double X2) {
  // Far from the core, 1 - sqrt(1 - X2) would lose its digits, so the leading terms of the series
  // are used: X2 = 1e-8 gives W = 2.5e-9.
  if (X2 <= 1e-08) return {1.0 - X2 / 2.0, X2 / 4.0};
  // At or inside the core radius the cosine is held at 1e-12. W stays just under one half and the
  // cosine positive.
  if (1.0 - X2 <= 1e-12) return {1e-12, 0.4999999999995};
  const double MUSTAR = std::sqrt(std::abs(1.0 - X2));
  // X2 = 0.25, a point at two core radii, gives MUSTAR = 0.866 and W = 0.067.
  return {MUSTAR, (1.0 - MUSTAR) / 2.0};
}

void depth_grid(const core::Array1<double>& RHO, const core::Array1<double>& TD, const MassPerHydrogen& mass,
                double RS, double RC, double VTH, int NTDIL, int NTZ, DEPTHSTR& d) {
  // A first point on the surface is moved just outside it. The run stops if that carries it past
  // the second point.
  if (d.RG(1) <= 1.0) {
    d.RG(1) += 1e-11;
    if (d.RG(1) > d.RG(2)) core::fatal("HYDTRAN:R-PROBLEM");
  }
  for (int L = 1; L <= NTZ; ++L) {
    d.RG(L) *= RS;
    d.VG(L) *= 1e5;
    // Written as negated comparisons so that a NaN velocity or density stops here too, before
    // these values become divisors.
    if (!(d.VG(L) > 0.0) || TD(L) == 0.0 || !(RHO(L) > 0.0))
      core::fatal({fortio::list_line(" HYDTRAN: DEPTH POINT", L, " V=", d.VG(L), " TD=", TD(L), " RHO=", RHO(L))},
                  "HYDTRAN: NO VELOCITY, DEPTH PARAMETER OR DENSITY AT A DEPTH POINT");
    d.SIGSOB(L) = VTH * mass.SIGEM(L) * RHO(L) * d.RG(L) / (std::abs(TD(L)) * d.VG(L)) - 1.0;
    // The mass density divided by the mass per hydrogen nucleus gives the number density of
    // hydrogen.
    d.HYDN(L) = RHO(L) / (mass.AMU(L) * 1.6726e-24);
    const double X2 = (RC / d.RG(L)) * (RC / d.RG(L));
    d.RCRSQ(L) = X2;
    if (NTDIL > 0) {
      // NTDIL's radius is already in cm when it is read, because the loop ascends and smaller L
      // take the constant. At L = NTDIL the cosine is 0 and W = 0.5.
      d.MUSTAR(L) = L < NTDIL ? 1e-12 : std::sqrt(std::abs(1.0 - std::pow(d.RG(NTDIL) / d.RG(L), 2)));
      d.WDIL(L) = (1.0 - d.MUSTAR(L)) / 2.0;
    } else {
      const Dilution w = core_dilution(X2);
      d.MUSTAR(L) = w.MUSTAR;
      d.WDIL(L) = w.W;
    }
  }
}

void mass_loss_and_temperature_law(const DEPTHSTR& d, const core::Array1<double>& RHO, double TEFF, int NTZ,
                                   STARPAR& starpar, core::OutputChannel& out) {
  // The rate is taken about two thirds of the way out; integer division gives LM = 28 for 41
  // points and 5 for 7.
  const int LM = NTZ - NTZ / 3;
  // This is 4 pi r^2 v rho in units of 1e-6 solar masses per year, which needs r and v in cgs
  // units.
  starpar.MDOT = d.RG(LM) * d.RG(LM) * 12.566370614359172 * d.VG(LM) * RHO(LM) * 31558000000000.0 / 1.989e33;
  // TEFF = 40000, LOGG = 3.75 and MDOT = 5 give 0.2288 - 0.0890 = 0.1398. LOGG below 1 overrides
  // the result with 0.
  double TALPHA = (TEFF - 43680.0) * 1.12e-05 + 0.27 - (starpar.LOGG - 3.75) * 0.2;
  if (starpar.MDOT < 10.0) TALPHA += 0.0178 * (starpar.MDOT - 10.0);
  if (TALPHA > 0.57) TALPHA = 0.52;
  if (TALPHA < 0.0) TALPHA = 0.0;
  if (starpar.LOGG < 1.0) TALPHA = 0.0;
  starpar.TALPHA = TALPHA;
  out.line(RULE);
  out.print_list(" TALPHA =", TALPHA);
  out.line(RULE);
}

void dilution_moments(const DEPTHSTR& d, int NTZ, HYDGRID& g, core::OutputChannel& out) {
  // Start value, kept when no depth resolves the disk; otherwise NJSCAT ends as the outermost
  // depth that does.
  g.NJSCAT = 41;
  for (int L = 1; L <= NTZ; ++L) {
    const double W = d.WDIL(L);
    const double mu = 1.0 - 2.0 * W, mu2 = mu * mu, mu3 = mu2 * mu;
    // With mu the cosine of the core's angular radius, E = 1 - mu^2 and G = 1 - mu^3. Written in
    // powers of W they keep their digits when W is small. W = 0.25 gives mu = 0.5, E = 0.75 and G
    // = 0.875. E is a divisor below, so W must not be 0 or 1.
    const double E = 4.0 * W * (1.0 - W);
    const double Q = 1.0 - 2.0 * W * (1.0 - 2.0 * W / 3.0);
    const double G = 6.0 * W * Q;
    g.dilm(5, L) = G / 2.0;
    g.dilm(6, L) = E / 4.0;
    g.dilm(7, L) = W;
    g.dilm(8, L) = (1.0 + mu3) / 2.0;
    g.dilm(9, L) = (1.0 + mu) / 2.0;
    g.dilm(0, L) = 4.0 * g.dilm(8, L) / (3.0 * E);
    g.dilm(1, L) = 2.0 * G / (3.0 * E);
    g.dilm(2, L) = g.dilm(8, L) / (3.0 * g.dilm(6, L));
    g.dilm(3, L) = 2.0 * mu;
    g.dilm(4, L) = 24.0 / (3.0 + 8.0 * mu + 6.0 * mu2 - mu2 * mu2);
    g.dilm(10, L) = 32.0 * mu;
    g.dilm(11, L) = 8.0 * (1.0 - 5.0 * mu2);
    g.dilm(12, L) = 8.0 * (1.0 + 3.0 * mu2);
    g.dilm(13, L) = 32.0 * mu3;
    g.dilm(14, L) = E * E * E;
    g.dilm(15, L) = mu;
    if (disk_resolved(W)) g.NJSCAT = L;
  }
  // These are ratios to the next point outward, so the loop stops before NTZ and leaves that slot
  // unset.
  for (int L = 1; L < NTZ; ++L) {
    g.dilm(16, L) = g.dilm(9, L) / g.dilm(9, L + 1);
    g.dilm(17, L) = g.dilm(16, L) * d.WDIL(L + 1) / d.WDIL(L);
  }
  // The start value 41 may exceed NTZ.
  const int LCORE = std::min(g.NJSCAT, NTZ);
  for (int L = 1; L <= NTZ; ++L) {
    const double W = d.WDIL(L);
    const double H = g.dilm(6, L);
    // W, H, P1 and P2 are half the integrals of 1, t, t^2 and t^3 from mu to 1. For W = 0.25 they
    // are 0.25, 0.1875, 0.1458 and 0.1172.
    const double P1 = W * (1.0 - 2.0 * W + 4.0 * W * W / 3.0);
    // The disk's split divides by DILM14 = E^3; only a disk larger than
    // 1 % of the sky leaves it digits (a nebula far from its star has no
    // such point, and NJSCAT keeps its start value).
    if (L <= LCORE && disk_resolved(W)) {
      const double P2 = W * (1.0 - 3.0 * W + 4.0 * W * W - 2.0 * W * W * W);
      // U and 5 P2 - 3 H are twice the second and third Legendre moments of the disk.
      const double U = 3.0 * P1 - W;
      const double X = (5.0 * P2 - 3.0 * H) * g.dilm(12, L);
      const double Y = (U * g.dilm(13, L) - X) / g.dilm(14, L);
      const double Z = (5.0 * P2 - 3.0 * H) * g.dilm(10, L);
      const double V2 = (U * g.dilm(11, L) + Z) / g.dilm(14, L);
      const double T6 = 3.0 * H - 3.0 * Y * g.dilm(6, L);
      g.dilm(19, L) = V2 * g.dilm(8, L) + T6;
      g.dilm(18, L) = T6 - V2 * g.dilm(5, L);
      g.dilm(21, L) = Y * g.dilm(9, L) + W - V2 * g.dilm(6, L);
      g.dilm(20, L) = W - Y * g.dilm(7, L) - V2 * g.dilm(6, L);
    } else {
      // Here a single coefficient, slot 18, replaces the pair and slot 19 is zero, so nothing is
      // divided by E^3.
      const double S = g.dilm(3, L) * H + W;
      g.dilm(18, L) = (S - 3.0 * P1) * g.dilm(4, L);
      g.dilm(19, L) = 0.0;
      const double C = H / g.dilm(6, L) - g.dilm(18, L) * g.dilm(2, L);
      g.dilm(21, L) = C * g.dilm(9, L) + W + g.dilm(18, L) * g.dilm(6, L);
      g.dilm(20, L) = W - C * g.dilm(7, L) + g.dilm(18, L) * g.dilm(6, L);
    }
  }
  out.print_list(std::string(21, '='), " NTDIL/NJSCAT =", g.NJSCAT, std::string(21, '='));
}

namespace {

// The emissivity of the shocked wind on the depth grid, and FRAYM: the
// ratio of the simple model's band emission of the outermost point (0.2 to
// 4 keV) to the detailed one.
void shock_spectrum(const DEPTHSTR& depth, double RS, bool OPTABU, const atomic::ELEMABU& elemabu, int NTZ,
                    const DepthBlocks& b, core::OutputChannel& out) {
  if (b.shock == nullptr)
    core::fatal({" HYDTRAN: OSHOCK2 ASKS FOR THE DETAILED SHOCK EMISSION AND NO X-RAY DATA WERE READ"}, "HYDTRAN");
  HYDPAR& hp = b.hydpar;
  core::Array1<double> RR(NDMAX);
  // depth.RG is in cm by now, while RMIN is in stellar radii; the emission needs both on one
  // scale.
  for (int L = 1; L <= NTZ; ++L) RR(L) = depth.RG(L) / RS;
  // Points without a shock temperature (the core and the subsonic base of
  // the wind) hold no hot gas; the emission leaves them out.
  const double XBAND =
      b.shock->compute({hp.RMIN, hp.TSH, depth.HYDN, depth.EDENH, RR, NTZ}, {elemabu.ABUNR, OPTABU}, out);
  const double Dn = hp.D(NTZ);
  constexpr double NU1 = 1613033.3091378338, NU2 = 32260666.182756674;  // 0.2 and 4 keV in Kayser
  constexpr double C = 2.997925e10;
  // The simple law exp(-ALPHA nu / D) integrated over the band gives the difference of
  // exponentials times D / ALPHA. ALPHA, D and ETAR must already be set by shock_parameters.
  // ETASHM later multiplies the detailed emissivity by FRAYM.
  hp.FRAYM = (std::exp(-hp.ALPHA * NU1 / Dn) - std::exp(-hp.ALPHA * NU2 / Dn)) * hp.ETAR(NTZ) * Dn / hp.ALPHA * C *
             10.0 / XBAND;
  // Catches a band emission of zero, which makes the ratio infinite or NaN, as well as a negative
  // one.
  if (!std::isfinite(hp.FRAYM) || !(hp.FRAYM > 0.0))
    core::fatal({fortio::list_line(" HYDTRAN: SHOCK CALIBRATION FRAYM =", hp.FRAYM, " XBAND =", XBAND, " D =", Dn)},
                "HYDTRAN");
}

}  // namespace

void HYDTRAN(double& RSTAR, const core::Array1<double>& RHO, const core::Array1<double>& TD, Options& opt,
             const STARCON& starcon, const DepthAtomicData& atoms, const std::filesystem::path& tmodsn,
             const DepthBlocks& b, core::OutputChannel& out) {
  const int NTZ = opt.depthctl.NTZ;
  const MassPerHydrogen mass = mass_per_hydrogen(atoms.elemabu, atoms.basic);
  // SIGEM has already been divided by AMU at this point, and the densities divide by it next.
  // Slots beyond NTZ are tested too.
  for (int L = 1; L <= NDMAX; ++L)
    if (!(mass.AMU(L) > 0.0))
      core::fatal({fortio::list_line(" HYDTRAN: DEPTH SLOT", L, " MASS PER HYDROGEN NUCLEUS =", mass.AMU(L))},
                  "HYDTRAN: THE ABUNDANCES CARRY NO MASS");
  // The caller's RSTAR goes from solar radii to cm, so a second call with the same variable would
  // scale it twice.
  const double RS = RSTAR * 6.96e10;
  RSTAR = RS;
  // VG is still in km/s here; after depth_grid the factor 1e5 would be applied twice.
  b.windvel.VINFCM = b.depth.VG(NTZ) * 1e5;
  if (opt.shockpar.OSHOCK)
    shock_parameters(b.depth, mass, RS, starcon, opt.modopt.OPTABU, NTZ, opt.shockpar, b.hydpar, out);
  if (opt.optsel.OPTDIL) opt.optsel.NTDIL = read_dilution_core(tmodsn, NTZ);
  const double RC = opt.blkpar.OPTNEB ? opt.blkpar.RATNEB * RS : RS;
  // Passing 0 for NTDIL selects the dilution by the core radius RC, which for a nebula is RATNEB
  // stellar radii.
  depth_grid(RHO, TD, mass, RS, RC, starcon.VTH, opt.optsel.OPTDIL ? opt.optsel.NTDIL : 0, NTZ, b.depth);
  mass_loss_and_temperature_law(b.depth, RHO, starcon.TEFF, NTZ, b.starpar, out);
  dilution_moments(b.depth, NTZ, b.hydgrid, out);
  b.hydpar.NJSCAT = b.hydgrid.NJSCAT;

  core::Array1<double> WBOOLE(9);
  numerics::GWEIGHT(WBOOLE);
  SETCDEP(b.depth, opt.tdepth, starcon, opt.modopt, atoms.basic, atoms.ionpot, NTZ, b.depcon);
  MUEINT(NTZ, b.depth, opt.optsel, WBOOLE, b.muetab, out);
  if (opt.shockpar.OSHOCK2) shock_spectrum(b.depth, RS, opt.modopt.OPTABU, atoms.elemabu, NTZ, b, out);
}

}  // namespace nlte
