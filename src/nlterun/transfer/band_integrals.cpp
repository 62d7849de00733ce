// \brief The outer radiation temperature, the total emissivities and the
// band integrals of the outer luminosity.
#include "nlterun/transfer/band_integrals.hpp"

#include <cctype>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

constexpr double TWOHC = 3.972970127e-16;  // 2hc, Planck function per Hz at a wavenumber in Kayser
constexpr double C2 = 1.4387521282682698;  // hc/k, cm K
constexpr double CLIGHT = 2.997925e10;

// Sum of Y(i) W(i) over i = IA..IB.
double band_sum(const core::Array1<double>& Y, const core::Array1<double>& W, int IA, int IB) {
  double s = 0.0;
  for (int i = IA; i <= IB; ++i) s += Y(i) * W(i);
  return s;
}

}  // namespace

double outer_radiation_temperature(double XJ, double WDIL, double XLAM) {
  if (!(XJ >= 0.0) || !std::isfinite(XJ) || !(WDIL > 0.0))
    core::fatal({fortio::list_line(" RADVAL: J=", XJ, " W=", WDIL, " AT WAVELENGTH", XLAM)},
                "RADVAL: NO RADIATION TEMPERATURE AT THE OUTER BOUNDARY");
  if (XJ == 0.0) return 0.0;
  const double z = TWOHC * WDIL / (XLAM * XLAM * XLAM * XJ);
  const double ln = z <= 1e-8 ? z - 0.5 * z * z : std::log1p(z);
  return C2 / XLAM / ln;
}

void total_emissivities(int K, int NTZ, const RADFLD& rf, FrequencyColumns& cols) {
  for (int L = 1; L <= NTZ; ++L) {
    const double sigma = cols.SCRF(L) * cols.OPAF(L);
    cols.ETAT(L) = cols.ETAF(L) + sigma * rf.XJ(K, L);
    cols.ETAJ2(L) = cols.ETAF(L) + sigma * rf.XJ2(K, L);
  }
}

void band_luminosity(const RadvalCall& c, const FREQGRID& fg, const RADFLD& rf, const core::Array1<int>& NEFREQ,
                     const EdgeList& edges, const atomic::IONCAT& ioncat, double HLUMF, BandLuminosity& band) {
  const int K = c.K, NTZ = c.NTZ;
  const bool shock = c.NITC == 2 && ((c.OSHOCK && c.NIT > c.LASTIT) || (c.OSHOCK2 && (c.NIT < 3 || c.NIT > 9)));
  if (shock) {
    band.LUMNU(K) = HLUMF * rf.XJ2(K, NTZ);
    band.LUMNN(K) = band.LUMNU(K) / (fg.FREQ(K) * CLIGHT);
    if (K >= 2 && NEFREQ(K) > NEFREQ(K - 1)) {
      const int e = NEFREQ(K);
      const int ion = edges.EDION(e);
      const int stage = ion >= 1 && ion <= atomic::IIN ? ioncat.IONSTG(ion) : 0;
      // Element symbols compare without regard to case: the atomic data
      // write helium "He", the band limits name it "HE".
      std::string sym = edges.EDSYM(e);
      sym.resize(2, ' ');
      for (char& ch : sym) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (edges.EDLEV(e) == 1 && sym == " H" && stage == 1) band.IQUAN[0] = K;
      if (edges.EDLEV(e) == 1 && sym == "HE" && stage == 2) band.IQUAN[1] = K;
    }
    if (1.0 / c.XLAM <= 1.6e6) band.IQUAN[2] = K;
  }
}

double RADVAL(const RadvalCall& c, const core::Array1<double>& WDIL, const FREQGRID& fg, const RADFLD& rf,
              FrequencyColumns& cols, const core::Array1<int>& NEFREQ, const EdgeList& edges,
              const atomic::IONCAT& ioncat, double HLUMF, BandLuminosity& band) {
  const double TRADOUT = outer_radiation_temperature(rf.XJ(c.K, c.NTZ), WDIL(c.NTZ), c.XLAM);
  total_emissivities(c.K, c.NTZ, rf, cols);
  band_luminosity(c, fg, rf, NEFREQ, edges, ioncat, HLUMF, band);
  return TRADOUT;
}

void RADVAL2(const Radval2Call& c, const FREQGRID& fg, const core::Array1<double>& WFREQ, BandLuminosity& band,
             HYDPAR& hydpar, core::OutputChannel& out) {
  const int NF = c.NF;
  const auto& IQ = band.IQUAN;
  if (c.OSHOCK2 && c.NITC == 2 && (c.NIT < 3 || c.NIT > 9)) {
    const double LX = band_sum(band.LUMNU, WFREQ, IQ[2], NF);
    band.BANDL[2] = LX;
    band.XDEVIAT = LX / hydpar.XRL;
    if (!(band.XDEVIAT > 0.0) || !std::isfinite(band.XDEVIAT))
      core::fatal({fortio::list_line(" RADVAL2: X-RAY LUMINOSITY", LX, " PRESCRIBED", hydpar.XRL)},
                  "RADVAL2: SHOCK EMISSION CANNOT BE SCALED TO THE X-RAY LUMINOSITY");
    hydpar.FRAYM /= band.XDEVIAT;
    out.print_list("XDEVIAT", band.XDEVIAT, "NITC", c.NITC, "NIT", c.NIT);
  }
  if (c.OSHOCK && c.NITC == 2 && c.NIT > c.LASTIT) {
    const auto wav = [&](int i) { return 1e8 / fg.FREQ(i); };
    out.print_list(" IQUAN=", IQ[0], IQ[1], IQ[2]);
    band.BANDL[0] = band_sum(band.LUMNN, WFREQ, IQ[0], IQ[1]);
    out.print_list(" INTEGRAL L(N)/N - HI-HEII -=", band.BANDL[0], " ILOW=", IQ[0], " FREQ(A)=", wav(IQ[0]),
                   " IMAX=", IQ[1], " FREQ(A)=", wav(IQ[1]));
    band.BANDL[1] = band_sum(band.LUMNN, WFREQ, IQ[1], NF);
    out.print_list(" INTEGRAL L(N)/N - HEII-LF -=", band.BANDL[1], " ILOW=", IQ[1], " FREQ(A)=", wav(IQ[1]),
                   " IMAX=", NF, " FREQ(A)=", wav(NF));
    const double LX = band_sum(band.LUMNU, WFREQ, IQ[2], NF);
    band.BANDL[2] = LX;
    if (c.OSHOCK2) {
      out.print_list("XDEVIAT FINAL=", band.XDEVIAT);
      out.print_list("FRAYM   FINAL=", hydpar.FRAYM);
    }
    out.print_list(" INTEGRAL L(N) - X-RAY - =", LX, " ILOW=", IQ[2], " FREQ(A)=", wav(IQ[2]), " IMAX=", NF,
                   " FREQ(A)=", wav(NF));
  }
}

}  // namespace nlte
