// \brief The reader of the X-ray atomic data: the shipped file's twelve
// blocks, and the layout rules on small files (partial line records, ions
// without lines, a one-ion block, whole numbers, short and overfull files).
#include <gtest/gtest.h>

#include <string>

#include "core/fatal.hpp"
#include "nlterun/xray/atomic_data.hpp"

namespace nlte::xray {
namespace {

const std::string ABDIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

TEST(XrayAtomicData, shipped_file_holds_the_twelve_elements_in_order) {
  XRAYDAT xr;
  ELEMDAT el;
  read_xray_atomic_data(ABDIR, xr, el);
  for (int e = 1; e <= NXEL; ++e) {
    const int Z = IZX[static_cast<std::size_t>(e - 1)];
    EXPECT_EQ(xr.NZ(e), Z);
    int lines = 0;
    for (int k = 1; k <= Z; ++k) {
      EXPECT_GT(xr.XIP(e, k), 0.0);
      if (k > 1) {
        EXPECT_GT(xr.XIP(e, k), xr.XIP(e, k - 1)) << Z << " " << k;
      }
      lines += 3 * xr.XNJ(e, k);
    }
    EXPECT_LE(lines, NXLINE);
    // Lyman alpha of the hydrogen-like ion opens its block of lines.
    ELEMDAT cur;
    restore_element(xr, e, cur);
    const int L = line_offset(cur, Z);
    EXPECT_NEAR(cur.ELIN(L + 1) * cur.WAVL(L + 1), HC_EV_A, 0.002 * HC_EV_A) << Z;
    EXPECT_NEAR(cur.ELIN(L + 1), 0.75 * cur.IP(Z), 0.01 * cur.IP(Z)) << Z;
    EXPECT_EQ(cur.IP(Z + 1), 0.0);
    EXPECT_EQ(cur.NJ(Z + 1), 0);
  }
  // Oxygen's helium-like stage: the resonance line at 21.60 Angstrom.
  EXPECT_NEAR(xr.XWAVE(4, 3 * (xr.XNJ(4, 1) + xr.XNJ(4, 2) + xr.XNJ(4, 3) + xr.XNJ(4, 4) + xr.XNJ(4, 5) +
                              xr.XNJ(4, 6)) + 1),
              21.60, 0.005);
}

fortio::TextInput text(const std::string& s) { return fortio::TextInput::from_string(s, "ATOMIC"); }

TEST(XrayAtomicData, layout_rules_of_the_blocks) {
  // Block 1: N = 2, ion 1 with one record of two lines (third slot blank)
  // and a value without decimal point; ion 2 with no line records.
  // Block 2: N = 1, a single section.
  const std::string file =
      "    2    1 24.6    1.5    1.0     2.     0.     0.    1\n"
      " 584.3 21.22 0.276   625 19.82 0.276\n"
      "    2    2 54.4    0.0    1.5     0.     0.     0.    0\n"
      "    1    1 13.6    0.0    6.3     0.     0.     0.    1\n"
      " 1216. 10.20 0.416\n";
  auto in = text(file);
  XRAYDAT xr;
  ELEMDAT el;
  el.WAVL(5) = 9.0;  // left over from an earlier element
  ATREAD(2, in, xr, el);
  EXPECT_EQ(xr.NZ(1), 2);
  EXPECT_EQ(xr.NZ(2), 1);
  EXPECT_DOUBLE_EQ(xr.XIP(1, 1), 24.6);
  EXPECT_DOUBLE_EQ(xr.XEIN(1, 1), 1.5);
  EXPECT_DOUBLE_EQ(xr.XPA2(1, 1), 2.0);
  EXPECT_DOUBLE_EQ(xr.XWAVE(1, 2), 625.0);  // whole number
  EXPECT_EQ(xr.XWAVE(1, 3), 0.0);            // blank field: no line
  EXPECT_EQ(xr.XNJ(1, 2), 0);
  EXPECT_DOUBLE_EQ(xr.XIP(1, 2), 54.4);
  EXPECT_DOUBLE_EQ(xr.XWAVE(2, 1), 1216.0);
  EXPECT_EQ(xr.XWAVE(2, 2), 0.0);         // the record's blank fields
  EXPECT_DOUBLE_EQ(xr.XWAVE(2, 5), 9.0);  // slots beyond every block keep what they held
}

TEST(XrayAtomicData, short_or_overfull_files_stop) {
  XRAYDAT xr;
  ELEMDAT el;
  auto short_file = text("    2    1 24.6    1.5    1.0     2.     0.     0.    1\n");
  EXPECT_THROW(ATREAD(1, short_file, xr, el), core::Stop);
  auto overfull = text("    2    1 24.6    1.5    1.0     2.     0.     0.   74\n");
  EXPECT_THROW(ATREAD(1, overfull, xr, el), core::Stop);
  EXPECT_THROW(read_xray_atomic_data("/nonexistent/", xr, el), core::Stop);
}

}  // namespace
}  // namespace nlte::xray
