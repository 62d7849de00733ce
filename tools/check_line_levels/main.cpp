// \brief Checks every line of the model atoms against its two levels: the
// listed wavelength against 1e8/(E_u - E_l). Prints per ion the lines
// beyond 0.1 %, beyond 1 % and off by more than a factor 1.5, then the
// worst lines with their levels and, given the generator's line report
// (make_shipped_data --lines), the source lines of the same level pair and
// per ion the lines whose source lines' gf-weighted mean wavenumber is off
// from the levels' difference.
//
// Usage: check_line_levels ATOMIC_MODELS_DIR [LINE_REPORT] [--worst N]
// Exit status 0; 1 when a file cannot be read.
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/elements.hpp"
#include "line_levels.hpp"

namespace {

std::string roman(int j) {
  static const char* R[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
  return j >= 1 && j <= 10 ? R[j] : std::to_string(j);
}

std::string ion_name(const line_levels::IonLines& ion) {
  std::string s(core::element_symbol2(ion.Z));
  s.erase(s.find_last_not_of(' ') + 1);
  return s + " " + roman(ion.stage);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, report;
  std::size_t nworst = 40;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--worst" && a + 1 < argc) {
      nworst = std::stoul(argv[++a]);
    } else if (dir.empty()) {
      dir = arg;
    } else if (report.empty()) {
      report = arg;
    } else {
      std::cerr << "usage: check_line_levels ATOMIC_MODELS_DIR [LINE_REPORT] [--worst N]\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "usage: check_line_levels ATOMIC_MODELS_DIR [LINE_REPORT] [--worst N]\n";
    return 2;
  }
  try {
    const auto ions = line_levels::read_model_lines(dir);
    // The generator's report: code -> (wavelength, gf, source) per source line.
    std::multimap<long, std::string> sources;
    std::map<long, std::pair<double, double>> mean;  // code -> (sum gf sigma, sum gf)
    if (!report.empty()) {
      std::ifstream in(report);
      if (!in) throw std::runtime_error("cannot open " + report);
      for (std::string row; std::getline(in, row);) {
        std::istringstream s(row);
        long code = 0;
        double w = 0.0, gf = 0.0;
        if (!(s >> code >> w >> gf)) continue;
        sources.emplace(code, row);
        mean[code].first += gf * 1e8 / w;
        mean[code].second += gf;
      }
    }
    struct Worst {
      double factor;
      const line_levels::IonLines* ion;
      const line_levels::ModelLine* line;
    };
    std::vector<Worst> worst;
    long total = 0, n1 = 0, n2 = 0, n3 = 0, nex = 0, c2 = 0, c3 = 0;
    // The gf-weighted mean wavenumber of a model line's source lines
    // against its levels: off by more than the fine structure of merged
    // terms only where a line joins levels it does not belong to.
    auto component_factor = [&](const line_levels::IonLines& ion, const line_levels::ModelLine& l) {
      const auto it = mean.find(ion.Z * 1000000L + ion.stage * 100000L + l.low * 100L + l.up);
      if (it == mean.end() || !(it->second.second > 0.0)) return 1.0;
      const double r = it->second.first / it->second.second / (l.Eu - l.El);
      return r >= 1.0 ? r : 1.0 / r;
    };
    int ions_off = 0;
    std::cout << "  ion  name      lines  >0.1%    >1%  >x1.5  >0.1%+0.1K  worst factor";
    if (!report.empty()) std::cout << "  sources: >1%  >x1.5";
    std::cout << '\n';
    for (const auto& ion : ions) {
      long a = 0, b = 0, c = 0, e = 0, cb = 0, cc = 0;
      double wf = 1.0;
      for (const auto& l : ion.lines) {
        const double f = l.factor();
        a += f > 1.001;
        b += f > 1.01;
        c += f > 1.5;
        e += l.excess() > 1e-3;
        wf = std::max(wf, f);
        const double cf = component_factor(ion, l);
        cb += cf > 1.01;
        cc += cf > 1.5;
        // The worst by either measure: the listed wavelength or the source
        // lines' mean against the levels.
        worst.push_back({std::max(f, cf), &ion, &l});
      }
      total += static_cast<long>(ion.lines.size());
      n1 += a;
      n2 += b;
      n3 += c;
      nex += e;
      c2 += cb;
      c3 += cc;
      ions_off += a > 0;
      if (a > 0 || cb > 0) {
        std::cout << std::setw(5) << ion.index << "  " << std::left << std::setw(8) << ion_name(ion) << std::right
                  << std::setw(7) << ion.lines.size() << std::setw(7) << a << std::setw(7) << b << std::setw(7) << c
                  << std::setw(12) << e << std::setw(14) << std::setprecision(4) << wf;
        if (!report.empty()) std::cout << std::setw(15) << cb << std::setw(7) << cc;
        std::cout << '\n';
      }
    }
    std::cout << "total  " << ions.size() << " ions, " << total << " lines; beyond 0.1 %: " << n1 << " in "
              << ions_off << " ions; beyond 1 %: " << n2 << "; beyond a factor 1.5: " << n3
              << "; beyond 0.1 % after the energies' 0.1 Kayser: " << nex << '\n';
    if (!report.empty())
      std::cout << "source lines' mean against the levels: beyond 1 %: " << c2 << "; beyond a factor 1.5: " << c3
                << '\n';
    std::cout << '\n';
    std::stable_sort(worst.begin(), worst.end(), [](const Worst& x, const Worst& y) { return x.factor > y.factor; });
    if (worst.size() > nworst) worst.resize(nworst);
    std::cout << "worst lines: ion, lower-upper, listed A, levels' A, factor (listed or sources' mean against the "
                 "levels), E_l, E_u (Kayser), gf\n";
    for (const Worst& w : worst) {
      const auto& l = *w.line;
      std::cout << std::setw(4) << w.ion->index << ' ' << std::left << std::setw(8) << ion_name(*w.ion) << std::right
                << std::setw(3) << l.low << '-' << std::left << std::setw(3) << l.up << std::right << std::fixed
                << std::setprecision(3) << std::setw(13) << l.lambda << std::setw(13) << l.lambda_levels()
                << std::defaultfloat << std::setprecision(5) << std::setw(10) << w.factor << std::fixed
                << std::setprecision(1) << std::setw(11) << l.El << std::setw(11) << l.Eu << std::defaultfloat
                << std::setw(10) << l.gf << '\n';
      const long code = w.ion->Z * 1000000L + w.ion->stage * 100000L + l.low * 100L + l.up;
      const auto [b, e] = sources.equal_range(code);
      for (auto it = b; it != e; ++it) std::cout << "        source line: " << it->second << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << "check_line_levels: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
