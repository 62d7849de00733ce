// \brief Readers of the published atomic data the generator builds the real
// model atoms from.
#include "atomic_sources.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/elements.hpp"
#include "forest_sources.hpp"

namespace fs = std::filesystem;

namespace shipped {

// The index keeps the addresses of the vector's elements, so the vector must outlive it and must
// not grow or be reordered meanwhile. Where an index occurs twice, the later level replaces the
// earlier.
LevelIndex::LevelIndex(const std::vector<SourceLevel>& levels) {
  for (const auto& l : levels) by_index_[l.index] = &l;
}

const SourceLevel* LevelIndex::find(int index) const {
  const auto it = by_index_.find(index);
  return it == by_index_.end() ? nullptr : it->second;
}

// The order of i and j does not matter: the pair is sorted by energy, so lower and upper are right
// even where a file numbers its levels out of energy order. An unknown index or two equal energies
// give nullopt, which lets callers divide by sigma without a test of their own.
std::optional<LevelIndex::Transition> LevelIndex::transition(int i, int j) const {
  const SourceLevel* L = find(i);
  const SourceLevel* U = find(j);
  if (!L || !U) return std::nullopt;
  if (U->E < L->E) std::swap(L, U);
  const double sigma = U->E - L->E;
  if (sigma <= 0.0) return std::nullopt;
  return Transition{L, U, sigma};
}

namespace {

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> t;
  for (std::string w; is >> w;) t.push_back(w);
  return t;
}

// std::stod stops quietly at the first character it cannot use, so the length check is what turns
// a token such as "12abc" into an error instead of 12. Empty text throws from std::stod itself.
double number(const std::string& s) {
  std::size_t used = 0;
  const double v = std::stod(s, &used);
  if (used != s.size()) throw std::runtime_error("not a number: " + s);
  return v;
}

bool is_number(const std::string& s) {
  try {
    (void)number(s);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Double quotes are stripped along with the blanks at both ends; quotes inside the text stay. Text
// of nothing but these characters gives an empty string.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\"");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r\"");
  return s.substr(a, b - a + 1);
}

// The numbers of a line, also where a minus sign joins two of them
// ("5.316e-03-2.631e-04").
std::vector<double> numbers(const std::string& line) {
  // strtod ends a number where the next character can no longer belong to it, so
  // "5.316e-03-2.631e-04" yields 0.005316 and then -0.0002631 with no blank between them.
  std::vector<double> v;
  const char* p = line.c_str();
  char* end = nullptr;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (!*p) break;
    const double x = std::strtod(p, &end);
    // Without progress strtod returns its own start, and the loop would never end; text that is
    // not a number therefore throws.
    if (end == p) throw std::runtime_error("not a number in: " + line);
    v.push_back(x);
    p = end;
  }
  return v;
}

std::ifstream open(const fs::path& p) {
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  return in;
}

// Natural cubic spline through (x_i, y_i), evaluated at t.
double natural_spline(const std::vector<double>& x, const std::vector<double>& y, double t) {
  const std::size_t n = x.size();
  // A single point gives a constant and no points give zero. With two points both loops below are
  // skipped, m stays zero and the result is the straight line.
  if (n < 2) return y.empty() ? 0.0 : y[0];
  // Second derivatives from the tridiagonal system with zero end values.
  std::vector<double> m(n, 0.0), c(n, 0.0), d(n, 0.0);
  // Forward elimination over the interior knots. The zeros in c[0] and d[0] stand for the
  // vanishing second derivative at the first knot, so i = 1 needs no special case. The knots must
  // be strictly increasing, since their spacings are divisors.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
    const double a = h0, b = 2.0 * (h0 + h1), cc = h1;
    const double r = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    const double den = b - a * c[i - 1];
    c[i] = cc / den;
    d[i] = (r - a * d[i - 1]) / den;
  }
  // Back substitution from the last interior knot down; m[n - 1] is still zero, which is the
  // condition at the upper end.
  for (std::size_t i = n - 2; i >= 1; --i) {
    m[i] = d[i] - c[i] * m[i + 1];
    if (i == 1) break;
  }
  // The search stops at the last interval, so a t outside the knots is evaluated with the cubic of
  // the nearest end interval.
  std::size_t k = 0;
  while (k + 2 < n && t > x[k + 1]) ++k;
  const double h = x[k + 1] - x[k];
  // A and B are the weights of the two knots and add up to 1. At a knot one of them is 1 and the
  // other 0, the cubic terms vanish and the tabulated y comes back.
  const double A = (x[k + 1] - t) / h, B = (t - x[k]) / h;
  return A * y[k] + B * y[k + 1] + ((A * A * A - A) * m[k] + (B * B * B - B) * m[k + 1]) * h * h / 6.0;
}

// The position in the list plus one is the stage, so "IV" gives 4; text that is not in the list
// gives 0, which is no valid stage.
int roman_value(const std::string& r) {
  static const std::vector<std::string> R = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X",
                                             "XI", "XII", "XIII", "XIV", "XV", "XVI", "XVII", "XVIII",
                                             "XIX", "XX", "XXI", "XXII", "XXIII", "XXIV", "XXV", "XXVI",
                                             "XXVII", "XXVIII", "XXIX", "XXX", "XXXI"};
  for (std::size_t k = 0; k < R.size(); ++k)
    if (R[k] == r) return static_cast<int>(k) + 1;
  return 0;
}

std::string ion_dir(int Z, int stage) { return source_symbol(Z) + "/" + source_symbol(Z) + "_" + std::to_string(stage); }

// "3P2" with J = 2 -> "3P"; the J of a Stout label is its last characters.
std::string strip_j(const std::string& label, int g) {
  // J follows from g = 2J + 1: an odd g = 5 gives "2", an even g = 4 gives "3/2". Thus "2P3/2"
  // with g = 4 becomes "2P", while a label that does not end in its J is returned unchanged.
  const std::string J = g % 2 == 1 ? std::to_string((g - 1) / 2) : std::to_string(g - 1) + "/2";
  if (label.size() > J.size() && label.compare(label.size() - J.size(), J.size(), J) == 0)
    return label.substr(0, label.size() - J.size());
  return label;
}

std::vector<SourceLevel> read_chianti_levels(const fs::path& p) {
  std::ifstream in = open(p);
  std::vector<SourceLevel> levels;
  std::string line;
  while (std::getline(in, line)) {
    // The columns are cut at fixed positions because the label may be blank, which would shift a
    // split at blanks. Widths 7, 30, 5, 5, 5, 5, 15 and 15 add up to the 87 characters required; a
    // shorter line ends the list just as the -1 mark does.
    if (line.size() < 87 || trim(line.substr(0, 7)) == "-1") break;
    SourceLevel l;
    l.index = std::stoi(line.substr(0, 7));
    l.config = trim(line.substr(7, 30));
    const std::string label = trim(line.substr(37, 5));
    l.mult = std::stoi(line.substr(42, 5));
    l.L = trim(line.substr(47, 5));
    l.J = number(trim(line.substr(52, 5)));
    const double obs = number(trim(line.substr(57, 15)));
    const double theo = number(trim(line.substr(72, 15)));
    // A negative observed energy marks a level that was not measured, and the theoretical one
    // takes its place. Zero counts as observed, as the ground level needs.
    l.E = obs >= 0.0 ? obs : theo;
    l.g = static_cast<int>(std::lround(2.0 * l.J + 1.0));
    l.n = outer_n(l.config);
    std::string cfg;
    for (char ch : l.config)
      if (ch != ' ' && ch != '.') cfg += ch;
    // The key joins the configuration without blanks and dots, the label, and the multiplicity
    // with L. J is left out, so the fine-structure levels of one term share the key.
    l.term = cfg + "|" + label + "|" + std::to_string(l.mult) + l.L;
    levels.push_back(l);
  }
  return levels;
}

// Absorption oscillator strength g_l f_lu of a transition of vacuum wavelength
// lambda (Angstrom) from its Einstein coefficient:
// A_ul = 6.6702e15 g_l f_lu / (g_u lambda^2).
double gf_from_A(double A, int g_upper, double lambda) { return A * g_upper * lambda * lambda / 6.6702e15; }

// A CHIANTI .wgfa file. Many files give only the Einstein coefficient and a
// zero gf (all of Fe VI's 3d3 - 3d2 4p lines, for instance); gf then follows
// from A, g_u and the wavelength of the levels.
std::vector<SourceLine> read_chianti_lines(const fs::path& p, const std::vector<SourceLevel>& levels) {
  // The index points into the levels argument, which outlives it here.
  const LevelIndex index(levels);
  std::ifstream in = open(p);
  std::vector<SourceLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    const auto t = tokens(line);
    if (t.empty() || t[0] == "-1") break;
    if (t.size() < 5) continue;
    SourceLine s;
    s.lo = std::stoi(t[0]);
    s.up = std::stoi(t[1]);
    const double lam = number(t[2]);
    s.gf = number(t[3]);
    const double A = number(t[4]);
    if (lam == 0.0) continue;  // two-photon and autoionising entries
    // Negative wavelengths are theoretical: the levels then fix the line.
    s.lambda = lam > 0.0 ? lam : 0.0;
    if (s.gf <= 0.0 && A > 0.0) {
      const auto tr = index.transition(s.lo, s.up);
      // The wavelength for the conversion comes from the level energies, so a transition whose
      // levels are unknown or coincide cannot be converted and is dropped.
      if (!tr) continue;
      s.gf = gf_from_A(A, tr->upper->g, 1e8 / tr->sigma);
    }
    // Entries with neither a positive gf nor a positive A end here, so each line returned has gf >
    // 0.
    if (s.gf <= 0.0) continue;
    lines.push_back(s);
  }
  return lines;
}

// A transition takes three lines: the header with its parameters, the knots and the spline values.
// They must be read together to stay in step, and a record cut off at the end of the file ends the
// reading without an error.
std::vector<Upsilon> read_scups(const fs::path& p) {
  std::ifstream in = open(p);
  std::vector<Upsilon> out;
  std::string l1, l2, l3;
  while (std::getline(in, l1)) {
    const auto t = tokens(l1);
    if (t.empty() || t[0] == "-1") break;
    if (!std::getline(in, l2) || !std::getline(in, l3)) break;
    Upsilon u;
    u.lo = std::stoi(t[0]);
    u.up = std::stoi(t[1]);
    u.dE_ryd = number(t[2]);
    u.type = std::stoi(t[6]);
    u.C = number(t[7]);
    u.x = numbers(l2);
    u.y = numbers(l3);
    // Upsilon::at needs at least one interval and a value for each knot, so a mismatch is refused
    // here rather than met during evaluation.
    if (u.x.size() != u.y.size() || u.x.size() < 2) throw std::runtime_error("bad spline in " + p.string());
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<Upsilon> read_splups(const fs::path& p) {
  std::ifstream in = open(p);
  std::vector<Upsilon> out;
  std::string line;
  while (std::getline(in, line)) {
    const auto t = tokens(line);
    if (t.empty() || t[0] == "-1") break;
    // The line is read with numbers() because neighbouring values may be joined by a minus sign,
    // which a split at blanks would take for one token.
    const std::vector<double> v = numbers(line);
    // Eight leading values and at least five spline values make the minimum of 13.
    if (v.size() < 13) continue;
    Upsilon u;
    u.lo = static_cast<int>(v[2]);
    u.up = static_cast<int>(v[3]);
    u.type = static_cast<int>(v[4]);
    u.dE_ryd = v[6];
    u.C = v[7];
    const std::size_t np = v.size() - 8;
    for (std::size_t k = 0; k < np; ++k) {
      // This format stores no knots: they are spaced evenly over 0 to 1, so five values lie at 0,
      // 0.25, 0.5, 0.75 and 1.
      u.x.push_back(static_cast<double>(k) / static_cast<double>(np - 1));
      u.y.push_back(v[8 + k]);
    }
    out.push_back(std::move(u));
  }
  return out;
}

// Levels of a 7.1.4 ".elvlc": index, configuration, ..., J, g, observed
// energy (cm^-1 and rydberg), theoretical energy (cm^-1 and rydberg).
std::vector<SourceLevel> read_old_chianti_levels(const fs::path& p) {
  std::ifstream in = open(p);
  std::vector<SourceLevel> levels;
  std::string line;
  while (std::getline(in, line)) {
    const auto t = tokens(line);
    if (t.empty() || t[0] == "-1") break;
    if (t.size() < 8) continue;
    SourceLevel l;
    l.index = std::stoi(t[0]);
    // The fields are counted from the end of the line because the configuration may span a varying
    // number of tokens. Index, J, g and E are filled in, and match_levels needs no more than
    // index, g and E.
    const std::size_t m = t.size();
    const double obs = number(t[m - 4]), theo = number(t[m - 2]);
    l.g = std::stoi(t[m - 5]);
    l.J = number(t[m - 6]);
    // Here an unmeasured energy is zero, not negative as in the newer format, so zero is accepted
    // as observed for level 1 alone.
    l.E = (obs > 0.0 || l.index == 1) ? obs : theo;
    levels.push_back(l);
  }
  return levels;
}

std::vector<SourceLevel> read_stout_levels(const fs::path& p) {
  std::ifstream in = open(p);
  std::vector<SourceLevel> levels;
  std::string line;
  std::getline(in, line);  // version
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '*') break;
    std::istringstream is(line);
    SourceLevel l;
    // A line that does not begin with index, energy and weight is skipped without an error.
    if (!(is >> l.index >> l.E >> l.g)) continue;
    std::string rest;
    std::getline(is, rest);
    rest = trim(rest);
    // The last blank separates configuration from term, so the configuration may contain blanks
    // itself. Without a blank all the text is the configuration and the term is empty.
    const auto sp = rest.rfind(' ');
    l.config = sp == std::string::npos ? rest : rest.substr(0, sp);
    const std::string term = sp == std::string::npos ? "" : rest.substr(sp + 1);
    l.n = outer_n(l.config);
    l.term = l.config + "|" + strip_j(term, l.g);
    levels.push_back(l);
  }
  return levels;
}

// Stout transition probabilities: A values or gf values, added where a
// transition is listed more than once.
std::vector<SourceLine> read_stout_lines(const fs::path& p, const std::vector<SourceLevel>& levels) {
  const LevelIndex index(levels);
  // The sums are keyed by lower and upper index after sorting by energy, so a pair listed once as
  // (1, 5) and once as (5, 1) adds up in one entry.
  std::map<std::pair<int, int>, double> gf;
  std::ifstream in = open(p);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '*') break;
    const auto t = tokens(line);
    if (t.size() < 4) continue;
    const int lo = std::stoi(t[1]), up = std::stoi(t[2]);
    const double v = number(t[3]);
    // Both the key and the conversions below need the sorted levels and a positive sigma, so the
    // pair is resolved before the kind of the value is looked at.
    const auto tr = index.transition(lo, up);
    if (!tr || v <= 0.0) continue;
    const SourceLevel* L = tr->lower;
    const SourceLevel* U = tr->upper;
    const double sigma = tr->sigma;
    double g = 0.0;
    if (t[0] == "A") {
      g = gf_from_A(v, U->g, 1e8 / sigma);
    } else if (t[0] == "G") {
      g = v;
    } else if (t[0] == "S" && t.size() >= 5 && t[4] == "E1") {
      // Electric-dipole line strength S in atomic units:
      // g_l f_lu = 303.75 S / lambda, lambda in Angstrom.
      g = 303.75 * v * sigma / 1e8;
    } else {
      continue;  // line strengths of forbidden multipoles are not used
    }
    gf[{L->index, U->index}] += g;
  }
  std::vector<SourceLine> out;
  // The wavelength is left at zero, the same mark read_chianti_lines uses for a line whose
  // position follows from its levels.
  for (const auto& [k, v] : gf) out.push_back({k.first, k.second, v, 0.0});
  return out;
}

std::vector<Upsilon> read_stout_collisions(const fs::path& p) {
  std::vector<Upsilon> out;
  // Collision data are optional for an ion, so a missing file gives an empty list, whereas open()
  // would throw.
  if (!fs::exists(p)) return out;
  std::ifstream in = open(p);
  std::string line;
  std::getline(in, line);
  // The temperatures of the latest TEMP row apply to all CS rows after it until another TEMP row
  // replaces them.
  std::vector<double> temps;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '*') break;
    const auto t = tokens(line);
    if (t.empty()) continue;
    if (t[0] == "TEMP") {
      temps.clear();
      for (std::size_t k = 1; k < t.size(); ++k) temps.push_back(number(t[k]));
    } else if (t.size() > 3 && t[0] == "CS" && t[1] == "ELECTRON") {
      Upsilon u;
      u.lo = std::stoi(t[2]);
      u.up = std::stoi(t[3]);
      // Values beyond the number of temperatures are ignored, and a short row keeps the
      // temperatures it has values for, so T and ups always have equal length.
      for (std::size_t k = 4; k < t.size() && k - 4 < temps.size(); ++k) {
        u.T.push_back(temps[k - 4]);
        u.ups.push_back(number(t[k]));
      }
      // Interpolation in Upsilon::at needs two points; a row with fewer is dropped.
      if (u.T.size() >= 2) out.push_back(std::move(u));
    }
  }
  return out;
}

// Maps the levels of `other` onto those of `ref` with the same weight and
// the nearest energy within a tolerance; -1 where none matches.
std::map<int, int> match_levels(const std::vector<SourceLevel>& ref, const std::vector<SourceLevel>& other) {
  std::map<int, int> m;
  for (const auto& o : other) {
    double best = 1e300;
    int at = -1;
    for (const auto& r : ref) {
      // Levels of different weight are never paired, however close their energies. Among equal
      // distances the first in ref wins, and two levels of other may map to the same level of ref.
      if (r.g != o.g) continue;
      const double d = std::fabs(r.E - o.E);
      if (d < best) {
        best = d;
        at = r.index;
      }
    }
    // The tolerance is 2 cm^-1 up to 10 000 cm^-1 and grows in proportion above, to 20 cm^-1 at
    // 100 000. A level without a partner gets no entry, so callers test with find().
    if (at >= 0 && best <= std::max(2.0, 2e-4 * o.E)) m[o.index] = at;
  }
  return m;
}

}  // namespace

// A filled T selects the tabulated form; otherwise x, y, type and C describe a scaled spline. The
// temperatures must increase, since the search relies on their order.
double Upsilon::at(double Te) const {
  if (!T.empty()) {
    // Tabulated values: linear in log T, held at the ends.
    if (Te <= T.front()) return ups.front();
    // The two end tests also bound the search below: Te is then under the last temperature, and k
    // + 1 stays inside the table.
    if (Te >= T.back()) return ups.back();
    std::size_t k = 0;
    while (Te > T[k + 1]) ++k;
    // The weight is the fraction of the interval in log T: between 10 000 and 100 000 K, a Te of
    // 31 623 K gives w = 0.5.
    const double w = std::log(Te / T[k]) / std::log(T[k + 1] / T[k]);
    return ups[k] + w * (ups[k + 1] - ups[k]);
  }
  // Burgess & Tully (1992) scalings, E = kT/dE.
  const double E = Te / 157887.51 / dE_ryd;
  // Both forms map E from zero to infinity onto 0 to 1, the range of the knots. In the second, E =
  // C falls at 0.5; in the first, E = 0 gives 1 - ln C / ln C = 0.
  double xs = 0.0;
  switch (type) {
    case 1:
    case 4: xs = 1.0 - std::log(C) / std::log(E + C); break;
    default: xs = E / (E + C); break;
  }
  double ys = natural_spline(x, y, xs);
  // Type 6 stores the logarithm of the collision strength, where negative values are legitimate,
  // so it is exempt from the correction.
  if (type != 6 && ys <= 0.0) {
    // The spline overshoots below zero between knots of a steep fit: the
    // straight line between the knots instead.
    std::size_t k = 0;
    while (k + 2 < x.size() && xs > x[k + 1]) ++k;
    const double w = std::clamp((xs - x[k]) / (x[k + 1] - x[k]), 0.0, 1.0);
    ys = y[k] + w * (y[k + 1] - y[k]);
  }
  // The spline gives the scaled strength, and each type needs its own inverse. The e added to E in
  // type 1 keeps the logarithm at 1 or more, down to E = 0.
  switch (type) {
    case 1: return ys * std::log(E + M_E);
    case 2: return ys;
    case 3: return ys / (E + 1.0);
    case 4: return ys * std::log(E + C);
    case 5: return ys / E;
    case 6: return std::pow(10.0, ys);
    // The readers accept whatever type a file gives, so an unknown one surfaces here, at the first
    // evaluation.
    default: throw std::runtime_error("unknown Burgess-Tully scaling " + std::to_string(type));
  }
}

// E must be in the unit of E0. The formula is evaluated at whatever E is given: Eth and Emax play
// no part in it, and the caller has to respect the range.
double VernerFit::sigma_mb(double E) const {
  const double x = E / E0 - y0;
  const double y = std::sqrt(x * x + y1 * y1);
  return s0 * ((x - 1.0) * (x - 1.0) + yw * yw) * std::pow(y, 0.5 * P - 5.5) * std::pow(1.0 + std::sqrt(y / ya), -P);
}

std::string source_symbol(int Z) {
  std::string s(core::element_symbol(Z));
  // The cast keeps the argument of std::tolower in the range it is defined for, also where char is
  // signed. Iron gives "fe", the form used in directory and file names.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns the largest principal quantum number among the orbitals outside brackets, or 0 if there
// is none. In "2s22p5" the scan reads 2s, takes one digit as its occupation, goes on at 2p and
// returns 2.
int outer_n(const std::string& config) {
  int best = 0;
  std::size_t i = 0;
  int depth = 0;
  while (i < config.size()) {
    const char c = config[i];
    // Bracketed text holds parent terms, whose digits are multiplicities and not shells; the depth
    // count also handles nested brackets.
    if (c == '(' || c == '<' || c == '[') {
      ++depth;
      ++i;
      continue;
    }
    if (c == ')' || c == '>' || c == ']') {
      --depth;
      ++i;
      continue;
    }
    if (depth > 0 || !std::isdigit(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // An orbital: principal quantum number, letter, occupation.
    std::size_t j = i;
    while (j < config.size() && std::isdigit(static_cast<unsigned char>(config[j]))) ++j;
    if (j < config.size() && std::string("spdfghik").find(config[j]) != std::string::npos) {
      std::string digits = config.substr(i, j - i);
      // Orbitals written without separators ("2s22p5"): an s or p shell
      // holds at most 6 electrons, so the occupation has one digit.
      int n = std::stoi(digits.size() > 2 ? digits.substr(digits.size() - 2) : digits);
      // A two-digit number above 20 is taken as an occupation digit run together with the shell,
      // so 23 before a letter is read as 3, while 10 stays a shell of its own.
      if (n > 20) n = std::stoi(digits.substr(digits.size() - 1));
      best = std::max(best, n);
      const char l = config[j];
      ++j;
      std::size_t k = j;
      while (k < config.size() && std::isdigit(static_cast<unsigned char>(config[k]))) ++k;
      // One digit of occupation, two for a d or f shell of ten or more.
      std::size_t occ = std::min<std::size_t>(k - j, 1);
      if ((l == 'd' || l == 'f') && k - j >= 2 && config[j] == '1') occ = 2;
      i = j + occ;
    } else {
      // Digits with no orbital letter after them are passed over whole.
      i = j;
    }
  }
  return best;
}

// The tables that cover many ions are read once, here, into maps keyed by element and stage; files
// that belong to a single ion are opened when its accessor is called. A missing table throws, so a
// constructed object has them all.
AtomicSources::AtomicSources(std::string root) : root_(std::move(root)) {
  const fs::path r(root_);
  if (!fs::is_directory(r / "chianti_v10.1")) throw std::runtime_error("no atomic sources under " + root_);

  // Morton (2003): ion headers "C IV   2s 2S J=1/2 GROUND", then per
  // multiplet its mean ("MltMean") and the component lines.
  {
    std::ifstream in = open(r / "tables/lines/morton03_table2.dat");
    std::string line;
    // The ion of the latest header applies to the component lines below it. Z = 0 means none is
    // current, and component lines are then skipped.
    int Z = 0, stage = 0;
    while (std::getline(in, line)) {
      if (line.find("GROUND") != std::string::npos && !line.empty() && line[0] != ' ') {
        const auto t = tokens(line);
        try {
          Z = core::element_number(t.at(0));
        } catch (const std::exception&) {
          Z = 0;
        }
        stage = roman_value(t.at(1));
        continue;
      }
      if (Z == 0 || line.empty() || line[0] != ' ') continue;
      const auto t = tokens(line);
      // Component: [air] vacuum El Eu gl gu A [Gamma] f loggf logwf [error].
      std::size_t k = 0;
      // The optional leading columns shift the rest, so the row is anchored on its first two
      // adjacent unsigned integers, the weights gl and gu. Wavelengths and energies carry a
      // decimal point and do not match.
      while (k + 1 < t.size() && !(t[k].find_first_not_of("0123456789") == std::string::npos &&
                                   t[k + 1].find_first_not_of("0123456789") == std::string::npos))
        ++k;
      // Three values precede the weights without an air wavelength and four with one. Counting
      // back from k then finds the vacuum wavelength in both cases.
      if (k + 1 >= t.size() || (k != 3 && k != 4)) continue;
      bool numeric = true;
      for (std::size_t q = 0; q < k; ++q) numeric = numeric && is_number(t[q]);
      // Text rows may also contain two adjacent integers; checking the leading fields first keeps
      // number() from throwing on them.
      if (!numeric) continue;
      MortonLine m;
      m.lambda = number(t[k - 3]);
      m.El = number(t[k - 2]);
      m.Eu = number(t[k - 1]);
      m.gl = std::stoi(t[k]);
      m.gu = std::stoi(t[k + 1]);
      // f is the value whose log gf follows it.
      for (std::size_t q : {k + 3, k + 4}) {
        if (q + 1 >= t.size() || !is_number(t[q]) || !is_number(t[q + 1])) continue;
        const double f = number(t[q]);
        // A damping constant may or may not stand before f, so two positions are tried and the log
        // column decides: gl = 2 and f = 0.190 must be followed by about -0.420. The margin of
        // 0.02 absorbs the rounding of the printed values.
        if (f > 0.0 && std::fabs(std::log10(m.gl * f) - number(t[q + 1])) < 0.02) {
          m.f = f;
          break;
        }
      }
      if (m.f > 0.0 && m.lambda > 0.0) morton_[{Z, stage}].push_back(m);
    }
  }

  // Verner et al. (1996): Z, electrons, Eth, Emax, E0, sigma0, ya, P, yw, y0, y1.
  {
    std::ifstream in = open(r / "tables/photoionisation/verner96_photoion_table1.dat");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream is(line);
      int Z = 0, N = 0;
      VernerFit v;
      // Rows that do not parse in full are skipped. The key turns the electron count into a stage:
      // carbon with 3 electrons is stage 6 - 3 + 1 = 4.
      if (is >> Z >> N >> v.Eth >> v.Emax >> v.E0 >> v.s0 >> v.ya >> v.P >> v.yw >> v.y0 >> v.y1)
        verner_[{Z, Z - N + 1}] = v;
    }
  }

  // Badnell's dielectronic fits: a block of coefficients c_i, then a block
  // of energies E_i, rows Z, N (electrons of the recombining ion), M, W.
  {
    std::ifstream in = open(r / "tables/recombination-ionisation/cloudy_c17_badnell_dr.dat");
    std::string line;
    // Coefficients and energies have rows of the same layout, so the column header seen last tells
    // which of the two a row belongs to.
    int block = 0;
    while (std::getline(in, line)) {
      if (line.find("C1") != std::string::npos) block = 1;
      if (line.find("E1") != std::string::npos) block = 2;
      const auto t = tokens(line);
      // Data rows begin with an integer; headings and rows that start with a decimal number are
      // passed over.
      if (t.size() < 5 || !is_number(t[0]) || t[0].find('.') != std::string::npos) continue;
      const int Z = std::stoi(t[0]), N = std::stoi(t[1]), M = std::stoi(t[2]);
      if (M != 1) continue;
      // The recombining ion of stage Z - N + 1 forms stage Z - N.
      DrFit& d = badnell_[{Z, Z - N}];
      d.origin = "Badnell";
      std::vector<double>& v = block == 1 ? d.c : d.E;
      // A later row for the same ion and block replaces the earlier one instead of being appended
      // to it, which would mix two fits.
      v.clear();
      for (std::size_t k = 4; k < t.size(); ++k) v.push_back(number(t[k]));
    }
  }
  // Mazzotta et al. (1998): "C  4" is the recombining ion C IV; c_i in
  // cm^3 s^-1 eV^1.5 and E_i in eV.
  {
    std::ifstream in = open(r / "tables/recombination-ionisation/cloudy_c17_mazzotta_etal_dr.dat");
    std::string line;
    const double K_PER_EV = 11604.518;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line.size() < 9) continue;
      const std::string label = line.substr(0, line.find('\t'));
      std::string sym;
      std::string st;
      // Letters and digits are collected separately, so the number of blanks in the label does not
      // matter: "C  4" gives "C" and "4".
      for (char c : label) {
        if (std::isalpha(static_cast<unsigned char>(c))) sym += c;
        else if (std::isdigit(static_cast<unsigned char>(c))) st += c;
      }
      if (sym.empty() || st.empty()) continue;
      int Z = 0;
      try {
        Z = core::element_number(sym);
      } catch (const std::exception&) {
        continue;
      }
      const auto t = tokens(line.substr(label.size()));
      if (t.size() < 8) continue;
      DrFit d;
      d.origin = "Mazzotta";
      for (int k = 0; k < 4; ++k) {
        const double c = number(t[k]), E = number(t[4 + k]);
        // An unused term is dropped together with its energy, which keeps c and E the same length
        // and in step.
        if (c == 0.0) continue;
        // The fit is stored in kelvin: an energy is multiplied by 11604.518 and a coefficient by
        // that factor to the power 1.5, about 1.25e6.
        d.c.push_back(c * std::pow(K_PER_EV, 1.5));
        d.E.push_back(E * K_PER_EV);
      }
      // The key is the ion formed, as in badnell_: recombining C IV is stored under carbon, stage
      // 3.
      mazzotta_[{Z, std::stoi(st) - 1}] = d;
    }
  }
  // This collection is optional. Without its directory kurucz_ stays empty and kurucz() returns
  // nullopt for every ion.
  const fs::path kur = r / "kurucz-gfall";
  if (fs::is_directory(kur)) kurucz_ = read_kurucz_extract(kur / "levels_kur.dat", kur / "lines_linked_kur.dat");
}

std::optional<IonSource> AtomicSources::hillier(int Z, int stage) const {
  // The preferred file of each ion: Butler's calculations with NIST
  // energies for Fe IV-VI (with Kurucz's lines for Fe VI), Butler for
  // Fe VII, the Opacity Project for Fe III.
  static const std::map<std::pair<int, int>, std::string> files = {
      {{26, 3}, "FE_III_24may96_osc_op.dat"},      {{26, 4}, "FE_IV_24may96_osc_butler.dat"},
      {{26, 5}, "FE_V_24may96_osc_butler.dat"},    {{26, 6}, "FE_VI_8may97_fevi_osc_kb_rk.dat"},
      {{26, 7}, "FE_VII_23oct95_fevii_gf_kb.dat"}, {{8, 4}, "OXY_IV_19apr23_osc_data"},
      {{10, 4}, "NEON_IV_19apr23_osc_data"},       {{16, 6}, "SUL_VI_19apr23_osc_data"}};
  const auto it = files.find({Z, stage});
  // An ion outside the list and a listed file that is not on disk both give nullopt, so a caller
  // cannot tell the two apart.
  if (it == files.end()) return std::nullopt;
  const fs::path p = fs::path(root_) / "hillier-osc" / it->second;
  if (!fs::exists(p)) return std::nullopt;
  return read_osc_file(p, "Hillier " + it->second);
}

std::optional<IonSource> AtomicSources::kurucz(int Z, int stage) const {
  const auto it = kurucz_.find({Z, stage});
  // An ion with levels but no lines counts as absent. The result is a copy, which the caller may
  // change freely.
  if (it == kurucz_.end() || it->second.lines.empty()) return std::nullopt;
  return it->second;
}

std::optional<IonSource> AtomicSources::fac(int Z, int stage) const {
  const fs::path p = fs::path(root_) / "fac-iron-group" / (source_symbol(Z) + "_" + std::to_string(stage) + ".lines");
  if (!fs::exists(p)) return std::nullopt;
  return read_fac_lines(p);
}

std::optional<IonSource> AtomicSources::chianti(int Z, int stage) const {
  const fs::path dir = fs::path(root_) / "chianti_v10.1" / ion_dir(Z, stage);
  const std::string stem = source_symbol(Z) + "_" + std::to_string(stage);
  // Levels and lines are both required for a model atom; collision strengths may be missing, and
  // the list is then empty.
  if (!fs::exists(dir / (stem + ".elvlc")) || !fs::exists(dir / (stem + ".wgfa"))) return std::nullopt;
  IonSource s;
  s.origin = "CHIANTI 10.1";
  s.levels = read_chianti_levels(dir / (stem + ".elvlc"));
  s.lines = read_chianti_lines(dir / (stem + ".wgfa"), s.levels);
  if (fs::exists(dir / (stem + ".scups"))) {
    s.collisions = read_scups(dir / (stem + ".scups"));
  } else {
    // The 7.1.4 collision strengths, on the levels of 7.1.4.
    const fs::path old = fs::path(root_) / "chianti_v7.1.4_for_missing_scups" / ion_dir(Z, stage);
    if (fs::exists(old / (stem + ".splups"))) {
      // The older collision data number their levels by the older level list, so the indices are
      // translated through weight and energy before use. Taking them over directly would attach
      // strengths to the wrong levels.
      const auto map = match_levels(s.levels, read_old_chianti_levels(old / (stem + ".elvlc")));
      for (Upsilon u : read_splups(old / (stem + ".splups"))) {
        const auto a = map.find(u.lo), b = map.find(u.up);
        // A transition is kept only if both of its levels were matched.
        if (a == map.end() || b == map.end()) continue;
        u.lo = a->second;
        u.up = b->second;
        s.collisions.push_back(std::move(u));
      }
      s.origin += ", collisions 7.1.4";
    }
  }
  return s;
}

std::optional<IonSource> AtomicSources::stout(int Z, int stage) const {
  const fs::path dir = fs::path(root_) / "stout_cloudy_c17" / ion_dir(Z, stage);
  const std::string stem = source_symbol(Z) + "_" + std::to_string(stage);
  if (!fs::exists(dir / (stem + ".nrg")) || !fs::exists(dir / (stem + ".tp"))) return std::nullopt;
  IonSource s;
  s.origin = "Stout";
  s.levels = read_stout_levels(dir / (stem + ".nrg"));
  // A single level allows no transition, so such an ion is reported as not covered.
  if (s.levels.size() < 2) return std::nullopt;
  s.lines = read_stout_lines(dir / (stem + ".tp"), s.levels);
  s.collisions = read_stout_collisions(dir / (stem + ".coll"));
  return s;
}

const std::vector<MortonLine>& AtomicSources::morton(int Z, int stage) const {
  // The function returns a reference, so an ion without data needs an empty list that outlives the
  // call. A reference to found data is valid as long as this object.
  static const std::vector<MortonLine> none;
  const auto it = morton_.find({Z, stage});
  return it == morton_.end() ? none : it->second;
}

std::optional<VernerFit> AtomicSources::verner(int Z, int stage) const {
  const auto it = verner_.find({Z, stage});
  if (it == verner_.end()) return std::nullopt;
  return it->second;
}

// The stage is that of the ion formed, not of the recombining one. The first table takes
// precedence if both of its blocks were read with equal length; otherwise the second is tried, so
// c and E can be summed pairwise.
std::optional<DrFit> AtomicSources::dielectronic(int Z, int stage) const {
  const auto b = badnell_.find({Z, stage});
  if (b != badnell_.end() && !b->second.c.empty() && b->second.c.size() == b->second.E.size()) return b->second;
  const auto m = mazzotta_.find({Z, stage});
  if (m != mazzotta_.end()) return m->second;
  return std::nullopt;
}

// Makes match_levels, which is local to this source, available to other code; the result maps
// indices of other to indices of ref.
std::map<int, int> match_source_levels(const std::vector<SourceLevel>& ref, const std::vector<SourceLevel>& other) {
  return match_levels(ref, other);
}

}  // namespace shipped
