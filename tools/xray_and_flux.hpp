// \brief The shock and supernova parts of the synthetic data set: the X-ray
// atomic data of the twelve shock elements and the W7-like density table
// (the flux grids are in flux_grids.hpp).
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "atomic_model.hpp"

namespace shipped {

// The twelve elements of the X-ray emission, in file order.
inline constexpr std::array<int, 12> XRAY_ELEMENTS = {2, 6, 7, 8, 10, 12, 14, 16, 18, 20, 26, 28};

struct XrayLine {
  double wavl = 0.0, elin = 0.0, fosc = 0.0;  // Angstrom, eV, strength
};

struct XrayIon {
  int N = 0, J = 0;
  double IP = 0.0, EIN = 0.0;                // eV
  std::array<double, 4> PA{};                // Mb, terms (E/IP)^-2 .. ^-5
  std::vector<XrayLine> lines;               // three per record; zero lines fill
};

// The published data the X-ray file is built from (tools/atomic-sources/
// xray/): CHIANTI's ionisation energies of every ion, its levels and
// radiative data of the helium- and hydrogen-like ions of He, C, N and O, and
// the resonance multiplets of the ions of C, N, O, Ne, Mg, Si, S, Ar, Ca and
// Fe of Verner, Verner & Ferland (1996, ADNDT 64, 1).
struct XraySources {
  struct Level {
    std::string config;  // "1s.2p", "2p", ...
    int mult = 0;        // 2S+1
    char L = 'S';
    double J = 0.0;
    double E = 0.0;  // Kayser above the ground level
  };
  struct Transition {
    int low = 0, up = 0;  // level indices, 1-based
    double lambda = 0.0;  // Angstrom
    double A = 0.0;       // s^-1
  };
  struct Ion {
    std::vector<Level> levels;  // level index k is levels[k - 1]
    std::vector<Transition> lines;
  };
  // One multiplet of Verner's table: configurations, term, vacuum
  // wavelength, lower and upper term energy (Kayser), lower weight, f.
  struct Multiplet {
    std::string lower, upper, term;
    double lambda = 0.0, Elow = 0.0, Eup = 0.0, glow = 0.0, f = 0.0;
  };
  std::map<std::pair<int, int>, double> ip;  // (Z, stage): Kayser
  std::map<std::pair<int, int>, Ion> chianti;
  std::map<std::pair<int, int>, std::vector<Multiplet>> verner;  // (Z, stage), in the table's order

  double ip_kayser(int Z, int stage) const;
};

// Reads the compressed copies in `dir`; throws std::runtime_error when a file
// is missing or unreadable.
XraySources read_xray_sources(const std::filesystem::path& dir);

// The ion records of element Z, neutral atom first.
std::vector<XrayIon> xray_element(const XraySources& src, int Z);

// W7-like density table at the reference epoch 31.535 d: 19 rows of
// log10(R/Rsun), log10(rho), from the exponential law
// rho = M / (8 pi (v_e t)^3) exp(-v/v_e), M = 1.38 Msun, v_e = 2700 km/s.
std::vector<std::pair<double, double>> w7_density_rows();

}  // namespace shipped
