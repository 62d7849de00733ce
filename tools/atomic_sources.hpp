// \brief Readers of the published atomic data the generator builds the real
// model atoms from: CHIANTI level, radiative and collision files, the Stout
// database, Morton's and Verner's line tables, Verner's photoionisation fits
// and the recombination fits of Badnell and Mazzotta et al.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shipped {

// One level of a source: energy above the ground level (Kayser; the
// observed value where there is one), statistical weight, principal
// quantum number of the outermost electron, and the key of its term
// (configuration and LS or pair-coupling term without J).
struct SourceLevel {
  int index = 0;  // the source's own numbering
  double E = 0.0;
  int g = 0;
  int n = 0;
  std::string term;
  std::string config;
  int mult = 0;      // 2S+1, 0 where the source gives none
  std::string L;     // orbital angular momentum letter, empty where none
  double J = -1.0;
  bool observed = true;  // false for a computed energy no observation fixes
};

// One radiative transition between two levels of a source (indices in the
// source's numbering) with its gf value and, where the source gives it,
// the wavelength (Angstrom, vacuum; 0 when only the levels fix it).
struct SourceLine {
  int lo = 0, up = 0;
  double gf = 0.0;
  double lambda = 0.0;
};

// The levels of a source by the source's own index.
class LevelIndex {
 public:
  explicit LevelIndex(const std::vector<SourceLevel>& levels);
  const SourceLevel* find(int index) const;
  // A transition between two levels, oriented by energy.
  struct Transition {
    const SourceLevel* lower;
    const SourceLevel* upper;
    double sigma;  // wavenumber, Kayser
  };
  // None where either level is missing or the two have the same energy.
  std::optional<Transition> transition(int i, int j) const;

 private:
  std::map<int, const SourceLevel*> by_index_;
};

// Thermally averaged collision strength of one transition, as a function of
// the electron temperature.
struct Upsilon {
  int lo = 0, up = 0;
  // Burgess-Tully scaled spline (CHIANTI): energy (rydberg), scaling type,
  // scaling parameter, knots.
  double dE_ryd = 0.0;
  int type = 0;
  double C = 0.0;
  std::vector<double> x, y;
  // Tabulated collision strengths (Stout): temperatures in K.
  std::vector<double> T, ups;
  double at(double Te) const;
};

struct IonSource {
  std::vector<SourceLevel> levels;  // in the source's order
  std::vector<SourceLine> lines;
  std::vector<Upsilon> collisions;
  std::string origin;  // "CHIANTI 10.1", "Stout"
};

// A line of Morton's table: vacuum wavelength, lower and upper energies,
// weights and oscillator strength.
struct MortonLine {
  double lambda = 0.0, El = 0.0, Eu = 0.0, f = 0.0;
  int gl = 0, gu = 0;
};

// Verner et al. (1996) fit of a ground-state cross section.
struct VernerFit {
  double Eth = 0, Emax = 0, E0 = 0, s0 = 0, ya = 0, P = 0, yw = 0, y0 = 0, y1 = 0;
  double sigma_mb(double E_ev) const;
};

// Dielectronic recombination as T^-1.5 sum c_i exp(-E_i/T), T and E_i in K,
// c_i in cm^3 s^-1 K^1.5.
struct DrFit {
  std::vector<double> c, E;
  std::string origin;
};

// All sources, read from the directory the build unpacks them into.
class AtomicSources {
 public:
  explicit AtomicSources(std::string root);

  // CHIANTI 10.1 data of an ion (levels, lines, collision strengths, with
  // the 7.1.4 collision strengths where 10.1 has none), if it has levels.
  std::optional<IonSource> chianti(int Z, int stage) const;
  // The Stout data of an ion, if it has levels.
  std::optional<IonSource> stout(int Z, int stage) const;
  const std::vector<MortonLine>& morton(int Z, int stage) const;
  std::optional<VernerFit> verner(int Z, int stage) const;
  // Dielectronic recombination onto the ground level of ion (Z, stage + 1)
  // forming (Z, stage): Badnell's fit, else that of Mazzotta et al.
  std::optional<DrFit> dielectronic(int Z, int stage) const;
  // The oscillator-strength file of Hillier's collection of an ion, if the collection has one.
  std::optional<IonSource> hillier(int Z, int stage) const;
  // The lines of the Kurucz extract of an ion, if it has any.
  std::optional<IonSource> kurucz(int Z, int stage) const;
  // The FAC line list of an ion, if one was computed.
  std::optional<IonSource> fac(int Z, int stage) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::map<std::pair<int, int>, std::vector<MortonLine>> morton_;
  std::map<std::pair<int, int>, VernerFit> verner_;
  std::map<std::pair<int, int>, DrFit> badnell_, mazzotta_;
  std::map<std::pair<int, int>, IonSource> kurucz_;
};

// Maps the levels of `other` onto those of `ref`: the level of the same
// weight and nearest energy, within 2 Kayser or 2e-4 of the energy.
std::map<int, int> match_source_levels(const std::vector<SourceLevel>& ref, const std::vector<SourceLevel>& other);

// Lower-case element symbol as the collections name their folders.
std::string source_symbol(int Z);

// Principal quantum number of the outermost electron of a configuration
// written as CHIANTI or Stout write it ("2s2.2p", "3p63d3", "3d6(5D).4s").
int outer_n(const std::string& config);

}  // namespace shipped
