// \brief Readers of the line collections of the iron-group forest (Hillier's
// oscillator-strength files, Kurucz gfall extract, FAC line lists).
#include "forest_sources.hpp"

#include <cctype>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace shipped {

namespace {

constexpr double KAYSER_PER_EV = 8065.544;

std::ifstream open_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  return in;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> t;
  for (std::string w; is >> w;) t.push_back(w);
  return t;
}

// Fortran writes double-precision exponents with D.
double fortran_number(std::string s) {
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  return std::stod(s);
}

// "3d4(5D)4p6Po[7/2]" -> "3d4(5D)4p6Po": the name without its J.
std::string without_j(const std::string& name) {
  const auto b = name.find('[');
  return b == std::string::npos ? name : name.substr(0, b);
}

// "3d4(5D)4p6Po" -> "3d4(5D)4p": the configuration without the LS term
// (multiplicity, L, parity) and a seniority letter before it.
std::string config_of_name(const std::string& term_name) {
  static const std::regex term(R"((\d)[SPDFGHIKLMNOQ][eo]$)");
  std::string c = std::regex_replace(term_name, term, "");
  while (!c.empty() && (c.back() == '_' || c.back() == 'a' || c.back() == 'b' || c.back() == 'c')) c.pop_back();
  return c;
}

}  // namespace

std::string canonical_config(const std::string& config) {
  // Parent terms and separators become one separator.
  std::string s;
  int depth = 0;
  for (char c : config) {
    if (c == '(' || c == '<' || c == '[') {
      ++depth;
      s += '.';
    } else if (c == ')' || c == '>' || c == ']') {
      --depth;
    } else if (depth == 0) {
      s += (c == '_' || c == ' ' || c == ':') ? '.' : c;
    }
  }
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j >= s.size() || std::string("spdfgh").find(s[j]) == std::string::npos) {
      i = j;
      continue;
    }
    const int n = s[j - 1] - '0';  // principal quantum numbers below 10
    const char l = s[j];
    std::size_t k = j + 1;
    while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
    // Digits run on into the next orbital ("3p53d3"): its n is the last one.
    std::size_t occ_end = k;
    if (k < s.size() && std::string("spdfgh").find(s[k]) != std::string::npos && k > j + 1) occ_end = k - 1;
    const int occ = occ_end > j + 1 ? std::stoi(s.substr(j + 1, occ_end - j - 1)) : 1;
    const int full = l == 's' ? 2 : l == 'p' ? 6 : l == 'd' ? 10 : l == 'f' ? 14 : 18;
    if (occ != full) {
      if (!out.empty()) out += '.';
      out += std::to_string(n) + l + std::to_string(occ);
    }
    i = occ_end;
  }
  return out;
}

IonSource read_osc_file(const std::filesystem::path& path, const std::string& origin) {
  std::ifstream in = open_text(path);
  IonSource s;
  s.origin = origin;
  std::string line;
  int nlev = -1, ntr = -1;
  while (std::getline(in, line)) {
    if (line.find("!Number of energy levels") != std::string::npos) nlev = std::stoi(line);
    if (line.find("!Number of transitions") != std::string::npos) {
      ntr = std::stoi(line);
      break;
    }
  }
  if (nlev <= 0 || ntr <= 0) throw std::runtime_error("no level or transition count in " + path.string());
  while (static_cast<int>(s.levels.size()) < nlev && std::getline(in, line)) {
    const auto t = words(line);
    if (t.size() < 3) continue;
    SourceLevel l;
    l.index = static_cast<int>(s.levels.size()) + 1;
    l.term = without_j(t[0]);
    l.config = config_of_name(l.term);
    l.g = static_cast<int>(std::lround(fortran_number(t[1])));
    l.E = std::fabs(fortran_number(t[2]));
    l.n = outer_n(l.config);
    s.levels.push_back(l);
  }
  // Transitions of the first block: ... f A lambda i-j #; the pair of
  // indices is the first whole-number token followed by a minus sign.
  static const std::regex pair(R"((^|\s)(\d+)-\s*(\d+)(\s|$))");
  bool in_block = false;
  int read = 0;
  while (read < ntr && std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 10, "Transition") == 0) {
      if (in_block) break;
      in_block = true;
      continue;
    }
    if (!in_block) continue;
    std::smatch m;
    if (!std::regex_search(line, m, pair)) continue;
    const auto t = words(line.substr(0, static_cast<std::size_t>(m.position(0))));
    if (t.size() < 4) continue;
    ++read;
    SourceLine sl;
    sl.lo = std::stoi(m[2]);
    sl.up = std::stoi(m[3]);
    const double f = fortran_number(t[t.size() - 3]);
    if (sl.lo < 1 || sl.lo > nlev || f <= 0.0) continue;
    sl.gf = s.levels[sl.lo - 1].g * f;
    s.lines.push_back(sl);
  }
  if (read != ntr) throw std::runtime_error("transition count mismatch in " + path.string());
  return s;
}

std::map<std::pair<int, int>, IonSource> read_kurucz_extract(const std::filesystem::path& levels,
                                                              const std::filesystem::path& lines) {
  std::map<std::pair<int, int>, IonSource> out;
  {
    std::ifstream in = open_text(levels);
    std::string line;
    while (std::getline(in, line)) {
      const auto t = words(line);
      if (t.size() < 6 || t[0] != "Level") continue;
      IonSource& s = out[{std::stoi(t[1]), std::stoi(t[2])}];
      s.origin = "Kurucz";
      SourceLevel l;
      l.index = std::stoi(t[3]);
      l.g = std::stoi(t[4]);
      l.E = std::stod(t[5]) * KAYSER_PER_EV;
      s.levels.push_back(l);
    }
  }
  std::ifstream in = open_text(lines);
  std::string line;
  while (std::getline(in, line)) {
    const auto t = words(line);
    if (t.size() < 11 || t[0] != "Line") continue;
    const auto it = out.find({std::stoi(t[1]), std::stoi(t[2])});
    if (it == out.end()) continue;
    SourceLine sl;
    sl.lo = std::stoi(t[9]);
    sl.up = std::stoi(t[10]);
    sl.gf = std::stoi(t[5]) * std::stod(t[4]);
    if (sl.gf > 0.0) it->second.lines.push_back(sl);
  }
  return out;
}

IonSource read_fac_lines(const std::filesystem::path& path) {
  std::ifstream in = open_text(path);
  IonSource s;
  s.origin = "FAC";
  // A label names the dominant basis state, which two levels can share:
  // a level is its label, energy and weight together.
  std::map<std::tuple<std::string, double, int>, int> index_of;
  auto level = [&](const std::string& label, double E, int g, bool observed) {
    const auto it = index_of.find({label, E, g});
    if (it != index_of.end()) {
      SourceLevel& l = s.levels[it->second - 1];
      l.observed = l.observed || observed;
      return it->second;
    }
    SourceLevel l;
    l.index = static_cast<int>(s.levels.size()) + 1;
    l.E = E;
    l.g = g;
    l.config = label.substr(0, label.find(':'));
    // Without LS labels the levels group only by configuration: a model
    // atom built on them keeps the fine structure where its capacity allows
    // and otherwise holds a configuration as one level.
    l.term = l.config;
    l.n = outer_n(l.config);
    l.observed = observed;
    s.levels.push_back(l);
    index_of[{label, E, g}] = l.index;
    return l.index;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto t = words(line);
    if (t.size() < 9) continue;
    const bool O = t[6] == "O";
    SourceLine sl;
    sl.lo = level(t[7], std::stod(t[2]), std::stoi(t[3]), O);
    sl.up = level(t[8], std::stod(t[4]), std::stoi(t[5]), O);
    sl.gf = std::stod(t[1]);
    sl.lambda = std::stod(t[0]);
    s.lines.push_back(sl);
  }
  // The ground level at zero energy, as the other sources count.
  double E0 = 1e300;
  for (const auto& l : s.levels) E0 = std::min(E0, l.E);
  for (auto& l : s.levels) l.E -= E0;
  return s;
}

}  // namespace shipped
