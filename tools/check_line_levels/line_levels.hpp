// \brief The lines of the model atoms ("atomgf3") set against their levels
// ("atomnl2"): the listed wavelength of each line and the wavelength
// 1e8/(E_u - E_l) of its two levels' energies. A line whose two levels are
// the levels it belongs to agrees to the precision of the energies (0.1
// Kayser); a factor between the two means a line attached to a wrong level.
#pragma once

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace line_levels {

struct ModelLine {
  int low = 0, up = 0;
  double lambda = 0.0;  // listed, Angstrom
  double gf = 0.0;
  double El = 0.0, Eu = 0.0;  // level energies, Kayser
  // Wavelength of the levels' difference (infinite when E_u <= E_l).
  double lambda_levels() const {
    return Eu > El ? 1e8 / (Eu - El) : std::numeric_limits<double>::infinity();
  }
  // Listed over levels' wavelength or its inverse, whichever is >= 1.
  double factor() const {
    const double r = lambda / lambda_levels();
    return r >= 1.0 ? r : 1.0 / r;
  }
  // The part of the deviation that the files' 0.1 Kayser of the energies
  // cannot account for, relative.
  double excess() const {
    const double dsigma = std::fabs(1e8 / lambda - (Eu - El));
    return std::max(0.0, dsigma - 0.1) * lambda * 1e-8;
  }
};

struct IonLines {
  int index = 0;  // catalogue index: line of "generalinfo"
  int Z = 0, stage = 0;
  std::vector<ModelLine> lines;
};

inline std::ifstream open_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  return in;
}

// Reads the catalogue, the levels and the lines of every ion from the
// folder "Atomic-Models-ASCII". Throws on a short or inconsistent file.
inline std::vector<IonLines> read_model_lines(const std::string& dir) {
  std::vector<IonLines> ions;
  std::vector<int> nlines, nlevels;
  {
    std::ifstream in = open_file(dir + "/generalinfo");
    std::string row;
    while (std::getline(in, row)) {
      if (row.find_first_not_of(' ') == std::string::npos) continue;
      std::istringstream s(row);
      int f[10];
      for (int& x : f)
        if (!(s >> x)) throw std::runtime_error("generalinfo: short row " + row);
      IonLines ion;
      ion.index = static_cast<int>(ions.size()) + 1;
      ion.Z = f[1];
      ion.stage = f[2];
      ions.push_back(ion);
      nlines.push_back(f[6]);
      nlevels.push_back(f[9]);
    }
  }
  std::vector<std::vector<double>> energy(ions.size());
  {
    std::ifstream in = open_file(dir + "/atomnl2");
    for (std::size_t k = 0; k < ions.size(); ++k) {
      int i = 0, n = 0;
      if (!(in >> i >> n) || i != static_cast<int>(k) + 1 || n != nlevels[k])
        throw std::runtime_error("atomnl2: bad header of ion " + std::to_string(k + 1));
      for (int l = 0; l < n; ++l) {
        double E = 0.0;
        int nq = 0, g = 0;
        if (!(in >> E >> nq >> g)) throw std::runtime_error("atomnl2: short ion " + std::to_string(i));
        energy[k].push_back(E);
      }
    }
  }
  {
    std::ifstream in = open_file(dir + "/atomgf3");
    for (std::size_t k = 0; k < ions.size(); ++k) {
      int i = 0, n = 0;
      if (!(in >> i >> n) || i != static_cast<int>(k) + 1 || n != nlines[k])
        throw std::runtime_error("atomgf3: bad header of ion " + std::to_string(k + 1));
      for (int m = 0; m < n; ++m) {
        long code = 0;
        ModelLine l;
        if (!(in >> code >> l.lambda >> l.gf)) throw std::runtime_error("atomgf3: short ion " + std::to_string(i));
        l.low = static_cast<int>(code / 100 % 100);
        l.up = static_cast<int>(code % 100);
        const int nlev = static_cast<int>(energy[k].size());
        if (code / 100000 != ions[k].Z * 10L + ions[k].stage || l.low < 1 || l.up < 1 || l.low > nlev ||
            l.up > nlev)
          throw std::runtime_error("atomgf3: line " + std::to_string(code) + " outside ion " + std::to_string(i));
        l.El = energy[k][l.low - 1];
        l.Eu = energy[k][l.up - 1];
        ions[k].lines.push_back(l);
      }
    }
  }
  return ions;
}

}  // namespace line_levels
