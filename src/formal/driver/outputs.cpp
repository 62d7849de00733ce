// \brief The spectrum file, the per-frequency tables, the frequency
// integrals with the flux test and the kept blocking grid of a
// formal-solution call.
#include "formal/driver/outputs.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nltedata/whole_file.hpp"

namespace formal {

namespace {

// The symbols are packed two characters per element from element 1, so element 26 starts at offset
// 50. A default StrongLine has element 0 and gives "--", which still fills the A2 column of the
// tables.
std::string_view symbol_of(const StrongLine& l) {
  if (l.element < 1 || l.element > NELEM) return "--";
  return FCONST::ELEMENT_SYMBOLS.substr(2 * (l.element - 1), 2);
}

// The flux F = 4 r^2 H and the undiluted mean intensity J / W at depth L;
// a vanishing flux with a mean intensity left is no solution of the
// transfer and stops the run, both vanishing become 1e-50.
struct FluxAndIntensity {
  double F, Jd;
};

FluxAndIntensity checked_flux(int L, const TableModel& m, const LinePassPoint& p) {
  double F = 4.0 * m.RR(L) * m.RR(L) * (p.Hplus(L) - p.Hminus(L));
  double Jd = p.J(L) / m.WDILF(L);
  if (F == 0.0) {
    if (Jd != 0.0)
      core::fatal({fortio::list_line(" FLUX.EQ.ZERO AT L = ", L, " AND J.NE.0 IN NLTE !!!!")},
                  " FLUX.EQ.ZERO AND J.NE.0 IN NLTE !!!!");
    // The tiny value keeps the division by the intensity in radiation_temperature away from zero.
    F = Jd = 1e-50;
  }
  return {F, Jd};
}

// The temperature (K) whose Planck intensity per unit frequency at WAVEL
// (Angstrom) is I.
double radiation_temperature(double WAVEL, double I) {
  return FCONST::HCKANG / (WAVEL * std::log(1.0 + FCONST::HC2ANG / (I * WAVEL * WAVEL * WAVEL)));
}

}  // namespace

void write_spectrum_file(const std::filesystem::path& path, const core::Array1<double>& WAVEL, int NFACT,
                         const EmergentSpectrum& s) {
  // The two slashes end the count line and one empty line, and the appended newline ends the
  // second empty line.
  std::string text = fortio::format("(I6,/,/)", NFACT) + "\n";
  for (int K = 1; K <= NFACT; ++K) {
    const std::size_t k = static_cast<std::size_t>(K - 1);
    text += fortio::format("(4E16.8)", WAVEL(K), s.HTOT.at(k), s.HCONT.at(k), s.FNORM.at(k)) + "\n";
  }
  // The text is complete before the file is touched, so all points go out in a single call.
  nlte::files::write_text_whole(path, text, "FORMAL");
}

void fill_FREQBL(const core::Array1<double>& WAVEL, int NFACT, KeptArrays& kept) {
  // WAVEL ascends, so the mirrored index makes the wavenumbers ascend. With NFACT = 3, a first
  // wavelength of 5000 Angstrom lands in entry 3 as 20000 per cm.
  for (int K = 1; K <= NFACT; ++K) kept.FREQBL(NFACT + 1 - K) = 1e8 / WAVEL(K);
}

std::array<int, 9> printed_depths(const core::Array1<int>& IDXMOD) {
  std::array<int, 9> d{};
  d[0] = 1;
  for (int i = 1; i < 9; ++i) d[i] = IDXMOD(5 * i + 1);
  return d;
}

void print_blocking_preamble(core::OutputChannel& out) {
  out.print_list(" ELEMENT PRINTED OUT IS THE STONGEST", " LINE AT THAT DEPTH POINT,");
  out.line("      ITS CORRESPONDING LINESTRENGTH");
  out.line("      AND THE TAU IN THAT ZONE");
  out.line("");
}

void print_blocking_point(int K, double WAVELK, const std::array<int, 9>& depths, const TableModel& m,
                          const LinePassPoint& p, const core::Array2<double>& XJ, const core::Array2<double>& XH,
                          bool OPTALD, core::OutputChannel& out) {
  const bool printed = K == 1 || K % 20 == 0 || OPTALD;
  for (std::size_t n = 0; n < depths.size(); ++n) {
    const int L = depths[n];
    // The result is dropped because only the stop matters here. The call stands before the
    // `printed` test so that grid points without table rows are checked too.
    checked_flux(L, m, p);
    if (!printed) continue;
    // The column titles come once per printed grid point, above the row of its first depth.
    if (n == 0)
      out.print("(/,'   NF   WAVEL DEPTH  J-NUE       J-CONT      J-N/J-C','     H-NUE       H-CONT      H-nu+       "
                "H-nu- ','   BLOCKING    ELEMENT   LINESTR    TAU')");
    const double H = p.Hplus(L) - p.Hminus(L);
    // `zone` is a standard array counted from 0, while zone_tau and the moments count from 1.
    const StrongLine& z = p.zone[L - 1];
    // The share of the continuum flux that the lines take away: H = 0.7 against XH = 1.0 gives
    // 0.3. It turns negative where the line pass carries more flux than the continuum.
    const double blocking = 1.0 - H / XH(K, L);
    // The sonic row puts a 14-character marker in place of grid index and wavelength, which also
    // take 5 + 8 + 1 = 14 characters, so the columns stay aligned.
    if (L == m.NSOUND)
      out.print("('====NSOUND====',I3,7E12.4,F9.5,2X,A2,I1,'(',F6.1,')',1X,F6.2,2X,F8.4)", L, p.J(L), XJ(K, L),
                p.J(L) / XJ(K, L), H, XH(K, L), p.Hplus(L), p.Hminus(L), blocking, symbol_of(z), z.stage,
                z.wavelength, z.LINESTR, p.zone_tau(L));
    else
      out.print("(I5,F8.2,1X,I3,7E12.4,F9.5,2X,A2,I1,'(',F6.1,')',1X,F6.2,2X,F8.4)", K, WAVELK, L, p.J(L), XJ(K, L),
                p.J(L) / XJ(K, L), H, XH(K, L), p.Hplus(L), p.Hminus(L), blocking, symbol_of(z), z.stage,
                z.wavelength, z.LINESTR, p.zone_tau(L));
  }
  if (printed) {
    const StrongLine& t = p.tau1_line;
    out.print("(5X,'TAU = 1 AT DEPTH POINT ',I2,'  WITH THE STRONGEST LINE ',A2,I1,'(',F6.1,')  LINESTR = ',F5.2)",
              p.tau1_point, symbol_of(t), t.stage, t.wavelength, t.LINESTR);
  }
}

void print_window_header(core::OutputChannel& out) {
  out.line("");
  out.print("('  NF   WAVELENGTH  DEPTH  TRAD(J)   TRAD(H)      J-NUE','          H-NUE      PROFILE    ELEMENT   "
            "LINESTR.  OPAMAX')");
  out.print("(' ===================================================','============================================"
            "===================')");
}

void print_window_point(int K, double WAVELK, const TableModel& m, const LinePassPoint& p, double FNORMK,
                        core::OutputChannel& out) {
  const auto [F, Jd] = checked_flux(1, m, p);
  const double TRADJ = radiation_temperature(WAVELK, Jd);
  // The logarithm needs a positive intensity, so the magnitude goes in and the sign is put back
  // afterwards; a negative TRADH marks a net inward flux.
  double TRADH = radiation_temperature(WAVELK, std::abs(F));
  if (F < 0.0) TRADH = -TRADH;
  const StrongLine& s = p.thick_line;
  // The DEPTH column shows where the march ended, whereas the moments in the same row belong to
  // depth 1.
  out.print("(I5,2X,F10.3,4X,I3,1X,2F10.0,2(2X,E13.6),F9.5,3X,A2,I1,'(',F6.1,')',1X,F6.2,F10.5)", K, WAVELK,
            p.march_end, TRADJ, TRADH, p.J(1), p.Hplus(1) - p.Hminus(1), FNORMK, symbol_of(s), s.stage, s.wavelength,
            s.LINESTR, p.OPAMAX);
}

void FluxIntegrals::add_continuum(int K, double WNUK, const core::Array2<double>& XH) {
  // The sum grows with each call, so a grid point must be added once, with the same weight as in
  // add_line, for HC and H to be comparable.
  for (int L = 1; L <= NDMAX; ++L) HC(L) += WNUK * XH(K, L);
}

void FluxIntegrals::add_line(double WNUK, const LinePassPoint& p) {
  for (int L = 1; L <= NDMAX; ++L) {
    H(L) += WNUK * (p.Hplus(L) - p.Hminus(L));
    Hplus(L) += WNUK * p.Hplus(L);
    Hminus(L) += WNUK * p.Hminus(L);
    D(L) += WNUK * p.D(L);
  }
}

void print_flux_test(const FluxIntegrals& f, const TableModel& m, const FluxTestStar& star, core::OutputChannel& out) {
  const double T2 = star.TEFF * star.TEFF;
  // The nominal flux as a moment H at the stellar radius, sigma T^4 / (4 pi). R2 * H / HFLUX is
  // therefore 1 at a depth where the nominal luminosity is carried.
  const double HFLUX = FCONST::SIGMASB * T2 * T2 / (4.0 * FCONST::PI);
  out.print("(/,'  FLUXTEST:  HFLUX=',E15.8,/,/,4X,'NT',8X,'R',8X,'L-BW/Lc',5X,'LC-BW/Lc',4X,'Lmin/Lpl',4X,"
            "'FM-CONT ',/)",
            HFLUX);
  for (int L = NDMAX; L >= 1; --L) {
    // L runs downwards, so one marker stands above row NSOUND + 1 and the other above row NSOUND.
    if (L == m.NSOUND + 1 || L == m.NSOUND)
      out.print_list("                  NSOUND=====NSOUND=====", "NSOUND=====NSOUND");
    const double R = m.RR(L), R2 = R * R;
    const double lmin = f.Hplus(L) == 0.0 ? 9.999 : f.Hminus(L) / f.Hplus(L);
    // The nominal flux falls off as 1 / R2, which brings R2 into the numerator when the line force
    // is set against electron scattering at this depth.
    const double M = R2 * f.D(L) / (star.RSTARCM * HFLUX * FCONST::SIGEH * FCONST::AMHYD * star.XNE(L));
    // The logarithm exists only for a positive ratio; -9.999 stands for the rest. A ratio of 10
    // prints as 1.
    const double fm = M > 0.0 ? std::log10(M) : -9.999;
    out.print("(3X,I3,5(1X,F11.5))", NDMAX + 1 - L, R, R2 * f.H(L) / HFLUX, R2 * f.HC(L) / HFLUX, lmin, fm);
  }
}

void print_corrections(const core::Array1<double>& WAVEL, int NFACT, const KeptArrays& kept,
                       core::OutputChannel& out) {
  out.print("(/,'   KW   WAVEL','  CORRJ( ND)  CORRH( ND)','  CORRJ(  2)  CORRH(  2)','  CORRJ(  1)  CORRH(  1)')");
  for (int K = 1; K <= NFACT; ++K) {
    // The kept arrays follow the ascending wavenumbers of fill_FREQBL, so a table in wavelength
    // order reads them from the end: with NFACT = 100, K = 1 takes entry 100.
    const int j = NFACT + 1 - K;
    out.print("(I5,F8.2,1(6E12.4))", K, WAVEL(K), kept.CORRJ(j, NDMAX), kept.CORRH(j, NDMAX), kept.CORRJ(j, 2),
              kept.CORRH(j, 2), kept.CORRJ(j, 1), kept.CORRH(j, 1));
  }
}

}  // namespace formal
