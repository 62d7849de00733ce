// \brief The continuum tables of the formal solution from memory or from
// "OPASEQ", and the optical depth of the atmosphere's bottom.
#include "formal/driver/continuum_tables.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "formal/model/continuum_opacity.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"
#include "fortio/record_file.hpp"
#include "nltedata/whole_file.hpp"

namespace formal {

// Fills the continuum tables of the formal solution and derives from them what the inner boundary
// needs. The tables come either from the NLTE arrays in memory or from OPASEQ; both routes reverse
// depth and wavelength, so that depth 1 is the outermost point and WOPAC ascends.
// ratio_on_continuum and bottom_optical_depth rely on that order and on NOPAC, so a table must be
// loaded before either is called. The bottom depth then goes to choose_inner_boundary, whose
// result selects the diffusion approximation or the NLTE intensities.
void continuum_from_memory(const nlte::COMLB4& comlb4, int NOPAC, BoundaryTable& b, FormalContinuum& c) {
  c.NOPAC = NOPAC;
  for (int i = 1; i <= NOPAC; ++i) {
    // With NOPAC = 5, point 1 is read from column 5 and point 5 from column 1.
    const int m = NOPAC + 1 - i;
    b.WOPAC(i) = b.FLXWAV(m);
    for (int L = 1; L <= NDMAX; ++L) {
      c.COPAC(L, i) = comlb4.CHILB(NDMAX + 1 - L, m);
      c.CEMIS(L, i) = comlb4.ETALB(NDMAX + 1 - L, m);
      c.CEMISC(L, i) = comlb4.FSTAB(NDMAX + 1 - L, m);
    }
    c.COPBOT(i) = comlb4.FSVAL3(m);
  }
}

void ratio_on_continuum(const SweepOpacityRatio& s, const core::Array1<double>& WOPAC, FormalContinuum& c) {
  // Without a sweep OPRATIO keeps the values it had.
  if (s.NF < 1) return;
  // The sweep's wavelengths in ascending order: lam[j] belongs to the sweep
  // frequency NF - j.
  std::vector<double> lam(static_cast<std::size_t>(s.NF));
  // Kayser to Angstrom: 20000 becomes 5000. Reading the ascending frequencies from the end gives
  // the ascending wavelengths that upper_bound requires.
  for (int j = 0; j < s.NF; ++j) lam[static_cast<std::size_t>(j)] = 1e8 / s.FREQ(s.NF - j);
  auto ratio = [&](std::size_t j) { return s.SNRAT(s.NF - static_cast<int>(j)); };
  for (int k = 1; k <= c.NOPAC; ++k) {
    const double w = WOPAC(k);
    // Index of the first sweep wavelength greater than w: 0 means w lies below them all, and
    // lam.size() that it is at or beyond the last one. Otherwise lam[hi - 1] <= w < lam[hi].
    const std::size_t hi = static_cast<std::size_t>(std::upper_bound(lam.begin(), lam.end(), w) - lam.begin());
    if (hi == 0) {
      c.OPRATIO(k) = ratio(0);
    } else if (hi == lam.size()) {
      c.OPRATIO(k) = ratio(hi - 1);
    } else {
      const std::size_t lo = hi - 1;
      const double W1 = lam[lo], W2 = lam[hi], q1 = ratio(lo), q2 = ratio(hi);
      // Rounding can put w on either side of a sweep wavelength meant to be equal, so both ends
      // are tested; at 5000 Angstrom the tolerance is 0.005.
      if (std::abs(w - W1) <= 1e-6 * w) {
        c.OPRATIO(k) = q1;
      } else if (std::abs(w - W2) <= 1e-6 * w) {
        c.OPRATIO(k) = q2;
      } else {
        // Fraction of the interval in log wavelength: w = 5000 between 4000 and 6250 gives Y =
        // 0.5.
        const double Y = std::log(w / W1) / std::log(W2 / W1);
        c.OPRATIO(k) = power_law(q1, q2, Y);
      }
    }
  }
}

namespace {

constexpr const char* OPASEQ_LAYOUT =
    "the depth count, the point count, and per point the wavelength (cm), three depth tables and the bottom opacity";

void require(const fortio::IoStatus& st, const std::filesystem::path& path) {
  if (!st.ok()) nlte::files::bad_input_file(path, "FORMAL", st.message, OPASEQ_LAYOUT);
}

}  // namespace

void continuum_from_opaseq(const std::filesystem::path& path, int NFLXIN, BoundaryTable& b, FormalContinuum& c,
                           core::OutputChannel& out) {
  fortio::SequentialFile f;
  require(f.open(path, fortio::SequentialFile::Mode::Read), path);
  fortio::Bytes rec;
  // Every call consumes one record, so the order of the calls is the order of the file; the two
  // counts are separate records.
  auto next = [&]() {
    require(f.read(rec), path);
    return fortio::RecordReader(rec, path.string(), f.record_number());
  };
  std::int32_t NDOP = 0, NOPAC = 0;
  require(next().get_int32(NDOP, "depth count"), path);
  require(next().get_int32(NOPAC, "point count"), path);
  out.print("('FORMAL: Reading opacities/emissivities at ',I5,' frequency points and ',I3,' depth points from file "
            "OPASEQ')",
            NOPAC, NDOP);
  // The counts are checked before any table is filled, because they bound the indices used below.
  if (NDOP != NDMAX) core::fatal({fortio::list_line(" FORMAL: OPASEQ HOLDS", NDOP, " DEPTH POINTS")}, "NXOPAC.NE.NX");
  if (NOPAC > NFLXMAX)
    core::fatal({fortio::list_line(" FORMAL: OPASEQ HOLDS", NOPAC, " POINTS, AT MOST", NFLXMAX)}, "NFOPAC.GT.IX1");
  if (NOPAC != NFLXIN)
    core::fatal({fortio::list_line(" FORMAL: OPASEQ HOLDS", NOPAC, " POINTS, INPUT_FLUX", NFLXIN)}, "NFOPAC.NE.NFC");
  c.NOPAC = NOPAC;
  double column[3 * NDMAX];
  // The file descends in wavelength, so its first point goes to index NOPAC.
  for (int k = NOPAC; k >= 1; --k) {
    fortio::RecordReader r = next();
    double wcm = 0.0;
    require(r.get_double(wcm, "wavelength"), path);
    require(r.get_doubles(std::span<double>(column, 3 * NDMAX), "depth tables"), path);
    require(r.get_double(c.COPBOT(k), "bottom opacity"), path);
    b.WOPAC(k) = wcm * 1e8;
    // The three tables follow one another in column, innermost depth first. With NDMAX = 41,
    // column[0] is the opacity and column[41] the first emissivity, both at depth 41.
    for (int n = 0; n < NDMAX; ++n) {
      const int L = NDMAX - n;
      c.COPAC(L, k) = column[n];
      c.CEMIS(L, k) = column[NDMAX + n];
      c.CEMISC(L, k) = column[2 * NDMAX + n];
    }
  }
}

BottomDepth bottom_optical_depth(const core::Array1<double>& RR, const FormalContinuum& c,
                                 const core::Array1<double>& WOPAC) {
  BottomDepth d;
  d.IOPAC = c.NOPAC;
  // A last point beyond 10000 Angstrom guarantees that the search from point 1 ends within the
  // table.
  if (WOPAC(c.NOPAC) > 10000.0) {
    d.IOPAC = 1;
    while (WOPAC(d.IOPAC) < 10000.0) ++d.IOPAC;
  }
  // Checks the opacity at every use, since its logarithm is taken below; the negated comparison
  // also catches NaN.
  auto chi = [&](int L) {
    const double v = c.COPAC(L, d.IOPAC);
    if (!(v > 0.0))
      core::fatal({fortio::list_line(" FORMAL: CONTINUUM OPACITY", v, " AT DEPTH", L, " OF POINT", d.IOPAC)},
                  "FORMAL: NO OPTICAL DEPTH OF THE BOTTOM WITHOUT OPACITY");
    return v;
  };
  double tau = RR(1) * chi(1);
  for (int L = 1; L < NDMAX; ++L) {
    const double s = (std::log10(chi(L + 1)) - std::log10(chi(L))) / (std::log10(RR(L)) - std::log10(RR(L + 1)));
    // s = -1 is the limit of the power-law integral, opacity growing like r
    if (std::abs(s + 1.0) < 1e-12)
      tau += chi(L) * RR(L + 1) * std::log(RR(L) / RR(L + 1));
    else
      tau += chi(L) * (RR(L) * std::pow(RR(L) / RR(L + 1), s) - RR(L + 1)) / (s + 1.0);
  }
  d.tau = tau;
  return d;
}

bool choose_inner_boundary(const BottomDepth& d, const core::Array1<double>& WOPAC, core::OutputChannel& out) {
  // IOPAC indexes WOPAC, so this must be the wavelength table bottom_optical_depth was given.
  out.print("(2X,'TAU(',F6.0,') = ',E10.3,' AT THE BOTTOM OF THE',' ATMOSPHERE')", WOPAC(d.IOPAC), d.tau);
  out.line("");
  if (d.tau >= 1.0) {
    out.print_list(" DIFFUSION APPROXIMATION IS USED");
    return true;
  }
  out.print_list(" VUR'S INPUT_FLUX IS USED AS LOWER BOUNDRY");
  out.line("");
  return false;
}

}  // namespace formal
