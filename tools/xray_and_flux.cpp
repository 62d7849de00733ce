// \brief X-ray atomic data and the explosion-model density table of the
// synthetic data set.
#include "xray_and_flux.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include <zlib.h>

namespace shipped {

namespace {

constexpr double KAYSER_EV = HC_EV_A * 1e-8;  // eV per Kayser
constexpr double ALPHA = 7.2973525693e-3;     // fine-structure constant

std::string read_gzip(const std::filesystem::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path.string());
  std::string text;
  char buf[1 << 16];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  if (n < 0) throw std::runtime_error("cannot read " + path.string());
  return text;
}

// The data lines of a CHIANTI file, split into words, up to its "-1" mark.
std::vector<std::vector<std::string>> chianti_rows(const std::filesystem::path& path) {
  std::istringstream in(read_gzip(path));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.empty()) continue;
    if (w[0] == "-1") return rows;
    rows.push_back(std::move(w));
  }
  throw std::runtime_error(path.string() + " has no end mark");
}

// One level line of an ".elvlc" file, in either of CHIANTI's layouts: index,
// configuration, [term code,] 2S+1, L, J, observed and theoretical energy.
XraySources::Level chianti_level(const std::vector<std::string>& w) {
  for (std::size_t k = 3; k + 3 < w.size(); ++k) {
    if (w[k].size() == 1 && std::isalpha(static_cast<unsigned char>(w[k][0]))) {
      XraySources::Level l;
      l.config = w[1];
      l.mult = std::stoi(w[k - 1]);
      l.L = w[k][0];
      l.J = std::stod(w[k + 1]);
      const double observed = std::stod(w[k + 2]);
      l.E = observed >= 0.0 ? observed : std::stod(w[k + 3]);
      return l;
    }
  }
  throw std::runtime_error("bad CHIANTI level line: " + w[0]);
}

int verner_element(const std::string& symbol) {
  static const std::map<std::string, int> z = {{"C", 6},   {"N", 7},   {"O", 8},   {"Ne", 10}, {"Mg", 12},
                                              {"Si", 14}, {"S", 16},  {"Ar", 18}, {"Ca", 20}, {"Fe", 26}};
  const auto it = z.find(symbol);
  if (it == z.end()) throw std::runtime_error("unexpected element " + symbol);
  return it->second;
}

}  // namespace

double XraySources::ip_kayser(int Z, int stage) const {
  const auto it = ip.find({Z, stage});
  if (it == ip.end()) throw std::runtime_error("no ionisation energy for Z " + std::to_string(Z));
  return it->second;
}

XraySources read_xray_sources(const std::filesystem::path& dir) {
  XraySources src;
  for (const auto& w : chianti_rows(dir / "chianti.ip.gz"))
    src.ip[{std::stoi(w.at(0)), std::stoi(w.at(1))}] = std::stod(w.at(2));
  const std::array<std::pair<const char*, int>, 4> elements = {{{"he", 2}, {"c", 6}, {"n", 7}, {"o", 8}}};
  for (const auto& [name, Z] : elements) {
    for (int stage : {Z - 1, Z}) {
      const std::string stem = std::string(name) + "_" + std::to_string(stage);
      XraySources::Ion ion;
      for (const auto& w : chianti_rows(dir / (stem + ".elvlc.gz"))) {
        if (std::stoul(w.at(0)) != ion.levels.size() + 1) throw std::runtime_error(stem + ": level gap");
        ion.levels.push_back(chianti_level(w));
      }
      for (const auto& w : chianti_rows(dir / (stem + ".wgfa.gz")))
        ion.lines.push_back({std::stoi(w.at(0)), std::stoi(w.at(1)), std::fabs(std::stod(w.at(2))), std::stod(w.at(4))});
      src.chianti[{Z, stage}] = std::move(ion);
    }
  }
  std::istringstream in(read_gzip(dir / "verner96_multiplets.txt.gz"));
  auto trim = [](std::string t) {
    t.erase(t.find_last_not_of(' ') + 1);
    t.erase(0, t.find_first_not_of(' '));
    return t;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 48) continue;
    // Columns: ion label, lower and upper configuration, term, then the
    // numbers.
    const int Z = verner_element(trim(line.substr(0, 2)));
    const int stage = std::stoi(line.substr(2, 2));
    XraySources::Multiplet m;
    m.lower = trim(line.substr(5, 17));
    m.upper = trim(line.substr(22, 17));
    m.term = trim(line.substr(39, 8));
    std::istringstream rest(line.substr(47));
    double gup = 0, A = 0;
    if (!(rest >> m.lambda >> m.Elow >> m.Eup >> m.glow >> gup >> A >> m.f)) throw std::runtime_error("bad Verner line");
    src.verner[{Z, stage}].push_back(m);
  }
  return src;
}

namespace {

// Slot order of the iso-sequence ions, which the emission code's fits and
// its recombination and density treatment assume. Hydrogen-like: Lyman
// alpha to delta, then n = 2 - 3 (the Balmer alpha of the ion). Helium-like:
// 1 the resonance line 1s2 1S - 1s2p 1P, 2 the forbidden line 1s2 1S -
// 1s2s 3S, 3 the intercombination line 1s2 1S - 1s2p 3P1, 4 and 5 1s2 -
// 1s3p and 1s4p 1P, 6 1s2s 3S - 1s2p 3P, 7 1s2p 3P - 1s3d 3D, 8 1s2p 1P -
// 1s3d 1D, 9 the dielectronic satellites of the resonance line.

// The highest principal quantum number in a configuration ("2s2 2p4",
// "2p3(4SO) 3s", "() 2p"); a shell of two digits written against the
// occupation before it ("1s210p") reads as beyond any shell asked for.
int max_shell(const std::string& config) {
  int n = 0;
  for (std::size_t i = 0; i < config.size();) {
    if (!std::isdigit(static_cast<unsigned char>(config[i]))) {
      ++i;
      continue;
    }
    std::size_t k = i;
    int v = 0;
    while (k < config.size() && std::isdigit(static_cast<unsigned char>(config[k]))) v = 10 * v + (config[k++] - '0');
    if (k < config.size() && std::string("spdfghik").find(config[k]) != std::string::npos) n = std::max(n, v);
    i = k;
  }
  return n;
}

// The np series of a one- or two-electron ion from Verner's multiplets:
// (upper energy, f) of the first `count` members in increasing energy.
std::vector<std::pair<double, double>> np_series(const std::vector<XraySources::Multiplet>& ms,
                                                 const std::string& lower, const std::string& term,
                                                 std::size_t count) {
  std::vector<std::pair<double, double>> s;
  for (const auto& m : ms)
    if (m.lower == lower && m.term == term) s.emplace_back(m.Eup, m.f);
  std::sort(s.begin(), s.end());
  if (s.size() < count) throw std::runtime_error("Verner: np series of " + lower + " too short");
  s.resize(count);
  return s;
}

// Level energies (Kayser above the ground level) and oscillator strengths of
// a helium-like ion.
struct HeLikeIon {
  double w = 0, z = 0, y = 0;  // 1s2p 1P1, 1s2s 3S1, 1s2p 3P1
  double p3 = 0;               // 1s2p 3P, mean over J
  double p31 = 0, p41 = 0;     // 1s3p 1P1, 1s4p 1P1
  double d33 = 0, d31 = 0;     // 1s3d 3D (mean over J), 1s3d 1D2
  double fw = 0, f3p = 0, f4p = 0, ftt = 0;  // f of w, 1s3p, 1s4p, 2 3S - 2 3P
};

// Energy of the CHIANTI levels of one configuration and term; J < 0 takes
// the weighted mean over the term's levels.
double term_energy(const XraySources::Ion& ion, const std::string& config, int mult, char L, double J = -1.0) {
  double sum = 0.0, g = 0.0;
  for (const auto& l : ion.levels) {
    if (l.config != config || l.mult != mult || l.L != L || (J >= 0.0 && l.J != J)) continue;
    sum += (2.0 * l.J + 1.0) * l.E;
    g += 2.0 * l.J + 1.0;
  }
  if (g == 0.0) throw std::runtime_error("CHIANTI level " + config + " missing");
  return sum / g;
}

// Absorption oscillator strength of the multiplet between two terms, from
// the transition probabilities (the gf column of He I's file repeats the
// multiplet's value on every component).
double term_f(const XraySources::Ion& ion, const std::string& clow, int mlow, char Llow, const std::string& cup,
              int mup, char Lup) {
  auto in = [&](int k, const std::string& c, int m, char L) {
    const auto& l = ion.levels.at(static_cast<std::size_t>(k - 1));
    return l.config == c && l.mult == m && l.L == L;
  };
  double gf = 0.0, glow = 0.0;
  for (const auto& l : ion.levels)
    if (l.config == clow && l.mult == mlow && l.L == Llow) glow += 2.0 * l.J + 1.0;
  for (const auto& t : ion.lines) {
    if (!in(t.low, clow, mlow, Llow) || !in(t.up, cup, mup, Lup)) continue;
    const double gup = 2.0 * ion.levels.at(static_cast<std::size_t>(t.up - 1)).J + 1.0;
    gf += 1.49919e-16 * t.lambda * t.lambda * gup * t.A;
  }
  if (gf == 0.0 || glow == 0.0) throw std::runtime_error("CHIANTI transition " + clow + " - " + cup + " missing");
  return gf / glow;
}

HeLikeIon helike_from_chianti(const XraySources::Ion& ion) {
  HeLikeIon h;
  h.w = term_energy(ion, "1s.2p", 1, 'P');
  h.z = term_energy(ion, "1s.2s", 3, 'S');
  h.y = term_energy(ion, "1s.2p", 3, 'P', 1.0);
  h.p3 = term_energy(ion, "1s.2p", 3, 'P');
  h.p31 = term_energy(ion, "1s.3p", 1, 'P');
  h.p41 = term_energy(ion, "1s.4p", 1, 'P');
  h.d33 = term_energy(ion, "1s.3d", 3, 'D');
  h.d31 = term_energy(ion, "1s.3d", 1, 'D');
  h.fw = term_f(ion, "1s2", 1, 'S', "1s.2p", 1, 'P');
  h.f3p = term_f(ion, "1s2", 1, 'S', "1s.3p", 1, 'P');
  h.f4p = term_f(ion, "1s2", 1, 'S', "1s.4p", 1, 'P');
  h.ftt = term_f(ion, "1s.2s", 3, 'S', "1s.2p", 3, 'P');
  return h;
}

// Binding energy (Kayser) of an electron of principal quantum number n in
// the field of charge u, with the leading relativistic term of the Dirac
// energy, c = n/(j + 1/2) - 3/4.
double screened_binding(double u, int n, double c) {
  const double n2 = static_cast<double>(n * n);
  return RYD_INF * u * u / n2 * (1.0 + ALPHA * ALPHA * u * u * c / n2);
}

// The charge u that gives binding energy B.
double screened_charge(double B, int n, double c) {
  const double n2 = static_cast<double>(n * n);
  const double a = ALPHA * ALPHA * c / (n2 * n2);
  const double q = (-1.0 / n2 + std::sqrt(1.0 / (n2 * n2) + 4.0 * a * B / RYD_INF)) / (2.0 * a);
  return std::sqrt(q);
}

// Helium-like ions beyond the CHIANTI copy. The binding energy of the
// excited electron of each level, IP - E, is screened-hydrogenic with the
// relativistic term of its j in the high-Z (jj) limit and a screening
// sigma(Z) = a + b/Z fitted to CHIANTI's C V, N VI and O VII; the resonance
// lines are Verner's where Verner has them. Along Ne to Fe the model meets
// Verner's resonance lines within 5e-4 (checked on every run).
HeLikeIon helike_from_sequence(const XraySources& src, int Z) {
  struct LevelModel {
    double HeLikeIon::*E;
    int n;
    double c;
  };
  // 2s and 2p1/2: c = 5/4; 2p3/2: 1/4; the 3P term's weighted mean 25/36;
  // 3p3/2: 3/4; 4p3/2: 5/4; 3d (weighted mean over j): 9/20.
  static const std::array<LevelModel, 8> levels = {{{&HeLikeIon::w, 2, 0.25},
                                                    {&HeLikeIon::z, 2, 1.25},
                                                    {&HeLikeIon::y, 2, 1.25},
                                                    {&HeLikeIon::p3, 2, 25.0 / 36.0},
                                                    {&HeLikeIon::p31, 3, 0.75},
                                                    {&HeLikeIon::p41, 4, 1.25},
                                                    {&HeLikeIon::d33, 3, 0.45},
                                                    {&HeLikeIon::d31, 3, 0.45}}};
  const std::array<int, 3> fitZ = {6, 7, 8};
  const double ip = src.ip_kayser(Z, Z - 1);
  HeLikeIon h;
  for (const LevelModel& m : levels) {
    // Least squares of sigma on (1, 1/Z).
    double s1 = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int Zf : fitZ) {
      const HeLikeIon ref = helike_from_chianti(src.chianti.at({Zf, Zf - 1}));
      const double sigma = Zf - screened_charge(src.ip_kayser(Zf, Zf - 1) - ref.*(m.E), m.n, m.c);
      const double x = 1.0 / Zf;
      s1 += 1;
      sx += x;
      sxx += x * x;
      sy += sigma;
      sxy += x * sigma;
    }
    const double b = (s1 * sxy - sx * sy) / (s1 * sxx - sx * sx);
    const double a = (sy - b * sx) / s1;
    h.*(m.E) = ip - screened_binding(Z - (a + b / Z), m.n, m.c);
  }
  const HeLikeIon oxygen = helike_from_chianti(src.chianti.at({8, 7}));
  // The 2 3S - 2 3P dipole length falls as 1/(Z - 1).
  h.ftt = oxygen.ftt * (h.p3 - h.z) / (oxygen.p3 - oxygen.z) * (7.0 / (Z - 1)) * (7.0 / (Z - 1));
  const auto it = src.verner.find({Z, Z - 1});
  if (it != src.verner.end()) {
    const auto v = np_series(it->second, "1s2", "1S -1Po", 3);
    for (auto [E, model] : {std::pair{v[0].first, h.w}, {v[1].first, h.p31}, {v[2].first, h.p41}})
      if (std::fabs(model / E - 1.0) > 1e-3) throw std::runtime_error("He-like sequence model misses Verner");
    h.w = v[0].first;
    h.p31 = v[1].first;
    h.p41 = v[2].first;
    h.fw = v[0].second;
    h.f3p = v[1].second;
    h.f4p = v[2].second;
  } else {
    // Nickel: the f-values continue the trend from calcium to iron.
    const auto ca = np_series(src.verner.at({20, 19}), "1s2", "1S -1Po", 3);
    const auto fe = np_series(src.verner.at({26, 25}), "1s2", "1S -1Po", 3);
    auto extend = [&](std::size_t k) { return fe[k].second + (fe[k].second - ca[k].second) * (Z - 26) / 6.0; };
    h.fw = extend(0);
    h.f3p = extend(1);
    h.f4p = extend(2);
  }
  return h;
}

// Excitation energy (Kayser) of level (n, j) of a one-electron ion above its
// 1s ground level: the Dirac energy with the reduced mass. The Lamb shift of
// the ground level, left out, makes the Lyman lines too energetic by 1.5e-4
// (Ne) to 6e-4 (Fe) against Verner's, about the written precision of an
// X-ray wavelength.
double dirac_excitation(int Z, double A, int n, double j) {
  const double mc2 = 2.0 * RYD_INF / (1.0 + 5.48579909e-4 / A) / (ALPHA * ALPHA);
  auto level = [&](int nn, double jj) {
    const double az = ALPHA * Z;
    const double delta = (jj + 0.5) - std::sqrt((jj + 0.5) * (jj + 0.5) - az * az);
    const double x = az / (nn - delta);
    return mc2 * (1.0 / std::sqrt(1.0 + x * x) - 1.0);
  };
  return level(n, j) - level(1, 0.5);
}

// Hydrogen-like lines in slot order as (lower, upper) level energies: the
// np levels' weighted means for the Lyman lines, the shells' weighted means
// for n = 2 - 3.
std::array<std::pair<double, double>, 5> hlike_levels(const XraySources& src, int Z) {
  std::array<double, 4> np{};  // n = 2 .. 5
  double shell2 = 0, shell3 = 0;
  const auto it = src.chianti.find({Z, Z});
  if (it != src.chianti.end()) {
    const auto& ion = it->second;
    for (int n = 2; n <= 5; ++n) np[n - 2] = term_energy(ion, std::to_string(n) + "p", 2, 'P');
    auto shell = [&](int n) {
      double sum = 0, g = 0;
      for (const auto& l : ion.levels)
        if (l.config[0] - '0' == n) {
          sum += (2 * l.J + 1) * l.E;
          g += 2 * l.J + 1;
        }
      return sum / g;
    };
    shell2 = shell(2);
    shell3 = shell(3);
  } else {
    static const std::map<int, double> mass = {{10, 20}, {12, 24}, {14, 28}, {16, 32},
                                               {18, 40}, {20, 40}, {26, 56}, {28, 58}};
    const double A = mass.at(Z);
    for (int n = 2; n <= 5; ++n)
      np[n - 2] = (2.0 * dirac_excitation(Z, A, n, 0.5) + 4.0 * dirac_excitation(Z, A, n, 1.5)) / 6.0;
    // Dirac levels depend on n and j only: n = 2 holds 4 states of j = 1/2
    // and 4 of j = 3/2; n = 3 holds 4, 8 and 6 of j = 1/2, 3/2, 5/2.
    shell2 = (4.0 * dirac_excitation(Z, A, 2, 0.5) + 4.0 * dirac_excitation(Z, A, 2, 1.5)) / 8.0;
    shell3 = (4.0 * dirac_excitation(Z, A, 3, 0.5) + 8.0 * dirac_excitation(Z, A, 3, 1.5) +
              6.0 * dirac_excitation(Z, A, 3, 2.5)) /
             18.0;
    const auto v = src.verner.find({Z, Z});
    if (v != src.verner.end()) {
      const auto lyman = np_series(v->second, "() 1s", "2S -2Po", 4);
      for (std::size_t k = 0; k < 4; ++k) {
        if (std::fabs(np[k] / lyman[k].first - 1.0) > 1e-3) throw std::runtime_error("Dirac levels miss Verner");
        np[k] = lyman[k].first;
      }
    }
  }
  return {{{0.0, np[0]}, {0.0, np[1]}, {0.0, np[2]}, {0.0, np[3]}, {shell2, shell3}}};
}

// Line slots of the ions with three or more electrons. The emission code's
// dielectronic recombination runs over a stage's slots with a weight per
// sequence and slot, and its excitation fits are bound to the slots: some
// slots take a core excitation within the valence shell (dn = 0: 2s - 2p,
// 3s - 3p, 3p - 3d), others one into the next shell (dn = 1), and the
// sodium- to chlorine-like valence recombination reads the upper level of
// slot 1 (slot 3 for aluminium-like ions). Each sequence lists its dn = 0
// slots and its dn = 1 slots, heaviest weight first. A dn = 0 slot takes one
// multiplet of the ground term; a dn = 1 slot takes a whole transition array
// (all multiplets from the ground term into one excited configuration,
// whatever the parent term), since a core excitation into the next shell
// opens all of them. Both go in decreasing g f; a slot for which the table
// has too few transitions stays empty. A last slot, where given, takes the
// strongest array into the shell after the next.
struct SequenceSlots {
  std::vector<int> within, next;
  int beyond = 0;
};

const SequenceSlots& sequence_slots(int N) {
  static const std::map<int, SequenceSlots> table = {
      {3, {{1}, {2}, 3}},                       // 2s - 2p; 2s - 3p; 2s - 4p
      {4, {{1}, {7}, 0}},                       // 2s2 - 2s2p; 2s - 3p
      {5, {{1, 2, 3, 6}, {4, 5}, 0}},           // 2s2 2p - 2s 2p2; 2p - 3d, 3s
      {6, {{1, 2, 3, 5}, {4}, 0}},              // 2s2 2p2 - 2s 2p3; 2p - 3d
      {7, {{1, 4}, {5, 7}, 0}},                 // 2s2 2p3 - 2s 2p4; 2p - 3d, 3s
      {8, {{4, 5, 15}, {1, 2, 3, 7}, 0}},       // 2s2 2p4 - 2s 2p5; 2p - 3d, 3s
      {9, {{5}, {1, 2, 3, 6}, 0}},              // 2s2 2p5 - 2s 2p6; 2p - 3d, 3s
      {10, {{}, {1, 2, 3, 4, 5, 6, 7, 14}, 0}}, // closed 2p6: 2p - 3d, 3s; 2s - 3p
      {11, {{1}, {2, 3, 6}, 0}},                // 3s - 3p; 3s - 4p, 3p - 3d
      {12, {{1}, {2}, 0}},                      // 3s2 - 3s3p; 3s - 4p
      {13, {{2, 3, 9, 10}, {5, 7}, 0}},         // 3p - 3d, 3s - 3p; 3p - 4s, 4d
      {14, {{1, 2}, {3, 4}, 0}},                // 3p - 3d, 3s - 3p; 3p - 4s, 4d
      {15, {{1, 2}, {3, 4}, 0}},
      {16, {{1, 2}, {3, 4}, 0}},
      {17, {{1, 2}, {3, 4}, 0}},
      {18, {{1, 2, 3}, {4, 5, 6}, 0}},          // 3p6 - 3p5 3d; 3p - 4s, 4d
  };
  static const SequenceSlots outer = {{1}, {2}, 3};  // 3d, 4s, 4p valence electrons
  const auto it = table.find(N);
  return it == table.end() ? outer : it->second;
}

// A configuration without its parent terms and its marks of uncertain
// identification: "2p3(2DO) 3s" and "2p3(4SO) 3s" are both "2p3 3s".
std::string bare_configuration(const std::string& config) {
  std::string out;
  int depth = 0;
  for (char c : config) {
    if (c == '(') ++depth;
    if (depth == 0 && c != ':' && !(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
    if (c == ')') --depth;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The measured multiplets of an ion with N >= 3 electrons placed in its
// slots; empty slots are zero lines.
void place_real_lines(const std::vector<XraySources::Multiplet>& ms, double limit, int N,
                      std::vector<XrayLine>& lines) {
  double ground = 1e300;
  for (const auto& m : ms) ground = std::min(ground, m.Elow);
  int nv = 0;
  for (const auto& m : ms)
    if (m.Elow == ground) nv = std::max(nv, max_shell(m.lower));
  struct Transition {
    double Eup = 0.0, gf = 0.0, glow = 0.0;  // Kayser; g f summed; lower weight
    std::string key;
  };
  // Transitions from the ground term into shell n below the ionisation
  // limit, strongest first (ties keep the table's order): single multiplets,
  // or whole arrays with the g f-weighted upper energy.
  auto into = [&](int n, bool arrays) {
    std::vector<Transition> v;
    for (const auto& m : ms) {
      if (m.Elow != ground || max_shell(m.upper) != n || m.Eup >= limit) continue;
      const std::string key = arrays ? bare_configuration(m.upper) : m.upper + " " + m.term;
      auto it = std::find_if(v.begin(), v.end(), [&](const Transition& t) { return t.key == key; });
      if (it == v.end()) it = v.insert(v.end(), Transition{0.0, 0.0, m.glow, key});
      it->Eup += m.glow * m.f * m.Eup;
      it->gf += m.glow * m.f;
    }
    for (Transition& t : v) t.Eup /= t.gf;
    std::stable_sort(v.begin(), v.end(), [](const Transition& a, const Transition& b) { return a.gf > b.gf; });
    return v;
  };
  const SequenceSlots& slots = sequence_slots(N);
  std::vector<std::pair<int, Transition>> placed;
  auto fill = [&](const std::vector<int>& js, const std::vector<Transition>& v) {
    for (std::size_t k = 0; k < js.size() && k < v.size(); ++k) placed.emplace_back(js[k], v[k]);
  };
  fill(slots.within, into(nv, false));
  fill(slots.next, into(nv + 1, true));
  if (slots.beyond > 0) fill({slots.beyond}, into(nv + 2, true));
  int last = 0;
  for (const auto& p : placed) last = std::max(last, p.first);
  lines.assign(static_cast<std::size_t>((last + 2) / 3 * 3), XrayLine{});
  for (const auto& [j, t] : placed)
    lines[static_cast<std::size_t>(j - 1)] = {1e8 / (t.Eup - ground), t.Eup * KAYSER_EV, t.gf / t.glow};
}

int xray_shell(int N) { return N <= 2 ? 1 : (N <= 10 ? 2 : 3); }
int xray_valence(int N) {
  if (N <= 2) return N;
  if (N <= 10) return N - 2;
  if (N <= 18) return N - 10;
  return N - 18;
}

}  // namespace

std::vector<XrayIon> xray_element(const XraySources& src, int Z) {
  std::vector<XrayIon> ions;
  for (int J = 1; J <= Z; ++J) {
    XrayIon ion;
    ion.N = Z;
    ion.J = J;
    ion.IP = src.ip_kayser(Z, J) * KAYSER_EV;
    const int N = Z - J + 1;
    const double z = J - 1;
    // Inner-shell threshold: the K shell below eleven electrons, the L
    // shell from there on.
    if (N >= 3 && N <= 10) {
      ion.EIN = RYD_EV * Z * Z * std::pow(static_cast<double>(N), 0.24 - 0.43 / std::log10(static_cast<double>(Z)));
    } else if (N >= 11) {
      ion.EIN = 1.915 * (Z - 6.78) * (Z - 6.78) * (1.0 + 0.8 * z / Z);
    }
    const int n0 = N >= 19 && J <= 2 ? 4 : xray_shell(N);
    const int zeta = xray_valence(N);
    // Kramers' cross section of the valence shell with the threshold
    // Gaunt factor, in Mb: 7.91 n0/Z_eff^2, Z_eff^2 = n0^2 IP/Ryd.
    ion.PA[1] = 7.91 * RYD_EV / (n0 * ion.IP) * zeta * gaunt_bf_threshold(n0);
    const double nstar0 = (z + 1.0) * std::sqrt(RYD_EV / ion.IP);
    auto shell_energy = [&](int n) { return ion.IP - RYD_EV * (z + 1) * (z + 1) / std::pow(n - (n0 - nstar0), 2); };
    // A line between levels at lower and upper energy (eV), with the
    // strength that multiplies its excitation Gaunt factor.
    auto add = [&](double elow, double eup, double f) { ion.lines.push_back({HC_EV_A / (eup - elow), eup, f}); };
    // The same with level energies in Kayser.
    auto add_k = [&](double klow, double kup, double f) { add(klow * KAYSER_EV, kup * KAYSER_EV, f); };
    if (N == 1) {
      static constexpr std::array<double, 5> f = {0.4162, 0.0791, 0.0290, 0.0139, 0.6407};
      const auto lv = hlike_levels(src, Z);
      for (int k = 0; k < 5; ++k) add_k(lv[k].first, lv[k].second, f[k]);
    } else if (N == 2) {
      const auto it = src.chianti.find({Z, J});
      const HeLikeIon h = it != src.chianti.end() ? helike_from_chianti(it->second) : helike_from_sequence(src, Z);
      // The excitation fits of the forbidden, intercombination and n = 3
      // triplet and singlet D lines are scaled to the resonance line's
      // strength, which these slots carry; the satellites' dielectronic rate
      // is that of the resonance line's core excitation, and they are placed
      // at its wavelength (they lie within 1-2 % of it, inside one energy bin
      // of the spectrum).
      add_k(0.0, h.w, h.fw);
      add_k(0.0, h.z, h.fw);
      add_k(0.0, h.y, h.fw);
      add_k(0.0, h.p31, h.f3p);
      add_k(0.0, h.p41, h.f4p);
      add_k(h.z, h.p3, h.ftt);
      add_k(h.p3, h.d33, h.fw);
      add_k(h.w, h.d31, h.fw);
      add_k(0.0, h.w, h.fw);
    } else if (const auto vit = src.verner.find({Z, J}); vit != src.verner.end()) {
      place_real_lines(vit->second, src.ip_kayser(Z, J), N, ion.lines);
    } else {
      // No measured multiplets (nickel): a transition within the valence
      // shell where it is open, then n0 -> n0+1 and n0 -> n0+2 (and n0+3 for
      // closed shells), screened-hydrogenic.
      const bool closed = N == 10 || N == 18 || N == 28;
      if (!closed) add(0.0, 2.0 + 2.2 * z, 0.3);
      for (int dn = 1; dn <= (closed ? 3 : 2); ++dn) {
        const double nl = n0 - (n0 - nstar0);
        const double nu = n0 + dn - (n0 - nstar0);
        add(0.0, shell_energy(n0 + dn), zeta * hydrogenic_f(nl, nu, n0, n0 + dn));
      }
    }
    for (const XrayLine& l : ion.lines) {
      if (l.wavl == 0.0 && l.elin == 0.0 && l.fosc == 0.0) continue;  // empty slot
      if (!(l.wavl > 0.0) || !(l.elin > 0.0) || l.elin >= ion.IP)
        throw std::runtime_error("bad X-ray line");
    }
    ions.push_back(std::move(ion));
  }
  return ions;
}

std::vector<std::pair<double, double>> w7_density_rows() {
  const double t = 2724624.0;        // 31.535 d in s
  const double M = 1.38 * 1.989e33;  // g
  const double ve = 2.7e8;           // cm/s
  const double rho0 = M / (8.0 * M_PI * std::pow(ve * t, 3));
  std::vector<std::pair<double, double>> rows;
  for (int i = 0; i < 19; ++i) {
    const double v = (1000.0 + 1500.0 * i) * 1e5;
    const double R = v * t / 6.96e10;
    rows.emplace_back(std::log10(R), std::log10(rho0 * std::exp(-v / ve)));
  }
  return rows;
}

}  // namespace shipped
