// \brief Model atoms built from published atomic data, in the
// representations of the model-atom files.
#include "real_atoms.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "atomic_fits.hpp"
#include "forest_sources.hpp"

namespace shipped {

namespace {

constexpr double C2 = 1.4387521282682698;   // hc/k, cm K
constexpr double SAHA = 2.0707e-16;          // Saha constant of the rate equations
constexpr double EV_PER_KAYSER = 1.0 / 8065.544;
// 2 h nu^3/c^2 per nu^3 times 4 pi (pi e^2/m c)/(h nu) per f/nu: the
// factors with which the rate equations turn a stabilising transition into
// a recombination rate.
constexpr double DR_B = 3.9729677e-16;
constexpr double DR_X = 1.6789084e15;

double round1(double x) { return std::round(x * 10.0) / 10.0; }

// Elements whose ions the collections cover, and the iron-group elements
// whose stages IV-VII have computed (FAC) model atoms.
bool real_element(int Z) {
  for (int k : {1, 2, 6, 7, 8, 10, 12, 14, 16, 24, 25, 26, 27, 28})
    if (Z == k) return true;
  return false;
}

// A level of the model atom: one level of the source, or the levels of one
// term merged.
struct Unit {
  std::vector<int> members;  // source indices
  double E = 0.0;
  int g = 0;
  int n = 0;
};

struct Component {
  double gf = 0.0;
};

int count_below(const IonSource& s, double IP) {
  int n = 0;
  for (const auto& l : s.levels) n += l.E < IP;
  return n;
}

// The lowest levels up to the capacity: all terms while they fit, the
// fine structure resolved for as many terms as the capacity leaves room
// for, the ground configuration's terms (Delta n = 0) first.
std::vector<Unit> choose_levels(const IonSource& s, double IP) {
  std::vector<const SourceLevel*> below;
  for (const auto& l : s.levels)
    if (l.E < IP) below.push_back(&l);
  std::stable_sort(below.begin(), below.end(), [](auto a, auto b) { return a->E < b->E; });
  if (below.empty()) throw std::runtime_error("no level below the ionisation limit");
  // Terms in the order of their lowest level. One configuration can hold
  // several terms of one label that differ in their parent (2s2p(3P)3s 2P
  // and 2s2p(1P)3s 2P of O IV, 65,000 Kayser apart; the three 2D of 3d5):
  // a level joins the nearest term of its label below it that does not yet
  // hold a level of its weight (its J), within the reach of a fine-structure
  // splitting, and begins a term of its own otherwise. Levels that carry no
  // term label (computed data grouped by configuration) join their
  // configuration.
  std::vector<std::vector<const SourceLevel*>> terms;
  std::map<std::string, std::vector<std::size_t>> at;
  for (const SourceLevel* l : below) {
    const bool labelled = l->term != l->config;
    std::vector<std::size_t>& same = at[l->term];
    std::size_t pick = terms.size();
    double nearest = 1e300;
    for (std::size_t t : same) {
      const double d = l->E - terms[t].back()->E;
      if (labelled) {
        bool holds_j = false;
        for (const SourceLevel* m : terms[t]) holds_j = holds_j || m->g == l->g;
        if (holds_j || d > std::max(5000.0, 0.01 * l->E)) continue;
      }
      if (d < nearest) {
        nearest = d;
        pick = t;
      }
    }
    if (pick == terms.size()) {
      same.push_back(terms.size());
      terms.push_back({l});
    } else {
      terms[pick].push_back(l);
    }
  }
  const int nterms = static_cast<int>(terms.size());
  const int ground_n = below.front()->n;
  int keep = std::min(nterms, MAX_LEVELS);
  const int keep_floor = std::max(1, keep - 10);
  std::vector<int> order;
  for (int t = 0; t < nterms; ++t)
    if (terms[t].front()->n == ground_n) order.push_back(t);
  for (int t = 0; t < nterms; ++t)
    if (terms[t].front()->n != ground_n) order.push_back(t);
  std::vector<bool> resolved(nterms, false);
  auto used = [&] {
    int u = keep;
    for (int t = 0; t < keep; ++t)
      if (resolved[t]) u += static_cast<int>(terms[t].size()) - 1;
    return u;
  };
  for (int t : order) {
    if (t >= keep || terms[t].size() == 1) continue;
    const int cost = static_cast<int>(terms[t].size()) - 1;
    if (used() + cost <= MAX_LEVELS) {
      resolved[t] = true;
    } else if (terms[t].front()->n == ground_n) {
      // A Delta n = 0 term keeps its fine structure at the price of the
      // highest terms.
      const int need = used() + cost - MAX_LEVELS;
      if (keep - need > t && keep - need >= keep_floor) {
        keep -= need;
        resolved[t] = true;
        while (used() > MAX_LEVELS && keep > t + 1) --keep;
      }
    }
  }
  std::vector<Unit> units;
  for (int t = 0; t < keep; ++t) {
    auto add = [&](const std::vector<const SourceLevel*>& ls) {
      Unit u;
      double gE = 0.0;
      for (const SourceLevel* l : ls) {
        u.members.push_back(l->index);
        u.g += l->g;
        gE += l->g * l->E;
      }
      u.E = gE / u.g;
      u.n = ls.front()->n;
      units.push_back(u);
    };
    if (resolved[t]) {
      // Levels of one term that the file's 0.1 Kayser cannot tell apart
      // stay together.
      std::vector<const SourceLevel*> group;
      for (const SourceLevel* l : terms[t]) {
        if (!group.empty() && round1(l->E) != round1(group.back()->E)) {
          add(group);
          group.clear();
        }
        group.push_back(l);
      }
      add(group);
    } else {
      add(terms[t]);
    }
  }
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.E < b.E; });
  // Levels the file's 0.1 Kayser cannot tell apart are one level.
  std::vector<Unit> distinct;
  for (const Unit& u : units) {
    if (!distinct.empty() && round1(distinct.back().E) == round1(u.E)) {
      Unit& d = distinct.back();
      d.E = (d.E * d.g + u.E * u.g) / (d.g + u.g);
      d.g += u.g;
      d.members.insert(d.members.end(), u.members.begin(), u.members.end());
    } else {
      distinct.push_back(u);
    }
  }
  if (static_cast<int>(distinct.size()) > MAX_LEVELS) distinct.resize(MAX_LEVELS);
  return distinct;
}

const SourceLevel* find_level(const std::vector<SourceLevel>& levels, double E, int g) {
  const SourceLevel* best = nullptr;
  double d = 1e300;
  for (const auto& l : levels) {
    if (l.g != g) continue;
    const double x = std::fabs(l.E - E);
    if (x < d) {
      d = x;
      best = &l;
    }
  }
  if (best && d <= std::max(3.0, 2e-4 * E)) return best;
  return nullptr;
}

// The collision strength of a pair of model levels: the sum over the
// transitions between their members.
struct PairUpsilon {
  std::vector<const Upsilon*> parts;
  double at(double T) const {
    double s = 0.0;
    for (const Upsilon* u : parts) s += u->at(T);
    return s;
  }
};

// Seaton-form cross section of a level of effective quantum number nstar
// of an ion of charge z: Kramers' law with the hydrogenic Gaunt factor.
PhotoEntry hydrogenic_photo(int level, double nstar, double z) {
  const SeatonFit fit = fit_seaton([nstar](double x) { return std::pow(x, -3.0) * gaunt_bf(nstar, x); }, 10.0);
  PhotoEntry p;
  p.level = level;
  p.sigma_mb = kramers_threshold_mb(nstar, z) * gaunt_bf(nstar, 1.0);
  p.beta = fit.beta;
  p.s = fit.s;
  return p;
}

// The levels of every source of an ion, one entry per physical level: a
// source's level is the level of a source before it of the same weight and
// nearest energy (match_source_levels); a level whose energy is computed
// rather than observed is instead paired, within its configuration and
// weight, with the nearest level that no level of the source has claimed;
// the others are new levels. The first source's indices are kept.
class LevelUnion {
 public:
  explicit LevelUnion(const IonSource& first) : levels_(first.levels) {
    for (SourceLevel& l : levels_) {
      l.config = canonical_config(l.config);
      next_ = std::max(next_, l.index + 1);
    }
  }

  // Source index -> index of the union, adding the levels not yet there.
  std::map<int, int> add(const IonSource& s) {
    std::vector<SourceLevel> observed;
    for (const SourceLevel& l : s.levels)
      if (l.observed) observed.push_back(l);
    std::map<int, int> to = match_source_levels(levels_, observed);
    std::set<int> claimed;
    for (const auto& [a, b] : to) claimed.insert(b);
    // Computed levels: the nearest unclaimed level of the same
    // configuration and weight, pairs taken closest first.
    struct Pair {
      double d;
      int source, target;
    };
    std::vector<Pair> pairs;
    std::map<std::pair<std::string, int>, std::vector<const SourceLevel*>> free;
    for (const SourceLevel& u : levels_)
      if (!claimed.count(u.index) && !u.config.empty()) free[{u.config, u.g}].push_back(&u);
    for (const SourceLevel& l : s.levels) {
      if (l.observed) continue;
      const auto it = free.find({canonical_config(l.config), l.g});
      if (it == free.end()) continue;
      for (const SourceLevel* u : it->second) pairs.push_back({std::fabs(u->E - l.E), l.index, u->index});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    for (const Pair& p : pairs) {
      if (to.count(p.source) || claimed.count(p.target)) continue;
      to[p.source] = p.target;
      claimed.insert(p.target);
    }
    for (const SourceLevel& l : s.levels) {
      if (to.count(l.index)) continue;
      SourceLevel u = l;
      u.index = next_++;
      u.config = canonical_config(l.config);
      levels_.push_back(u);
      to[l.index] = u.index;
    }
    index_ = std::make_unique<LevelIndex>(levels_);
    return to;
  }

  // A level of the union by its energy and weight (Morton's lines), added
  // when none is within reach.
  int find_or_add(double E, int g) {
    if (const SourceLevel* l = find_level(levels_, E, g)) return l->index;
    SourceLevel u;
    u.index = next_++;
    u.E = E;
    u.g = g;
    levels_.push_back(u);
    index_ = std::make_unique<LevelIndex>(levels_);
    return u.index;
  }

  std::optional<LevelIndex::Transition> transition(int i, int j) {
    if (!index_) index_ = std::make_unique<LevelIndex>(levels_);
    return index_->transition(i, j);
  }

 private:
  std::vector<SourceLevel> levels_;
  std::unique_ptr<LevelIndex> index_;
  int next_ = 1;
};

// The lines of an ion from its sources in priority order, each transition
// (pair of levels of the union) taken once, from the first source that
// has it; the components a source gives of one transition are summed.
struct MergedLine {
  double gf = 0.0;
  double sigma = 0.0;  // wavenumber, Kayser
  const std::string* source = nullptr;
  LineAccount* account = nullptr;  // the source's tally
  long parts = 0;                  // lines of the source summed into it
  double weighted = 0.0;           // their gf exp(-hc E_lower/kT) at 40 kK
};

constexpr double TALLY_T = 40000.0;

bool in_tally_band(double sigma) { return sigma >= 1e8 / 2000.0 && sigma <= 1e8 / 912.0; }

void tally(LineAccount::Tally& t, long lines, double sigma, double gf, double weighted) {
  t.lines += lines;
  if (!in_tally_band(sigma)) return;
  t.gf += gf;
  t.weighted += weighted;
}

std::map<std::pair<int, int>, MergedLine> merge_lines(LevelUnion& levels, const IonSource& primary,
                                                      const std::vector<const IonSource*>& sources,
                                                      const std::vector<MortonLine>& morton,
                                                      std::vector<LineAccount>& accounts, BuildReport& report) {
  static const std::string MORTON = "Morton";
  std::map<std::pair<int, int>, MergedLine> merged;
  // One tally per source, Morton's first; their addresses stay put.
  accounts.reserve(sources.size() + 1);
  accounts.push_back({});
  accounts.back().source = MORTON;
  // Morton's wavelengths and oscillator strengths come first where he
  // lists the line and its lower level is known.
  for (const MortonLine& m : morton) {
    const SourceLevel* L = find_level(primary.levels, m.El, m.gl);
    if (!L) continue;
    ++report.morton_lines_used;
    const int U = levels.find_or_add(m.Eu, m.gu);
    const double sigma = 1e8 / m.lambda;
    const double gf = m.gl * m.f, w = gf * std::exp(-C2 * L->E / TALLY_T);
    tally(accounts.front().in, 1, sigma, gf, w);
    if (U == L->index) {
      tally(accounts.front().no_pair, 1, sigma, gf, w);
      continue;
    }
    MergedLine& c = merged[{L->index, U}];
    if (c.parts > 0) tally(accounts.front().earlier, c.parts, c.sigma, c.gf, c.weighted);  // listed twice: the last kept
    c = {gf, sigma, &MORTON, &accounts.front(), 1, w};
  }
  for (const IonSource* s : sources) {
    accounts.push_back({});
    LineAccount& acc = accounts.back();
    acc.source = s->origin;
    const std::map<int, int> to = s == &primary ? std::map<int, int>{} : levels.add(*s);
    auto at = [&](int i) {
      if (s == &primary) return i;
      const auto it = to.find(i);
      return it == to.end() ? -1 : it->second;
    };
    std::map<std::pair<int, int>, MergedLine> own;
    for (const SourceLine& l : s->lines) {
      const auto tr = levels.transition(at(l.lo), at(l.up));
      if (!tr) {
        // No pair of distinct levels: counted at the source's own wavelength.
        const double sigma = l.lambda > 0.0 ? 1e8 / l.lambda : 0.0;
        tally(acc.in, 1, sigma, l.gf, 0.0);
        tally(acc.no_pair, 1, sigma, l.gf, 0.0);
        continue;
      }
      const double w = l.gf * std::exp(-C2 * tr->lower->E / TALLY_T);
      tally(acc.in, 1, tr->sigma, l.gf, w);
      MergedLine& c = own[{tr->lower->index, tr->upper->index}];
      c.gf += l.gf;
      c.sigma = tr->sigma;
      c.source = &s->origin;
      c.account = &acc;
      ++c.parts;
      c.weighted += w;
    }
    for (const auto& [key, c] : own)
      if (!merged.emplace(key, c).second) tally(acc.earlier, c.parts, c.sigma, c.gf, c.weighted);
  }
  return merged;
}

void build_from_sources(Ion& ion, const IonSource& primary, const std::vector<const IonSource*>& sources,
                        const AtomicSources& src, BuildReport& report) {
  const double IP = ion.IP;
  const std::vector<Unit> units = choose_levels(primary, IP);
  std::map<int, int> unit_of;  // source index -> model level (1-based)
  for (std::size_t u = 0; u < units.size(); ++u)
    for (int m : units[u].members) unit_of[m] = static_cast<int>(u) + 1;
  LevelUnion union_levels(primary);
  std::vector<LineAccount> accounts;
  const std::map<std::pair<int, int>, MergedLine> comps =
      merge_lines(union_levels, primary, sources, src.morton(ion.Z, ion.stage), accounts, report);

  // Levels.
  ion.levels.clear();
  for (const Unit& u : units) {
    Level l;
    l.E = round1(u.E);
    l.g = u.g;
    l.n = u.n;
    l.zeta = 1;
    if (l.g > 9999) throw std::runtime_error("statistical weight beyond the four-digit field");
    ion.levels.push_back(l);
  }
  ion.levels[0].zeta = ion.zeta;
  const int nlev = static_cast<int>(units.size());

  // Lines of the model atom: the components of a pair of model levels
  // summed, the strongest up to the capacity. Each carries the wavelength
  // of its two levels' difference, not the components' mean: the rate
  // equations take the radiative rates at the line's wavelength and the
  // Boltzmann factors from the level energies, and only with the two
  // equal does a Planck field hold the levels in LTE (a 1 % difference at
  // 100,000 Kayser is a 4 % departure at 40 kK; between terms merged from
  // their fine structure the gf-weighted and the g-weighted means differ by
  // more). The binary line list keeps each component's own wavelength:
  // the line blocking takes the upper population at the listed wavelength
  // from the level populations through the Boltzmann factor of the
  // difference.
  std::map<std::pair<int, int>, Component> pairs;
  ion.list_lines.clear();
  for (const auto& [key, c] : comps) {
    // Radio lines longer than a centimetre do not fit the wavelength field
    // and carry nothing the rate equations could use.
    if (c.sigma < 1.0) {
      tally(c.account->radio, c.parts, c.sigma, c.gf, c.weighted);
      continue;
    }
    const auto lo = unit_of.find(key.first);
    if (lo == unit_of.end()) {
      ++report.lines_without_lower_level;
      tally(c.account->no_lower, c.parts, c.sigma, c.gf, c.weighted);
      continue;
    }
    tally(c.account->listed, c.parts, c.sigma, c.gf, c.weighted);
    const auto up = unit_of.find(key.second);
    const int u = up == unit_of.end() || up->second == lo->second ? 0 : up->second;
    ion.list_lines.push_back({lo->second, u, 1e8 / c.sigma, c.gf, *c.source});
    // A pair of levels closer than a Kayser (merged terms whose means
    // nearly coincide) has no line the rate equations could use.
    if (u == 0 || std::fabs(ion.levels[u - 1].E - ion.levels[lo->second - 1].E) < 1.0) continue;
    Component& p = pairs[{std::min(lo->second, u), std::max(lo->second, u)}];
    p.gf += c.gf;
  }
  std::vector<std::pair<std::pair<int, int>, Component>> ranked(pairs.begin(), pairs.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second.gf > b.second.gf; });
  if (static_cast<int>(ranked.size()) > MAX_LINES) ranked.resize(MAX_LINES);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ion.lines.clear();
  for (const auto& [key, c] : ranked)
    ion.lines.push_back({key.first, key.second, 1e8 / (ion.levels[key.second - 1].E - ion.levels[key.first - 1].E),
                         c.gf, {}});

  // Collision strengths: the primary's, else those of the first other
  // source that has any, on the primary's levels.
  std::vector<Upsilon> mapped;
  const std::vector<Upsilon>* ups = &primary.collisions;
  for (const IonSource* s : sources) {
    if (!ups->empty()) break;
    if (s == &primary || s->collisions.empty()) continue;
    const std::map<int, int> sec_map = match_source_levels(primary.levels, s->levels);
    for (Upsilon u : s->collisions) {
      const auto a = sec_map.find(u.lo), b = sec_map.find(u.up);
      if (a == sec_map.end() || b == sec_map.end()) continue;
      u.lo = a->second;
      u.up = b->second;
      mapped.push_back(std::move(u));
    }
    ups = &mapped;
  }
  std::map<std::pair<int, int>, PairUpsilon> cpairs;
  for (const Upsilon& u : *ups) {
    const auto a = unit_of.find(u.lo), b = unit_of.find(u.up);
    if (a == unit_of.end() || b == unit_of.end() || a->second == b->second) continue;
    cpairs[{std::min(a->second, b->second), std::max(a->second, b->second)}].parts.push_back(&u);
  }
  struct Candidate {
    int lo, up;
    double rate;  // excitation rate at 40 kK per collision-strength unit scale
    std::function<double(double)> ups;
    bool source;
  };
  std::vector<Candidate> cand;
  auto excitation = [&](int lo, int up, double u40) {
    const double dE = std::fabs(ion.levels[up - 1].E - ion.levels[lo - 1].E);
    return u40 / ion.levels[lo - 1].g * std::exp(-C2 * dE / 40000.0);
  };
  for (const auto& [key, p] : cpairs) {
    const PairUpsilon* pp = &p;
    const double u40 = p.at(40000.0);
    if (!(u40 > 0.0)) continue;
    cand.push_back({key.first, key.second, excitation(key.first, key.second, u40),
                    [pp](double T) { return pp->at(T); }, true});
  }
  // Van Regemorter for the allowed lines no collection covers.
  for (const Line& l : ion.lines) {
    if (cpairs.count({l.low, l.up}) || l.gf < 1e-3) continue;
    const double dE = std::max(1.0, ion.levels[l.up - 1].E - ion.levels[l.low - 1].E);
    const double gf = l.gf;
    const int stage = ion.stage;
    auto f = [gf, dE, stage](double T) { return van_regemorter(gf, dE, stage, T); };
    cand.push_back({l.low, l.up, excitation(l.low, l.up, f(40000.0)), f, false});
  }
  std::stable_sort(cand.begin(), cand.end(), [](const Candidate& a, const Candidate& b) { return a.rate > b.rate; });
  if (static_cast<int>(cand.size()) > MAX_COLLISIONS) cand.resize(MAX_COLLISIONS);
  std::sort(cand.begin(), cand.end(), [](const Candidate& a, const Candidate& b) {
    return std::pair(a.lo, a.up) < std::pair(b.lo, b.up);
  });
  ion.collisions.clear();
  for (const Candidate& c : cand) {
    const LinearUpsilon fit = fit_upsilon(c.ups);
    ion.collisions.push_back({c.lo, c.up, fit.a, fit.b});
    ++report.collisions_fitted;
    report.max_collision_error = std::max(report.max_collision_error, fit.max_error);
    if (c.source) report.max_collision_error_source = std::max(report.max_collision_error_source, fit.max_error);
    report.collisions_over_10 += fit.max_error > 0.10;
    report.collisions_over_25 += fit.max_error > 0.25;
  }

  // Photoionisation: every level to the ground level of the next ion; the
  // ground level's cross section is set with those of all ions below.
  ion.photo.clear();
  for (int l = 1; l <= nlev; ++l)
    ion.photo.push_back(hydrogenic_photo(l, ion.stage * std::sqrt(RYD_INF / (IP - ion.levels[l - 1].E)), ion.stage));
  ion.rydberg_lines.clear();
  ion.origin = primary.origin;
  for (const IonSource* s : sources)
    if (s != &primary) ion.origin += " + " + s->origin;
  ion.real = true;
  for (LineAccount& a : accounts) {
    a.Z = ion.Z;
    a.stage = ion.stage;
    if (a.in.lines > 0) report.line_accounts.push_back(std::move(a));
  }
}

// One-electron ions keep their exact hydrogenic shells; the collision
// strengths of the shells come from CHIANTI where it has them (the
// fine-structure levels summed over each shell).
void hydrogenic_ion(Ion& ion, const AtomicSources& src, BuildReport& report) {
  const int nlev = static_cast<int>(ion.levels.size());
  if (const auto ch = src.chianti(ion.Z, ion.stage)) {
    std::map<int, int> shell;
    for (const auto& l : ch->levels) shell[l.index] = l.n;
    std::map<std::pair<int, int>, PairUpsilon> cpairs;
    for (const Upsilon& u : ch->collisions) {
      const int a = shell[u.lo], b = shell[u.up];
      if (a == b || a < 1 || b < 1 || a > nlev || b > nlev) continue;
      cpairs[{std::min(a, b), std::max(a, b)}].parts.push_back(&u);
    }
    for (Collision& c : ion.collisions) {
      const auto it = cpairs.find({c.low, c.up});
      if (it == cpairs.end()) continue;
      const PairUpsilon* p = &it->second;
      const LinearUpsilon fit = fit_upsilon([p](double T) { return p->at(T); });
      c.a = fit.a;
      c.b = fit.b;
      ++report.collisions_fitted;
      report.max_collision_error = std::max(report.max_collision_error, fit.max_error);
      report.max_collision_error_source = std::max(report.max_collision_error_source, fit.max_error);
      report.collisions_over_10 += fit.max_error > 0.10;
      report.collisions_over_25 += fit.max_error > 0.25;
    }
    ion.origin = "hydrogenic, collisions CHIANTI 10.1";
  } else {
    ion.origin = "hydrogenic";
  }
  // Excited shells: Kramers with the Gaunt factor.
  for (int n = 2; n <= nlev; ++n) ion.photo[n - 1] = hydrogenic_photo(n, n, ion.stage);
  ion.real = true;
}

// Shell n of a hydrogenic ion of charge z (the shapes computed once).
PhotoEntry hydrogenic_shell(int n, double z) {
  static const std::vector<PhotoEntry> shapes = [] {
    std::vector<PhotoEntry> v(401);
    for (int k = 1; k <= 400; ++k) v[k] = hydrogenic_photo(k, k, 1.0);
    return v;
  }();
  PhotoEntry p = shapes.at(n);
  p.sigma_mb /= z * z;
  return p;
}

// The model's top level carries, besides its own, the radiative
// recombination into the hydrogenic shells n_from .. 400 above the model
// (2 n^2 states on each state of the core, Kramers with the Gaunt factor),
// which cascades down through the model: its cross section (beta = 1, s and
// sigma0) is chosen so that its Milne rate equals that sum over 15-70 kK.
// The sum is a rate per ion of the core's ground term (weight g_term); the
// rate equations recombine from level 1 of the next ion (weight g_up) alone,
// which holds the share g_up/g_term of that term, so the per-level rate is
// the sum times g_term/g_up.
void carry_upper_shells(Ion& ion, int n_from, double shell_limit, double g_up, double g_term, double E_up) {
  const int N = static_cast<int>(ion.levels.size());
  const double z = ion.stage;
  const double nu_top = round1(ion.IP) - ion.levels[N - 1].E + E_up;
  const double g_top = ion.levels[N - 1].g;
  const PhotoEntry own = ion.photo[N - 1];
  std::vector<double> temps, target;
  for (double T = 15000.0; T <= 70000.0 + 1.0; T += 5000.0) {
    temps.push_back(T);
    double shells = 0.0;
    for (int n = n_from; n <= 400; ++n) {
      const PhotoEntry p = hydrogenic_shell(n, z);
      shells += recombination_coefficient(p.sigma_mb * 1e-18, p.beta, p.s, shell_limit / (n * n), 2.0 * n * n, 1.0, T);
    }
    target.push_back(recombination_coefficient(own.sigma_mb * 1e-18, own.beta, own.s, nu_top, g_top, g_up, T) +
                     shells * g_term / g_up);
  }
  double best_err = 1e300;
  for (int k2 = 2; k2 <= 10; ++k2) {
    const double s = 0.5 * k2;
    std::vector<double> lr;
    double mean = 0.0;
    for (std::size_t k = 0; k < temps.size(); ++k) {
      lr.push_back(std::log(target[k] / recombination_coefficient(1.0, 1.0, s, nu_top, g_top, g_up, temps[k])));
      mean += lr.back();
    }
    mean /= static_cast<double>(lr.size());
    double err = 0.0;
    for (double x : lr) err = std::max(err, std::fabs(x - mean));
    if (err < best_err) {
      best_err = err;
      ion.photo[N - 1] = {N, std::exp(mean) * 1e18, 1.0, s};
    }
  }
}

// Dielectronic recombination T^-1.5 sum c_i exp(-E_i/T) of the next ion,
// given to the ground level as stabilising transitions: a transition of
// frequency nu_i = nu0 + E_i/(hc/k) above the threshold nu0 of the ground
// level, with strength f_i = c_i / (SAHA (g_1/g_term) DR_B DR_X nu_i^2).
// The fit is a rate per ion of the next ion's ground term, whose
// fine-structure levels (a few hundred Kayser apart, small against kT) are
// populated in proportion to their weights; the rate equations recombine
// from its level 1 alone (weight g_up, Saha factor g_1/g_up), which holds
// the share g_up/g_term of the term. With g_term in the strength they turn
// the transitions into the fit times g_term/g_up per level-1 ion, that is
// the fit per ion of the term (O IV, 2P1/2 of 2P: a third of the fit before).
DrEntry fitted_dielectronic(const Ion& ion, double g_term, double E_up, const DrFit& fit) {
  DrEntry e;
  e.level = 1;
  const double nu0 = round1(ion.IP) - ion.levels[0].E + E_up;
  const double g1 = ion.levels[0].g;
  for (std::size_t k = 0; k < fit.c.size(); ++k) {
    if (fit.c[k] <= 0.0) continue;  // a negative term cannot be a transition
    const double nu = round1(nu0 + fit.E[k] / C2);
    const double f = fit.c[k] / (SAHA * g1 / g_term * DR_B * DR_X * nu * nu);
    if (f > 1e-7 && nu < 9999999.9) e.transitions.emplace_back(nu, f);
  }
  return e;
}

// Weight of the ground term of an ion: that of its isoelectronic sequence,
// when the weights of the model's lowest levels add up to it (its
// fine-structure levels, J-resolved), else that of level 1 (a model whose
// level 1 is the whole term, or whose order the sequence rule misses).
double ground_term_weight(const Ion& ion) {
  const int g_term = ground_weight(ion.Z, ion.Z - ion.stage + 1);
  int sum = 0;
  for (const Level& l : ion.levels) {
    sum += l.g;
    if (sum >= g_term) break;
  }
  return sum == g_term ? g_term : ion.levels[0].g;
}

}  // namespace

BuildReport apply_sources(std::vector<Ion>& ions, const AtomicSources& src) {
  BuildReport report;
  for (Ion& ion : ions) {
    if (!real_element(ion.Z)) continue;
    if (ion.Z == ion.stage) {
      hydrogenic_ion(ion, src, report);
      continue;
    }
    auto ch = src.chianti(ion.Z, ion.stage);
    auto st = src.stout(ion.Z, ion.stage);
    auto fac = src.fac(ion.Z, ion.stage);
    if (ch && count_below(*ch, ion.IP) == 0) ch.reset();
    if (st && count_below(*st, ion.IP) == 0) st.reset();
    if (fac && count_below(*fac, ion.IP) == 0) fac.reset();
    if (!ch && !st && !fac) continue;
    const auto osc = src.hillier(ion.Z, ion.stage);
    const auto kur = src.kurucz(ion.Z, ion.stage);
    // The levels: CHIANTI first; the Stout database where CHIANTI has few
    // levels and Stout more (the neutral atoms it alone covers, Fe IV and
    // Fe V with their 4p levels); the FAC levels where no collection has
    // observed ones (Ni, Co, Cr and Mn IV-VII).
    const bool use_stout = st && (!ch || (count_below(*ch, ion.IP) < 40 && count_below(*st, ion.IP) > count_below(*ch, ion.IP)));
    const IonSource& primary = use_stout ? *st : ch ? *ch : *fac;
    // The lines: observed energies first (CHIANTI, Hillier's files, Stout),
    // Kurucz's next, the computed FAC lines where none of them has the
    // transition.
    std::vector<const IonSource*> sources;
    const std::optional<IonSource>* const in_order[] = {&ch, &osc, &st, &kur, &fac};
    for (const std::optional<IonSource>* s : in_order)
      if (*s) sources.push_back(&**s);
    build_from_sources(ion, primary, sources, src, report);
    const int nelec = ion.Z - ion.stage + 1;
    ion.designation = designation(valence_shell(ion.Z, nelec), nelec, ion.zeta, ion.levels[0].g);
  }

  // Ground levels: Verner's fit, exact at the threshold and twice the
  // threshold, its shape followed up to ten times the threshold.
  // Dielectronic recombination: Badnell's fit, else that of Mazzotta et
  // al.; the ions no fit covers keep the core-excitation estimate.
  for (std::size_t k = 0; k < ions.size(); ++k) {
    Ion& ion = ions[k];
    const bool has_next = k + 1 < ions.size() && ions[k + 1].Z == ion.Z;
    const int nelec = ion.Z - ion.stage + 1;
    const double g_up = has_next ? ions[k + 1].levels[0].g : ground_weight(ion.Z, nelec - 1);
    const double g_term = has_next ? ground_term_weight(ions[k + 1]) : g_up;
    const double E_up = has_next ? ions[k + 1].levels[0].E : 0.0;
    if (const auto v = src.verner(ion.Z, ion.stage)) {
      const double E1 = (round1(ion.IP) - ion.levels[0].E + E_up) * EV_PER_KAYSER;
      const SeatonFit fit =
          fit_seaton([&](double x) { return v->sigma_mb(x * E1); }, std::min(10.0, std::max(2.0, v->Emax / E1)));
      PhotoEntry& p = ion.photo[0];
      p.sigma_mb = v->sigma_mb(E1);
      p.beta = fit.beta;
      p.s = fit.s;
    }
    if (ion.real) {
      // Shells above the model: above the top shell of a one-electron ion,
      // above the highest shell of the model otherwise.
      int nmax = 0;
      for (const Level& l : ion.levels) nmax = std::max(nmax, l.n);
      const double limit = nelec == 1 ? ion.IP : ion.stage * ion.stage * RYD_INF;
      carry_upper_shells(ion, nmax + 1, limit, g_up, g_term, E_up);
    }
    ion.dr.clear();
    if (const auto fit = src.dielectronic(ion.Z, ion.stage)) {
      DrEntry e = fitted_dielectronic(ion, g_term, E_up, *fit);
      if (!e.transitions.empty()) ion.dr.push_back(std::move(e));
    } else if (has_next && ions[k + 1].levels.size() >= 2 && !ions[k + 1].lines.empty()) {
      for (int l = 1; l <= std::min<int>(2, static_cast<int>(ion.levels.size())); ++l)
        ion.dr.push_back(core_excitation_dielectronic(ion, ions[k + 1], l));
    }
  }
  return report;
}

}  // namespace shipped
