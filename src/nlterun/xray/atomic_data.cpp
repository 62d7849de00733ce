// \brief Reader of the X-ray atomic data file.
#include "nlterun/xray/atomic_data.hpp"

#include <array>
#include <vector>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte::xray {

namespace {

// Reads the X-ray atomic data element by element and moves it between a one-element buffer and the
// tables for all elements. ATRD fills the buffer from the file, and ATREAD copies it out before
// the next block overwrites it. restore_element later goes the other way. Blocks are read strictly
// in sequence, so an element's index is its position in the file.
constexpr const char* EXPECTED_HEADER = "an ion header (2I5,F5.0,5F7.0,I5): N, J, IP, EIN, PA1..PA4, NJ";
constexpr const char* EXPECTED_LINES = "a line record (9F6.0): three triples of wavelength, energy, strength";

void check(const fortio::IoStatus& st, const char* expected) {
  if (!st.ok()) atomic::stop_bad_data(st, "ATRD", expected);
}

}  // namespace

void ATRD(int NE, fortio::TextInput& unit, XRAYDAT& xr, ELEMDAT& el) {
  // Counts the line slots filled so far in the block, across its ions. If the first ion has NJ =
  // 2, it takes slots 1 to 6 and the next ion starts at 7.
  int L = 0;
  int N = 0, J = 0;
  do {
    double IP = 0.0, EIN = 0.0;
    std::array<double, 4> PA{};
    int NJ = 0;
    check(fortio::read(unit, "(2I5,F5.0,5F7.0,I5)", N, J, IP, EIN, PA, NJ), EXPECTED_HEADER);
    // The spectrum code also uses slot N+1 for the bare nucleus.
    if (N < 1 || N >= NXION || J < 1 || J > N)
      core::fatal({fortio::list_line(" ATRD: ION RECORD", J, "OF", N, "IN ELEMENT BLOCK", NE)}, "ATRD: BAD ION RECORD");
    // NJ counts records of three lines, not lines, and the test comes before anything is stored.
    if (NJ < 0 || L + 3 * NJ > NXLINE)
      core::fatal({fortio::list_line(" ATRD: MORE THAN", NXLINE, "LINES IN ELEMENT BLOCK", NE)}, "ATRD: TOO MANY LINES");
    el.IP(J) = IP;
    el.EIN(J) = EIN;
    el.PA1(J) = PA[0];
    el.PA2(J) = PA[1];
    el.PA3(J) = PA[2];
    el.PA4(J) = PA[3];
    el.NJ(J) = NJ;
    std::vector<double> rec(9);
    for (int r = 0; r < NJ; ++r) {
      check(fortio::read(unit, "(9F6.0)", rec), EXPECTED_LINES);
      for (int m = 1; m <= 3; ++m) {
        el.WAVL(L + m) = rec[static_cast<std::size_t>(3 * m - 3)];
        el.ELIN(L + m) = rec[static_cast<std::size_t>(3 * m - 2)];
        el.FOSC(L + m) = rec[static_cast<std::size_t>(3 * m - 1)];
      }
      L += 3;
    }
  } while (N > J);
  xr.NZ(NE) = N;
}

void ATREAD(int N, fortio::TextInput& unit, XRAYDAT& xr, ELEMDAT& el) {
  for (int NE = 1; NE <= N; ++NE) {
    ATRD(NE, unit, xr, el);
    // Only the element's own ions are copied, while the line slots below are copied in full; XNJ
    // tells how many belong to each ion.
    for (int k = 1; k <= xr.NZ(NE); ++k) {
      xr.XIP(NE, k) = el.IP(k);
      xr.XEIN(NE, k) = el.EIN(k);
      xr.XPA1(NE, k) = el.PA1(k);
      xr.XPA2(NE, k) = el.PA2(k);
      xr.XPA3(NE, k) = el.PA3(k);
      xr.XPA4(NE, k) = el.PA4(k);
      xr.XNJ(NE, k) = el.NJ(k);
    }
    for (int K = 1; K <= NXLINE; ++K) {
      xr.XWAVE(NE, K) = el.WAVL(K);
      xr.XELIN(NE, K) = el.ELIN(K);
      xr.XFOSC(NE, K) = el.FOSC(K);
    }
  }
}

void restore_element(const XRAYDAT& xr, int e, ELEMDAT& el) {
  for (int K = 1; K <= NXLINE; ++K) {
    el.WAVL(K) = xr.XWAVE(e, K);
    el.ELIN(K) = xr.XELIN(e, K);
    el.FOSC(K) = xr.XFOSC(e, K);
    // Emission is not part of the stored tables, so it starts from zero for the element.
    el.EMIS(K) = 0.0;
  }
  const int N = xr.NZ(e);
  for (int k = 1; k <= N; ++k) {
    el.IP(k) = xr.XIP(e, k);
    el.EIN(k) = xr.XEIN(e, k);
    el.PA1(k) = xr.XPA1(e, k);
    el.PA2(k) = xr.XPA2(e, k);
    el.PA3(k) = xr.XPA3(e, k);
    el.PA4(k) = xr.XPA4(e, k);
    el.NJ(k) = xr.XNJ(e, k);
  }
  // Slot N + 1 exists because ATRD refuses N >= NXION. Clearing it removes what a heavier element
  // may have left there.
  el.IP(N + 1) = 0.0;
  el.NJ(N + 1) = 0;
}

void read_xray_atomic_data(const std::string& ABDIR, XRAYDAT& xr, ELEMDAT& el) {
  fortio::TextInput unit = atomic::open_data_text(
      atomic::data_path(ABDIR, std::string(atomic::ATOMIC_DIR) + "ATOMIC"), "ATREAD",
      "the X-ray atomic data of the twelve emitting elements");
  // Afterwards the buffer still holds the last element read, so restore_element is needed before
  // working on another.
  ATREAD(NXEL, unit, xr, el);
}

}  // namespace nlte::xray
