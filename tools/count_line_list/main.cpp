// \brief Counts the shipped binary line list per ion and wavelength band
// (lines, lines with gf > 0.01, sum of gf), read with the suite's own
// line-list reader, and checks it against the generator's per-line report.
//
// Usage: count_line_list ABDIR [LINE_REPORT]
// ABDIR is the "Ascii-Bin-DataInput" folder; LINE_REPORT is the file
// make_shipped_data writes with --lines (code, wavelength, gf, source per
// line whose lower level is a model level). With it, the table adds per ion
// the lines of each source and the number of them missing from the list.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/flux_grid.hpp"
#include "atomic/line_list.hpp"
#include "core/elements.hpp"
#include "fortio/format.hpp"

namespace {

constexpr int BLOCK = 50000;
constexpr double BAND_EDGES[] = {100.0, 912.0, 2000.0, 30000.0};
constexpr int NBAND = 3;

struct Band {
  long n = 0, strong = 0;
  double sum_gf = 0.0;
};

std::string roman(int j) {
  static const char* R[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
  return j >= 1 && j <= 10 ? R[j] : std::to_string(j);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: count_line_list ABDIR [LINE_REPORT]\n";
    return 2;
  }
  std::string ABDIR = argv[1];
  if (ABDIR.back() != '/') ABDIR += '/';
  try {
    atomic::FLUXTAB fluxtab;
    atomic::read_nl3info(ABDIR, fluxtab);
    atomic::LineList list(ABDIR, fluxtab);
    bool LAST = false;
    list.NL3OPEN(LAST);
    std::vector<float> wl(BLOCK), gf(BLOCK);
    std::vector<std::int32_t> id(BLOCK);
    // Per ion (Z, stage): bands; and every line as (code, wavelength, gf).
    std::map<std::pair<int, int>, std::vector<Band>> table;
    std::set<std::tuple<std::int32_t, float, float>> listed;
    for (int IX = 1; IX <= fluxtab.NBLK + 1; ++IX) {
      int N = 0;
      list.NL3READ(wl, gf, id, N, IX, LAST);
      for (int m = 0; m < N; ++m) {
        listed.insert({id[m], wl[m], gf[m]});
        const std::pair<int, int> ion{id[m] / 1000000, (id[m] / 100000) % 10};
        auto& bands = table[ion];
        bands.resize(NBAND);
        for (int b = 0; b < NBAND; ++b) {
          if (wl[m] < BAND_EDGES[b] || wl[m] >= BAND_EDGES[b + 1]) continue;
          ++bands[b].n;
          bands[b].strong += gf[m] > 0.01;
          bands[b].sum_gf += gf[m];
        }
      }
    }
    list.NL3CLOS();

    // The generator's report: lines per ion and source, and those missing.
    std::map<std::pair<int, int>, std::map<std::string, long>> by_source;
    std::map<std::pair<int, int>, long> missing;
    const bool report = argc == 3;
    if (report) {
      std::ifstream in(argv[2]);
      if (!in) throw std::runtime_error(std::string("cannot open ") + argv[2]);
      for (std::string line; std::getline(in, line);) {
        std::istringstream is(line);
        std::int32_t code = 0;
        float w = 0, g = 0;
        std::string source;
        if (!(is >> code >> w >> g)) continue;
        std::getline(is >> std::ws, source);
        const std::pair<int, int> ion{code / 1000000, (code / 100000) % 10};
        ++by_source[ion][source];
        missing[ion] += !listed.count({code, w, g});
      }
    }

    std::cout << "ion        band 100-912 A: N  gf>0.01    sum gf   912-2000 A: N  gf>0.01    sum gf"
                 "  2000-30000 A: N  gf>0.01    sum gf";
    if (report) std::cout << "   from model levels   missing  by source";
    std::cout << '\n';
    long total = 0, total_missing = 0;
    for (const auto& [ion, bands] : table) {
      std::string name = std::string(core::element_symbol2(ion.first)) + " " + roman(ion.second);
      std::cout << fortio::format("(A8)", name);
      for (const Band& b : bands) std::cout << fortio::format("(I19,I9,F10.2)", b.n, b.strong, b.sum_gf);
      if (report) {
        long n = 0;
        std::string sources;
        for (const auto& [s, k] : by_source[ion]) {
          n += k;
          sources += "  " + s + " " + std::to_string(k);
        }
        std::cout << fortio::format("(I20,I10)", n, missing[ion]) << sources;
      }
      std::cout << '\n';
    }
    // Over every ion of the report, also those the list has no line of.
    for (const auto& [ion, k] : missing) {
      total_missing += k;
      if (k > 0 && !table.count(ion))
        std::cout << "ion " << ion.first << " " << ion.second << ": " << k << " report lines, none in the list\n";
    }
    for (const auto& [ion, sources] : by_source)
      for (const auto& [s, k] : sources) total += k;
    std::cout << "lines in the list: " << fluxtab.NLINES << '\n';
    if (report) std::cout << "report lines: " << total << ", missing from the list: " << total_missing << '\n';
    return total_missing == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "count_line_list: " << e.what() << '\n';
    return 1;
  }
}
