// \brief The real model atoms and line list, read through the suite's
// readers, against the published data they come from: resonance lines
// (Morton 2003, CHIANTI), recombination coefficients (Badnell), ground-state
// photoionisation (Verner et al. 1996) and collision strengths (CHIANTI),
// each evaluated here from the publications' own formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gsl/gsl_integration.h>
#include <gsl/gsl_spline.h>

#include "shipped_data.hpp"

using namespace shipped_test;

namespace {

const std::string SOURCES = CORVANE_ATOMIC_SOURCES;
constexpr double C2 = 1.4387521282682698;  // hc/k
constexpr double SAHA = 2.0707e-16;

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream is(line);
  std::vector<double> v;
  for (double x; is >> x;) v.push_back(x);
  return v;
}

// Energies and weights of the levels of the ion above (K, J) as the rate
// equations take them: the next catalogue ion, or the element's top weight.
struct Next {
  std::vector<double> E;
  std::vector<int> g;
};
Next next_ion(int K, int J) {
  const Loaded& d = loaded();
  Next n;
  if (J < d.iontab.NSTMAX(K)) {
    const int i = d.ioncat.IONNO(K, J + 1);
    for (int l = 1; l <= d.ioncat.NLEVI(i); ++l) {
      n.E.push_back(d.levdat.XLEVEL(l, i));
      n.g.push_back(d.levdat.GLEV(l, i));
    }
  } else {
    n.E.push_back(0.0);
    n.g.push_back(d.basic.JSTATWK(K));
  }
  return n;
}

double threshold(int K, int J, const PhotoRow& p) {
  const Loaded& d = loaded();
  return d.ionpot.IONPOT(K, J) - d.levdat.XLEVEL(p.level, d.ioncat.IONNO(K, J)) + next_ion(K, J).E[p.kup - 1];
}

// The cross-section law of the file, with s as the rate equations round it.
double file_sigma(const PhotoRow& p, double x) {
  const double s = std::round(2.0 * std::clamp(p.s, 1.0, 5.0)) / 2.0;
  return p.sigma0 * (p.beta * std::pow(x, -s) + (1.0 - p.beta) * std::pow(x, -s - 1.0));
}

// Milne's relation integrated numerically: the rate coefficient of
// recombination into the level of entry p.
double radiative_recombination(int K, int J, const PhotoRow& p, double T) {
  const Loaded& d = loaded();
  const double nu0 = threshold(K, J, p);
  const double u = C2 * nu0 / T;
  struct Args {
    const PhotoRow* p;
    double u;
  } args{&p, u};
  gsl_function F;
  F.function = [](double y, void* a) {
    const auto* q = static_cast<Args*>(a);
    return file_sigma(*q->p, 1.0 + y) * (1.0 + y) * (1.0 + y) * std::exp(-q->u * y);
  };
  F.params = &args;
  gsl_integration_workspace* w = gsl_integration_workspace_alloc(1000);
  double I = 0.0, err = 0.0;
  gsl_integration_qagiu(&F, 0.0, 0.0, 1e-8, 1000, w, &I, &err);
  gsl_integration_workspace_free(w);
  const int i = d.ioncat.IONNO(K, J);
  const double gl = d.levdat.GLEV(p.level, i), gu = next_ion(K, J).g[p.kup - 1];
  return gl / gu * SAHA * std::pow(T, -1.5) * 8.0 * M_PI * 2.997925e10 * nu0 * nu0 * nu0 * I;
}

// The share of level kup of the ion above (K, J) in its ground term, the
// levels populated as Boltzmann gives at T. The rate equations recombine from
// that level alone, so their rate per ion of the term is the rate per
// level-kup ion times this share. The fine-structure levels of the ground
// terms of the C, N and O ions lie within 1000 Kayser, their next terms more
// than 15000 above (O III 1D at 20273).
double ground_term_share(int K, int J, int kup, double T) {
  const Next n = next_ion(K, J);
  double U = 0.0;
  for (std::size_t l = 0; l < n.E.size(); ++l)
    if (n.E[l] < 5000.0) U += n.g[l] * std::exp(-C2 * n.E[l] / T);
  return n.g[kup - 1] * std::exp(-C2 * n.E[kup - 1] / T) / U;
}

// Radiative recombination of all entries of the ion, per ion of the ground
// term above.
double radiative_recombination(int K, int J, double T) {
  double rr = 0.0;
  for (const PhotoRow& p : photo_entries()[loaded().ioncat.IONNO(K, J)])
    rr += ground_term_share(K, J, p.kup, T) * radiative_recombination(K, J, p, T);
  return rr;
}

// Dielectronic recombination the rate equations form from the stabilising
// transitions with no radiation field, (B + 0) X times the LTE ratio of the
// group's level and the upper level of its first photoionisation entry: per
// ion of the ground term above.
double dielectronic_recombination(int K, int J, double T) {
  const Loaded& d = loaded();
  const int i = d.ioncat.IONNO(K, J);
  const int s = d.ioncat.IONSLOT(i);
  double sum = 0.0;
  for (int k = 1; k <= d.atdr.NDRLEV(i); ++k) {
    const int L = d.atdr.DRLEV(k, s);
    const PhotoRow* first = nullptr;
    for (const PhotoRow& p : photo_entries()[i])
      if (p.level == L && !first) first = &p;
    const double nu0 = threshold(K, J, *first);
    const double gl = d.levdat.GLEV(L, i), gu = next_ion(K, J).g[first->kup - 1];
    const double share = ground_term_share(K, J, first->kup, T);
    const int last = k < d.atdr.NDRLEV(i) ? d.atdr.DRFIRST(k + 1, s) - 1 : d.atdr.NDRTR(i);
    for (int m = d.atdr.DRFIRST(k, s); m <= last; ++m) {
      const double nu = d.atdr.DRPA(m, s), f = d.atdr.DRPB(m, s);
      if (f <= 1e-7) continue;
      sum += share * 3.9729677e-16 * nu * nu * nu * f * 1.6789084e15 / nu * gl / gu * SAHA * std::pow(T, -1.5) *
             std::exp(-C2 * (nu - nu0) / T);
    }
  }
  return sum;
}

// Badnell's radiative recombination fit of the ion with N electrons of
// element Z, from its initial level 1.
double badnell_radiative(int Z, int N, double T) {
  std::ifstream in(SOURCES + "/tables/recombination-ionisation/cloudy_c17_badnell_rr.dat");
  for (std::string line; std::getline(in, line);) {
    const auto v = numbers_of(line);
    if (v.size() < 8 || v[0] != Z || v[1] != N || v[2] != 1) continue;
    double B = v[5];
    if (v.size() >= 10) B += v[8] * std::exp(-v[9] / T);
    const double a = std::sqrt(T / v[6]), b = std::sqrt(T / v[7]);
    return v[4] / (a * std::pow(1.0 + a, 1.0 - B) * std::pow(1.0 + b, 1.0 + B));
  }
  return 0.0;
}

// Badnell's dielectronic recombination fit, T^-1.5 sum c_i exp(-E_i/T).
double badnell_dielectronic(int Z, int N, double T) {
  std::ifstream in(SOURCES + "/tables/recombination-ionisation/cloudy_c17_badnell_dr.dat");
  std::vector<double> c, E;
  bool energies = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("E1") != std::string::npos) energies = true;
    const auto v = numbers_of(line);
    if (v.size() < 5 || v[0] != Z || v[1] != N || v[2] != 1) continue;
    (energies ? E : c).assign(v.begin() + 4, v.end());
  }
  double dr = 0.0;
  for (std::size_t k = 0; k < c.size() && k < E.size(); ++k) dr += std::pow(T, -1.5) * c[k] * std::exp(-E[k] / T);
  return dr;
}

}  // namespace

// The resonance lines that drive the winds of hot stars: Morton's (2003)
// wavelengths and f-values above 912 Angstrom, CHIANTI's below.
TEST(RealAtomicData, resonance_lines_carry_the_published_wavelengths_and_f_values) {
  const Loaded& d = loaded();
  struct Case {
    int K, J;
    double lambda, f;
  };
  const std::vector<Case> cases = {
      {6, 4, 1548.204, 0.1899},  {6, 4, 1550.781, 0.09475}, {7, 5, 1238.821, 0.1560},
      {7, 5, 1242.804, 0.07770}, {8, 6, 1031.926, 0.1325},  {8, 6, 1037.617, 0.06580},
      {14, 4, 1393.760, 0.513},  {14, 4, 1402.773, 0.254},  {6, 3, 977.020, 0.757},
      {7, 4, 765.152, 0.6270},   {8, 5, 629.732, 0.5116},   {2, 1, 584.334, 0.2760}};
  const auto& all = binary_line_list();
  for (const Case& c : cases) {
    const int i = d.ioncat.IONNO(c.K, c.J);
    const int s = d.ioncat.IONSLOT(i);
    ASSERT_GT(s, 0);
    int in_atom = 0;
    for (int j = 1; j <= d.ioncat.NLINI(i); ++j) {
      const double f = d.atline.LINPB(j, s) / d.levdat.GLEV(d.atline.LINLOW(j, s), i);
      in_atom += std::fabs(d.atline.LINPA(j, s) - c.lambda) <= 0.02 && std::fabs(f / c.f - 1.0) <= 0.02;
    }
    EXPECT_EQ(in_atom, 1) << c.K << " " << c.J << " " << c.lambda;
    int in_list = 0;
    for (const auto& [code, v] : all) {
      if (code / 100000 != c.K * 10 + c.J) continue;
      const int low = (code % 100000) / 100;
      const double f = v.second / d.levdat.GLEV(low, i);
      in_list += std::fabs(v.first - c.lambda) <= 0.02 && std::fabs(f / c.f - 1.0) <= 0.02;
    }
    EXPECT_EQ(in_list, 1) << c.K << " " << c.J << " " << c.lambda;
  }
}

namespace {

// A line of element K, stage J at a vacuum wavelength (Angstrom) with its gf.
struct ListedLine {
  int K, J;
  double lambda, gf;
};

// Each line is in the binary list exactly once, within 0.02 Angstrom and 1 %
// in gf.
void expect_each_listed_once(const std::vector<ListedLine>& lines) {
  for (const ListedLine& c : lines) {
    int found = 0;
    for (const auto& [code, v] : binary_line_list()) {
      if (code / 100000 != c.K * 10 + c.J) continue;
      found += std::fabs(v.first - c.lambda) <= 0.02 && std::fabs(v.second / c.gf - 1.0) <= 0.01;
    }
    EXPECT_EQ(found, 1) << c.K << " " << c.J << " " << c.lambda;
  }
}

}  // namespace

// Lines whose collection gives neither gf nor f. CHIANTI gives many by their
// Einstein coefficient alone, with a zero gf: among them all of Fe VI's
// 3d3 - 3d2 4p and 3d2 4s - 3d2 4p lines; the list carries them with
// g_l f = A g_u lambda^2 / 6.6702e15. Stout gives some electric-dipole lines
// of S II by their line strength S (atomic units): g_l f = 303.75 S / lambda.
// The values here are worked by hand from fe_6.wgfa and fe_6.elvlc, and from
// s_2.tp and s_2.nrg.
TEST(RealAtomicData, lines_given_by_their_einstein_coefficient_or_line_strength_carry_the_implied_gf) {
  using Case = ListedLine;
  const std::vector<Case> cases = {
      {26, 6, 308.704, 0.8401},   // 3d3 2F5/2 - 3d2 4p 2D3/2, A 1.47e10, g_u 4
      {26, 6, 277.947, 0.03011},  // 3d3 4F3/2 - 3d2 4p 4D3/2, A 6.50e8, g_u 4
      {26, 6, 1152.771, 1.781},   // 3d2 4s 2G7/2 - 3d2 4p 2F5/2, A 1.49e9, g_u 6
      {16, 2, 763.656, 1.9013},   // 3p3 4S3/2 - 3p2 3d 4P1/2, S 4.78, 130948.94 cm^-1
  };
  expect_each_listed_once(cases);
}

// The iron forest that drives the line force of hot winds: lines with
// gf > 0.01 between 100 and 30,000 Angstrom, at least as many as the
// observed-energy collections give (Fe IV 1,974 in the Butler file of Hillier's collection
// alone; Fe V 1,687 in Stout; Fe VI 4,389 in the Butler+Kurucz file of Hillier's collection,
// of which those from the model's levels).
TEST(RealAtomicData, iron_stages_carry_their_line_forest) {
  const std::vector<std::pair<int, long>> cases = {{4, 1900}, {5, 1500}, {6, 700}};
  for (const auto& [J, least] : cases) {
    long strong = 0;
    for (const auto& [code, v] : binary_line_list())
      strong += code / 100000 == 260 + J && v.first >= 100.0 && v.first <= 30000.0 && v.second > 0.01;
    EXPECT_GE(strong, least) << "Fe " << J;
  }
}

// Lines of the iron-group forest and of the CNO/Ne ions taken from the
// oscillator-strength files of Hillier's collection, read by hand from the
// files: gf = g_l f(abs), wavelength as the file gives it.
TEST(RealAtomicData, forest_lines_carry_the_gf_of_their_source_file) {
  using Case = ListedLine;
  const std::vector<Case> cases = {
      // FE_IV_24may96_osc_butler.dat, transition 6: 3d5 6S5/2 - 3d4(5D)4p 6P7/2,
      // f 0.1685, g_l 6: the J = 7/2 component of the 6S - 6P resonance
      // multiplet (526.63, 526.29, 525.69 A), listed component by component
      // with the 6P term as one model level.
      {26, 4, 525.688, 1.011},
      // FE_VI_8may97_fevi_osc_kb_rk.dat, transition 89: 3d3 4F3/2 - 3d2(3P)4f 4G5/2,
      // f 0.17536, g_l 4.
      {26, 6, 176.853, 0.70144},
      // OXY_IV_19apr23_osc_data, transition 20: 2s2 2p 2P1/2 - 2s2 5d 2D3/2,
      // f 0.049147, g_l 2.
      {8, 4, 181.150, 0.098294},
      // NEON_IV_19apr23_osc_data, transition 27: 2s2 2p3 4S3/2 - 2s2 2p2(3P)3d 4P1/2,
      // f 0.13739, g_l 4.
      {10, 4, 172.492, 0.54956},
  };
  expect_each_listed_once(cases);
}

// Recombination from the files, per ion of the ground term of the
// recombining ion, against Badnell's fits: radiative plus dielectronic for
// the wind ions within a factor 1.5, the one-electron ions within 10 %; the
// dielectronic part alone within 5 % where it matters (its strengths are
// built to give the fit exactly, the Boltzmann factors of the fine-structure
// levels aside). O III recombines from O IV 2P1/2, a third of the 2P term;
// N II from N III 2P1/2, O II from O III 3P0, a ninth of 3P.
TEST(RealAtomicData, recombination_from_the_files_follows_badnell) {
  struct Case {
    int K, J;
    double tolerance;     // largest ratio of the total either way
    double dr_tolerance;  // of the dielectronic part alone; 0: not checked
  };
  const std::vector<Case> cases = {
      {6, 3, 1.5, 1.05}, {6, 4, 1.5, 0.0},  {6, 5, 1.5, 0.0},  {7, 3, 1.5, 1.05}, {7, 4, 1.5, 1.05},
      {7, 5, 1.5, 0.0},  {8, 3, 1.5, 1.05}, {8, 4, 1.5, 1.05}, {8, 5, 1.5, 1.05}, {8, 6, 1.5, 0.0},
      {7, 2, 1.5, 1.05}, {8, 2, 1.5, 1.05}, {1, 1, 1.1, 0.0},  {2, 2, 1.1, 0.0}};
  for (const Case& c : cases) {
    for (double T : {20000.0, 40000.0, 60000.0}) {
      // The recombining ion has Z - J electrons.
      const double rr = radiative_recombination(c.K, c.J, T), dr = dielectronic_recombination(c.K, c.J, T);
      const double ref_rr = badnell_radiative(c.K, c.K - c.J, T), ref_dr = badnell_dielectronic(c.K, c.K - c.J, T);
      ASSERT_GT(ref_rr, 0.0);
      EXPECT_LT(std::fabs(std::log((rr + dr) / (ref_rr + ref_dr))), std::log(c.tolerance))
          << c.K << " " << c.J << " T=" << T << " file " << rr + dr << " Badnell " << ref_rr + ref_dr;
      if (c.dr_tolerance > 0.0) {
        EXPECT_LT(std::fabs(std::log(dr / ref_dr)), std::log(c.dr_tolerance))
            << c.K << " " << c.J << " T=" << T << " dielectronic file " << dr << " Badnell " << ref_dr;
      }
    }
  }
}

// Recombination of the iron stages of the inner wind (Fe VII, VI and V
// recombining into Fe VI, V and IV), radiative plus dielectronic from the
// files per ion of the recombining ion's ground term, against the total
// radiative rate coefficients A (T/1e4 K)^-X of Shull & van Steenberg (1982,
// ApJS 48, 95) at 20-40 kK, within 35 %: into Fe IV 11-17 % above them, into
// Fe V 16-18 % and into Fe VI 20-24 % below. Their dielectronic fits (Arnaud &
// Raymond 1992 via Mazzotta et al. 1998) are negligible there. Per ion of
// the whole stage the rate equations give less, by the share of the ground
// term (Fe VI 4F: 28 of a partition function of 49 at 30 kK), since only
// level 1 of the next ion recombines, and the ions in its excited terms do
// not.
TEST(RealAtomicData, iron_recombination_per_ground_term_ion_follows_shull_and_van_steenberg) {
  struct Case {
    int J;        // stage recombined into
    double A, X;  // Shull & van Steenberg's fit of the recombining stage J + 1
  };
  const std::vector<Case> cases = {{4, 7.80e-12, 0.682}, {5, 1.51e-11, 0.699}, {6, 2.62e-11, 0.728}};
  for (const Case& c : cases)
    for (double T : {20000.0, 30000.0, 40000.0}) {
      const double file = radiative_recombination(26, c.J, T) + dielectronic_recombination(26, c.J, T);
      const double ref = c.A * std::pow(T / 1e4, -c.X);
      EXPECT_LT(std::fabs(std::log(file / ref)), std::log(1.35)) << "Fe " << c.J << " T=" << T << " file " << file
                                                                  << " Shull & van Steenberg " << ref;
    }
}

// Verner et al. (1996): sigma = sigma0 F(y), F = [(x-1)^2 + yw^2] y^(P/2-5.5)
// (1 + sqrt(y/ya))^-P, x = E/E0 - y0, y = sqrt(x^2 + y1^2), in Mb.
TEST(RealAtomicData, ground_states_photoionise_as_verner_fits_at_and_above_threshold) {
  const Loaded& d = loaded();
  std::ifstream in(SOURCES + "/tables/photoionisation/verner96_photoion_table1.dat");
  std::map<std::pair<int, int>, std::vector<double>> fits;
  for (std::string line; std::getline(in, line);) {
    const auto v = numbers_of(line);
    if (v.size() == 11) fits[{static_cast<int>(v[0]), static_cast<int>(v[1])}] = v;
  }
  int checked = 0;
  for (int i = 1; i <= IIN; ++i) {
    const int K = d.ioncat.IONELM(i), J = d.ioncat.IONSTG(i);
    const auto it = fits.find({K, K - J + 1});
    if (it == fits.end()) continue;
    const auto& v = it->second;
    auto verner = [&v](double E) {
      const double x = E / v[4] - v[9], y = std::sqrt(x * x + v[10] * v[10]);
      return 1e-18 * v[5] * ((x - 1) * (x - 1) + v[8] * v[8]) * std::pow(y, 0.5 * v[7] - 5.5) *
             std::pow(1.0 + std::sqrt(y / v[6]), -v[7]);
    };
    const PhotoRow& p = photo_entries()[i].at(0);
    ASSERT_EQ(p.level, 1);
    const double E = threshold(K, J, p) / 8065.544;
    for (double x : {1.0, 2.0})
      EXPECT_NEAR(file_sigma(p, x) / verner(x * E), 1.0, 0.10) << K << " " << J << " x=" << x;
    ++checked;
  }
  // The fits cover H to Si, S, Ar, Ca and Fe: 92 ions of the catalogue.
  EXPECT_EQ(checked, 92);
}

// The ground states of H I and He II against the exact cross section of a
// hydrogenic 1s electron (Stobbe 1930, Ann. Phys. 399, 661):
// sigma = 6.304e-18/Z^2 (nu0/nu)^4 exp(4 - 4 arctan(e)/e) / (1 - exp(-2 pi/e)) cm^2,
// e = sqrt(nu/nu0 - 1); 1.576e-18 cm^2 at the He II edge. The He II ground
// continuum sets the star's flux below 228 Angstrom, so its edge, its
// threshold value and its fall with frequency are held tight.
TEST(RealAtomicData, hydrogen_and_helium_ii_ground_states_photoionise_as_the_exact_hydrogenic_1s_law) {
  for (const auto& [K, J, charge, edge_angstrom] : {std::tuple{1, 1, 1.0, 911.75}, {2, 2, 2.0, 227.84}}) {
    const double Z = charge;  // a plain variable: the law below takes it by copy
    const PhotoRow& p = photo_entries()[loaded().ioncat.IONNO(K, J)].at(0);
    ASSERT_EQ(p.level, 1);
    // Z^2 Rydberg with the reduced mass of the nucleus, in cm^-1.
    EXPECT_NEAR(1e8 / threshold(K, J, p), edge_angstrom, 0.02) << K;
    auto stobbe = [Z](double x) {
      if (x == 1.0) return 6.304e-18 / (Z * Z);
      const double e = std::sqrt(x - 1.0);
      return 6.304e-18 / (Z * Z) * std::pow(x, -4.0) * std::exp(4.0 - 4.0 * std::atan(e) / e) /
             (1.0 - std::exp(-2.0 * M_PI / e));
    };
    for (double x : {1.0, 1.1, 1.5, 2.0, 4.0})
      EXPECT_NEAR(file_sigma(p, x) / stobbe(x), 1.0, 0.02) << K << " x=" << x;
  }
}

// Burgess & Tully (1992) type-1 scaling of CHIANTI's effective collision
// strengths, the spline natural through the knots; the collision file's
// b + a (T - 20000)/10000 at 40 000 K.
TEST(RealAtomicData, lithium_like_2s_2p_collision_strengths_follow_chianti_at_40kK) {
  const Loaded& d = loaded();
  for (auto [K, name] : {std::pair{6, "c_4"}, {7, "n_5"}, {8, "o_6"}}) {
    const int J = K - 2;
    const int i = d.ioncat.IONNO(K, J), s = d.ioncat.IONSLOT(i);
    std::ifstream in(SOURCES + "/chianti_v10.1/" + std::string(name).substr(0, 1) + "/" + name + "/" + name + ".scups");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (int up : {2, 3}) {
      // Model levels 2 and 3 are 2p 2P1/2 and 2P3/2, CHIANTI's levels 2 and 3.
      double ups = 0.0;
      for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        const auto h = numbers_of(lines[k]);
        if (h.size() < 8 || h[0] != 1 || h[1] != up) continue;
        const auto x = numbers_of(lines[k + 1]), y = numbers_of(lines[k + 2]);
        ASSERT_EQ(h[6], 1);  // type 1
        const double E = 40000.0 / 157887.51 / h[2], C = h[7];
        const double xs = 1.0 - std::log(C) / std::log(E + C);
        gsl_interp_accel* acc = gsl_interp_accel_alloc();
        gsl_spline* sp = gsl_spline_alloc(gsl_interp_cspline, x.size());
        gsl_spline_init(sp, x.data(), y.data(), x.size());
        ups = gsl_spline_eval(sp, xs, acc) * std::log(E + M_E);
        gsl_spline_free(sp);
        gsl_interp_accel_free(acc);
      }
      ASSERT_GT(ups, 0.0) << name << " " << up;
      int found = 0;
      for (int j = 1; j <= d.ioncat2.NCOLI(i); ++j) {
        if (d.atcol.COLLOW(j, s) != 1 || d.atcol.COLUP(j, s) != up) continue;
        const double v = std::max(2.0 * d.atcol.COLPA(j, s) + d.atcol.COLPB(j, s), d.atcol.COLPB(j, s) / 10.0);
        EXPECT_NEAR(v / ups, 1.0, 0.10) << name << " " << up;
        ++found;
      }
      EXPECT_EQ(found, 1) << name << " " << up;
    }
  }
}
