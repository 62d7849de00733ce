// \brief Atom sets for the tests of the continuum: ions with their levels,
// photoionisation data and level designations, written as the files
// "atompho" and "atomlev" that the program reads.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "radtherm/blocks.hpp"
#include "radtherm/data_input.hpp"

namespace radtherm::testing {

inline constexpr double RYD = 109678.8;  // hydrogen ionisation energy (Kayser)

struct Level {
  double E;  // above the ground level (Kayser)
  int n;     // principal quantum number
  int g;     // statistical weight
};

struct PhotoDatum {
  int level;
  int parent;
  double sigma_mb;  // threshold cross section (megabarn)
  double alpha;
  double s;
};

// The levels n = 1..nmax of a one-electron ion of charge Z.
inline std::vector<Level> hydrogenic_levels(int Z, int nmax) {
  std::vector<Level> v;
  for (int n = 1; n <= nmax; ++n) v.push_back({Z * Z * RYD * (1.0 - 1.0 / (n * n)), n, 2 * n * n});
  return v;
}

struct PhotoAtoms {
  ATOMDATA atoms;
  ELEMTAB elem;
  IONIS ion;
  std::map<int, std::vector<PhotoDatum>> photo;
  std::map<int, std::vector<std::pair<int, std::string>>> designations;

  PhotoAtoms() {
    elem.IONMAX.fill(1);
    atoms.basic.JSTATWK.fill(1);
    atoms.basic.NOEL.fill(1);
  }

  // Ion I of element K in stage J (slot I) with ionisation energy chi.
  void add_ion(int I, int K, int J, double chi, const std::vector<Level>& levels) {
    elem.IONNO(K, J) = I;
    elem.IONMAX(K) = std::max(elem.IONMAX(K), J);
    elem.ENERGY(K, J) = chi;
    elem.ISLOT(I) = I;
    int n = 0;
    for (const Level& l : levels) {
      ++n;
      atoms.lev.XLEVEL(n, I) = l.E;
      atoms.lev.NQLEV(n, I) = l.n;
      atoms.lev.GLEV(n, I) = l.g;
    }
    elem.NLEVIN(K, J) = ion.NLEV(K, J) = n;
  }

  void add_photo(int I, std::vector<PhotoDatum> data) {
    atoms.ioncat2.NPHI(I) = static_cast<int>(data.size());
    photo[I] = std::move(data);
  }

  void add_designations(int I, std::vector<std::pair<int, std::string>> d) {
    atoms.ioncat2.NDS(I) = static_cast<int>(d.size());
    designations[I] = std::move(d);
  }

  std::string atompho_text() const {
    std::string t;
    char buf[128];
    for (const auto& [I, data] : photo) {
      std::snprintf(buf, sizeof buf, "%6d%6d\n", I, static_cast<int>(data.size()));
      t += buf;
      for (const PhotoDatum& p : data) {
        std::snprintf(buf, sizeof buf, "%4d%4d  %.8E  %.2f  %.2f  0\n", p.level, p.parent, p.sigma_mb, p.alpha, p.s);
        t += buf;
      }
    }
    return t;
  }

  std::string atomlev_text() const {
    std::string t;
    char buf[128];
    for (const auto& [I, d] : designations) {
      std::snprintf(buf, sizeof buf, "  %4d  %4d\n", I, static_cast<int>(d.size()));
      t += buf;
      for (const auto& [level, desig] : d) {
        std::snprintf(buf, sizeof buf, "%10d  %-12s\n", level, desig.c_str());
        t += buf;
      }
    }
    return t;
  }

  ATOMUNITS units() const {
    return {fortio::TextInput::from_string(atompho_text(), "atompho"),
            fortio::TextInput::from_string(atomlev_text(), "atomlev"),
            fortio::TextInput::from_string("", "atomnl2")};
  }
};

}  // namespace radtherm::testing
