// \brief The physics of the synthetic data set: ion catalogue, screened-
// hydrogenic model atoms (levels, oscillator strengths, photoionisation
// cross sections, collision strengths, dielectronic data) built on the
// measured ionisation energies.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace shipped {

inline constexpr int NELEM = 30;
inline constexpr int NSTAGE = 8;
inline constexpr double RYD_INF = 109737.31568;  // Rydberg constant, Kayser
inline constexpr double RYD_EV = 13.605693;       // Rydberg energy, eV
inline constexpr double HC_EV_A = 12398.4198;     // hc in eV Angstrom

// Ionisation energies of the element table, by element and stage (1-based;
// 0 where the table has none), in Kayser and in eV.
struct IonisationTable {
  std::array<std::array<double, 10>, NELEM + 1> kayser{};
  std::array<std::array<double, 10>, NELEM + 1> ev{};
  bool has(int Z, int stage) const { return stage >= 1 && stage <= 9 && kayser[Z][stage] > 0.0; }
};

// Reads the table of ionisation energies (columns Z, symbol, stage, eV,
// Kayser; "#" lines are comments). Throws std::runtime_error on a bad file.
IonisationTable read_ionisation_table(const std::string& path);

// Number of stages in the catalogue per element (stage 1 up to it); the sum
// is 149.
int catalogue_stages(int Z);

// Statistical weight of the ground term of an ion with nelec electrons of
// element Z (1 for the bare nucleus).
int ground_weight(int Z, int nelec);
// Principal quantum number of the valence shell, and the number of
// electrons in it.
int valence_shell(int Z, int nelec);
int valence_electrons(int Z, int nelec);

// The hydrogenic bound-bound Gaunt factor (Johnson 1972) of n -> n' and the
// Kramers oscillator strength with it, for effective quantum numbers.
double gaunt_bb(int n, int nprime);
double hydrogenic_f(double nstar_low, double nstar_up, int n, int nprime);
// Bound-free Gaunt factor of level n at its threshold (Seaton's expansion).
double gaunt_bf_threshold(int n);

struct Level {
  double E = 0.0;  // Kayser above the ground level, rounded to 0.1
  int g = 0;
  int n = 0;
  double nstar = 0.0;
  int zeta = 1;  // electrons that can be excited or ionised
};

struct Line {
  int low = 0, up = 0;
  double lambda = 0.0;  // Angstrom
  double gf = 0.0;
  std::string source;  // the collection the line was taken from
};

struct Collision {
  int low = 0, up = 0;
  double a = 0.0, b = 0.0;  // effective collision strength b + a (T - 20000)/10000
};

struct PhotoEntry {
  int level = 0;
  double sigma_mb = 0.0;  // threshold cross section, megabarn
  double beta = 1.0, s = 3.0;
};

struct DrEntry {
  int level = 0;
  std::vector<std::pair<double, double>> transitions;  // frequency (Kayser), strength
};

// One ion of the catalogue with its model atom.
struct Ion {
  int Z = 0, stage = 0;
  double IP = 0.0;  // Kayser
  std::vector<Level> levels;
  std::vector<Line> lines;             // grouped by lower level, then upper level
  std::vector<Collision> collisions;   // same order
  std::vector<PhotoEntry> photo;       // one per level
  std::vector<DrEntry> dr;
  std::string designation;             // of the ground level, 12 characters
  int zeta = 1;                        // valence electrons of the ground level
  // Lines to levels beyond the model: (lower level, upper n) with their data.
  std::vector<Line> rydberg_lines;
  // The lines of the binary line list (upper level 0: not in the model).
  std::vector<Line> list_lines;
  // Built from published data rather than the screened-hydrogenic model,
  // and from which collection.
  bool real = false;
  std::string origin;
};

// Builds the 149 ions in catalogue order.
std::vector<Ion> build_catalogue(const IonisationTable& table);

// Effective quantum number of shell n of an ion (constant quantum defect
// through the ground level; exact hydrogenic for one-electron ions).
double effective_n(const Ion& ion, int n);

// Sum of the oscillator strengths of a level's lines, those of the model
// atom and those to the shells above it.
double upward_oscillator_strength(const Ion& ion, int level);

// Van Regemorter's effective collision strength of an allowed transition of
// gf over dE (Kayser) at temperature T.
double van_regemorter(double gf, double dE, int stage, double T);

// Designation of the ground level: shell and subshell (characters 1-3),
// valence electrons (4-5), "g" and the weight (6-8), level 1 of the next
// ion (10-11).
std::string designation(int n0, int nelec, int zeta, int g);

// Dielectronic recombination into a level through the first excitation of
// the recombining ion's core (for ions no published fit covers).
DrEntry core_excitation_dielectronic(const Ion& ion, const Ion& parent, int level);

}  // namespace shipped
