// \brief The shipped data set: every reader loads it without a stop, what is
// read agrees with independent physics (hydrogen levels, Kramers cross
// sections, hydrogen oscillator strengths, Stefan-Boltzmann flux, measured
// ionisation energies), and the committed files are the generator's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/line_list.hpp"
#include "atomic/photo_files.hpp"
#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "shipped_data.hpp"

namespace fs = std::filesystem;
using namespace atomic;
using namespace shipped_test;

namespace {

const std::string ION_TABLE = std::string(CORVANE_SOURCE_DIR) + "/tools/ionisation-energies.txt";

// The measured ionisation energies, read here on their own.
std::map<std::pair<int, int>, double> ionisation_table() {
  std::map<std::pair<int, int>, double> t;
  std::ifstream in(ION_TABLE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    int Z, stage;
    std::string sym;
    double ev, kayser;
    is >> Z >> sym >> stage >> ev >> kayser;
    t[{Z, stage}] = kayser;
  }
  return t;
}

std::vector<char> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a checksum of a file.
std::uint64_t checksum(const fs::path& p) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : bytes_of(p)) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

std::map<std::string, std::uint64_t> checksums(const fs::path& root) {
  std::map<std::string, std::uint64_t> m;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The sample model's input file is written by hand, not generated.
    const fs::path rel = fs::relative(e.path(), root);
    if (e.is_regular_file() && e.path().filename() != "README.md" && *rel.begin() != "sample")
      m[rel.string()] = checksum(e.path());
  }
  return m;
}

}  // namespace

TEST(ShippedData, catalogue_has_149_ions_with_levels_and_hydrogen_first) {
  const Loaded& d = loaded();
  int ions = 0;
  for (int i = 1; i <= IIN; ++i) {
    if (d.ioncat.IONELM(i) != 0) ++ions;
    EXPECT_GT(d.ioncat.NLEVI(i), 0) << "ion " << i;
  }
  EXPECT_EQ(ions, 149);
  for (int k = 1; k <= KELN; ++k) EXPECT_NE(d.ioncat.IONNO(k, 1), 0) << "element " << k;
  EXPECT_EQ(d.ioncat.IONNO(1, 1), 1);
  EXPECT_EQ(d.iontab.NSTMAX(1), 1);
  EXPECT_EQ(d.iontab.NSTMAX(2), 2);
  // The highest element has levels in its top stage, so the slot numbering
  // of the stage selection reaches it.
  EXPECT_GT(d.iontab.NLEVEL(30, d.iontab.NSTMAX(30)), 0);
  // Wind ions of an O star: C III-V, N III-V, O III-VI.
  for (auto [k, j] : {std::pair{6, 5}, {7, 5}, {8, 6}, {8, 7}}) EXPECT_NE(d.ioncat.IONNO(k, j), 0);
  int slots = 0;
  for (int i = 1; i <= IIN; ++i) slots = std::max(slots, d.ioncat.IONSLOT(i));
  EXPECT_LE(slots, NSLOT);
}

TEST(ShippedData, ionisation_energies_equal_the_measured_table) {
  const Loaded& d = loaded();
  const auto table = ionisation_table();
  ASSERT_FALSE(table.empty()) << ION_TABLE;
  for (int k = 1; k <= KELN; ++k) {
    for (int j = 1; j <= KISN; ++j) {
      const auto it = table.find({k, j});
      const double expected = it == table.end() ? 0.0 : it->second;
      EXPECT_NEAR(d.ionpot.IONPOT(k, j), expected, 0.0501) << "element " << k << " stage " << j;
    }
  }
}

TEST(ShippedData, hydrogen_levels_are_the_bohr_levels) {
  const Loaded& d = loaded();
  const int H = d.ioncat.IONNO(1, 1);
  ASSERT_GE(d.ioncat.NLEVI(H), 5);
  for (int n = 1; n <= d.ioncat.NLEVI(H); ++n) {
    EXPECT_NEAR(d.levdat.XLEVEL(n, H), 109678.77 * (1.0 - 1.0 / (n * n)), 0.06) << n;
    EXPECT_EQ(d.levdat.GLEV(n, H), 2 * n * n);
    EXPECT_EQ(d.levdat.NQLEV(n, H), n);
  }
  // He II is hydrogenic with Z = 2: its levels scale with its own limit.
  const int He2 = d.ioncat.IONNO(2, 2);
  for (int n = 1; n <= d.ioncat.NLEVI(He2); ++n)
    EXPECT_NEAR(d.levdat.XLEVEL(n, He2), 438908.8788 * (1.0 - 1.0 / (n * n)), 0.06) << n;
  // Every level of every ion lies below its ionisation limit, in order.
  for (int k = 1; k <= KELN; ++k) {
    for (int j = 1; j <= d.iontab.NSTMAX(k); ++j) {
      const int i = d.ioncat.IONNO(k, j);
      for (int l = 2; l <= d.ioncat.NLEVI(i); ++l) {
        EXPECT_GT(d.levdat.XLEVEL(l, i), d.levdat.XLEVEL(l - 1, i)) << i;
        EXPECT_LT(d.levdat.XLEVEL(l, i), d.ionpot.IONPOT(k, j)) << i;
      }
    }
  }
}

TEST(ShippedData, hydrogen_lines_have_the_exact_hydrogenic_gf_values) {
  const Loaded& d = loaded();
  const int s = d.ioncat.IONSLOT(d.ioncat.IONNO(1, 1));
  ASSERT_GT(s, 0);
  // atomgf3 keeps two digits of gf (E8.2); wavelengths from the levels.
  auto find = [&](int lo, int up) {
    for (int j = 1; j <= d.ioncat.NLINI(1); ++j)
      if (d.atline.LINLOW(j, s) == lo && d.atline.LINUP(j, s) == up) return j;
    return 0;
  };
  const int lya = find(1, 2), ha = find(2, 3);
  ASSERT_GT(lya, 0);
  ASSERT_GT(ha, 0);
  EXPECT_NEAR(d.atline.LINPB(lya, s), 0.8324, 0.005);
  EXPECT_NEAR(d.atline.LINPB(ha, s), 5.126, 0.05);
  EXPECT_NEAR(d.atline.LINPA(lya, s), 1e8 / (0.75 * 109678.77), 0.01);
  EXPECT_NEAR(d.atline.LINPA(ha, s), 1e8 / (109678.77 * (0.25 - 1.0 / 9.0)), 0.05);
  // Pair index of (1,2) is 1, of (2,3) is N (the pairs of level 1 first).
  EXPECT_EQ(d.LINTR(lya, s), 1);
  EXPECT_EQ(d.LINTR(ha, s), d.ioncat.NLEVI(1));

  // The binary list keeps gf in float: 0.8324 and 5.126 to 0.1 %.
  LineList list(ABDIR, d.fluxtab);
  bool LAST = false;
  list.NL3OPEN(LAST);
  std::vector<float> wl(NBLKLEN), gf(NBLKLEN);
  std::vector<std::int32_t> id(NBLKLEN);
  float gf_lya = 0, gf_ha = 0;
  long count = 0;
  float previous = 0.0f;
  bool ascending = true;
  for (int IX = 1; IX <= d.fluxtab.NBLK + 1; ++IX) {
    int N = 0;
    list.NL3READ(wl, gf, id, N, IX, LAST);
    EXPECT_EQ(LAST, IX == d.fluxtab.NBLK + 1);
    for (int m = 0; m < N; ++m) {
      if (id[m] == 1100102) gf_lya = gf[m];
      if (id[m] == 1100203) gf_ha = gf[m];
      ascending = ascending && wl[m] >= previous;
      previous = wl[m];
      EXPECT_GT(gf[m], 0.0f);
    }
    count += N;
  }
  list.NL3CLOS();
  EXPECT_TRUE(ascending);
  EXPECT_EQ(count, d.fluxtab.NLINES);
  EXPECT_GE(d.fluxtab.NBLK, 1);
  EXPECT_NEAR(gf_lya, 0.8324, 0.8324e-3);
  EXPECT_NEAR(gf_ha, 5.126, 5.126e-3);
}

// Seaton's expansion of the hydrogenic bound-free Gaunt factor of shell n at
// x times the threshold frequency.
double seaton_gaunt(int n, double x) {
  const double a = std::pow(n, -2.0 / 3.0), u = x - 1.0;
  return 1.0 + 0.1728 * a * std::pow(x, -2.0 / 3.0) * (u - 1.0) -
         0.0496 * a * a * std::pow(x, -4.0 / 3.0) * (u * u + 4.0 / 3.0 * u + 1.0);
}

TEST(ShippedData, excited_hydrogenic_shells_photoionise_as_kramers_with_the_gaunt_factor) {
  const Loaded& d = loaded();
  // The ground levels follow Verner's fits (checked with the real atoms);
  // the top shell stands for all shells above it, so shells 2 to 6.
  for (auto [K, Z] : {std::pair{1, 1}, {2, 2}, {6, 6}, {8, 8}}) {
    const int i = d.ioncat.IONNO(K, Z);
    const auto& rows = photo_entries()[i];
    ASSERT_EQ(static_cast<int>(rows.size()), d.ioncat.NLEVI(i));
    for (int n = 2; n <= 6; ++n) {
      const PhotoRow& p = rows[n - 1];
      EXPECT_EQ(p.level, n);
      EXPECT_EQ(p.kup, 1);
      // Kramers: 7.907e-18 n / Z^2 cm^2 times the Gaunt factor.
      EXPECT_NEAR(p.sigma0 / (7.907e-18 * n / (Z * Z) * seaton_gaunt(n, 1.0)), 1.0, 1e-6) << K << " " << n;
      const double at2 = p.beta * std::pow(2.0, -p.s) + (1.0 - p.beta) * std::pow(2.0, -p.s - 1.0);
      EXPECT_NEAR(at2 / (0.125 * seaton_gaunt(n, 2.0) / seaton_gaunt(n, 1.0)), 1.0, 0.01) << K << " " << n;
    }
  }
}

TEST(ShippedData, every_level_photoionises_once_and_has_its_designation) {
  const Loaded& d = loaded();
  PHOSLOT phoslot;
  PhotoFiles files;
  fortio::TextInput u11{fs::path(atomic_file("atompho"))}, u12{fs::path(atomic_file("atomlev"))};
  core::Array2<int> KUPS(NPHMAX, NSLOT), MERKL(51, NSLOT);
  core::Array1<int> IPHPOS(158);
  std::vector<int> LPH(NPHMAX), LDES(NDESMAX);
  std::vector<double> SIG0(NPHMAX), BETPH(NPHMAX), SPH(NPHMAX);
  std::vector<std::string> CDES(NDESMAX);
  core::OutputChannel listing;
  for (int i = 1; i <= IIN; ++i) {
    const int s = d.ioncat.IONSLOT(i);
    if (s == 0) continue;
    files.SUB11(i, d.ioncat2.NPHI(i), LPH, SIG0, BETPH, SPH, KUPS, IPHPOS, MERKL, d.ioncat2.NPHI,
                d.ioncat.IONSLOT, phoslot, u11, listing);
    files.SUB12(i, d.ioncat2.NDS(i), LDES, CDES, d.ioncat2.NDS, d.ioncat.IONSLOT, phoslot, u12,
                listing);
    // One transition per level, to the ground level of the next ion.
    for (int L = 1; L <= 50; ++L) EXPECT_EQ(MERKL(L, s), 1);
    EXPECT_EQ(MERKL(51, s), 0);
    for (int j = 1; j <= d.ioncat2.NPHI(i); ++j) {
      EXPECT_EQ(KUPS(j, s), 1);
      EXPECT_GT(SIG0[j - 1], 0.0);
      // beta > 0 keeps the cross section positive far above the threshold.
      EXPECT_GT(BETPH[j - 1], 0.0);
    }
    // The designation carries the valence electrons and level 1 above.
    ASSERT_EQ(d.ioncat2.NDS(i), 1);
    EXPECT_EQ(LDES[0], 1);
    EXPECT_EQ(CDES[0].substr(9, 2), "01");
  }
  EXPECT_EQ(IPHPOS(51), 51);
  EXPECT_EQ(IPHPOS(101), 85);
  EXPECT_EQ(IPHPOS(158), 114);
}

TEST(ShippedData, collision_and_dielectronic_data_are_read_for_the_treated_ions) {
  const Loaded& d = loaded();
  const int C4 = d.ioncat.IONNO(6, 4);
  const int s = d.ioncat.IONSLOT(C4);
  ASSERT_GT(s, 0);
  // The collision transitions of the capacity, in pair order.
  ASSERT_GT(d.ioncat2.NCOLI(C4), 0);
  EXPECT_LE(d.ioncat2.NCOLI(C4), LINMC);
  for (int j = 1; j <= d.ioncat2.NCOLI(C4); ++j) {
    if (j > 1) {
      EXPECT_GT(d.COLTR(j, s), d.COLTR(j - 1, s));
    }
    EXPECT_GT(d.atcol.COLPB(j, s), 0.0);
  }
  // Dielectronic recombination into the ground level, through stabilising
  // photons above its ionisation threshold.
  ASSERT_EQ(d.atdr.NDRLEV(C4), 1);
  EXPECT_EQ(d.atdr.DRLEV(1, s), 1);
  EXPECT_EQ(d.atdr.DRFIRST(1, s), 1);
  for (int j = 1; j <= d.atdr.NDRTR(C4); ++j) {
    EXPECT_GT(d.atdr.DRPA(j, s), d.ionpot.IONPOT(6, 4) - d.levdat.XLEVEL(1, C4));
    EXPECT_GT(d.atdr.DRPB(j, s), 1e-7);
  }
  EXPECT_EQ(total_levels(d.ioncat) > 0, true);
  EXPECT_EQ(total_lines(d.ioncat) > 0, true);
}

TEST(ShippedData, flux_grids_carry_the_stefan_boltzmann_flux_on_wavelengths_in_cm) {
  for (bool sn : {false, true}) {
    const std::string path = flux_grid_path(ABDIR, sn);
    FluxGridParameters grid;
    ASSERT_TRUE(read_flux_grid_parameters(path, grid).ok());
    EXPECT_NEAR(grid.WAVEKUR(1), 5e-8, 1e-12);  // 5 Angstrom in cm
    for (int i = 2; i <= NFLUXW; ++i) EXPECT_GT(grid.WAVEKUR(i), grid.WAVEKUR(i - 1));
    for (int m = 2; m <= NFLUXMOD; ++m) {
      const bool ordered = grid.TEFFS(m) > grid.TEFFS(m - 1) ||
                           (grid.TEFFS(m) == grid.TEFFS(m - 1) && grid.LOGGS(m) > grid.LOGGS(m - 1));
      EXPECT_TRUE(ordered) << m;
    }
    for (int m = 1; m <= NFLUXMOD; ++m) {
      FLUXTAB f;
      ASSERT_TRUE(read_flux_model(path, m, grid, f).ok());
      double integral = 0.0;
      for (int i = 2; i <= NFLUXW; ++i)
        integral += 0.5 * (f.FLUXKUR1(i) + f.FLUXKUR1(i - 1)) * (f.WAVEKUR(i) - f.WAVEKUR(i - 1));
      // sigma T^4 / (4 pi) with the constants of the programs.
      const double T = grid.TEFFS(m);
      EXPECT_NEAR(integral / (4.512740778997497e-06 * std::pow(T, 4)), 1.0, 0.01) << m;
      for (int i = 1; i < NFLUXW; ++i) {
        const double slope = (f.FLUXKUR1(i) - f.FLUXKUR1(i + 1)) / (f.WAVEKUR(i) - f.WAVEKUR(i + 1));
        EXPECT_NEAR(f.FLUXKUR2(i), slope, 1e-9 * std::fabs(slope) + 1e-300);
      }
    }
  }
}

TEST(ShippedData, flux_grids_hold_no_zero_and_no_subnormal_number) {
  // Far out on the Wien tail a model's flux is a floor 200 decades under its
  // peak, times lambda/lambda_max, so that a reader may take the logarithm
  // of any value and floored neighbours keep a slope.
  for (bool sn : {false, true}) {
    const std::string path = flux_grid_path(ABDIR, sn);
    FluxGridParameters grid;
    ASSERT_TRUE(read_flux_grid_parameters(path, grid).ok());
    for (int m = 1; m <= NFLUXMOD; ++m) {
      FLUXTAB f;
      ASSERT_TRUE(read_flux_model(path, m, grid, f).ok());
      double peak = 0.0;
      for (int i = 1; i <= NFLUXW; ++i) peak = std::max(peak, f.FLUXKUR1(i));
      int floored = 0;
      for (int i = 1; i <= NFLUXW; ++i) {
        EXPECT_TRUE(std::isnormal(f.FLUXKUR1(i)) && f.FLUXKUR1(i) > 0.0) << sn << " model " << m << " point " << i;
        EXPECT_TRUE(std::isnormal(f.FLUXKUR2(i))) << sn << " model " << m << " point " << i;
        EXPECT_GE(f.FLUXKUR1(i), 0.999e-200 * peak * f.WAVEKUR(i) / f.WAVEKUR(NFLUXW));
        if (f.FLUXKUR1(i) < 1e-150 * peak) ++floored;
      }
      if (m == 1) {
        EXPECT_GT(floored, 0) << sn;
      }
    }
  }
}

namespace {

// The X-ray atomic data file read on its own: per element (He, C, N, O, Ne,
// Mg, Si, S, Ar, Ca, Fe, Ni) its ion records, neutral atom first.
struct XrayLineRec {
  double wavl = 0, elin = 0, fosc = 0;
};
struct XrayIonRec {
  int N = 0, J = 0;
  double IP = 0, EIN = 0;
  std::array<double, 4> PA{};
  std::vector<XrayLineRec> lines;
};
const std::array<int, 12> XRAY_Z = {2, 6, 7, 8, 10, 12, 14, 16, 18, 20, 26, 28};

const std::vector<std::vector<XrayIonRec>>& xray_file() {
  static const std::vector<std::vector<XrayIonRec>> elements = [] {
    std::vector<std::vector<XrayIonRec>> all;
    fortio::TextInput in{fs::path(atomic_file("ATOMIC"))};
    EXPECT_TRUE(in.is_open());
    for (int Z : XRAY_Z) {
      std::vector<XrayIonRec> ions;
      for (int J = 1; J <= Z; ++J) {
        XrayIonRec ion;
        int NJ = 0;
        EXPECT_TRUE(fortio::read(in, "(2I5,F5.0,5F7.0,I5)", ion.N, ion.J, ion.IP, ion.EIN, ion.PA, NJ).ok());
        std::vector<double> rec(9);
        for (int r = 0; r < NJ; ++r) {
          EXPECT_TRUE(fortio::read(in, "(9F6.0)", rec).ok());
          for (int m = 0; m < 3; ++m) ion.lines.push_back({rec[3 * m], rec[3 * m + 1], rec[3 * m + 2]});
        }
        ions.push_back(std::move(ion));
      }
      all.push_back(std::move(ions));
    }
    std::string rest;
    EXPECT_FALSE(in.next_line(rest));
    return all;
  }();
  return elements;
}

const XrayIonRec& xray_ion(int Z, int J) {
  const auto at = std::find(XRAY_Z.begin(), XRAY_Z.end(), Z);
  return xray_file()[static_cast<std::size_t>(at - XRAY_Z.begin())][static_cast<std::size_t>(J - 1)];
}

constexpr double HC = 12398.42;  // eV Angstrom

}  // namespace

TEST(ShippedData, xray_atomic_data_hold_twelve_elements_with_hydrogenic_lyman_lines) {
  for (std::size_t e = 0; e < XRAY_Z.size(); ++e) {
    const int Z = XRAY_Z[e];
    int lines = 0;
    for (int J = 1; J <= Z; ++J) {
      const XrayIonRec& ion = xray_ion(Z, J);
      EXPECT_EQ(ion.N, Z);
      EXPECT_EQ(ion.J, J);
      EXPECT_GT(ion.IP, 0.0);
      EXPECT_GT(ion.PA[1], 0.0);
      if (J == Z) {
        // Lyman alpha of the hydrogen-like ion: 3/4 of the limit.
        const XrayLineRec& lya = ion.lines.at(0);
        EXPECT_NEAR(lya.elin, 0.75 * ion.IP, 0.01 * ion.IP);
        EXPECT_NEAR(lya.wavl, HC / lya.elin, 0.01 * lya.wavl);
        EXPECT_NEAR(lya.fosc, 0.4162, 1e-3);
      }
      lines += static_cast<int>(ion.lines.size());
    }
    EXPECT_LE(lines, 220);
  }
}

TEST(ShippedData, xray_ionisation_energies_carry_the_relativistic_term) {
  // CHIANTI 10.1 ip/chianti.ip (Kayser / 8065.544): the iron ions from
  // stage 14 lie 2 % above a non-relativistic isoelectronic extrapolation.
  struct Case {
    int Z, J;
    double eV;
  };
  for (const Case& c : {Case{26, 14, 392.16}, Case{26, 15, 457.01}, Case{26, 16, 489.28}, Case{8, 7, 739.33},
                        Case{14, 13, 2437.63}, Case{28, 27, 10288.8}, Case{2, 1, 24.587}})
    EXPECT_NEAR(xray_ion(c.Z, c.J).IP, c.eV, 0.5 + 1e-4 * c.eV) << c.Z << " " << c.J;
}

TEST(ShippedData, xray_iso_sequence_lines_sit_at_their_measured_wavelengths) {
  // Slot j of ion J of element Z (helium-like J = Z - 1, hydrogen-like J =
  // Z), its vacuum wavelength and its source: C = CHIANTI 10.1 (.wgfa, or level
  // energies of .elvlc), V = Verner, Verner & Ferland (1996, ADNDT 64, 1),
  // D = Drake (1988, Can. J. Phys. 66, 586).
  struct Case {
    int Z, J, slot;
    double lambda;
  };
  const Case cases[] = {
      {2, 1, 1, 584.334},  {2, 1, 2, 625.563},  {2, 1, 3, 591.412},  // C: He I w, z, y
      {2, 1, 6, 10833.2},  {2, 1, 7, 5877.25},  {2, 1, 8, 6679.99},  // C: 2 3S-2 3P, 5876, 6678
      {2, 1, 4, 537.030},  {2, 2, 1, 303.783},  {2, 2, 5, 1640.42},  // C: He I 1s3p; He II Ly a, 3-2
      {6, 5, 1, 40.2674},  {6, 5, 2, 41.4715},  {6, 5, 3, 40.7302},  // C: C V w, z, y
      {8, 7, 1, 21.6015},  {8, 7, 2, 22.0977},  {8, 7, 3, 21.8036},  // C: O VII w, z, y
      {8, 8, 1, 18.9689},  {7, 7, 2, 20.9098},                       // C: O VIII Ly a, N VII Ly b
      {14, 13, 1, 6.6480}, {26, 25, 1, 1.8504}, {26, 26, 1, 1.7798}, // V
      {6, 4, 1, 1549.05},  {26, 16, 1, 343.455}, {26, 17, 1, 15.015},  // V: C IV, Fe XVI, Fe XVII
      {14, 13, 2, 6.7403}, {14, 13, 3, 6.6882}, {10, 9, 2, 13.699},  // D: Si XIII z, y; Ne IX z
      {26, 25, 2, 1.8682}, {26, 25, 3, 1.8595},                      // D: Fe XXV z, y
  };
  for (const Case& c : cases) {
    const XrayLineRec& l = xray_ion(c.Z, c.J).lines.at(static_cast<std::size_t>(c.slot - 1));
    // Five significant figures are what the six-column field holds.
    EXPECT_NEAR(l.wavl, c.lambda, 6e-4 * c.lambda + 1e-9) << c.Z << " " << c.J << " slot " << c.slot;
  }
}

TEST(ShippedData, xray_iso_sequence_slots_chain_their_levels) {
  // The emission code ties each slot to one transition: the lower level of
  // a line between excited levels is the upper level of another slot, so
  // E(upper) - hc/lambda must land on that slot's excitation energy.
  auto lower = [](const XrayLineRec& l) { return l.elin - HC / l.wavl; };
  for (int Z : XRAY_Z) {
    const auto& he = xray_ion(Z, Z - 1).lines;
    const auto& h = xray_ion(Z, Z).lines;
    ASSERT_GE(he.size(), 9u);
    ASSERT_GE(h.size(), 5u);
    const double tol = 2e-3 * he[0].elin;
    // Resonance, forbidden and intercombination lines start from the
    // ground level, with the forbidden line lowest and the resonance line
    // highest in energy.
    for (int k : {0, 1, 2, 3, 4}) EXPECT_NEAR(lower(he[k]), 0.0, tol) << Z << " slot " << k + 1;
    EXPECT_LT(he[1].elin, he[2].elin);
    EXPECT_LT(he[2].elin, he[0].elin);
    EXPECT_NEAR(lower(he[5]), he[1].elin, tol) << Z;  // 2 3S - 2 3P
    EXPECT_NEAR(he[5].elin, he[2].elin, tol) << Z;
    EXPECT_NEAR(lower(he[6]), he[5].elin, tol) << Z;  // 2 3P - 3 3D
    EXPECT_NEAR(lower(he[7]), he[0].elin, tol) << Z;  // 2 1P - 3 1D
    EXPECT_EQ(he[8].wavl, he[0].wavl) << Z;            // satellites of the resonance line
    EXPECT_EQ(he[8].fosc, he[0].fosc) << Z;
    // Hydrogen-like: Lyman alpha to delta, then n = 2 - 3 with the upper
    // level of Lyman beta and the lower level of Lyman alpha.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(lower(h[k]), 0.0, 2e-3 * h[k].elin) << Z;
    EXPECT_NEAR(h[4].elin, h[1].elin, 2e-3 * h[1].elin) << Z;
    EXPECT_NEAR(lower(h[4]), h[0].elin, 2e-3 * h[0].elin) << Z;
  }
}

TEST(ShippedData, w7_table_follows_the_exponential_law_at_the_reference_epoch) {
  fortio::TextInput in{fs::path(DATA_ROOT + "/Hydro/Hydrodata/W7density.dat")};
  ASSERT_TRUE(in.is_open());
  std::vector<double> logr, logrho;
  for (int i = 0; i < 19; ++i) {
    double a = 0, b = 0;
    ASSERT_TRUE(fortio::read_list(in, a, b).ok());
    logr.push_back(a);
    logrho.push_back(b);
  }
  std::string rest;
  EXPECT_FALSE(in.next_line(rest));
  const double t = 31.535 * 86400.0;
  for (int i = 1; i < 19; ++i) {
    EXPECT_GT(logr[i], logr[i - 1]);
    // ln rho falls linearly in v = R/t with the e-folding speed 2700 km/s.
    const double dv = (std::pow(10.0, logr[i]) - std::pow(10.0, logr[i - 1])) * 6.96e10 / t;
    EXPECT_NEAR((logrho[i - 1] - logrho[i]) * std::log(10.0) * 2.7e8 / dv, 1.0, 1e-4);
  }
  // The law holds 1.38 solar masses: rho(0) = M / (8 pi (v_e t)^3).
  const double v0 = std::pow(10.0, logr[0]) * 6.96e10 / t;
  const double rho0 = std::pow(10.0, logrho[0]) * std::exp(v0 / 2.7e8);
  EXPECT_NEAR(rho0 * 8.0 * M_PI * std::pow(2.7e8 * t, 3) / 1.989e33, 1.38, 1e-3);
}

TEST(ShippedData, generator_is_deterministic_and_the_committed_data_are_its_output) {
  const fs::path gen = fs::path(CORVANE_BIN_DIR) / "make_shipped_data";
  ASSERT_TRUE(fs::exists(gen)) << gen;
  const fs::path tmp = fs::temp_directory_path() / ("corvane_shipped_" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  // The second run also reports the source of every line whose lower level
  // is a model level.
  const fs::path report = tmp / "lines.txt";
  for (const char* run : {"a", "b"}) {
    std::string cmd = "'" + gen.string() + "' '" + (tmp / run).string() + "' '" + ION_TABLE + "' '" +
                      CORVANE_ATOMIC_SOURCES + "'";
    if (std::string(run) == "b") cmd += " --lines '" + report.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  const auto a = checksums(tmp / "a");
  const auto b = checksums(tmp / "b");
  const auto committed = checksums(DATA_ROOT);
  EXPECT_EQ(a.size(), 17u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, committed);
  std::uintmax_t size = 0;
  for (const auto& e : fs::recursive_directory_iterator(DATA_ROOT))
    if (e.is_regular_file()) size += e.file_size();
  // The line list of the real ions, with the iron-group forest, makes most
  // of it (12 bytes a line).
  EXPECT_LT(size, 60u * 1024 * 1024);
  // Every one of those lines is in the shipped binary list: the counting
  // tool reads the list with the programs' own reader and fails on a line
  // of the report that it does not find.
  const fs::path count = fs::path(CORVANE_BIN_DIR) / "count_line_list";
  const std::string cmd = "'" + count.string() + "' '" + (fs::path(DATA_ROOT) / "Ascii-Bin-DataInput").string() + "' '" +
                          report.string() + "' > '" + (tmp / "count.txt").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::remove_all(tmp);
}

TEST(ShippedData, basic_data_listing_has_one_row_per_element_and_ion) {
  core::OutputChannel out;
  print_basic_data(loaded().basic, out);
  std::istringstream in(out.text());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u + 30u + 1u + 149u);
  EXPECT_EQ(lines[0], "1The BASIC Data");
  EXPECT_EQ(lines[2], "  IEL NAME   AWEIGHTSOLABNJSTATWK");
  EXPECT_EQ(lines[3], fortio::format("(I5,A2,F10.3,F10.3,I10)", 1, " H", 1.008, 12.0, 1));
  EXPECT_EQ(lines.back(), fortio::format("(I5,I6,I6)", 149, loaded().basic.NOEL(149), 1));
}
