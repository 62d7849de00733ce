// \brief Lines of one element: which slots are identified and emit, and how
// the emission scales with the element's abundance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nlterun/xray/atomic_data.hpp"
#include "nlterun/xray/element_spectrum.hpp"

namespace nlte::xray {
namespace {

const std::string ABDIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

struct ElementRun {
  XRAYDAT xr;
  ELEMDAT el;
  LineIdentity ids;
  core::Array1<double> spectrum{NXBIN}, width{NXBIN};
};

// Element e of the shipped data at T with abundance ablog, lines only.
void compute(ElementRun& r, int e, double T, double ablog) {
  // The reader needs an element block to work in; this one is discarded, and r.el is filled from
  // r.xr below.
  ELEMDAT buffer;
  read_xray_atomic_data(ABDIR, r.xr, buffer);
  r.xr.ABLOG(1) = 10.93;
  // Written after the read and before SINGLE; for e = 1 this would replace the helium value set
  // just above.
  r.xr.ABLOG(e) = ablog;
  restore_element(r.xr, e, r.el);
  r.el.HRATIO = 1e6;
  SINGLE(T, 1e10, e, false, r.ids, true, true, TwoPhotonBins{r.spectrum, r.width}, r.xr, r.el);
}

TEST(ElementSpectrum, lines_of_absent_stages_are_identified_but_dark_and_empty_slots_are_skipped) {
  static ElementRun r;
  const int e = 11;  // iron
  compute(r, e, 2e6, 7.5);
  int dark = 0, bright = 0;
  // Slots of all ions run on in one array, three per line record: if NJ(1) = 2, ion 1 owns slots 1
  // to 6 and ion 2 starts at 7.
  int OFF = 0;
  for (int I = 1; I <= 26; ++I) {
    for (int j = 1; j <= 3 * r.el.NJ(I); ++j) {
      const int K = OFF + j;
      if (r.el.WAVL(K) > 0.0) {
        EXPECT_EQ(r.ids.LION(e, K), I);
        EXPECT_EQ(r.ids.LNUM(e, K), j);
        // Below this fraction the emission must be exactly zero, though the slot keeps its
        // identity.
        if (r.el.CONC(I) < 1e-5) {
          EXPECT_EQ(r.el.EMIS(K), 0.0);
          ++dark;
        } else if (r.el.EMIS(K) > 0.0) {
          ++bright;
        }
      } else {
        EXPECT_EQ(r.ids.LION(e, K), 0) << K;
        EXPECT_EQ(r.el.EMIS(K), 0.0);
      }
    }
    OFF += 3 * r.el.NJ(I);
  }
  // Keeps the loop from passing without having met enough lines of both kinds.
  EXPECT_GT(dark, 20);
  EXPECT_GT(bright, 5);
  EXPECT_EQ(r.xr.ABCUR, 7.5);
}

TEST(ElementSpectrum, emission_scales_with_abundance_and_the_balance_does_not) {
  static ElementRun a, b;
  compute(a, 7, 3e6, 7.5);
  compute(b, 7, 3e6, 8.5);
  for (int K = 1; K <= NXLINE; ++K) {
    if (a.el.EMIS(K) > 0.0) {
      // Abundances are logarithmic, so 8.5 against 7.5 means a factor 10^1 = 10.
      EXPECT_NEAR(b.el.EMIS(K) / a.el.EMIS(K), 10.0, 1e-9) << K;
    }
  }
  // Silicon has 14 + 1 stages; exact equality shows that abundance never enters the balance.
  for (int I = 1; I <= 15; ++I) EXPECT_EQ(a.el.CONC(I), b.el.CONC(I));
}

}  // namespace
}  // namespace nlte::xray
