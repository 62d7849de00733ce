// \brief The lower-boundary table of the formal solution, its interpolation
// tables and the boundary intensity at a wavelength.
#include "formal/model/lower_boundary.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace formal {

namespace {

// Turns a list of boundary wavelengths and two values per point into two interpolation tables,
// then answers intensity queries from them. One of the two loaders fills the table in descending
// Angstrom and sets both point counts to the same number; both loaders finish in
// prepare_boundary_table. FKURUCZ must follow once, since it reverses and rescales the second
// table in place to ascending cm. Only then do report_boundary and XIPHOT find the units and order
// they expect. Flux is interpolated per unit wavelength and converted back to a frequency
// intensity on return.
constexpr double CQUARTER = 7.4948125e9;       // c/4 (cm/s): I_nu to H_lambda is c I_nu / (4 lambda^2)
constexpr double FOUR_OVER_C = 1.3343562e-10;  // back from H_lambda to I_nu, as the boundary has it
constexpr double HC2_QUARTER = 2.9776666e-6;   // 2hc^2/4 (cgs)
constexpr double SEPARATION = 1e-5;            // Angstrom between equal neighbouring wavelengths

// Radiation temperature (K) whose Planck flux per unit wavelength, over 4,
// is h at the wavelength x (cm); hc_k is hc/k in cm K.
double radiation_temperature(double hc_k, double x, double h) {
  // Inverts h = HC2_QUARTER / x^5 / (exp(hc_k / (x T)) - 1) for T, so x must be in cm and h
  // positive.
  return hc_k / (x * std::log(1.0 + HC2_QUARTER / (h * std::pow(x, 5))));
}

[[noreturn]] void no_flux(double AL, char letter) {
  core::fatal({fortio::list_line("XIPHOT: NO FLUX FOUND,  AL=  ", AL, "     TYPE = ", std::string(1, letter))}, "");
}

}  // namespace

// The exponent constant is hc/k in Angstrom K: at 5000 Angstrom and 40000 K the exponent is
// 1.4387521e8 / 2e8 = 0.719, and the denominator exp(0.719) - 1 is about 1.05.
double BNUE2(double lambda, double T) {
  return FCONST::HC2ANG / (lambda * lambda * lambda) / (std::exp(1.4387521e8 / (lambda * T)) - 1.0);
}

WavelengthRange boundary_from_sampling(const SampledFluxes& s, FORMCTL& ctl, FORMPAR& par, BoundaryTable& b,
                                       core::OutputChannel& out) {
  // With NSAMP = 100 and ISAMP1 = 11 this gives 90 points: table point 1 takes XSAMP(100) and
  // point 90 takes XSAMP(11).
  const int N = s.NSAMP - s.ISAMP1 + 1;
  // Checked before any copy, because the loop below would otherwise index outside the table or
  // below the first sampling point.
  if (N < 1 || s.ISAMP1 < 1 || N > NFLXMAX)
    core::fatal({fortio::list_line("FORMAL: NSAMP =", s.NSAMP, " ISAMP1 =", s.ISAMP1)},
                "FORMAL: NO SAMPLING POINTS FOR THE LOWER BOUNDARY");
  ctl.NFLXIN = par.NFLXOUT = N;
  out.print("('FORMAL: reading ',I4,' records internally')", N);
  for (int i = 1; i <= N; ++i) {
    // Only the wavelengths are turned round; the two value arrays already run in descending
    // wavelength and keep their index.
    b.FLXWAV(i) = s.XSAMP(s.NSAMP + 1 - i);
    b.FLXB1(i) = s.FSVAL1(i);
    b.BFLUX2(i) = s.FSVAL2(i);
  }
  prepare_boundary_table(ctl, b);
  // Read after the preparation, so the limits include any shift given to equal wavelengths. The
  // table descends, hence the last point is the minimum.
  const WavelengthRange range{b.FLXWAV(N), b.FLXWAV(1)};
  out.print("(' DEFINING LAMBDA-MIN =',F10.3,', LAMBDA-MAX =',F10.3)", range.ANGSTMI, range.ANGSTMA);
  return range;
}

void boundary_from_input_flux(const std::filesystem::path& path, FORMCTL& ctl, FORMPAR& par, BoundaryTable& b,
                              core::OutputChannel& out) {
  constexpr std::string_view expected =
      "the point count, then per point an index, the wavelength (Angstrom) and two boundary values";
  fortio::TextInput in = atomic::open_data_text(path.string(), "FORMAL", expected);
  int N = 0;
  fortio::IoStatus st = fortio::read_list(in, N);
  if (!st.ok()) atomic::stop_bad_data(st, "FORMAL", expected);
  if (N > NFLXMAX) core::fatal("NFC > IX1 IN I-FLUX");
  ctl.NFLXIN = par.NFLXOUT = N;
  out.print("('FORMAL: reading ',I4,' records from file INPUT_FLUX')", N);
  for (int i = 1; i <= N; ++i) {
    int index = 0;
    // The index only holds its place in the record; points are stored in the order they are read.
    st = fortio::read_list(in, index, b.FLXWAV(i), b.FLXB1(i), b.BFLUX2(i));
    if (!st.ok()) atomic::stop_bad_data(st, "FORMAL", expected);
  }
  prepare_boundary_table(ctl, b);
}

void prepare_boundary_table(const FORMCTL& ctl, BoundaryTable& b) {
  const int N = ctl.NFLXIN;
  // Equal neighbours (as given) are moved apart downward, each run of equal
  // values into steps of SEPARATION, so that the table keeps descending.
  double given_before = N >= 1 ? b.FLXWAV(1) : 0.0;
  for (int i = 2; i <= N; ++i) {
    const double given = b.FLXWAV(i);
    // The comparison uses the value as given, not the shifted one, so a whole run is spread: 5000,
    // 5000, 5000 becomes 5000, 4999.99999, 4999.99998.
    if (given == given_before) b.FLXWAV(i) = b.FLXWAV(i - 1) - SEPARATION;
    given_before = given;
  }
  for (int i = 2; i <= N; ++i) {
    // A shifted run can pass the next distinct point: 5000, 5000, 4999.999995 puts the second at
    // 4999.99999, below the third, and stops here. The negated test also stops on a NaN. The
    // slopes in FKURUCZ divide by these differences.
    if (!(b.FLXWAV(i) < b.FLXWAV(i - 1)))
      core::fatal({fortio::list_line("FORMAL: BOUNDARY WAVELENGTH", i, "=", b.FLXWAV(i), " NOT BELOW POINT", i - 1,
                                     "=", b.FLXWAV(i - 1))},
                  "FORMAL: BOUNDARY WAVELENGTHS NOT DESCENDING");
  }
  for (int i = 1; i <= N; ++i) {
    const double w = b.FLXWAV(i);
    b.WLANG(i) = w;
    // Values up to 100 are kept as intensities. The conversion uses the wavelength after
    // separation, the same one the tables carry.
    if (b.FLXB1(i) > 100.0) b.FLXB1(i) = BNUE2(w, b.FLXB1(i));
    if (b.BFLUX2(i) > 100.0) b.BFLUX2(i) = BNUE2(w, b.BFLUX2(i));
  }
}

void FKURUCZ(double /*TEFF*/, double /*LOGG*/, int NBMODEL, int NFC, const FORMCTL& ctl, const FORMPAR& par,
             BoundaryTable& b, core::OutputChannel& out) {
  if (NBMODEL != -3)
    core::fatal({fortio::list_line("FKURUCZ: BOUNDARY SELECTOR", NBMODEL)},
                "FKURUCZ: ONLY THE NLTE FLUXES SERVE AS LOWER BOUNDARY");
  if (NFC > NFLXMAX) core::fatal("NFC > IX1");
  if (par.NFLXOUT > NFLXMAX) core::fatal("NFRECT > IX1");
  if (ctl.NFLXIN != NFC) core::fatal("NFC .NE. NF2000");

  // Fills the first table back to front, which makes it ascend, while FLXWAV and FLXB1 stay as
  // loaded. At 1000 Angstrom x is 1e-5 cm, so an intensity is multiplied by 7.4948125e9 / 1e-10,
  // about 7.49e19.
  for (int i = 1; i <= NFC; ++i) {
    const double x = b.FLXWAV(i) * 1e-8;
    const int k = NFC + 1 - i;
    b.WAVEKUR(k) = x;
    b.EMFLUX(k) = b.FLXB1(i) * CQUARTER / (x * x);
  }
  out.print_list();
  out.print_list(" ACTUAL INPUT-FLUXES USED AT ALL WAVELENGTHS");
  for (int i = 1; i <= ctl.NFLXIN - 1; ++i)
    b.EMSLOPE(i) = (b.EMFLUX(i + 1) - b.EMFLUX(i)) / (b.WAVEKUR(i + 1) - b.WAVEKUR(i));

  // Skips the points without flux at the short end; a zero there would give no usable radiation
  // temperature. An empty table stops below as well.
  int j = 1;
  while (j <= ctl.NFLXIN && b.EMFLUX(j) == 0.0) ++j;
  if (ctl.NFLXIN <= 0 || j > ctl.NFLXIN) core::fatal(" EMFLUX .NE. 0 NOT FOUND");
  // XIPHOT names an interval by its upper point, so the first one with flux at its lower end is j
  // + 1.
  b.IFIRSTB = b.ILASTB = j + 1;
  const double x = b.WAVEKUR(j);
  b.TRADMIN = radiation_temperature(1.4388355, x, b.EMFLUX(j));
  b.WLFIRST = x * 1e8;
  out.print("(/,' TRADMIN (',F10.3,' A) = ',E12.5,' K',/)", b.WLFIRST, b.TRADMIN);

  const int M = par.NFLXOUT;
  // Wavelength and value are swapped together to stay paired; with an odd count the middle point
  // stays put. The scaling below needs the wavelength in cm first.
  for (int i = 1; i <= M / 2; ++i) {
    std::swap(b.WLANG(i), b.WLANG(M + 1 - i));
    std::swap(b.BFLUX2(i), b.BFLUX2(M + 1 - i));
  }
  for (int i = 1; i <= M; ++i) {
    b.WLANG(i) *= 1e-8;
    b.BFLUX2(i) = b.BFLUX2(i) * CQUARTER / (b.WLANG(i) * b.WLANG(i));
  }
  for (int i = 1; i <= M - 1; ++i) b.BSLOPE2(i) = (b.BFLUX2(i + 1) - b.BFLUX2(i)) / (b.WLANG(i + 1) - b.WLANG(i));
}

void report_boundary(const FORMCTL& ctl, const FORMPAR& par, BoundaryTable& b, core::OutputChannel& out) {
  b.FLXCORR = 1.0;
  out.print("(' NUMBER OF FREQUENCY POINTS OF INPUT FLUX = ',I6)", ctl.NFLXIN);
  out.print("(' NUMBER OF FREQUENCY POINTS OF EMERG.FLUX = ',I6)", par.NFLXOUT);
  out.print("(' FLUX CORRECTION FACTOR = ',F6.3)", b.FLXCORR);
  out.line("");
  out.line(" RADIATION TEMPERATURES FROM EMERGENT CONTINUUM:");
  out.line("");
  out.line("  NO        LAMBDA         TRAD");
  out.line("-----------------------------------");
  const int M = par.NFLXOUT;
  // Thins long tables by integer division: 100 points give a step of 3 and 34 rows, while 59
  // points still print in full.
  const int step = M < 30 ? 1 : M / 30;
  for (int i = 1; i <= M; i += step) {
    const double x = b.WLANG(i);
    out.print("(I5,3X,F12.3,3X,F10.0)", i, 1e8 * x, radiation_temperature(1.4388, x, b.BFLUX2(i)));
  }
  out.line("");
}

double XIPHOT(const BoundaryTable& b, const FORMCTL& ctl, const FORMPAR& par, double AL, std::string_view TYPE,
              int& ILASTB) {
  const char letter = TYPE.empty() ? ' ' : TYPE.front();
  if (letter != 'I' && letter != 'C' && letter != 'P')
    core::fatal({fortio::list_line("XIPHOT: WRONG TYPE '", std::string(1, letter), "'")}, "");
  // Applies to all three types, so neither table is searched at or below the first wavelength with
  // flux.
  if (AL <= b.WLFIRST) return BNUE2(AL, b.TRADMIN);
  const double x = AL * 1e-8;

  if (letter == 'I') {
    const int N = ctl.NFLXIN;
    auto holds = [&](int i) { return b.WAVEKUR(i - 1) <= x && x < b.WAVEKUR(i); };
    int found = 0;
    // Scans upward from the hint, then from the first useful interval up to the hint. The lower
    // limit of 2 keeps i - 1 inside the table. The intervals do not overlap, so the starting point
    // affects only the search time.
    for (int i = std::max(ILASTB, 2); i <= N && found == 0; ++i)
      if (holds(i)) found = i;
    for (int i = std::max(b.IFIRSTB, 2); i <= ILASTB && i <= N && found == 0; ++i)
      if (holds(i)) found = i;
    if (found == 0) {
      // The half-open intervals leave out the last wavelength itself, and rounding can push an end
      // point just outside. A relative 1e-5, or 0.05 Angstrom at 5000, is accepted and served by
      // the end interval's line.
      if (std::abs(1.0 - b.WAVEKUR(1) / x) < 1e-5)
        found = 2;
      else if (std::abs(1.0 - b.WAVEKUR(N) / x) < 1e-5)
        found = N;
      else
        no_flux(AL, letter);
    }
    // Backs off ten intervals so that a slightly shorter wavelength next time is still met by the
    // forward scan: 50 leaves 40, and 7 leaves 2.
    ILASTB = std::max(found - 10, 2);
    const int k = found - 1;
    return FOUR_OVER_C * x * x * (b.EMFLUX(k) + (x - b.WAVEKUR(k)) * b.EMSLOPE(k));
  }

  const int M = par.NFLXOUT;
  double h = 0.0;
  if (x >= b.WLANG(M)) {
    h = b.BFLUX2(M);
  } else {
    // The table ascends strictly (its set-up stops otherwise), so the one
    // interval WLANG(i) <= x < WLANG(i + 1) is found by bisection: every
    // line of the list and every grid point asks.
    int lo = 1, hi = M;  // WLANG(lo) <= x < WLANG(hi) when x is inside
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      if (b.WLANG(mid) <= x)
        lo = mid;
      else
        hi = mid;
    }
    const int i = lo;
    // Bisection ends at interval 1 even when x lies below the table, so the bracket is tested
    // again. M < 2 is tested first because point i + 1 would not exist.
    if (M < 2 || !(b.WLANG(i) <= x && x < b.WLANG(i + 1))) no_flux(AL, letter);
    h = b.BFLUX2(i) + (x - b.WLANG(i)) * b.BSLOPE2(i);
  }
  return FOUR_OVER_C * x * x * h;
}

}  // namespace formal
