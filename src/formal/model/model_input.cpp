// \brief The stellar parameters and the 41-point model of the formal
// solution, in formal depth order, with the derived structure.
#include "formal/model/model_input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "fortio/list_read.hpp"
#include "fortio/namelist.hpp"
#include "numerics/interpolation.hpp"

namespace formal {

namespace {

constexpr double RSUN = 6.96e10;          // cm
constexpr double MSUN = 1.989e33;         // g
constexpr double YEAR4PI = 3.9657e8;      // 4 pi times the year in seconds: Mdot/(4 pi) in g/s
constexpr double SIGMA_THOMSON = 6.65e-25;  // cm^2
constexpr double KBOLTZ_SOUND = 1.3806e-16;

// The record arrays as read, innermost point first, turned into formal order.
void reversed(const core::Array1<double>& file, core::Array1<double>& formal) {
  for (int i = 1; i <= NDMAX; ++i) formal(NDMAX + 1 - i) = file(i);
}

// The velocity gradient at the model points from the monotone cubic of the
// hydrodynamic grid (outermost point first, radius decreasing), the nearest
// interval serving a point outside the grid.
void gradient_from_fit(const core::Array1<double>& RHYD, const core::Array1<double>& B,
                       const core::Array1<double>& C, const core::Array1<double>& D, int ND1,
                       const core::Array1<double>& r, core::Array1<double>& DVDR) {
  int K = 1;
  for (int L = 1; L <= NDMAX; ++L) {
    for (int j = K + 1; j <= ND1; ++j) {
      if (RHYD(j) < r(L)) {
        K = j - 1;
        break;
      }
    }
    const double d = r(L) - RHYD(K);
    DVDR(L) = B(K) + 2.0 * C(K) * d + 3.0 * D(K) * d * d;
  }
}

// A negative gradient of the fit gives way to the secants of the model.
void replace_negative_gradients(const core::Array1<double>& r, const core::Array1<double>& v,
                                core::Array1<double>& DVDR) {
  auto secant = [&](int L) { return (v(L) - v(L + 1)) / (r(L) - r(L + 1)); };
  if (DVDR(1) < 0.0) DVDR(1) = secant(1);
  if (DVDR(NDMAX) < 0.0) DVDR(NDMAX) = secant(NDMAX - 1);
  for (int L = 2; L <= NDMAX - 1; ++L)
    if (DVDR(L) < 0.0) DVDR(L) = 0.5 * (secant(L - 1) + secant(L));
}

// The sonic point: searched from the innermost point outward with the
// sound speed at the effective temperature. An envelope that is supersonic
// from its innermost point on (a supernova's homologous ejecta, thousands
// of km/s against a sound speed of some 10 km/s) has its sonic point below
// the grid: every point is taken as supersonic, the innermost marking the
// sonic point. A nebula's shell, expanding at its own sound speed of some
// 10 km/s, is subsonic at every point against the sound speed at the
// star's effective temperature: its sonic point lies beyond the grid and no
// point is supersonic (NSOUND = 0). Any other model without a supersonic
// point stops.
void sonic_point(FormalModel& m, double VMAX, const core::Array2<double>& ABUNR, bool OPTNEB,
                 core::OutputChannel& out) {
  double ABUSUM = 1.0;
  for (int k = 2; k <= NELEM; ++k) ABUSUM += ABUNR(k, 1);
  for (int L = NDMAX; L >= 1; --L) {
    const double VSOUND =
        std::sqrt(KBOLTZ_SOUND * m.TEFF * (ABUSUM * m.XNH(L) + m.XNE(L)) / m.RHO(L)) / VMAX;
    if (m.VEL(L) > VSOUND) {
      if (L == NDMAX) {
        m.NSOUND = NDMAX;
        out.print("(/,' SUPERSONIC FROM THE INNERMOST POINT ON: V(KM/S) = ',F10.2,' > SOUND SPEED(KM/S) = ',F7.2,"
                  "' AT R = ',F7.3)",
                  m.VEL(L) * VMAX * 1e-5, VSOUND * VMAX * 1e-5, m.RR(NDMAX));
        return;
      }
      m.NSOUND = L + 1;
      out.print("(/,' SONIC VELOCITY(KM/S) = ',F7.2,' AT R  >= ',F7.3)", VSOUND * VMAX * 1e-5, m.RR(m.NSOUND));
      return;
    }
  }
  if (!OPTNEB) core::fatal(" ERROR IN SONIC VELOCITY");
  m.NSOUND = 0;
  out.print("(/,' SUBSONIC AT EVERY POINT: V(KM/S) = ',F7.2,' AT R = ',F7.3)", m.VEL(1) * VMAX * 1e-5, m.RR(1));
}

// The Thomson optical depth from outside: a wind of constant velocity and
// constant electrons per unit mass beyond the outermost point, then the
// exact integral of the monotone cubic of the electron density.
void thomson_depth(FormalModel& m, double VMAX) {
  m.TAUTH(1) = SIGMA_THOMSON * (m.MDOT * MSUN / YEAR4PI) * m.XNE(1) / m.RHO(1) / (VMAX * m.RR(1) * m.RSTARCM);
  std::array<double, NDMAX> B{}, C{}, D{};
  numerics::MONPCF(&m.RR(1), &m.XNE(1), B.data(), C.data(), D.data(), NDMAX);
  for (int L = 1; L <= NDMAX - 1; ++L) {
    const double d = m.RR(L + 1) - m.RR(L);
    const double I = m.XNE(L) * d + B[L - 1] * d * d / 2.0 + C[L - 1] * d * d * d / 3.0 +
                     D[L - 1] * d * d * d * d / 4.0;
    m.TAUTH(L + 1) = m.TAUTH(L) - SIGMA_THOMSON * m.RSTARCM * I;
  }
}

// Records 6, 7 and 1 of the model file and what follows from them.
void MODHYD(FormalModel& m, const core::tmodel::TModelFile& tmodel, const core::Array2<double>& ABUNR,
            FORMPAR& par, bool OPTNEB, core::OutputChannel& out) {
  const core::tmodel::LineForceTable rec6 = tmodel.read_line_force_table(NDMAX);
  const core::tmodel::IonisationRanges rec7 = tmodel.read_ionisation_ranges(NDMAX);

  core::Array1<double> radius(NDMAX), velocity(NDMAX), HYDN(NDMAX), EDENH(NDMAX);
  reversed(rec6.RG, radius);
  reversed(rec6.VG, velocity);
  reversed(rec6.RHO, m.RHO);
  reversed(rec6.T, m.TEMP);
  reversed(rec7.HYDN, HYDN);
  reversed(rec7.EDENH, EDENH);

  m.GRAVIT = std::pow(10.0, m.LOGG);
  m.RSTARCM = m.RSTAR * RSUN;
  core::Array1<double> r(NDMAX), v(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    m.XNE(L) = EDENH(L) * HYDN(L);
    m.XNH(L) = HYDN(L);
    r(L) = radius(L) * m.RSTARCM;
    v(L) = velocity(L) * 1e5;
  }

  const core::tmodel::HydroGrid rec1 = tmodel.read_hydro_grid();
  const int ND1 = rec1.ND1();
  m.MDOT = rec1.MDOT;
  if (ND1 < 2) core::fatal({fortio::list_line(" MODHYD: THE HYDRODYNAMIC GRID HAS", ND1, "POINT")},
                           "WRONG DIMENSION IN TMODEL");
  core::Array1<double> RHYD(ND1), VHYD(ND1), B(ND1), C(ND1), D(ND1);
  for (int k = 1; k <= ND1; ++k) {
    RHYD(k) = rec1.R(k) * m.RSTARCM;
    VHYD(k) = rec1.V(k) * 1e5;
  }
  numerics::MONPCF(&RHYD(1), &VHYD(1), &B(1), &C(1), &D(1), ND1);

  const double VMAX = v(1), VMIN = v(NDMAX);
  par.VMAX = VMAX;
  const double RHOPHO = (m.MDOT * MSUN / YEAR4PI) / (m.RSTARCM * m.RSTARCM * VMIN);
  out.print("('  MLOSS/YEAR = ',E12.6,'  VMAX = ',E12.6,'  VMIN = ',E12.6,'  RHOPHO = ',E13.6)", m.MDOT,
            VMAX / 1e5, VMIN / 1e5, RHOPHO);

  gradient_from_fit(RHYD, B, C, D, ND1, r, m.DVDR);
  replace_negative_gradients(r, v, m.DVDR);

  for (int L = 1; L <= NDMAX; ++L) {
    m.IDXMOD(L) = L;
    m.RR(L) = r(L) / m.RSTARCM;
    m.VEL(L) = v(L) / VMAX;
    m.DVDR(L) = m.DVDR(L) * m.RSTARCM / VMAX;
  }

  sonic_point(m, VMAX, ABUNR, OPTNEB, out);
  thomson_depth(m, VMAX);
  out.print("(' TAU THOMSON (R=RSTAR) = ',F7.3,/)", m.TAUTH(NDMAX));
}

}  // namespace

void START(std::string_view ABDIR) {
  const std::string path = atomic::data_path(ABDIR, std::string(atomic::ATOMIC_DIR) + "BASICN");
  fortio::TextInput in = atomic::open_data_text(path, "START", "namelist group BASICN with IIN, KELN, KISN");
  int IIN = 0, KELN = 0, KISN = 0, LPHN = 0, LDRN = 0;
  core::Array1<int> IELNO(NELEM), JSTATWK(NELEM);
  core::Array1<double> AWEIGHT(NELEM);
  fortio::Namelist group("BASICN");
  group.add("IIN", IIN)
      .add("KELN", KELN)
      .add("KISN", KISN)
      .add("LPHN", LPHN)
      .add("LDRN", LDRN)
      .add("IELNO", IELNO)
      .add("AWEIGHT", AWEIGHT)
      .add("JSTATWK", JSTATWK);
  // The group holds further members read by the NLTE set-up; the first of
  // them ends this read, with the dimensions already assigned.
  (void)group.read(in);
  if (IIN != atomic::IIN) core::fatal(" ERROR IN IION");
  if (KELN != atomic::KELN) core::fatal(" ERROR IN KEL");
  if (KISN != atomic::KISN) core::fatal(" ERROR IN KIS");
}

FormalModel MODEL(int ND, int NDIM, const ModelFiles& files, const core::Array2<double>& ABUNR, bool OPTPRINT,
                  FORMCTL& ctl, FORMPAR& par, core::OutputChannel& out, bool OPTNEB) {
  if (ND != NDMAX || NDIM != NDMAX) core::fatal("DIMENSIONS NOT COMPATIBLE");
  FormalModel m;
  constexpr std::string_view expected = "TEFF, LOGG and RSTAR on the first line";
  fortio::TextInput in = atomic::open_data_text(files.finfield.string(), "MODEL", expected);
  const fortio::IoStatus s = fortio::read_list(in, m.TEFF, m.LOGG, m.RSTAR);
  if (!s.ok()) atomic::stop_bad_data(s, "MODEL", expected);
  ctl.TEFFF = m.TEFF;
  MODHYD(m, core::tmodel::TModelFile(files.tmodel), ABUNR, par, OPTNEB, out);
  if (OPTPRINT) PRMODEL(m, NDMAX, out);
  return m;
}

void PRMODEL(const FormalModel& m, int N, core::OutputChannel& out) {
  out.print("(' NO     RADIUS',4X,'VELOCITY',3X,'GRADIENT',2X,'DENSITY',3X,'N-HYDROGEN',1X,'N-ELECTRON',4X,"
            "'T/TEFF',5X,'TAU-TH')");
  out.line(" " + std::string(99, '='));
  for (int L = 1; L <= N; ++L)
    out.print("(I3,2X,8(F9.5,2X))", L, m.RR(L), m.VEL(L), m.DVDR(L), std::log10(m.RHO(L)), std::log10(m.XNH(L)),
              std::log10(m.XNE(L)), m.TEMP(L) / m.TEFF, m.TAUTH(L));
}

}  // namespace formal
