// \brief The blocks of the shock X-ray emission: the energy grid, the atomic
// data of the twelve emitting elements and their emissivities (XRAYDAT), and
// the element being computed (ELEMDAT). Stage I = 1 is the neutral atom, I =
// Z + 1 the bare nucleus; energies are in eV, wavelengths in Angstrom.
#pragma once

#include <array>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace nlte::xray {

inline constexpr int NXEL = 12;     // emitting elements
inline constexpr int NXION = 30;    // ion records per element
inline constexpr int NXLINE = 220;  // line slots per element
inline constexpr int NXBIN = 1000;  // energy bins
inline constexpr int NXFREQ = 1000; // shock frequency points

// Nuclear charges of the emitting elements in their fixed order: He, C, N,
// O, Ne, Mg, Si, S, Ar, Ca, Fe, Ni.
inline constexpr std::array<int, NXEL> IZX = {2, 6, 7, 8, 10, 12, 14, 16, 18, 20, 26, 28};

// The element index (1..12) of nuclear charge Z; 0 for an element that does
// not emit.
constexpr int element_index(int Z) {
  for (int m = 1; m <= NXEL; ++m)
    if (IZX[static_cast<std::size_t>(m - 1)] == Z) return m;
  return 0;
}

// The energy grid of the spectrum: bin i covers EBIN0 10^((i-1) DLEBIN) to
// EBIN0 10^(i DLEBIN), 1.962e-5 to 4077 eV in 1000 bins.
inline constexpr double EBIN0_GRID = 1.9620602092649316e-05;
inline constexpr double DLEBIN_GRID = 0.008317665326316614;

// hc in eV Angstrom: the conversion of the subsystem, wavelength = 12399/E.
inline constexpr double HC_EV_A = 12399.0;

struct XRAYDAT {
  int NBIN = 0;        // energy bins; 0 while only lines are computed
  double EBIN0 = 0.0;  // lower edge of bin 1 [eV]
  double DLEBIN = 0.0; // width of a bin in log10 E
  core::Array1<double> ABLOG{NXEL};  // log10(abundance / H) + 12
  double ABCUR = 0.0;                // ABLOG of the element being computed
  core::Array1<int> NZ{NXEL};        // ion records = nuclear charge
  // Line data per element and slot: wavelength, upper-level excitation
  // energy, strength; and the emissivity of the last spectrum
  // [1e-23 erg cm^3 s^-1 per line].
  core::Array2<double> XWAVE{NXEL, NXLINE}, XELIN{NXEL, NXLINE}, XFOSC{NXEL, NXLINE}, XEMIS{NXEL, NXLINE};
  // Per element and ion record: ionisation energy, inner-shell threshold,
  // photoionisation fit coefficients, number of line records.
  core::Array2<double> XIP{NXEL, NXION}, XEIN{NXEL, NXION};
  core::Array2<double> XPA1{NXEL, NXION}, XPA2{NXEL, NXION}, XPA3{NXEL, NXION}, XPA4{NXEL, NXION};
  core::Array2<int> XNJ{NXEL, NXION};
  // Shock frequency points (eV while built, Kayser afterwards), their work
  // marks, and the emissivity per point and depth [erg cm^-3 s^-1 Hz^-1 sr^-1].
  core::Array1<double> FSH{NXFREQ};
  int NFSH = 0;
  core::Array1<int> IDSH{NXFREQ};
  core::Array2<double> XETA{NXFREQ, core::NDMAX};
};

struct ELEMDAT {
  core::Array1<double> IP{NXION}, EIN{NXION};  // eV, per stage
  core::Array1<double> PA1{NXION}, PA2{NXION}, PA3{NXION}, PA4{NXION};
  core::Array1<int> NJ{NXION};                 // line records (three lines each)
  // Lines of the element, stage after stage: stage I's lines are the
  // 3 NJ(I) slots after those of stages 1..I-1.
  core::Array1<double> WAVL{NXLINE}, ELIN{NXLINE}, FOSC{NXLINE}, EMIS{NXLINE};
  core::Array1<double> CONC{NXION + 1};        // fraction in stage I, 1..Z+1
  core::Array1<double> RATION{NXION + 1};      // ionisation rate coefficient of stage I
  core::Array<double, 1> RATREC{std::array<core::Bounds, 1>{core::Bounds{0, NXION}}};  // I+1 -> I
  core::Array1<double> FMET{4};  // metastable fractions: Be-, B-, C-, Mg-like stage
  double HRATIO = 0.0;           // n(H+)/n(H0)
  double FHE1 = 0.0, FHE2 = 0.0; // helium fractions in stages 1 and 2
};

// Offset of stage I's lines: 3 (NJ(1) + ... + NJ(I-1)).
inline int line_offset(const ELEMDAT& el, int I) {
  int off = 0;
  for (int k = 1; k < I; ++k) off += 3 * el.NJ(k);
  return off;
}

}  // namespace nlte::xray
